/*
 * Times the editor's project writer, export writer and project parser against RapidJSON and
 * simdjson on the same generated scenes. Registration stores just names, functions and sizes;
 * scenes and texts are built when a benchmark first asks for them, then kept for later ones. Each
 * benchmark prepares its input and hands two closures, ours and the reference, to PairedRounds.
 * The parse benchmarks first check that both sides build matching parts, and skip with an error if
 * they do not.
 */
#include "BenchCases.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "RapidJsonReference.h"
#include "SimdjsonReference.h"
#include "formats/exchange/BoneExport.h"
#include "formats/project/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
    // Builds a scene on the first request for its size. Map nodes do not move, so a returned
    // reference stays valid when other sizes are added.
    const BenchScene& textScene (int numParts)
    {
        static std::map<int, BenchScene> scenes;
        auto found = scenes.find (numParts);

        if (found == scenes.end())
            found = scenes.emplace (numParts, BenchScene::make (numParts, false)).first;

        return found->second;
    }

    /** The project text every parser reads: ours. */
    const std::string& projectText (int numParts)
    {
        static std::map<int, std::string> texts;
        // The look-up adds an empty string for a new size, and that emptiness marks a text not yet
        // built.
        auto& text = texts[numParts];

        if (text.empty())
            text = ProjectFile::buildProjectJson (textScene (numParts).parts).toStdString();

        return text;
    }

    void run (benchmark::State& state, const PairedRounds::Side& ours, const PairedRounds::Side& reference)
    {
        PairedRounds::run (state, ours, reference);
    }

    void writeProject (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;
        // DoNotOptimize keeps the compiler from dropping a text nobody reads. Each text is also
        // destroyed inside its closure, so freeing it is part of the work on both sides.
        run (state,
             { [&] { auto text = ProjectFile::buildProjectJson (parts); benchmark::DoNotOptimize (text); } },
             { [&] { auto text = RapidJsonReference::writeProject (parts); benchmark::DoNotOptimize (text); } });
    }

    void writeExport (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;
        run (state,
             { [&] { auto text = BoneExport::buildExportJson (parts); benchmark::DoNotOptimize (text); } },
             { [&] { auto text = RapidJsonReference::writeExport (parts); benchmark::DoNotOptimize (text); } });
    }

    /** Both sides end with the parts in a rig, as a load does. */
    enum class ParseReference { rapidjsonTree, rapidjsonSax, simdjsonDom, simdjsonOnDemand };

    // The simdjson readers get the padded copy but the plain text's size; with padded.size() the
    // zero bytes at the end would count as JSON.
    bool readWith (ParseReference reference, const std::string& text, const std::string& padded, juce::Array<RigPart>& parts)
    {
        switch (reference)
        {
            case ParseReference::rapidjsonTree:    return RapidJsonReference::readProject (text.data(), text.size(), parts);
            case ParseReference::rapidjsonSax:     return RapidJsonReference::readProjectSax (text.data(), text.size(), parts);
            case ParseReference::simdjsonDom:      return SimdjsonReference::readProject (padded, text.size(), parts);
            case ParseReference::simdjsonOnDemand: return SimdjsonReference::readProjectOnDemand (padded, text.size(), parts);
        }

        return false;
    }

    void parseProject (benchmark::State& state, int numParts, ParseReference reference)
    {
        const auto& text = projectText (numParts);
        // Converted ahead of the closures, as is the padded copy, so neither preparation is part
        // of a round.
        const auto ourText = juce::String::fromUTF8 (text.data(), (int) text.size());
        const auto padded = SimdjsonReference::padded (text);
        Rig ours, theirs;
        juce::Array<RigPart> parts;

        // The reference must build what ours builds, or the comparison means nothing.
        const auto check = ProjectFile::parseProject (ourText).parts;
        const auto built = readWith (reference, text, padded, parts);

        auto same = [] (const RigPart& a, const RigPart& b)
        {
            return a.name == b.name && a.parent == b.parent && a.x == b.x && a.y == b.y && a.pivotX == b.pivotX
                && a.pivotY == b.pivotY && a.rot == b.rot && a.targetAbsX == b.targetAbsX && a.L1 == b.L1
                && a.IKDir == b.IKDir && a.ikAbs == b.ikAbs && a.actionId == b.actionId && a.action == b.action
                && a.aMove2Y == b.aMove2Y && a.action2 == b.action2 && a.locked == b.locked;
        };

        // Equal sizes are required before the loop, which keeps the index in range for both
        // arrays; the loop then stops at the first part that differs.
        auto allSame = built && parts.size() == check.size();

        for (int i = 0; allSame && i < parts.size(); ++i)
            allSame = same (parts.getReference (i), check.getReference (i));

        if (! allSame)
        {
            state.SkipWithError ("the reference builds other parts than ours");
            return;
        }

        run (state,
             { [&]
               {
                   // The result is local, so our side allocates and frees its parts each round,
                   // while the reference refills the one array declared above.
                   auto result = ProjectFile::parseProject (ourText);
                   ours.replaceAll (result.parts);
               } },
             { [&]
               {
                   // The return value can be ignored: the same text was read with the same
                   // reference in the check above.
                   readWith (reference, text, padded, parts);

                   theirs.replaceAll (parts);
               } });
    }

    // Args is deduced from both the function and the values, so the two must agree exactly:
    // parseProject takes an int and a ParseReference after the state. UseManualTime makes the
    // library report the time the benchmark sets itself, not the loop's own.
    template <typename... Args>
    void add (const std::string& name, void (*fn) (benchmark::State&, Args...), Args... args)
    {
        benchmark::RegisterBenchmark (name.c_str(), fn, args...)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}

void registerTextBenchmarks()
{
    // Six benchmarks for each of three sizes, 18 in all; n = 100 gives names such as
    // project_parse/100/simdjson.
    for (const int n : { 100, 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        add ("project_write" + size + "/RapidJSON", writeProject, n);
        add ("project_parse" + size + "/RapidJSON", parseProject, n, ParseReference::rapidjsonTree);
        add ("project_parse" + size + "/RapidJSON SAX", parseProject, n, ParseReference::rapidjsonSax);
        add ("project_parse" + size + "/simdjson", parseProject, n, ParseReference::simdjsonDom);
        add ("project_parse" + size + "/simdjson on-demand", parseProject, n, ParseReference::simdjsonOnDemand);
        add ("export_write" + size + "/RapidJSON", writeExport, n);
    }
}
