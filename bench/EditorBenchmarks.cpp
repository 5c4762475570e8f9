#include "BenchCases.h"
#include "BenchScene.h"
#include "editor/MainComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    // One timer period's work: the whole editor painted, which also runs the
    // table's updateContent.
    void paintEditor (benchmark::State& state, int numParts)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            state.SkipWithError ("needs an X display: run under xvfb-run");
            return;
        }

        const auto& scene = BenchScene::shared (numParts);
        MainComponent editor (LastFolderStore {});
        scene.loadInto (editor.getRig());
        editor.setVisible (true);

        // ARGB, as the window's own backing image is where X offers 32-bit
        // shared images (Xvfb does).
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }
}

void registerEditorBenchmarks()
{
    for (const int n : { 10, 100, 1000 })
        benchmark::RegisterBenchmark (("editor_tick/" + std::to_string (n) + "/ours").c_str(), paintEditor, n)
            ->Unit (benchmark::kMillisecond);
}
