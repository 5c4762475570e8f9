#include "formats/exchange/DragonBonesExport.h"

#include "core/io/SafeFileWriter.h"
#include "pictures/TextureSheet.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
    constexpr const char* formatVersion = "5.5";
    constexpr const char* fallbackArmatureName = "Armature";
    constexpr const char* fallbackPartName = "part";

    /** Names every JavaScript object answers to: the runtime keeps bones,
        slots and textures in plain objects and tests a name with `in`, so a
        bone called "constructor" would count as a duplicate and "__proto__"
        would replace the table's prototype. */
    constexpr const char* javaScriptObjectNames[] =
    {
        "__proto__", "constructor", "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable",
        "toLocaleString", "toString", "valueOf", "__defineGetter__", "__defineSetter__",
        "__lookupGetter__", "__lookupSetter__"
    };

    bool isReservedName (const juce::String& name)
    {
        if (name.isEmpty() || name == DragonBonesExport::rootBoneName)
            return true;

        for (auto* reserved : javaScriptObjectNames)
            if (name == reserved)
                return true;

        return false;
    }

    /** JSON has no NaN or infinity; a runtime reading null or a string there
        would compute NaN for everything below it. */
    double finite (double value) noexcept
    {
        return std::isfinite (value) ? value : 0.0;
    }

    double wrapDegrees (double degrees) noexcept
    {
        const auto wrapped = std::remainder (degrees, 360.0);
        return std::isfinite (wrapped) ? wrapped : 0.0;
    }

    /** RapidJSON's streaming writer: a big rig never becomes a tree of
        juce::var first. */
    class Json final
    {
    public:
        Json() { writer.SetIndent (' ', 2); }

        void key (const char* name)             { writer.Key (name); }
        void string (const juce::String& text)  { writer.String (text.toRawUTF8(), (rapidjson::SizeType) text.getNumBytesAsUTF8()); }
        void string (const char* text)          { writer.String (text); }
        void number (double value)              { writer.Double (finite (value)); }
        void integer (int value)                { writer.Int (value); }
        void beginObject()                      { writer.StartObject(); }
        void endObject()                        { writer.EndObject(); }
        void beginArray()                       { writer.StartArray(); }
        void endArray()                         { writer.EndArray(); }

        void member (const char* name, const juce::String& text)  { key (name); string (text); }
        void member (const char* name, const char* text)          { key (name); string (text); }
        void numberMember (const char* name, double value)        { key (name); number (value); }
        void integerMember (const char* name, int value)          { key (name); integer (value); }

        juce::String text() const
        {
            return juce::String::fromUTF8 (buffer.GetString(), (int) buffer.GetSize());
        }

    private:
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer { buffer };
    };

    /** Each part's parent for the skeleton: the first part of its parent's
        name, or -1 for the root bone when there is none, it is the part itself
        or following parents would come back to the part. One link of each loop
        is cut. */
    std::vector<int> treeParents (const juce::Array<RigPart>& parts)
    {
        PartNameIndex names;
        names.rebuild (parts);

        const auto count = (size_t) parts.size();
        std::vector<int> parentOf (count, -1);

        for (size_t i = 0; i < count; ++i)
        {
            const auto& parentName = parts.getReference ((int) i).parent;
            const auto parent = parentName.isEmpty() ? -1 : names.find (parentName);
            parentOf[i] = parent == (int) i ? -1 : parent;
        }

        enum : char { unvisited, onPath, done };
        std::vector<char> state (count, unvisited);
        std::vector<int> path;

        for (size_t start = 0; start < count; ++start)
        {
            path.clear();
            auto current = (int) start;

            while (current >= 0 && state[(size_t) current] == unvisited)
            {
                state[(size_t) current] = onPath;
                path.push_back (current);
                current = parentOf[(size_t) current];
            }

            // Walking up came back to a part of this walk: a loop.
            if (current >= 0 && state[(size_t) current] == onPath)
                parentOf[(size_t) current] = -1;

            for (auto index : path)
                state[(size_t) index] = done;
        }

        return parentOf;
    }

    /** Every part once, each after its parent; otherwise in rig-list order. */
    std::vector<int> parentsFirst (const std::vector<int>& parentOf)
    {
        std::vector<int> order;
        order.reserve (parentOf.size());
        std::vector<char> listed (parentOf.size(), 0);
        std::vector<int> chain;

        for (size_t i = 0; i < parentOf.size(); ++i)
        {
            chain.clear();

            for (auto current = (int) i; current >= 0 && ! listed[(size_t) current]; current = parentOf[(size_t) current])
                chain.push_back (current);

            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            {
                listed[(size_t) *it] = 1;
                order.push_back (*it);
            }
        }

        return order;
    }

    struct Pivot
    {
        double x = 0, y = 0, rotation = 0;
    };

    Pivot pivotOf (const RigPart& part) noexcept
    {
        return { (double) part.x + (double) part.pivotX, (double) part.y + (double) part.pivotY, (double) part.rot };
    }

    void writeTransform (Json& json, double x, double y, double degrees)
    {
        json.key ("transform");
        json.beginObject();
        json.numberMember ("x", x);
        json.numberMember ("y", y);
        json.numberMember ("skX", degrees);
        json.numberMember ("skY", degrees);
        json.endObject();
    }

    void writeBone (Json& json, const juce::String& name, const juce::String& parentName, const Pivot& pivot, const Pivot& parentPivot)
    {
        // The pivot's offset from the parent's pivot, turned back by the
        // parent's rotation: the runtime turns it forward again.
        const auto dx = pivot.x - parentPivot.x;
        const auto dy = pivot.y - parentPivot.y;
        const auto c = std::cos (parentPivot.rotation);
        const auto s = std::sin (parentPivot.rotation);

        json.beginObject();
        json.member ("name", name);
        json.member ("parent", parentName);
        writeTransform (json, c * dx + s * dy, -s * dx + c * dy,
                        wrapDegrees (juce::radiansToDegrees (pivot.rotation - parentPivot.rotation)));
        json.endObject();
    }

    /** The carried data of one part, in the order the README lists it. */
    void writePartData (Json& json, const RigPart& part, int index, const juce::String& boneName)
    {
        json.beginObject();
        json.member ("name", DragonBonesExport::partDataActionName);
        json.member ("bone", boneName);

        json.key ("ints");
        json.beginArray();
        for (auto value : { index + 1, (int) part.actionId, (int) part.action2Id, (int) part.IKDir,
                            part.ikAbs ? 1 : 0, part.locked ? 1 : 0, part.visible ? 1 : 0 })
            json.integer (value);
        json.endArray();

        json.key ("floats");
        json.beginArray();
        for (auto value : { part.aMoveX, part.aMoveY, part.aRot, part.aMove2X, part.aMove2Y, part.aRot2,
                            part.L1, part.L2, part.targetX, part.targetY, part.targetAbsX, part.targetAbsY })
            json.number (value);
        json.endArray();

        json.key ("strings");
        json.beginArray();
        for (const auto* text : { &part.name, &part.parent, &part.action, &part.action2 })
            json.string (*text);
        json.endArray();

        json.endObject();
    }

    /** The canvas box round every picture that is shown, for engines that
        size a node by it. */
    juce::Rectangle<double> boundsOfPictures (const juce::Array<RigPart>& parts)
    {
        bool any = false;
        double left = 0, top = 0, right = 0, bottom = 0;

        for (const auto& part : parts)
        {
            if (! part.image.isValid() || ! part.visible)
                continue;

            const auto pivot = pivotOf (part);
            const auto c = std::cos (pivot.rotation), s = std::sin (pivot.rotation);

            for (auto corner : { juce::Point<double> (0, 0), juce::Point<double> (part.image.getWidth(), 0),
                                 juce::Point<double> (0, part.image.getHeight()),
                                 juce::Point<double> (part.image.getWidth(), part.image.getHeight()) })
            {
                const auto u = corner.x - part.pivotX, v = corner.y - part.pivotY;
                const auto x = finite (c * u - s * v + pivot.x), y = finite (s * u + c * v + pivot.y);

                if (! any)
                {
                    left = right = x;
                    top = bottom = y;
                    any = true;
                }

                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }

        return { left, top, right - left, bottom - top };
    }

    juce::String armatureNameFor (const juce::String& name)
    {
        return isReservedName (name) && name != DragonBonesExport::rootBoneName ? juce::String (fallbackArmatureName) : name;
    }
}

juce::StringArray DragonBonesExport::uniqueNames (const juce::Array<RigPart>& parts)
{
    juce::StringArray names;
    names.ensureStorageAllocated (parts.size());

    // First every name that stays, so a made-up name never takes one that a
    // later part holds by right.
    std::unordered_set<juce::String> taken;
    std::vector<char> keeps ((size_t) parts.size(), 0);

    for (auto* reserved : javaScriptObjectNames)
        taken.insert (reserved);

    taken.insert (rootBoneName);

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& name = parts.getReference (i).name;

        if (! isReservedName (name) && taken.insert (name).second)
            keeps[(size_t) i] = 1;
    }

    std::unordered_map<juce::String, int> nextNumber;

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& name = parts.getReference (i).name;

        if (keeps[(size_t) i])
        {
            names.add (name);
            continue;
        }

        const auto base = name.isEmpty() ? juce::String (fallbackPartName) : name;
        auto& number = nextNumber.emplace (base, 2).first->second;
        juce::String candidate;

        do
            candidate = base + "_" + juce::String (number++);
        while (! taken.insert (candidate).second);

        names.add (candidate);
    }

    return names;
}

juce::Result DragonBonesExport::build (const juce::Array<RigPart>& parts, const juce::String& name, Files& files)
{
    files = {};

    // The sheet first: a rig whose pictures do not fit is refused before
    // anything else is built.
    std::vector<int> pictured;
    std::vector<juce::Point<int>> sizes;
    std::vector<juce::Image> pictures;

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& image = parts.getReference (i).image;

        if (image.isValid())
        {
            pictured.push_back (i);
            sizes.push_back ({ image.getWidth(), image.getHeight() });
            pictures.push_back (image);
        }
    }

    TextureSheet::Layout layout;

    if (auto packed = TextureSheet::pack (sizes, layout); packed.failed())
        return juce::Result::fail ("the pictures cannot go into one texture sheet: " + packed.getErrorMessage());

    if (auto encoded = TextureSheet::encodePng (pictures, layout, files.sheetPng); encoded.failed())
        return encoded;

    const auto names = uniqueNames (parts);
    const auto armatureName = armatureNameFor (name);

    // The atlas: one texture per picture, named like its slot and display.
    {
        Json json;
        json.beginObject();
        json.member ("name", armatureName);
        json.member ("imagePath", name + "_tex.png");
        json.integerMember ("width", layout.width);
        json.integerMember ("height", layout.height);
        json.key ("SubTexture");
        json.beginArray();

        for (size_t k = 0; k < pictured.size(); ++k)
        {
            json.beginObject();
            json.member ("name", names[pictured[k]]);
            json.integerMember ("x", layout.positions[k].x);
            json.integerMember ("y", layout.positions[k].y);
            json.integerMember ("width", sizes[k].x);
            json.integerMember ("height", sizes[k].y);
            json.endObject();
        }

        json.endArray();
        json.endObject();
        files.atlasJson = json.text();
    }

    const auto parentOf = treeParents (parts);
    const auto bounds = boundsOfPictures (parts);

    Json json;
    json.beginObject();
    json.member ("version", formatVersion);
    json.member ("name", armatureName);
    json.integerMember ("frameRate", 24);
    json.key ("armature");
    json.beginArray();
    json.beginObject();
    json.member ("type", "Armature");
    json.member ("name", armatureName);
    json.integerMember ("frameRate", 24);

    json.key ("aabb");
    json.beginObject();
    json.numberMember ("x", bounds.getX());
    json.numberMember ("y", bounds.getY());
    json.numberMember ("width", bounds.getWidth());
    json.numberMember ("height", bounds.getHeight());
    json.endObject();

    json.key ("bone");
    json.beginArray();
    json.beginObject();
    json.member ("name", rootBoneName);
    json.endObject();

    for (auto index : parentsFirst (parentOf))
    {
        const auto parent = parentOf[(size_t) index];
        writeBone (json, names[index], parent >= 0 ? names[parent] : juce::String (rootBoneName),
                   pivotOf (parts.getReference (index)), parent >= 0 ? pivotOf (parts.getReference (parent)) : Pivot());
    }

    json.endArray();

    // Slots in rig-list order: the order the runtime draws them in.
    json.key ("slot");
    json.beginArray();

    for (auto index : pictured)
    {
        json.beginObject();
        json.member ("name", names[index]);
        json.member ("parent", names[index]);

        if (! parts.getReference (index).visible)
            json.integerMember ("displayIndex", -1);

        json.endObject();
    }

    json.endArray();

    json.key ("skin");
    json.beginArray();
    json.beginObject();
    json.member ("name", "default");
    json.key ("slot");
    json.beginArray();

    for (auto index : pictured)
    {
        const auto& part = parts.getReference (index);

        json.beginObject();
        json.member ("name", names[index]);
        json.key ("display");
        json.beginArray();
        json.beginObject();
        json.member ("name", names[index]);

        // The display's pivot stays at its default, the picture's centre, so
        // the centre goes where it sits from the part's pivot.
        json.key ("transform");
        json.beginObject();
        json.numberMember ("x", part.image.getWidth() * 0.5 - part.pivotX);
        json.numberMember ("y", part.image.getHeight() * 0.5 - part.pivotY);
        json.endObject();

        json.endObject();
        json.endArray();
        json.endObject();
    }

    json.endArray();
    json.endObject();
    json.endArray();

    json.key ("actions");
    json.beginArray();

    for (int i = 0; i < parts.size(); ++i)
        writePartData (json, parts.getReference (i), i, names[i]);

    json.endArray();

    json.endObject();
    json.endArray();
    json.endObject();

    files.skeletonJson = json.text();
    return juce::Result::ok();
}

juce::String DragonBonesExport::nameFor (const juce::File& skeletonFile)
{
    auto name = skeletonFile.getFileName();

    if (name.endsWithIgnoreCase (".json"))
        name = name.dropLastCharacters (5);

    if (name.endsWith ("_ske"))
        name = name.dropLastCharacters (4);

    return name;
}

juce::File DragonBonesExport::atlasFileFor (const juce::File& skeletonFile)
{
    return skeletonFile.getSiblingFile (nameFor (skeletonFile) + "_tex.json");
}

juce::File DragonBonesExport::sheetFileFor (const juce::File& skeletonFile)
{
    return skeletonFile.getSiblingFile (nameFor (skeletonFile) + "_tex.png");
}

juce::File DragonBonesExport::skeletonFileFor (const juce::File& output, const juce::String& projectName)
{
    const auto named = output.isDirectory() ? output.getChildFile (projectName) : output;
    return named.getSiblingFile (nameFor (named) + "_ske.json");
}

juce::Array<juce::File> DragonBonesExport::filesOfSet (const juce::File& skeletonFile)
{
    return { sheetFileFor (skeletonFile), atlasFileFor (skeletonFile), skeletonFile };
}

SafeFileWriter::SetResult DragonBonesExport::writeSet (const Files& files, const juce::File& skeletonFile)
{
    const auto targets = filesOfSet (skeletonFile);

    return SafeFileWriter::writeTogether ({
        { targets[0], files.sheetPng.getData(), files.sheetPng.getSize() },
        { targets[1], files.atlasJson.toRawUTF8(), files.atlasJson.getNumBytesAsUTF8() },
        { targets[2], files.skeletonJson.toRawUTF8(), files.skeletonJson.getNumBytesAsUTF8() },
    });
}

juce::Result DragonBonesExport::writeFiles (const juce::Array<RigPart>& parts, const juce::File& skeletonFile)
{
    if (skeletonFile == juce::File() || skeletonFile.getFileName().isEmpty())
        return juce::Result::fail ("no skeleton file given");

    Files files;

    if (auto built = build (parts, nameFor (skeletonFile), files); built.failed())
        return built;

    const auto written = writeSet (files, skeletonFile);

    if (written.result.failed())
    {
        const auto file = filesOfSet (skeletonFile)[juce::jmax (0, written.failedIndex)];
        return juce::Result::fail (file.getFullPathName() + ": cannot be written: " + written.result.result.getErrorMessage()
                                   + (written.replaced == 0 ? juce::String ("; no file of the set was replaced")
                                                            : "; " + juce::String (written.replaced) + " of the 3 files were already replaced"));
    }

    return juce::Result::ok();
}
