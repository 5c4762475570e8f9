#include "BenchCases.h"
#include "BenchScene.h"
#include "PixmanCompositor.h"
#include "workspace/RiggingWorkspace.h"

#include <benchmark/benchmark.h>

namespace
{
    // afterEdit: every paint follows a one-unit move of the top part, as
    // during a drag, so nothing painted before can be reused.
    void paintCanvas (benchmark::State& state, int numParts, bool afterEdit)
    {
        const auto& scene = BenchScene::shared (numParts);
        RiggingWorkspace workspace;
        scene.loadInto (workspace.getRig());
        workspace.linkVisible = true;

        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());

        auto& top = workspace.getRig()[workspace.getRig().size() - 1];
        float step = 1.0f;

        for (auto _ : state)
        {
            if (afterEdit)
            {
                top.x += step;
                step = -step;
            }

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
        benchmark::RegisterBenchmark ((prefix + "/ours").c_str(), paintCanvas, n, true)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((prefix + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);

        const auto unchanged = "canvas_repaint/" + std::to_string (n);
        benchmark::RegisterBenchmark ((unchanged + "/ours").c_str(), paintCanvas, n, false)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((unchanged + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);
    }
}
