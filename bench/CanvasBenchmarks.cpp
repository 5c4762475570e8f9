#include "BenchCases.h"
#include "BenchScene.h"
#include "PixmanCompositor.h"
#include "workspace/RiggingWorkspace.h"

#include <benchmark/benchmark.h>

namespace
{
    void paintCanvas (benchmark::State& state, int numParts)
    {
        const auto& scene = BenchScene::shared (numParts);
        RiggingWorkspace workspace;
        scene.loadInto (workspace.getRig());
        workspace.linkVisible = true;

        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            workspace.paint (g);
        }
    }

    void compositeWithPixman (benchmark::State& state, int numParts)
    {
        const auto& scene = BenchScene::shared (numParts);
        PixmanCompositor compositor (scene.parts);

        for (auto _ : state)
            compositor.paint();
    }
}

void registerCanvasBenchmarks()
{
    for (const int n : { 10, 100, 1000 })
    {
        const auto prefix = "canvas_paint/" + std::to_string (n);
        benchmark::RegisterBenchmark ((prefix + "/ours").c_str(), paintCanvas, n)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((prefix + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);
    }
}
