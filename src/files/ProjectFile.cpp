#include "files/ProjectFile.h"

#include "files/AllocationGuard.h"
#include "files/JsonReader.h"
#include "files/JsonTextWriter.h"
#include "files/PictureLoader.h"
#include "files/WholeIntValue.h"
#include "rig/ActionCatalogue.h"
#include "rig/RigPartFields.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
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

    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    /** A field the file keeps, with its member name made once: an Identifier
        made from text is looked up in JUCE's global string pool under a lock,
        which was the largest single cost of writing and reading a project. */
    struct SavedField
    {
        const Field* field;
        juce::Identifier key;
    };

    /** The bone members, in the order they are written. */
    const std::vector<SavedField>& savedFields()
    {
        static const auto list = []
        {
            std::vector<SavedField> saved;

            for (const auto& field : RigPartFields::all())
            {
                // A picture lives in its own file beside the project.
                jassert (! (field.saved && field.kind == Kind::picture));

                if (field.saved)
                    saved.push_back ({ &field, juce::Identifier (field.key) });
            }

            return saved;
        }();

        return list;
    }

    const juce::Identifier& bonesKey()
    {
        static const juce::Identifier key { "bones" };
        return key;
    }

    juce::var savedValue (const Field& field, const RigPart& part)
    {
        switch (field.kind)
        {
            case Kind::text:      return part.*field.text;
            case Kind::number:    return JsonTextWriter::widened (part.*field.number);
            case Kind::integer:   return static_cast<int> (part.*field.integer);
            case Kind::direction: return part.*field.integer == 0 ? "CW" : "CC";
            case Kind::flag:      return part.*field.flag;
            case Kind::picture:   break;
        }

        return {};
    }

    /** Reads one member into its field; a missing member comes as a void var
        and reads as "", 0, counter-clockwise or false. */
    void readValue (const Field& field, const juce::var& value, RigPart& part)
    {
        switch (field.kind)
        {
            case Kind::text:      part.*field.text = value.toString(); break;
            case Kind::number:    part.*field.number = narrowed (readDouble (value)); break;
            case Kind::integer:   part.*field.integer = readInt (value); break;
            case Kind::direction: part.*field.integer = value.toString() == "CW" ? 0 : 1; break;
            case Kind::flag:      part.*field.flag = static_cast<bool> (value); break;
            case Kind::picture:   break;
        }
    }

    juce::var boneObject (const RigPart& part)
    {
        auto* bone = new juce::DynamicObject();
        juce::var result (bone);

        for (const auto& saved : savedFields())
            bone->setProperty (saved.key, savedValue (*saved.field, part));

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

        for (const auto& saved : savedFields())
            readValue (*saved.field, bone->getProperty (saved.key), part);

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
        if (const auto* bones = object->getProperty (bonesKey()).getArray())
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
    root->setProperty (bonesKey(), std::move (bones));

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

    // Parts of one name share one look-up as well, so a name that many parts
    // carry costs one open, not one each.
    std::map<juce::String, PictureDecoder::Outcome> byName;

    for (auto& part : parts)
    {
        part.image = {};
        auto known = byName.find (part.name);

        if (known == byName.end())
        {
            const auto picture = pictureFileFor (projectFolder, part.name);
            PictureDecoder::Outcome outcome;

            if (picture != juce::File())
            {
                outcome = pictures.load (picture);

                if (outcome.verdict == PictureDecoder::Verdict::refused)
                    refusals.add ("picture " + JsonTextWriter::quote (picture.getFileName()) + " " + outcome.reason);
            }

            known = byName.emplace (part.name, outcome).first;
        }

        part.image = known->second.image;
    }

    return refusals;
}
