/*
 * Writes rig parts as project or export JSON and reads project JSON back into parts, all through
 * RapidJSON. The project form stores each part's own values and action ids; the export form stores
 * values relative to the parent and action names, looking parents up through a hash map. Reading
 * comes in two forms: one builds a document tree and looks members up by name, the other streams
 * events into BoneHandler, which fills one part at a time. The streaming handler depends on its
 * nesting depth and on the key that came just before a value.
 */
#include "RapidJsonReference.h"
#include "ReferenceParts.h"
#include "rig/PartTransform.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace
{
    using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

    void key (Writer& w, const char* name)                   { w.Key (name); }
    // The length is in UTF-8 bytes, not characters: "é" counts as 2.
    void string (Writer& w, const juce::String& text)        { w.String (text.toRawUTF8(), (rapidjson::SizeType) text.getNumBytesAsUTF8()); }
    // Widening to double keeps the float's exact value, so 0.1f is written as 0.10000000149011612
    // and narrows back to the same float.
    void number (Writer& w, const char* name, float value)   { key (w, name); w.Double ((double) value); }

    juce::Point<float> intoPartPixels (const RigPart& part, juce::Point<float> canvasPoint)
    {
        return canvasToPartPixels (part, canvasPoint);
    }
}

// Parts are written in array order, which a reader gets back as the order of the bones.
std::string RapidJsonReference::writeProject (const juce::Array<RigPart>& parts)
{
    rapidjson::StringBuffer buffer;
    Writer w (buffer);
    w.SetIndent (' ', 2);

    w.StartObject();
    key (w, "bones");
    w.StartArray();

    for (const auto& p : parts)
    {
        w.StartObject();
        key (w, "name");   string (w, p.name);
        key (w, "parent"); string (w, p.parent);
        number (w, "x", p.x);
        number (w, "y", p.y);
        number (w, "pivotX", p.pivotX);
        number (w, "pivotY", p.pivotY);
        number (w, "rot", p.rot);
        number (w, "targetX", p.targetX);
        number (w, "targetY", p.targetY);
        number (w, "targetAbsX", p.targetAbsX);
        number (w, "targetAbsY", p.targetAbsY);
        number (w, "L1", p.L1);
        number (w, "L2", p.L2);
        // 0 is written as "CW" and every other value as "CC".
        key (w, "IKDir");    w.String (p.IKDir == 0 ? "CW" : "CC");
        key (w, "ikAbs");    w.Bool (p.ikAbs);
        // Only the ids are stored here; the action names are left out and have to be looked up
        // again from the ids on reading.
        key (w, "actionId"); w.Int (p.actionId);
        number (w, "aMoveX", p.aMoveX);
        number (w, "aMoveY", p.aMoveY);
        number (w, "aRot", p.aRot);
        key (w, "action2Id"); w.Int (p.action2Id);
        number (w, "aMove2X", p.aMove2X);
        number (w, "aMove2Y", p.aMove2Y);
        number (w, "aRot2", p.aRot2);
        key (w, "locked"); w.Bool (p.locked);
        w.EndObject();
    }

    w.EndArray();
    w.EndObject();
    // The explicit size copies the text out before the buffer is destroyed, without measuring it
    // again.
    return { buffer.GetString(), buffer.GetSize() };
}

std::string RapidJsonReference::writeExport (const juce::Array<RigPart>& parts)
{
    // First part of a name wins, as the linear scan does.
    std::unordered_map<std::string_view, int> byName;
    byName.reserve ((size_t) parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& name = parts.getReference (i).name;
        // The key views the part's own UTF-8 bytes without copying, which holds because parts
        // stays unchanged throughout this function. try_emplace ignores a name already present:
        // with "arm" at 2 and 5, the map keeps 2.
        byName.try_emplace (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()), i);
    }

    // Gives nullptr for an unknown name. An empty name is looked up like any other, so it matches
    // only if a part has an empty name.
    auto find = [&byName, &parts] (const juce::String& name) -> const RigPart*
    {
        const auto it = byName.find (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()));
        return it == byName.end() ? nullptr : &parts.getReference (it->second);
    };

    rapidjson::StringBuffer buffer;
    Writer w (buffer);
    w.SetIndent (' ', 2);

    w.StartObject();
    key (w, "bones");
    w.StartArray();

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& p = parts.getReference (i);
        w.StartObject();
        key (w, "name");   string (w, p.name);
        key (w, "parent"); string (w, p.parent);

        // Stays null when the parent is not found, which also leaves out the IK target further
        // down.
        const RigPart* grandparent = nullptr;

        if (const auto* parent = find (p.parent))
        {
            // The child's pivot on the canvas, expressed in the parent picture's pixels, is what
            // the export calls x and y.
            const auto local = intoPartPixels (*parent, pivotOnCanvas (p));
            number (w, "x", local.x);
            number (w, "y", local.y);
            number (w, "pivotX", p.pivotX);
            number (w, "pivotY", p.pivotY);
            // The rotation relative to the parent is a plain difference and is not wrapped: 50
            // under a parent at 20 gives 30, and 10 under 350 gives -340.
            number (w, "rotation", p.rot - parent->rot);
            grandparent = find (parent->parent);
        }
        else
        {
            // Without a parent these members are still present, all zero, the part's own pivot and
            // rotation included. Int writes 0, where Double would write 0.0.
            for (auto* name : { "x", "y", "pivotX", "pivotY", "rotation" })
            {
                key (w, name);
                w.Int (0);
            }
        }

        number (w, "absPosX", p.x);
        number (w, "absPosY", p.y);
        // Stacking order counted from 1: the first part in the array gets 1.
        key (w, "z"); w.Int (i + 1);
        number (w, "L1", p.L1);
        number (w, "L2", p.L2);
        key (w, "IKDir"); w.String (p.IKDir == 0 ? "CW" : "CC");
        key (w, "ikAbs"); w.Bool (p.ikAbs);

        // A target is written only for a part with a positive first length and a known
        // grandparent; otherwise both members are absent rather than zero.
        if (p.L1 > 0.0f && grandparent != nullptr)
        {
            // An absolute target stays in canvas coordinates, while a relative one is converted
            // into the grandparent picture's pixels.
            const auto target = p.ikAbs ? juce::Point<float> (p.targetAbsX, p.targetAbsY)
                                        : intoPartPixels (*grandparent, { p.targetAbsX, p.targetAbsY });
            number (w, "targetX", target.x);
            number (w, "targetY", target.y);
        }

        key (w, "action"); string (w, p.action);
        number (w, "aMoveX", p.aMoveX);
        number (w, "aMoveY", p.aMoveY);
        number (w, "aRot", p.aRot);
        key (w, "action2"); string (w, p.action2);
        number (w, "aMove2X", p.aMove2X);
        number (w, "aMove2Y", p.aMove2Y);
        number (w, "aRot2", p.aRot2);
        w.EndObject();
    }

    w.EndArray();
    w.EndObject();
    return { buffer.GetString(), buffer.GetSize() };
}

// Returns false for text that does not parse or whose root is not an object. A root object without
// a "bones" array counts as success with no parts.
bool RapidJsonReference::readProject (const char* text, size_t length, juce::Array<RigPart>& parts)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag> (text, length);
    // Cleared before the checks, so a failed read leaves the array empty. clearQuick keeps the
    // storage for reuse by repeated reads.
    parts.clearQuick();

    if (document.HasParseError() || ! document.IsObject())
        return false;

    const auto bones = document.FindMember ("bones");

    if (bones == document.MemberEnd() || ! bones->value.IsArray())
        return true;

    parts.ensureStorageAllocated ((int) bones->value.Size());

    for (const auto& bone : bones->value.GetArray())
    {
        RigPart part;

        // An element that is not an object skips the lookups but still adds a default part, so the
        // array has as many parts as "bones" has elements.
        if (bone.IsObject())
        {
            auto member = [&bone] (const char* name) -> const rapidjson::Value*
            {
                const auto found = bone.FindMember (name);
                return found == bone.MemberEnd() ? nullptr : &found->value;
            };

            // These lookups never fail: a missing member or one of the wrong type gives an empty
            // string, 0 or false. They refer to the current bone, so they are valid for this pass
            // of the loop only.
            auto text = [&member] (const char* name)
            {
                const auto* v = member (name);
                return v != nullptr && v->IsString() ? juce::String::fromUTF8 (v->GetString(), (int) v->GetStringLength())
                                                     : juce::String();
            };

            auto number = [&member] (const char* name)
            {
                const auto* v = member (name);
                return v != nullptr && v->IsNumber() ? (float) v->GetDouble() : 0.0f;
            };

            auto integer = [&member] (const char* name)
            {
                const auto* v = member (name);
                // IsInt accepts only whole numbers stored as integers and within int range: 3
                // gives 3, but 3.0 gives 0.
                return v != nullptr && v->IsInt() ? v->GetInt() : 0;
            };

            auto flag = [&member] (const char* name)
            {
                const auto* v = member (name);
                return v != nullptr && v->IsBool() && v->GetBool();
            };

            ReferenceParts::fill (part, text, number, integer, flag);
        }

        parts.add (std::move (part));
    }

    return true;
}

namespace
{
    /** Streams the bones of a project into parts: the members the tree
        reference looks up, each written when its value arrives. */
    struct BoneHandler final : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BoneHandler>
    {
        enum class Kind { text, number, integer, flag };

        // One row of the key table. kind decides which parser events may write the member and must
        // match its real type, since the pointer from member is untyped: number for float, integer
        // for int, flag for bool, text for juce::String.
        struct Field
        {
            const char* key;
            Kind kind;
            void* (*member) (RigPart&);
        };

        // Turns a member pointer into a plain function, so members of different types fit in one
        // table.
        template <auto Member>
        static void* at (RigPart& p) { return &(p.*Member); }

        // Compares the whole key against each row and gives nullptr for keys the parts do not use.
        // The table is static, so the returned pointer stays valid between events.
        static const Field* find (std::string_view key)
        {
            static const Field fields[] = {
                { "name", Kind::text, at<&RigPart::name> },           { "parent", Kind::text, at<&RigPart::parent> },
                { "x", Kind::number, at<&RigPart::x> },               { "y", Kind::number, at<&RigPart::y> },
                { "pivotX", Kind::number, at<&RigPart::pivotX> },     { "pivotY", Kind::number, at<&RigPart::pivotY> },
                { "rot", Kind::number, at<&RigPart::rot> },           { "targetX", Kind::number, at<&RigPart::targetX> },
                { "targetY", Kind::number, at<&RigPart::targetY> },   { "targetAbsX", Kind::number, at<&RigPart::targetAbsX> },
                { "targetAbsY", Kind::number, at<&RigPart::targetAbsY> }, { "L1", Kind::number, at<&RigPart::L1> },
                { "L2", Kind::number, at<&RigPart::L2> },             { "IKDir", Kind::text, nullptr },
                { "ikAbs", Kind::flag, at<&RigPart::ikAbs> },         { "actionId", Kind::integer, at<&RigPart::actionId> },
                { "aMoveX", Kind::number, at<&RigPart::aMoveX> },     { "aMoveY", Kind::number, at<&RigPart::aMoveY> },
                { "aRot", Kind::number, at<&RigPart::aRot> },         { "action2Id", Kind::integer, at<&RigPart::action2Id> },
                { "aMove2X", Kind::number, at<&RigPart::aMove2X> },   { "aMove2Y", Kind::number, at<&RigPart::aMove2Y> },
                { "aRot2", Kind::number, at<&RigPart::aRot2> },       { "locked", Kind::flag, at<&RigPart::locked> },
            };

            for (const auto& f : fields)
                if (key == f.key)
                    return &f;

            return nullptr;
        }

        juce::Array<RigPart>& parts;
        // Objects and arrays currently open: 1 inside the root, 2 inside "bones", 3 inside a bone,
        // 4 or more in anything nested in a bone.
        int depth = 0;
        bool inBones = false;    // inside the root's "bones" array
        bool bonesNext = false;  // the root's key just read was "bones"
        // The row for the key just read. Every value clears it, so a value can only go to the key
        // directly before it.
        const Field* field = nullptr;
        // The bone being filled, handed over to parts when its object closes.
        RigPart part;

        explicit BoneHandler (juce::Array<RigPart>& p) : parts (p) {}

        bool inBone() const noexcept   { return inBones && depth == 3; }

        // Stores a value only if the pending key belongs to a bone and expects this kind; anything
        // else is dropped and the member keeps its earlier value. Target follows from T: bool and
        // int are stored as they are, double is narrowed to float.
        template <typename T>
        void write (Kind kind, T value)
        {
            if (! inBone() || field == nullptr || field->kind != kind || field->member == nullptr)
                return;

            using Target = std::conditional_t<std::is_same_v<T, bool>, bool, std::conditional_t<std::is_same_v<T, int>, int, float>>;
            *static_cast<Target*> (field->member (part)) = (Target) value;
        }

        // Receives null, which leaves the member at its default.
        bool Default()                  { field = nullptr; return true; }
        bool Bool (bool b)              { write (Kind::flag, b); field = nullptr; return true; }
        // Both kinds are tried, because a whole number may belong to a float member: "x": -5
        // arrives here and is stored as -5.0f. The kind check lets at most one of the two writes
        // through.
        bool Int (int i)                { write (Kind::integer, i); write (Kind::number, (double) i); field = nullptr; return true; }
        // Non-negative whole numbers arrive here. 3000000000 is above the int maximum of
        // 2147483647, so an integer member ignores it while a float member takes it.
        bool Uint (unsigned u)          { if (u <= (unsigned) std::numeric_limits<int>::max()) write (Kind::integer, (int) u); write (Kind::number, (double) u); field = nullptr; return true; }
        bool Int64 (int64_t i)          { write (Kind::number, (double) i); field = nullptr; return true; }
        bool Uint64 (uint64_t u)        { write (Kind::number, (double) u); field = nullptr; return true; }
        bool Double (double d)          { write (Kind::number, d); field = nullptr; return true; }

        // The characters are only valid during this call, so they are copied into the
        // juce::String.
        bool String (const char* s, rapidjson::SizeType length, bool)
        {
            if (inBone() && field != nullptr && field->kind == Kind::text)
            {
                if (field->member == nullptr)
                    part.IKDir = std::string_view (s, length) == "CW" ? 0 : 1;
                else
                    *static_cast<juce::String*> (field->member (part)) = juce::String::fromUTF8 (s, (int) length);
            }

            field = nullptr;
            return true;
        }

        bool Key (const char* s, rapidjson::SizeType length, bool)
        {
            const std::string_view key (s, length);
            // The depth test accepts "bones" only as a key of the root, not of some nested object.
            bonesNext = depth == 1 && key == "bones";
            field = inBone() ? find (key) : nullptr;
            return true;
        }

        bool StartObject()
        {
            ++depth;

            if (inBones && depth == 3)
            {
                // The previous bone was moved from, so each bone starts from a fresh part.
                part = RigPart();
                part.IKDir = 1;   // a missing "IKDir" is not "CW"
            }

            field = nullptr;
            return true;
        }

        bool EndObject (rapidjson::SizeType)
        {
            // Tested before depth drops, while it is still 3 for a closing bone.
            if (inBone())
            {
                // The names are looked up only now, because the ids may come anywhere among the
                // bone's members.
                part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
                part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);
                parts.add (std::move (part));
            }

            --depth;
            return true;
        }

        bool StartArray()
        {
            ++depth;

            // The root's "bones" value opens as the second level. Other arrays at that depth fail
            // the bonesNext test.
            if (depth == 2 && bonesNext)
                inBones = true;

            bonesNext = false;
            field = nullptr;
            return true;
        }

        bool EndArray (rapidjson::SizeType)
        {
            // Only the "bones" array itself closes at depth 2; arrays nested inside it close
            // deeper and leave inBones set.
            if (inBones && depth == 2)
                inBones = false;

            --depth;
            return true;
        }
    };
}

// Returns whether the text parsed, whatever it held. Bones are added as they close, so after a
// parse error parts holds those completed before it.
bool RapidJsonReference::readProjectSax (const char* text, size_t length, juce::Array<RigPart>& parts)
{
    parts.clearQuick();
    BoneHandler handler (parts);
    // The stream is bounded by length, so the text needs no terminating null.
    rapidjson::MemoryStream stream (text, length);
    rapidjson::Reader reader;
    return ! reader.Parse<rapidjson::kParseFullPrecisionFlag> (stream, handler).IsError();
}
