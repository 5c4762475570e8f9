#include "SimdjsonReference.h"
#include "rig/ActionCatalogue.h"

#include <simdjson.h>

std::string SimdjsonReference::padded (const std::string& text)
{
    auto copy = text;
    copy.append (simdjson::SIMDJSON_PADDING, '\0');
    return copy;
}

bool SimdjsonReference::readProject (const std::string& paddedText, size_t length, juce::Array<RigPart>& parts)
{
    // One parser kept, as a reader that loads many files would.
    static simdjson::dom::parser parser;
    parts.clearQuick();

    simdjson::dom::element root;

    if (parser.parse (paddedText.data(), length, false).get (root) != simdjson::SUCCESS || ! root.is_object())
        return false;

    simdjson::dom::array bones;

    if (root["bones"].get (bones) != simdjson::SUCCESS)
        return true;

    parts.ensureStorageAllocated ((int) bones.size());

    for (const auto bone : bones)
    {
        RigPart part;
        simdjson::dom::object object;

        if (bone.get (object) == simdjson::SUCCESS)
        {
            auto text = [&object] (const char* name)
            {
                std::string_view v;
                return object[name].get (v) == simdjson::SUCCESS ? juce::String::fromUTF8 (v.data(), (int) v.size())
                                                                 : juce::String();
            };

            auto number = [&object] (const char* name)
            {
                double v = 0.0;
                return object[name].get (v) == simdjson::SUCCESS ? (float) v : 0.0f;
            };

            auto integer = [&object] (const char* name)
            {
                int64_t v = 0;
                return object[name].get (v) == simdjson::SUCCESS ? (int) v : 0;
            };

            auto flag = [&object] (const char* name)
            {
                bool v = false;
                return object[name].get (v) == simdjson::SUCCESS && v;
            };

            part.name = text ("name");
            part.parent = text ("parent");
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
            part.IKDir = text ("IKDir") == "CW" ? 0 : 1;
            part.ikAbs = flag ("ikAbs");
            part.actionId = integer ("actionId");
            part.aMoveX = number ("aMoveX");
            part.aMoveY = number ("aMoveY");
            part.aRot = number ("aRot");
            part.action2Id = integer ("action2Id");
            part.aMove2X = number ("aMove2X");
            part.aMove2Y = number ("aMove2Y");
            part.aRot2 = number ("aRot2");
            part.locked = flag ("locked");
            part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
            part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);
        }

        parts.add (std::move (part));
    }

    return true;
}
