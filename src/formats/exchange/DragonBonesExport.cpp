#include "formats/exchange/DragonBonesExport.h"

#include "core/io/SafeFileWriter.h"
#include "pictures/TextureSheet.h"
#include "rig/NameHash.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
    constexpr const char* formatVersion = "5.5";
    constexpr const char* fallbackArmatureName = "Armature";
    constexpr const char* fallbackPartName = "part";
    constexpr const char* ikTargetSuffix = "_ik";

    /** How far off the line from the root to the tip an elbow may lie and
        still count as a straight chain, as the angle (radians) the shorter
        bone turns to straighten it: above the rounding of float positions,
        below what moves a picture's corner a visible amount. */
    constexpr double straightChainAngle = 2.0e-6;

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
        void boolean (bool value)               { writer.Bool (value); }
        void integer (int value)                { writer.Int (value); }
        void beginObject()                      { writer.StartObject(); }
        void endObject()                        { writer.EndObject(); }
        void beginArray()                       { writer.StartArray(); }
        void endArray()                         { writer.EndArray(); }

        void member (const char* name, const juce::String& text)  { key (name); string (text); }
        void member (const char* name, const char* text)          { key (name); string (text); }
        void numberMember (const char* name, double value)        { key (name); number (value); }
        void integerMember (const char* name, int value)          { key (name); integer (value); }
        void booleanMember (const char* name, bool value)         { key (name); boolean (value); }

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

    /** Where a bone sits on the canvas and which way its x axis points. */
    struct Pivot
    {
        double x = 0, y = 0, rotation = 0;
    };

    Pivot pivotOf (const RigPart& part) noexcept
    {
        return { (double) part.x + (double) part.pivotX, (double) part.y + (double) part.pivotY, (double) part.rot };
    }

    /** One two-bone chain as the runtime solves it: the upper bone turns
        about the parent's pivot, the tip bone about the part's pivot, and the
        tip bone's end (along its x axis, at its length) reaches for the
        target bone. */
    struct IkChain
    {
        int tip = -1, upper = -1;
        double axis = 0;              // the tip bone's x axis, from the part's own x axis (radians)
        double axisCos = 1, axisSin = 0;  // of axis, exact where the target point is straight below or beside
        double length = 0;            // the part's pivot to its target point, canvas units
        juce::Point<double> target;   // where the target bone goes, canvas units
        bool bendPositive = true;
    };

    /** The part's IK chain, when it has a set-up the runtime can pose as the
        editor does without moving anything at load: a parent (the upper
        bone), both lengths set, a target point away from the pivot, and the
        chain either straight or bent to its IKDir's side. The runtime solves
        each chain at every update, so a chain bent the other way on the
        canvas would be bent over; that one keeps only its carried data. */
    std::optional<IkChain> ikChainFor (const juce::Array<RigPart>& parts, const std::vector<int>& parentOf, int index)
    {
        const auto upper = parentOf[(size_t) index];
        const auto& c = parts.getReference (index);

        if (upper < 0 || ! (std::isfinite (c.L1) && c.L1 > 0.0f && std::isfinite (c.L2) && c.L2 > 0.0f))
            return std::nullopt;

        // The chain's tip is the part's IK target point where the canvas
        // shows it: the point the solver brings to the reach point.
        const auto root = pivotOf (parts.getReference (upper));
        const auto elbow = pivotOf (c);
        const auto localX = (double) c.targetX - (double) c.pivotX;
        const auto localY = (double) c.targetY - (double) c.pivotY;
        const auto cosR = std::cos (elbow.rotation), sinR = std::sin (elbow.rotation);
        const juce::Point<double> tip { elbow.x + cosR * localX - sinR * localY, elbow.y + sinR * localX + cosR * localY };

        const juce::Point<double> toElbow { elbow.x - root.x, elbow.y - root.y };
        const juce::Point<double> toTip { tip.x - root.x, tip.y - root.y };
        const auto upperLength = std::hypot (toElbow.x, toElbow.y);
        const auto lowerLength = std::hypot (localX, localY);
        const auto reach = std::hypot (toTip.x, toTip.y);

        if (! (std::isfinite (upperLength + lowerLength + reach) && upperLength > 0 && lowerLength > 0
               && reach > 1.0e-6 * (upperLength + lowerLength)))
            return std::nullopt;

        IkChain chain;
        chain.tip = index;
        chain.upper = upper;
        chain.axis = std::atan2 (localY, localX);
        chain.axisCos = localX / lowerLength;
        chain.axisSin = localY / lowerLength;
        chain.length = lowerLength;
        chain.target = tip;

        // IKDir 1 bends counter-clockwise: the elbow lies on the side of the
        // root-to-tip line where the cross product of the two is negative,
        // which is the side the runtime's bendPositive takes in a y-down
        // armature.
        chain.bendPositive = c.IKDir == 1;
        const auto offLine = (toTip.x * toElbow.y - toTip.y * toElbow.x) / reach;
        const auto along = (toTip.x * toElbow.x + toTip.y * toElbow.y) / reach;

        if (std::abs (offLine) <= straightChainAngle * std::min (upperLength, lowerLength))
        {
            // Straight, or bent by rounding alone: the target goes a hair
            // beyond full reach on the same line, so the runtime takes its
            // stretched branch. At the exact reach its circle intersection
            // would take the root of a rounding error, which can be NaN.
            if (along <= 0 || along >= reach)
                return std::nullopt;   // folded back on itself

            const auto stretched = (upperLength + lowerLength) * (1.0 + 1.0e-9);
            chain.target = { root.x + toTip.x / reach * stretched, root.y + toTip.y / reach * stretched };
            return chain;
        }

        if ((offLine < 0) != chain.bendPositive)
            return std::nullopt;

        return chain;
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

    void writeBone (Json& json, const juce::String& name, const juce::String& parentName, const Pivot& pivot, const Pivot& parentPivot,
                    double length = 0)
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

        if (length > 0)
            json.numberMember ("length", length);

        writeTransform (json, c * dx + s * dy, -s * dx + c * dy,
                        wrapDegrees (juce::radiansToDegrees (pivot.rotation - parentPivot.rotation)));
        json.endObject();
    }

    /** A name for each chain's target bone, taken by no bone of a part. */
    juce::StringArray targetNames (const std::vector<IkChain>& chains, const juce::StringArray& boneNames)
    {
        std::unordered_set<juce::String, NameHash> taken (boneNames.begin(), boneNames.end());
        taken.insert (DragonBonesExport::rootBoneName);

        juce::StringArray names;

        for (const auto& chain : chains)
        {
            const auto base = boneNames[chain.tip] + ikTargetSuffix;
            auto candidate = base;

            for (int number = 2; ! taken.insert (candidate).second; ++number)
                candidate = base + "_" + juce::String (number);

            names.add (candidate);
        }

        return names;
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
    // later part holds by right. Hashed under the run's key: a project file
    // chooses the names, and could choose them all into one bucket of JUCE's
    // unkeyed hash.
    std::unordered_set<juce::String, NameHash> taken;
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

    std::unordered_map<juce::String, int, NameHash> nextNumber;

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

    // The IK chains, and each part's bone: at its pivot, turned like the
    // part, except that a chain's tip bone points at the part's target point
    // (the runtime aims a bone's x axis at the target).
    std::vector<IkChain> chains;
    std::vector<Pivot> boneOf ((size_t) parts.size());
    std::vector<const IkChain*> chainOf ((size_t) parts.size(), nullptr);
    std::vector<double> lengthOf ((size_t) parts.size(), 0.0);

    for (int i = 0; i < parts.size(); ++i)
    {
        boneOf[(size_t) i] = pivotOf (parts.getReference (i));

        if (auto chain = ikChainFor (parts, parentOf, i))
        {
            lengthOf[(size_t) i] = chain->length;
            boneOf[(size_t) i].rotation += chain->axis;
            chains.push_back (*chain);
        }
    }

    for (const auto& chain : chains)
        chainOf[(size_t) chain.tip] = &chain;

    const auto targets = targetNames (chains, names);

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
                   boneOf[(size_t) index], parent >= 0 ? boneOf[(size_t) parent] : Pivot(), lengthOf[(size_t) index]);
    }

    // Each target hangs from the chain's grandparent, so it moves with the
    // body, or from the root when the set-up keeps its target in canvas
    // units (ikAbs). Never from a bone of its own chain: the runtime waits
    // for a chain's target before it places the chain.
    for (size_t k = 0; k < chains.size(); ++k)
    {
        const auto& chain = chains[k];
        const auto grandparent = parts.getReference (chain.tip).ikAbs ? -1 : parentOf[(size_t) chain.upper];
        writeBone (json, targets[(int) k], grandparent >= 0 ? names[grandparent] : juce::String (rootBoneName),
                   { chain.target.x, chain.target.y, 0.0 }, grandparent >= 0 ? boneOf[(size_t) grandparent] : Pivot());
    }

    json.endArray();

    if (! chains.empty())
    {
        json.key ("ik");
        json.beginArray();

        for (size_t k = 0; k < chains.size(); ++k)
        {
            json.beginObject();
            json.member ("name", targets[(int) k]);
            json.member ("bone", names[chains[k].tip]);
            json.member ("target", targets[(int) k]);
            json.booleanMember ("bendPositive", chains[k].bendPositive);
            json.integerMember ("chain", 1);
            json.numberMember ("weight", 1.0);
            json.endObject();
        }

        json.endArray();
    }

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
        // the centre goes where it sits from the part's pivot; on a tip bone
        // turned toward the target point, turned back by as much.
        const auto* chain = chainOf[(size_t) index];
        const auto centreX = part.image.getWidth() * 0.5 - part.pivotX;
        const auto centreY = part.image.getHeight() * 0.5 - part.pivotY;
        json.key ("transform");
        json.beginObject();

        if (chain == nullptr)
        {
            json.numberMember ("x", centreX);
            json.numberMember ("y", centreY);
        }
        else
        {
            json.numberMember ("x", chain->axisCos * centreX + chain->axisSin * centreY);
            json.numberMember ("y", -chain->axisSin * centreX + chain->axisCos * centreY);
            json.numberMember ("skX", juce::radiansToDegrees (-chain->axis));
            json.numberMember ("skY", juce::radiansToDegrees (-chain->axis));
        }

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
