#include "BenchCases.h"
#include "BenchScene.h"
#include "RapidJsonReference.h"
#include "files/BoneExport.h"
#include "files/ProjectFile.h"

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

    /** The project text both parsers read: ours, or the reference's while
        ours writes nothing. */
    const std::string& projectText (int numParts)
    {
        static std::map<int, std::string> texts;
        auto& text = texts[numParts];

        if (text.empty())
        {
            const auto ours = ProjectFile::buildProjectJson (textScene (numParts).parts);
            text = ours.isNotEmpty() ? ours.toStdString() : RapidJsonReference::writeProject (textScene (numParts).parts);
        }

        return text;
    }

    void writeProjectOurs (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;

        for (auto _ : state)
        {
            auto text = ProjectFile::buildProjectJson (parts);
            benchmark::DoNotOptimize (text);
        }
    }

    void writeProjectRapidJson (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;

        for (auto _ : state)
        {
            auto text = RapidJsonReference::writeProject (parts);
            benchmark::DoNotOptimize (text);
        }
    }

    void parseProjectOurs (benchmark::State& state, int numParts)
    {
        const auto text = juce::String::fromUTF8 (projectText (numParts).data(), (int) projectText (numParts).size());
        Rig rig;

        for (auto _ : state)
        {
            auto result = ProjectFile::parseProject (text);
            rig.replaceAll (result.parts);
            benchmark::DoNotOptimize (rig.size());
        }
    }

    void parseProjectRapidJson (benchmark::State& state, int numParts)
    {
        const auto& text = projectText (numParts);

        for (auto _ : state)
            benchmark::DoNotOptimize (RapidJsonReference::parseProject (text.data(), text.size()));
    }

    void writeExportOurs (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;

        for (auto _ : state)
        {
            auto text = BoneExport::buildExportJson (parts);
            benchmark::DoNotOptimize (text);
        }
    }

    void writeExportRapidJson (benchmark::State& state, int numParts)
    {
        const auto& parts = textScene (numParts).parts;

        for (auto _ : state)
        {
            auto text = RapidJsonReference::writeExport (parts);
            benchmark::DoNotOptimize (text);
        }
    }
}

void registerTextBenchmarks()
{
    const auto unit = benchmark::kMillisecond;

    for (const int n : { 100, 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        benchmark::RegisterBenchmark (("project_write" + size + "/ours").c_str(), writeProjectOurs, n)->Unit (unit);
        benchmark::RegisterBenchmark (("project_write" + size + "/RapidJSON").c_str(), writeProjectRapidJson, n)->Unit (unit);
        benchmark::RegisterBenchmark (("project_parse" + size + "/ours").c_str(), parseProjectOurs, n)->Unit (unit);
        benchmark::RegisterBenchmark (("project_parse" + size + "/RapidJSON").c_str(), parseProjectRapidJson, n)->Unit (unit);
        benchmark::RegisterBenchmark (("export_write" + size + "/ours").c_str(), writeExportOurs, n)->Unit (unit);
        benchmark::RegisterBenchmark (("export_write" + size + "/RapidJSON").c_str(), writeExportRapidJson, n)->Unit (unit);
    }
}
