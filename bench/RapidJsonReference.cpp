/*
 * Writes parts as project or export JSON with RapidJSON, and reads project JSON back into parts.
 * Both writers stream straight into a string buffer in array order, with no document tree between.
 * The export also needs each part's parent and grandparent, so it first indexes the parts by name.
 * The reader does build a tree, then passes small look-up functions to ReferenceParts::fill, which
 * decides the fields and their order.
 */
#include "RapidJsonReference.h"
#include "ReferenceParts.h"
#include "rig/PartTransform.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <string_view>
#include <unordered_map>

namespace
{
    using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

    void key (Writer& w, const char* name)                   { w.Key (name); }
    // The byte length is passed along, so the writer need not search for the end of the string. It
    // counts UTF-8 bytes, not characters: "é" is 2.
    void string (Writer& w, const juce::String& text)        { w.String (text.toRawUTF8(), (rapidjson::SizeType) text.getNumBytesAsUTF8()); }
    // The float is widened first, so the shortest text for the double is written: 0.1f comes out
    // as 0.10000000149011612. Reading that back and casting to float gives the same 0.1f.
    void number (Writer& w, const char* name, float value)   { key (w, name); w.Double ((double) value); }

    juce::Point<float> intoPartPixels (const RigPart& part, juce::Point<float> canvasPoint)
    {
        return canvasToPartPixels (part, canvasPoint);
    }
}

// The calls below fix the order of members in the text, so a field added to our writer needs its
// line at the same place here. Each key must be followed by exactly one value.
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
        // 0 is written as "CW" and any other value as "CC". ReferenceParts::fill turns these back
        // into 0 and 1, so a 2 would come back as 1.
        key (w, "IKDir");    w.String (p.IKDir == 0 ? "CW" : "CC");
        key (w, "ikAbs");    w.Bool (p.ikAbs);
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
    // Copies the text out with its size, since the buffer ends with this function.
    return { buffer.GetString(), buffer.GetSize() };
}

// Unlike the project text, this gives positions and rotation relative to the parent, and actions
// by name instead of id.
std::string RapidJsonReference::writeExport (const juce::Array<RigPart>& parts)
{
    // First part of a name wins, as the linear scan does.
    std::unordered_map<std::string_view, int> byName;
    byName.reserve ((size_t) parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        // The keys are views of the parts' own strings, not copies. They hold only while the array
        // and its names stay unchanged, which the const reference keeps to within this function.
        const auto& name = parts.getReference (i).name;
        byName.try_emplace (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()), i);
    }

    // Gives null when no part has that name. An empty name is looked up like any other, so it
    // finds a part only if one has an empty name itself.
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

        // Stays null unless both the parent and the parent's own parent are found.
        const RigPart* grandparent = nullptr;

        if (const auto* parent = find (p.parent))
        {
            // Takes the part's pivot on the canvas and expresses it in the parent's pixels.
            const auto local = intoPartPixels (*parent, pivotOnCanvas (p));
            number (w, "x", local.x);
            number (w, "y", local.y);
            number (w, "pivotX", p.pivotX);
            number (w, "pivotY", p.pivotY);
            // A plain difference with no wrapping: 50 under a parent at 20 gives 30, and 10 under
            // a parent at 350 gives -340.
            number (w, "rotation", p.rot - parent->rot);
            grandparent = find (parent->parent);
        }
        else
        {
            // A part without a parent gets zeros, even for its pivot. They are written as
            // integers, so the text holds 0, where Double would write 0.0.
            for (auto* name : { "x", "y", "pivotX", "pivotY", "rotation" })
            {
                key (w, name);
                w.Int (0);
            }
        }

        number (w, "absPosX", p.x);
        number (w, "absPosY", p.y);
        // The part's place in the array, counted from 1: the first part has z 1.
        key (w, "z"); w.Int (i + 1);
        number (w, "L1", p.L1);
        number (w, "L2", p.L2);
        key (w, "IKDir"); w.String (p.IKDir == 0 ? "CW" : "CC");
        key (w, "ikAbs"); w.Bool (p.ikAbs);

        // Without a positive L1 or without a grandparent, both target members are left out
        // altogether, not written as zero.
        if (p.L1 > 0.0f && grandparent != nullptr)
        {
            // With ikAbs the stored canvas target is written as it is. Otherwise the same point is
            // converted to the grandparent's pixels, not the parent's.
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

// Text without a "bones" array still returns true, with no parts, so callers must check the count
// too.
bool RapidJsonReference::readProject (const char* text, size_t length, juce::Array<RigPart>& parts)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag> (text, length);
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

        if (bone.IsObject())
        {
            // Searches the bone's members from the start on each call, and the first of two equal
            // keys is found.
            auto member = [&bone] (const char* name) -> const rapidjson::Value*
            {
                const auto found = bone.FindMember (name);
                return found == bone.MemberEnd() ? nullptr : &found->value;
            };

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

            // Stricter than the number look-up: 3.0 or a value too large for an int is not IsInt
            // and gives 0.
            auto integer = [&member] (const char* name)
            {
                const auto* v = member (name);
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
