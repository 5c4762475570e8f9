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
    void parseProject (benchmark::State& state, int numParts, bool simdjson)
    {
        const auto& text = projectText (numParts);
        const auto ourText = juce::String::fromUTF8 (text.data(), (int) text.size());
        const auto padded = SimdjsonReference::padded (text);
        Rig ours, theirs;
        juce::Array<RigPart> parts;

        // The reference must build what ours builds, or the comparison means nothing.
        const auto check = ProjectFile::parseProject (ourText).parts;
        const auto built = simdjson ? SimdjsonReference::readProject (padded, text.size(), parts)
                                    : RapidJsonReference::readProject (text.data(), text.size(), parts);

        if (! built || parts.size() != check.size()
            || (parts.size() > 0 && (parts.getLast().name != check.getLast().name || parts.getLast().x != check.getLast().x
                                     || parts.getLast().action2 != check.getLast().action2)))
        {
            state.SkipWithError ("the reference builds other parts than ours");
            return;
        }

        run (state,
             { [&]
               {
                   auto result = ProjectFile::parseProject (ourText);
                   ours.replaceAll (result.parts);
               } },
             { [&]
               {
                   if (simdjson)
                       SimdjsonReference::readProject (padded, text.size(), parts);
                   else
                       RapidJsonReference::readProject (text.data(), text.size(), parts);

                   theirs.replaceAll (parts);
               } });
    }

    template <typename... Args>
    void add (const std::string& name, void (*fn) (benchmark::State&, Args...), Args... args)
    {
        benchmark::RegisterBenchmark (name.c_str(), fn, args...)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}

void registerTextBenchmarks()
{
    for (const int n : { 100, 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        add ("project_write" + size + "/RapidJSON", writeProject, n);
        add ("project_parse" + size + "/RapidJSON", parseProject, n, false);
        add ("project_parse" + size + "/simdjson", parseProject, n, true);
        add ("export_write" + size + "/RapidJSON", writeExport, n);
    }
}
