// Reading a project into parts, against references that build the same parts
// from the same text: RapidJSON's document with full-precision numbers, and
// simdjson's. Every side ends with the parts in a rig, as a load does.

#include "BenchCases.h"
#include "BenchScene.h"
#include "files/ProjectFile.h"
#include "rig/ActionCatalogue.h"
#include "rig/RigPartFields.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#if KINEMORPHICA_BENCH_SIMDJSON
 #include <simdjson.h>
#endif

#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace
{
    // Builds the text for a size once and hands the same string to every later caller, so each
    // reader parses identical bytes. The returned reference stays good while other sizes are
    // added, because a std::map does not move its entries.
    const std::string& projectText (int numParts)
    {
        static std::map<int, std::string> texts;
        // Indexing adds an empty string on the first request for a size, and the emptiness test
        // below takes that as "not built yet".
        auto& text = texts[numParts];

        if (text.empty())
            text = ProjectFile::buildProjectJson (BenchScene::make (numParts, false).parts).toStdString();

        return text;
    }

    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    /** The field a bone member's key names, by one hash lookup. */
    const Field* fieldNamed (std::string_view key)
    {
        // Filled on the first call only. The map holds addresses of the fields and views of their
        // keys, so RigPartFields::all() has to return objects that live as long as the program,
        // not a temporary.
        static const auto byKey = []
        {
            std::unordered_map<std::string_view, const Field*> fields;

            // Fields that are not saved stay out of the map, so a member with such a key is
            // ignored like an unknown one.
            for (const auto& field : RigPartFields::all())
                if (field.saved)
                    fields.emplace (field.key, &field);

            return fields;
        }();

        const auto found = byKey.find (key);
        return found == byKey.end() ? nullptr : found->second;
    }

    /** What a reader hands the rig for one member: the same conversions for
        the types the files hold, a default for any other. */
    struct PartBuilder
    {
        RigPart part;

        // An unknown key, or a string for a field of another kind, changes nothing: the part keeps
        // the value it was constructed with.
        void text (std::string_view key, const char* value, size_t length)
        {
            if (const auto* field = fieldNamed (key))
            {
                // Only the exact two bytes "CW" give 0. "CC", "cw" and an empty string all give 1.
                // The length is tested first, so memcmp never reads past a shorter value.
                if (field->kind == Kind::text)
                    part.*field->text = juce::String::fromUTF8 (value, (int) length);
                else if (field->kind == Kind::direction)
                    part.*field->integer = length == 2 && std::memcmp (value, "CW", 2) == 0 ? 0 : 1;
            }
        }

        // One entry for both numeric kinds, since JSON does not tell them apart. An integer field
        // drops the fraction, so 3.9 is stored as 3.
        void number (std::string_view key, double value)
        {
            if (const auto* field = fieldNamed (key))
            {
                if (field->kind == Kind::number)
                    part.*field->number = (float) value;
                else if (field->kind == Kind::integer)
                    part.*field->integer = (int) value;
            }
        }

        void flag (std::string_view key, bool value)
        {
            if (const auto* field = fieldNamed (key); field != nullptr && field->kind == Kind::flag)
                part.*field->flag = value;
        }

        // Call it after the last member. The action names are looked up from the ids, and the ids
        // can come at any place in the object, so an earlier call could name the default action.
        RigPart finish()
        {
            part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
            part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);
            return part;
        }
    };

    // Returns false only for text that does not parse or a root that is not an object. A missing
    // "bones", or one that is not an array, is a valid project with no parts.
    bool readWithRapidJson (const std::string& text, juce::Array<RigPart>& parts)
    {
        rapidjson::Document document;
        // Full precision rounds each decimal to the nearest double. sameParts compares floats
        // exactly, so a faster, less exact mode could make the check fail on a last digit.
        document.Parse<rapidjson::kParseFullPrecisionFlag> (text.c_str(), text.size());
        // Empties the array without freeing its storage, so repeated rounds need not allocate it
        // again. It comes before the error check, so a failed read leaves no parts of an earlier
        // one.
        parts.clearQuick();

        if (document.HasParseError() || ! document.IsObject())
            return false;

        const auto bones = document.FindMember ("bones");

        if (bones == document.MemberEnd() || ! bones->value.IsArray())
            return true;

        parts.ensureStorageAllocated ((int) bones->value.Size());

        for (const auto& bone : bones->value.GetArray())
        {
            // A new builder for each bone keeps values from leaking into the next. A bone that is
            // not an object still adds a default part, so part i always stands for array entry i.
            PartBuilder builder;

            if (bone.IsObject())
            {
                // Goes once through the members in text order and looks up the field for each,
                // instead of searching the object for each field. If a key comes twice with a
                // fitting type, the later value overwrites the earlier.
                for (const auto& member : bone.GetObject())
                {
                    const std::string_view key (member.name.GetString(), member.name.GetStringLength());
                    const auto& value = member.value;

                    // The JSON type picks the builder method, which then checks the field's kind.
                    // Null, arrays and nested objects match no branch and are skipped.
                    if (value.IsString())
                        builder.text (key, value.GetString(), value.GetStringLength());
                    else if (value.IsNumber())
                        builder.number (key, value.GetDouble());
                    else if (value.IsBool())
                        builder.flag (key, value.GetBool());
                }
            }

            parts.add (builder.finish());
        }

        return true;
    }

#if KINEMORPHICA_BENCH_SIMDJSON
    // Follows the same steps and return values as readWithRapidJson, so the two differ in the
    // parser alone. The padded_string type guarantees the spare bytes simdjson may read after the
    // text.
    bool readWithSimdjson (const simdjson::padded_string& text, juce::Array<RigPart>& parts)
    {
        // The parser owns the memory behind every element below, so these are valid only until its
        // next parse. The parts must hold copies by then.
        static simdjson::dom::parser parser;   // kept, as a reader of many files would
        parts.clearQuick();

        simdjson::dom::element root;

        if (parser.parse (text).get (root) != simdjson::SUCCESS || ! root.is_object())
            return false;

        simdjson::dom::array bones;

        // One error test covers both a missing "bones" and a value of another type.
        if (root["bones"].get (bones) != simdjson::SUCCESS)
            return true;

        parts.ensureStorageAllocated ((int) bones.size());

        for (const auto bone : bones)
        {
            PartBuilder builder;
            simdjson::dom::object object;

            if (bone.get (object) == simdjson::SUCCESS)
            {
                for (const auto member : object)
                {
                    const std::string_view key (member.key);
                    const auto value = member.value;

                    if (value.is_string())
                    {
                        // The type was tested just above, so the result can be taken without a
                        // second error check. The view points into the parser's memory, and the
                        // builder makes its own string from it.
                        const std::string_view s = value.get_string().value_unsafe();
                        builder.text (key, s.data(), s.size());
                    }
                    else if (value.is_number())
                    {
                        // get_double also converts whole numbers, so 5 and 5.0 reach the builder
                        // as the same value.
                        builder.number (key, value.get_double().value_unsafe());
                    }
                    else if (value.is_bool())
                    {
                        builder.flag (key, value.get_bool().value_unsafe());
                    }
                }
            }

            parts.add (builder.finish());
        }

        return true;
    }
#endif

    /** The reference must build what ours builds, or the comparison means nothing. */
    bool sameParts (const juce::Array<RigPart>& a, const juce::Array<RigPart>& b)
    {
        // Must come first: the loop below uses an index of a for b as well.
        if (a.size() != b.size())
            return false;

        // Compares every saved float field of every part, exactly. Fields of the other kinds are
        // not compared here.
        for (int i = 0; i < a.size(); ++i)
            for (const auto& field : RigPartFields::all())
                if (field.saved && field.kind == RigPartFields::Kind::number && a[i].*field.number != b[i].*field.number)
                    return false;

        // Text is checked on the last part only. Comparing action2 there also shows that finish()
        // derived the names, as they are not read from the text.
        return a.isEmpty() || (a.getLast().name == b.getLast().name && a.getLast().action2 == b.getLast().action2);
    }

    // The rig lives outside the loop, so each round replaces the parts of the round before, as
    // loading over an open project would.
    void parseOurs (benchmark::State& state, int numParts)
    {
        const auto& text = projectText (numParts);
        Rig rig;

        for (auto _ : state)
        {
            auto result = ProjectFile::parseProjectData (text.data(), text.size());
            rig.replaceAll (result.parts);
            benchmark::DoNotOptimize (rig.size());
        }
    }

    void parseRapidJson (benchmark::State& state, int numParts)
    {
        const auto& text = projectText (numParts);
        juce::Array<RigPart> parts;
        Rig rig;

        // Runs once before timing starts. If the reference fails to read, the second half is not
        // evaluated, so sameParts only sees parts from a successful read.
        if (! readWithRapidJson (text, parts) || ! sameParts (parts, ProjectFile::parseProjectData (text.data(), text.size()).parts))
        {
            state.SkipWithError ("RapidJSON builds other parts than ours");
            return;
        }

        for (auto _ : state)
        {
            // The result can be ignored here, since the same text was read successfully above.
            readWithRapidJson (text, parts);
            rig.replaceAll (parts);
            benchmark::DoNotOptimize (rig.size());
        }
    }

#if KINEMORPHICA_BENCH_SIMDJSON
    void parseSimdjson (benchmark::State& state, int numParts)
    {
        // Copies the text into a padded buffer once, outside the timed loop, so the copy does not
        // count against simdjson.
        const simdjson::padded_string text (projectText (numParts));
        juce::Array<RigPart> parts;
        Rig rig;

        if (! readWithSimdjson (text, parts)
            || ! sameParts (parts, ProjectFile::parseProjectData (projectText (numParts).data(), projectText (numParts).size()).parts))
        {
            state.SkipWithError ("simdjson builds other parts than ours");
            return;
        }

        for (auto _ : state)
        {
            readWithSimdjson (text, parts);
            rig.replaceAll (parts);
            benchmark::DoNotOptimize (rig.size());
        }
    }
#endif
}

// Has to run before the benchmark library starts its runs. Each size gives names such as
// "parse_build/100/ours" and "parse_build/100/RapidJSON".
void registerProjectTextBenchmarks()
{
    const auto unit = benchmark::kMillisecond;

    for (const int n : { 100, 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        benchmark::RegisterBenchmark (("parse_build" + size + "/ours").c_str(), parseOurs, n)->Unit (unit);
        benchmark::RegisterBenchmark (("parse_build" + size + "/RapidJSON").c_str(), parseRapidJson, n)->Unit (unit);
#if KINEMORPHICA_BENCH_SIMDJSON
        // Our reader is registered again under this group's name, so each reference has a run of
        // ours beside it with the same prefix.
        benchmark::RegisterBenchmark (("parse_simdjson" + size + "/ours").c_str(), parseOurs, n)->Unit (unit);
        benchmark::RegisterBenchmark (("parse_simdjson" + size + "/simdjson").c_str(), parseSimdjson, n)->Unit (unit);
#endif
    }
}
