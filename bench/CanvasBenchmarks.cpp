#include "BenchCases.h"
#include "BenchScene.h"
#include "PixmanCompositor.h"
#include "workspace/RiggingWorkspace.h"

#include <benchmark/benchmark.h>

namespace
{
    enum class Edit
    {
        none,       // repaints of an unchanged rig (the editor's tick)
        topPart,    // a one-unit move of the top part before each paint, as in a drag
        everyPart   // every part moved before each paint: nothing painted before is reusable
    };

    void paintCanvas (benchmark::State& state, int numParts, Edit edit)
    {
        const auto& scene = BenchScene::shared (numParts);
        RiggingWorkspace workspace;
        scene.loadInto (workspace.getRig());
        workspace.setLinkVisible (true);

        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());

        auto& rig = workspace.getRig();
        float step = 1.0f;

        // The dragged part sits mid-canvas at every size, so the area a drag
        // repaints is alike and the sizes compare.
        if (edit == Edit::topPart && rig.size() > 0)
        {
            auto& top = rig[rig.size() - 1];
            top.x = 150.0f - (float) BenchScene::pictureSide * 0.5f;
            top.y = top.x;
        }

        for (auto _ : state)
        {
            if (edit != Edit::none)
            {
                for (int i = edit == Edit::topPart ? rig.size() - 1 : 0; i < rig.size(); ++i)
                    rig[i].x += step;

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
        benchmark::RegisterBenchmark ((prefix + "/ours").c_str(), paintCanvas, n, Edit::topPart)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((prefix + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);

        const auto everything = "canvas_full/" + std::to_string (n);
        benchmark::RegisterBenchmark ((everything + "/ours").c_str(), paintCanvas, n, Edit::everyPart)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((everything + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);

        const auto unchanged = "canvas_repaint/" + std::to_string (n);
        benchmark::RegisterBenchmark ((unchanged + "/ours").c_str(), paintCanvas, n, Edit::none)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((unchanged + "/pixman").c_str(), compositeWithPixman, n)->Unit (benchmark::kMillisecond);
    }
}
