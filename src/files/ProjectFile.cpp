#include "files/ProjectFile.h"

#include "editor/ActionCatalogue.h"
#include "files/JsonReader.h"
#include "files/JsonTextWriter.h"
#include "files/PictureDecoder.h"

#include <cmath>
#include <limits>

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

    juce::var boneObject (const RigPart& part)
    {
        auto* bone = new juce::DynamicObject();
        juce::var result (bone);

        bone->setProperty ("name", part.name);
        bone->setProperty ("parent", part.parent);
        bone->setProperty ("x", widened (part.x));
        bone->setProperty ("y", widened (part.y));
        bone->setProperty ("pivotX", widened (part.pivotX));
        bone->setProperty ("pivotY", widened (part.pivotY));
        bone->setProperty ("rot", widened (part.rot));
        bone->setProperty ("targetX", widened (part.targetX));
        bone->setProperty ("targetY", widened (part.targetY));
        bone->setProperty ("targetAbsX", widened (part.targetAbsX));
        bone->setProperty ("targetAbsY", widened (part.targetAbsY));
        bone->setProperty ("L1", widened (part.L1));
        bone->setProperty ("L2", widened (part.L2));
        bone->setProperty ("IKDir", part.IKDir == 0 ? "CW" : "CC");
        bone->setProperty ("ikAbs", part.ikAbs);
        bone->setProperty ("actionId", static_cast<int> (part.actionId));
        bone->setProperty ("aMoveX", widened (part.aMoveX));
        bone->setProperty ("aMoveY", widened (part.aMoveY));
        bone->setProperty ("aRot", widened (part.aRot));
        bone->setProperty ("action2Id", static_cast<int> (part.action2Id));
        bone->setProperty ("aMove2X", widened (part.aMove2X));
        bone->setProperty ("aMove2Y", widened (part.aMove2Y));
        bone->setProperty ("aRot2", widened (part.aRot2));
        bone->setProperty ("locked", part.locked);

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

        auto member = [bone] (const char* key) { return bone->getProperty (key); };
        auto number = [&member] (const char* key) { return narrowed (static_cast<double> (member (key))); };

        part.name = member ("name").toString();
        part.parent = member ("parent").toString();
        part.x = number ("x");
        part.y = number ("y");
        part.pivotX = number ("pivotX");
        part.pivotY = number ("pivotY");
        part.rot = number ("rot");
        part.targetX = number ("targetX");
        part.targetY = number ("targetY");
        part.targetAbsX = number ("targetAbsX");
        part.targetAbsY = number ("targetAbsY");
        part.L1 = number ("L1");
        part.L2 = number ("L2");
        part.IKDir = member ("IKDir").toString() == "CW" ? 0 : 1;
        part.ikAbs = static_cast<bool> (member ("ikAbs"));
        part.actionId = readInt (member ("actionId"));
        part.aMoveX = number ("aMoveX");
        part.aMoveY = number ("aMoveY");
        part.aRot = number ("aRot");
        part.action2Id = readInt (member ("action2Id"));
        part.aMove2X = number ("aMove2X");
        part.aMove2Y = number ("aMove2Y");
        part.aRot2 = number ("aRot2");
        part.locked = static_cast<bool> (member ("locked"));

        // The names the part table would derive, so that an export straight
        // after a load does not depend on which rows were refreshed.
        part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
        part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);

        return part;
    }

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
        if (const auto* bones = object->getProperty ("bones").getArray())
        {
            result.hasBonesArray = true;
            result.parts.ensureStorageAllocated (bones->size());

            for (const auto& element : *bones)
                result.parts.add (partFromElement (element));
        }

        return result;
    }
}

juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>& parts)
{
    juce::Array<juce::var> bones;
    bones.ensureStorageAllocated (parts.size());

    for (const auto& part : parts)
        bones.add (boneObject (part));

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("bones", std::move (bones));

    return JsonTextWriter::toString (rootVar);
}

ProjectFile::LoadResult ProjectFile::parseProject (const juce::String& text)
{
    juce::var root;
    const auto parsed = JsonReader::parse (text, root);
    return fromParsed (parsed, root);
}

ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File& file)
{
    juce::var root;
    const auto parsed = JsonReader::parseFile (file, root);
    return fromParsed (parsed, root);
}

juce::File ProjectFile::pictureFileFor (const juce::File& projectFolder, const juce::String& partName)
{
    // A name comes from the project file, so it must not reach out of the
    // folder: getChildFile would follow "../", "/" and "~".
    if (projectFolder == juce::File() || partName.containsAnyOf ("/\\") || partName.startsWithChar ('~'))
        return {};

    const auto picture = projectFolder.getChildFile (partName + ".png");

    if (picture.getParentDirectory() != projectFolder)
        return {};

    return picture;
}

void ProjectFile::attachPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder)
{
    for (auto& part : parts)
    {
        const auto picture = pictureFileFor (projectFolder, part.name);
        part.image = picture == juce::File() ? juce::Image() : PictureDecoder::decodeFile (picture);
    }
}
