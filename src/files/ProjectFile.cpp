#include "files/ProjectFile.h"

#include "editor/ActionCatalogue.h"
#include "files/AllocationGuard.h"
#include "files/JsonReader.h"
#include "files/JsonTextWriter.h"
#include "files/PictureLoader.h"
#include "files/WholeIntValue.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
    juce::var widened (float value)
    {
        return juce::var (static_cast<double> (value));
    }

    /** Double to float as IEEE rounding does it, spelled out because a plain
        cast of a finite double beyond the float range is undefined: values
        that round past FLT_MAX become infinite. */
    float narrowed (double value) noexcept
    {
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

        if (std::isfinite (value) && std::abs (value) > largest)
        {
            // Half a unit in the last place above FLT_MAX still rounds down to
            // it; the tie goes to infinity, FLT_MAX's mantissa being odd.
            const auto halfStep = std::ldexp (1.0, 103);

            if (std::abs (value) < largest + halfStep)
                return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();

            return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        }

        return static_cast<float> (value);
    }

    /** var's double conversion, except that a string whose exponent has more
        digits than an int holds gets a large exponent instead: the framework's
        reader would overflow an int gathering them. */
    double readDouble (const juce::var& value)
    {
        if (! value.isString())
            return static_cast<double> (value);

        const auto text = value.toString();
        auto p = text.getCharPointer().findEndOfWhitespace();

        if (*p == '+' || *p == '-')
            ++p;

        while (p.isDigit() || *p == '.')
            ++p;

        if (*p != 'e' && *p != 'E')
            return text.getDoubleValue();

        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        while (*p == '0')
            ++p;

        const auto digitsStart = p;
        int digits = 0;

        while (p.isDigit())
        {
            ++p;
            ++digits;
        }

        if (digits <= 9)
            return text.getDoubleValue();

        const auto leadingBytes = static_cast<int> (digitsStart.getAddress() - text.toRawUTF8());
        return (juce::String::fromUTF8 (text.toRawUTF8(), leadingBytes) + "999999999").getDoubleValue();
    }

    /** var's int conversion, except that a double outside the int range
        saturates (and NaN gives 0) where a plain cast would be undefined. */
    int readInt (const juce::var& value) noexcept
    {
        if (value.isDouble())
        {
            const auto d = static_cast<double> (value);

            if (std::isnan (d))
                return 0;

            if (d >= 2147483647.0)
                return std::numeric_limits<int>::max();

            if (d <= -2147483648.0)
                return std::numeric_limits<int>::min();

            return static_cast<int> (d);
        }

        return static_cast<int> (value);
    }

    /** The bone members' names, made once: an Identifier made from text is
        looked up in JUCE's global string pool under a lock, which was the
        largest single cost of writing and reading a project. */
    struct BoneKeys
    {
        const juce::Identifier name { "name" };
        const juce::Identifier parent { "parent" };
        const juce::Identifier x { "x" };
        const juce::Identifier y { "y" };
        const juce::Identifier pivotX { "pivotX" };
        const juce::Identifier pivotY { "pivotY" };
        const juce::Identifier rot { "rot" };
        const juce::Identifier targetX { "targetX" };
        const juce::Identifier targetY { "targetY" };
        const juce::Identifier targetAbsX { "targetAbsX" };
        const juce::Identifier targetAbsY { "targetAbsY" };
        const juce::Identifier L1 { "L1" };
        const juce::Identifier L2 { "L2" };
        const juce::Identifier IKDir { "IKDir" };
        const juce::Identifier ikAbs { "ikAbs" };
        const juce::Identifier actionId { "actionId" };
        const juce::Identifier aMoveX { "aMoveX" };
        const juce::Identifier aMoveY { "aMoveY" };
        const juce::Identifier aRot { "aRot" };
        const juce::Identifier action2Id { "action2Id" };
        const juce::Identifier aMove2X { "aMove2X" };
        const juce::Identifier aMove2Y { "aMove2Y" };
        const juce::Identifier aRot2 { "aRot2" };
        const juce::Identifier locked { "locked" };
        const juce::Identifier bones { "bones" };
    };

    const BoneKeys& boneKeys()
    {
        static const BoneKeys keys;
        return keys;
    }

    juce::var boneObject (const RigPart& part)
    {
        const auto& k = boneKeys();
        auto* bone = new juce::DynamicObject();
        juce::var result (bone);

        bone->setProperty (k.name, part.name);
        bone->setProperty (k.parent, part.parent);
        bone->setProperty (k.x, widened (part.x));
        bone->setProperty (k.y, widened (part.y));
        bone->setProperty (k.pivotX, widened (part.pivotX));
        bone->setProperty (k.pivotY, widened (part.pivotY));
        bone->setProperty (k.rot, widened (part.rot));
        bone->setProperty (k.targetX, widened (part.targetX));
        bone->setProperty (k.targetY, widened (part.targetY));
        bone->setProperty (k.targetAbsX, widened (part.targetAbsX));
        bone->setProperty (k.targetAbsY, widened (part.targetAbsY));
        bone->setProperty (k.L1, widened (part.L1));
        bone->setProperty (k.L2, widened (part.L2));
        bone->setProperty (k.IKDir, part.IKDir == 0 ? "CW" : "CC");
        bone->setProperty (k.ikAbs, part.ikAbs);
        bone->setProperty (k.actionId, static_cast<int> (part.actionId));
        bone->setProperty (k.aMoveX, widened (part.aMoveX));
        bone->setProperty (k.aMoveY, widened (part.aMoveY));
        bone->setProperty (k.aRot, widened (part.aRot));
        bone->setProperty (k.action2Id, static_cast<int> (part.action2Id));
        bone->setProperty (k.aMove2X, widened (part.aMove2X));
        bone->setProperty (k.aMove2Y, widened (part.aMove2Y));
        bone->setProperty (k.aRot2, widened (part.aRot2));
        bone->setProperty (k.locked, part.locked);

        return result;
    }

    /** One element of "bones"; an element that is not an object gives the
        defaults, as every member of it reads as missing. */
    RigPart partFromElement (const juce::var& element)
    {
        RigPart part;
        const auto* bone = element.getDynamicObject();

        if (bone == nullptr)
            return part;

        const auto& k = boneKeys();
        auto member = [bone] (const juce::Identifier& key) { return bone->getProperty (key); };
        auto number = [&member] (const juce::Identifier& key) { return narrowed (readDouble (member (key))); };

        part.name = member (k.name).toString();
        part.parent = member (k.parent).toString();
        part.x = number (k.x);
        part.y = number (k.y);
        part.pivotX = number (k.pivotX);
        part.pivotY = number (k.pivotY);
        part.rot = number (k.rot);
        part.targetX = number (k.targetX);
        part.targetY = number (k.targetY);
        part.targetAbsX = number (k.targetAbsX);
        part.targetAbsY = number (k.targetAbsY);
        part.L1 = number (k.L1);
        part.L2 = number (k.L2);
        part.IKDir = member (k.IKDir).toString() == "CW" ? 0 : 1;
        part.ikAbs = static_cast<bool> (member (k.ikAbs));
        part.actionId = readInt (member (k.actionId));
        part.aMoveX = number (k.aMoveX);
        part.aMoveY = number (k.aMoveY);
        part.aRot = number (k.aRot);
        part.action2Id = readInt (member (k.action2Id));
        part.aMove2X = number (k.aMove2X);
        part.aMove2Y = number (k.aMove2Y);
        part.aRot2 = number (k.aRot2);
        part.locked = static_cast<bool> (member (k.locked));

        // The names the part table would derive, so that an export straight
        // after a load does not depend on which rows were refreshed.
        part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
        part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);

        return part;
    }

    void noteIdsOutsideInt (const juce::var& element, int partIndex, std::vector<ProjectFile::LoadResult::IdOutsideInt>& notes);

    ProjectFile::LoadResult fromParsed (const juce::Result& parsed, const juce::var& root)
    {
        ProjectFile::LoadResult result;

        if (parsed.failed())
        {
            result.error = parsed.getErrorMessage();
            return result;
        }

        const auto* object = root.getDynamicObject();

        if (object == nullptr)
        {
            result.error = root.isVoid() ? "not valid JSON: empty" : "not a project: the top level is not an object";
            return result;
        }

        result.parsed = true;

        // Iterated through the array itself: var::operator[] (int) does not
        // check its index.
        if (const auto* bones = object->getProperty (boneKeys().bones).getArray())
        {
            result.hasBonesArray = true;

            // juce::Array's storage does not throw when it cannot be had: it
            // would go on with none. The one large block is tried first.
            AllocationGuard::reserve (result.parts, bones->size());

            for (const auto& element : *bones)
            {
                result.parts.add (partFromElement (element));
                noteIdsOutsideInt (element, result.parts.size() - 1, result.idsOutsideInt);
            }
        }

        return result;
    }

    /** Records the ids of an element that the int rule would wrap, round or
        invent, for check to report. */
    void noteIdsOutsideInt (const juce::var& element, int partIndex, std::vector<ProjectFile::LoadResult::IdOutsideInt>& notes)
    {
        const auto* bone = element.getDynamicObject();

        if (bone == nullptr)
            return;

        static const juce::Identifier actionId ("actionId"), action2Id ("action2Id");

        for (const auto* key : { &actionId, &action2Id })
        {
            const auto value = bone->getProperty (*key);

            if (! WholeIntValue::isWholeIntOrMissing (value))
                notes.push_back ({ partIndex, key->toString(), WholeIntValue::describe (value) });
        }
    }

    /** The load with an allocation failure turned into a refusal: nothing of
        a half-read project is handed on. */
    template <typename Reading>
    ProjectFile::LoadResult readGuarded (Reading&& reading)
    {
        try
        {
            return reading();
        }
        catch (const std::bad_alloc&)
        {
            ProjectFile::LoadResult refused;
            refused.error = juce::String ("cannot be read: ") + AllocationGuard::outOfMemory;
            return refused;
        }
    }
}

juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>& parts)
{
    // The tree below is made of JUCE containers, which crash rather than
    // throw when memory runs out: what it will take is tried first.
    juce::Array<juce::var> bones;
    AllocationGuard::require (AllocationGuard::bytesPerBoneObject * parts.size());
    AllocationGuard::reserve (bones, parts.size());

    for (const auto& part : parts)
        bones.add (boneObject (part));

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (boneKeys().bones, std::move (bones));

    return JsonTextWriter::toString (rootVar);
}

ProjectFile::LoadResult ProjectFile::parseProject (const juce::String& text)
{
    return readGuarded ([&]
    {
        juce::var root;
        const auto parsed = JsonReader::parse (text, root);
        return fromParsed (parsed, root);
    });
}

ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File& file)
{
    return readGuarded ([&]
    {
        juce::var root;
        const auto parsed = JsonReader::parseFile (file, root);
        return fromParsed (parsed, root);
    });
}

juce::File ProjectFile::pictureFileFor (const juce::File& projectFolder, const juce::String& partName)
{
    // A name comes from the project file, so it must not reach out of the
    // folder: getChildFile would follow "../", "/" and "~". A backslash is an
    // ordinary character of a name on this system.
    if (projectFolder == juce::File() || partName.containsChar (juce::File::getSeparatorChar())
        || partName.containsChar ('/') || partName.startsWithChar ('~'))
        return {};

    const auto picture = projectFolder.getChildFile (partName + ".png");

    if (picture.getParentDirectory() != projectFolder)
        return {};

    return picture;
}

juce::StringArray ProjectFile::attachPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder)
{
    PictureLoader pictures;
    juce::StringArray refusals;
    std::set<juce::String> refused;

    for (auto& part : parts)
    {
        const auto picture = pictureFileFor (projectFolder, part.name);
        part.image = {};

        if (picture == juce::File())
            continue;

        const auto outcome = pictures.load (picture);
        part.image = outcome.image;

        if (outcome.verdict == PictureDecoder::Verdict::refused && refused.insert (picture.getFileName()).second)
            refusals.add ("picture " + JsonTextWriter::quote (picture.getFileName()) + " " + outcome.reason);
    }

    return refusals;
}
