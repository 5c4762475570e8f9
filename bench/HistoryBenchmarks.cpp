#include "BenchCases.h"
#include "BenchScene.h"
#include "rig/PartTransform.h"
#include "rig/RigHistory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <random>

namespace
{
    /** The edits' log lines go nowhere while a benchmark runs. */
    struct QuietLog final : public juce::Logger
    {
        QuietLog()            { juce::Logger::setCurrentLogger (this); }
        ~QuietLog() override  { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String&) override {}
    };

    /** Bytes the allocator has handed out and not had back, large blocks included. */
    double heapInUse()
    {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    }

    /** What the rig's records hold besides their pictures: the list and its texts. */
    double rigRecordBytes (const Rig& rig)
    {
        double bytes = (double) rig.size() * (double) (sizeof (RigPart) + sizeof (Rig::PartId));

        for (const auto& part : rig.getParts())
            for (const auto* text : { &part.name, &part.parent, &part.action, &part.action2 })
                bytes += text->isEmpty() ? 0.0 : (double) text->getNumBytesAsUTF8() + 1.0 + 2.0 * sizeof (size_t);

        return bytes;
    }

    /** One user action of an editing session, as the editor makes it: the
        edits of one gesture, key or cell between the brackets of one step. */
    void typicalStep (Rig& rig, std::mt19937& random, const juce::Image& picture)
    {
        auto pick = [&random] (int n) { return n <= 1 ? 0 : 1 + (int) (random() % (unsigned) (n - 1)); };
        auto number = [&random] (float range) { return (float) (random() % 1000) / 1000.0f * range - range * 0.5f; };
        const auto part = pick (rig.size());

        switch (random() % 10)
        {
            case 0: case 1:
            {
                // A press on a part, then a drag: it comes to the front and moves.
                const auto top = rig.select (part, Rig::SelectionPlace::bringToFront);
                rig.moveWithDescendants (top, number (40.0f), number (40.0f));
                break;
            }

            case 2:  rig.rotateWithDescendants (part, number (1.0f), pivotOnCanvas (rig[part])); break;
            case 3:  rig.setPivot (part, { number (300.0f), number (300.0f) }); break;
            case 4:  rig.editPart (part, [&] (RigPart& edited) { edited.x += 1.0f; }); break;                                    // an arrow key
            case 5:  rig.editPart (part, [&] (RigPart& edited) { edited.locked = ! rig[part].locked; }); break;                   // a table flag
            case 6:  rig.editPart (part, [&] (RigPart& edited) { edited.aMoveX = number (20.0f); }); rig.editPart (part, [&] (RigPart& edited) { edited.actionId = 2; }); break;   // a table cell
            case 7:  rig.linkToParent (part, pick (rig.size())); break;
            case 8:  rig.clearSelection(); rig.remove (part); break;                 // a right-click
            default: rig.addPart ("import", picture, {}); break;                     // an import
        }
    }

    /** The history of a 1000-part rig after 200 steps: its own count, and the
        heap it really took, beside the rig's records. */
    void historyMemory (benchmark::State& state, int numParts, bool wholeRigEachStep)
    {
        constexpr int numSteps = 200;
        const auto& scene = BenchScene::shared (numParts);
        const juce::Image importPicture (juce::Image::ARGB, 64, 64, true);

        const QuietLog quiet;
        double counted = 0.0, measured = 0.0, records = 0.0;
        bool allHeld = true;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto rig = std::make_unique<Rig>();
            scene.loadInto (*rig);
            records = rigRecordBytes (*rig);
            std::mt19937 random (7);
            const auto heapBefore = heapInUse();
            state.ResumeTiming();

            auto history = std::make_unique<RigHistory> (*rig);

            // Until 200 steps are kept: a refused link records nothing.
            for (int attempts = 0; history->getNumUndoSteps() < numSteps && attempts < 4 * numSteps; ++attempts)
            {
                const RigHistory::ScopedStep step (*history);

                // The worst case: every part of the rig moves in every step.
                if (wholeRigEachStep)
                    for (int p = 0; p < rig->size(); ++p)
                        rig->editPart (p, [] (RigPart& part) { part.x += 0.5f; });
                else
                    typicalStep (*rig, random, importPicture);
            }

            state.PauseTiming();
            counted = (double) history->getMemoryBytes();
            measured = heapInUse() - heapBefore - (rigRecordBytes (*rig) - records);

            allHeld = allHeld && history->getNumUndoSteps() == numSteps;
            history.reset();
            rig.reset();
            state.ResumeTiming();
        }

        if (! allHeld)
            state.SkipWithError ("the history does not hold all 200 steps");

        state.counters["history_MB"] = counted / 1.0e6;
        state.counters["heap_MB"] = measured / 1.0e6;
        state.counters["rig_records_MB"] = records / 1.0e6;
        state.counters["bytes_per_step"] = counted / numSteps;
    }

    /** What a step costs beside its edit: bringing the copy up to date when
        it opens, the comparison when it closes, and the step kept (an arrow
        key's nudge of one part; the history full at its limit). */
    void historyStep (benchmark::State& state, int numParts)
    {
        const auto& scene = BenchScene::shared (numParts);
        Rig rig;
        scene.loadInto (rig);
        RigHistory history (rig);
        std::mt19937 random (11);

        for (auto _ : state)
        {
            const RigHistory::ScopedStep step (history);
            rig.editPart (1 + (int) (random() % (unsigned) (rig.size() - 1)), [&] (RigPart& edited) { edited.x += 1.0f; });
        }
    }

    /** Undo and redo of a move, and of a press that brought a part to the front. */
    void historyUndo (benchmark::State& state, int numParts)
    {
        const auto& scene = BenchScene::shared (numParts);
        Rig rig;
        scene.loadInto (rig);
        RigHistory history (rig);

        {
            const RigHistory::ScopedStep step (history);
            rig.moveWithDescendants (1, 3.0f, 4.0f);
        }

        {
            const RigHistory::ScopedStep step (history);
            rig.select (numParts / 2, Rig::SelectionPlace::bringToFront);
        }

        for (auto _ : state)
        {
            history.undo();
            history.undo();
            history.redo();
            history.redo();
        }
    }
}

void registerHistoryBenchmarks()
{
    for (const int n : { 100, 1000 })
    {
        const auto size = std::to_string (n);
        benchmark::RegisterBenchmark (("history_memory/" + size + "/ours").c_str(), historyMemory, n, false)
            ->Unit (benchmark::kMillisecond)->Iterations (3);
        benchmark::RegisterBenchmark (("history_memory_all/" + size + "/ours").c_str(), historyMemory, n, true)
            ->Unit (benchmark::kMillisecond)->Iterations (3);
        benchmark::RegisterBenchmark (("history_step/" + size + "/ours").c_str(), historyStep, n)
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("history_undo/" + size + "/ours").c_str(), historyUndo, n)
            ->Unit (benchmark::kMicrosecond);
    }
}
