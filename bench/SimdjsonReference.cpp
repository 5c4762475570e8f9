/*
 * Reads project text into rig parts with simdjson, through a parsed tree in one reader and on
 * demand in the other. Both take text already extended by padded(), along with its length before
 * the padding. Each walks the bones array and hands four look-ups to ReferenceParts::fill, which
 * sets the part's fields. Each keeps a static parser between calls, so neither may run on two
 * threads at once.
 */
#include "SimdjsonReference.h"
#include "ReferenceParts.h"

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
    // Cleared before parsing, so a failed read leaves no old parts behind; the array keeps its
    // storage for the next fill.
    parts.clearQuick();

    simdjson::dom::element root;

    // The false tells simdjson not to copy the text into a buffer of its own, which is why the
    // caller's padding must be there.
    if (parser.parse (paddedText.data(), length, false).get (root) != simdjson::SUCCESS || ! root.is_object())
        return false;

    simdjson::dom::array bones;

    // Without a bones array the read still succeeds, with no parts.
    if (root["bones"].get (bones) != simdjson::SUCCESS)
        return true;

    parts.ensureStorageAllocated ((int) bones.size());

    for (const auto bone : bones)
    {
        RigPart part;
        simdjson::dom::object object;

        // An element that is not an object still adds a default part: [{}, 5] gives two parts, so
        // indices follow the array.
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
                // A number written with a fraction is not taken as an integer: 2.0 gives 0 here,
                // while the number look-up takes both 2 and 2.0.
                int64_t v = 0;
                return object[name].get (v) == simdjson::SUCCESS ? (int) v : 0;
            };

            auto flag = [&object] (const char* name)
            {
                bool v = false;
                return object[name].get (v) == simdjson::SUCCESS && v;
            };

            ReferenceParts::fill (part, text, number, integer, flag);
        }

        parts.add (std::move (part));
    }

    return true;
}

bool SimdjsonReference::readProjectOnDemand (const std::string& paddedText, size_t length, juce::Array<RigPart>& parts)
{
    static simdjson::ondemand::parser parser;
    parts.clearQuick();

    simdjson::ondemand::document document;
    simdjson::ondemand::object root;

    // The last argument is the buffer's whole size, from which simdjson checks that the padding is
    // there.
    if (parser.iterate (simdjson::padded_string_view (paddedText.data(), length, paddedText.size())).get (document) != simdjson::SUCCESS
        || document.get_object().get (root) != simdjson::SUCCESS)
        return false;

    simdjson::ondemand::array bones;

    if (root.find_field_unordered ("bones").get_array().get (bones) != simdjson::SUCCESS)
        return true;

    for (auto bone : bones)
    {
        RigPart part;
        simdjson::ondemand::object object;

        if (bone.get_object().get (object) == simdjson::SUCCESS)
        {
            // Members in any order, as the tree's look-ups take them.
            auto text = [&object] (const char* name)
            {
                std::string_view v;
                // The search goes on from the last member found and wraps round, so members in the
                // order fill asks for them are found soonest. The view points into simdjson's
                // memory, and fromUTF8 copies it out.
                return object.find_field_unordered (name).get_string().get (v) == simdjson::SUCCESS
                           ? juce::String::fromUTF8 (v.data(), (int) v.size())
                           : juce::String();
            };

            auto number = [&object] (const char* name)
            {
                double v = 0.0;
                return object.find_field_unordered (name).get_double().get (v) == simdjson::SUCCESS ? (float) v : 0.0f;
            };

            auto integer = [&object] (const char* name)
            {
                int64_t v = 0;
                return object.find_field_unordered (name).get_int64().get (v) == simdjson::SUCCESS ? (int) v : 0;
            };

            auto flag = [&object] (const char* name)
            {
                bool v = false;
                return object.find_field_unordered (name).get_bool().get (v) == simdjson::SUCCESS && v;
            };

            ReferenceParts::fill (part, text, number, integer, flag);
        }

        parts.add (std::move (part));
    }

    return true;
}
