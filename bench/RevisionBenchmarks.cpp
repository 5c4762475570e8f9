// What the rig's revision buys and what it costs: a move of a chain's root
// right after an edit that may have touched a name (the links are checked and
// the subtree found anew, as at the first step of every drag), and the editor
// tick when nothing changed, for rigs of up to five million parts.

#include "BenchCases.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "editor/MainComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    void moveAfterAnEdit (benchmark::State& state, int numParts)
    {
        Rig rig;
        BenchScene::chain (numParts).loadInto (rig);
        auto loose = BenchScene::chain (numParts).parts;
        float sign = 1.0f;
        float looseSign = 1.0f;

        PairedRounds::run (state,
            { [&]
              {
                  rig.editPart (0, [] (RigPart&) {});   // a write: the links are checked again
                  rig.moveWithDescendants (0, sign, 0.0f);
                  sign = -sign;
              } },
            { [&]
              {
                  for (auto& part : loose)
                  {
                      part.x = part.x + looseSign;
                      part.y = part.y + 0.0f;
                  }

                  looseSign = -looseSign;
              } });
    }

    // A tick of a loaded editor with nothing new to show: its cost must not
    // grow with the rig.
    void idleTick (benchmark::State& state, int numParts)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            state.SkipWithError ("needs an X display: run under xvfb-run");
            return;
        }

        MainComponent editor (LastFolderStore {});
        {
            juce::Array<RigPart> parts;
            parts.resize (numParts);
            editor.getRig().replaceAll (parts);
        }
        editor.timerCallback();

        for (auto _ : state)
            editor.timerCallback();
    }
}

void registerRevisionBenchmarks()
{
    for (const int n : { 1000, 10000 })
        benchmark::RegisterBenchmark (("move_after_edit/" + std::to_string (n) + "/loop").c_str(), moveAfterAnEdit, n)
            ->UseManualTime()->Unit (benchmark::kMillisecond);

    for (const int n : { 100, 1000000, 5000000 })
        benchmark::RegisterBenchmark (("idle_tick/" + std::to_string (n) + "/ours").c_str(), idleTick, n)
            ->Unit (benchmark::kMicrosecond);
}
