// What keeping the recovery copy costs at 1,000 parts: the snapshot, the only
// part that runs on the message thread, apart from the background write it
// hands over (text, encoding, files), timed from the hand-over until the
// store is idle again. These register themselves, so they show in the
// console output and need no entry elsewhere.

#include "BenchFiles.h"
#include "BenchScene.h"
#include "pictures/PictureEncoder.h"
#include "session/RecoveryStore.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int recoveryParts = 1000;

    /** The shared scene with each picture's PNG file known, as after an
        import of PNG files. */
    struct ImportedScene
    {
        const BenchScene& scene = BenchScene::shared (recoveryParts);
        PictureSources sources;

        ImportedScene()
        {
            for (const auto& part : scene.parts)
                sources.remember (part.image, std::make_shared<const juce::MemoryBlock> (PictureEncoder::encodePng (part.image)));
        }
    };

    ImportedScene& importedScene()
    {
        static ImportedScene imported;
        return imported;
    }

    RecoveryStore::Snapshot snapshotOf (const juce::Array<RigPart>& parts, const PictureSources& sources)
    {
        return RecoveryStore::Snapshot::take (parts, sources, "MyCharacter", BenchFiles::root(), false, 1);
    }

    juce::File freshStateFolder()
    {
        static int counter = 0;
        return BenchFiles::root().getChildFile ("state-" + juce::String (++counter));
    }

    /** On the message thread: the copy of the records taken at a tick. */
    void takeSnapshot (benchmark::State& state)
    {
        auto& imported = importedScene();

        for (auto _ : state)
        {
            auto snapshot = snapshotOf (imported.scene.parts, imported.sources);
            benchmark::DoNotOptimize (snapshot.parts.size());
        }
    }

    /** In the background, the write after an edit: text and recovery.json
        again, every picture already in the copy. */
    void writeAfterEdit (benchmark::State& state)
    {
        auto& imported = importedScene();
        auto parts = imported.scene.parts;
        RecoveryStore store (freshStateFolder(), 0);
        store.write (snapshotOf (parts, imported.sources));
        store.waitUntilIdle();

        for (auto _ : state)
        {
            state.PauseTiming();
            parts.getReference (recoveryParts / 2).x += 1.0f;
            auto snapshot = snapshotOf (parts, imported.sources);
            state.ResumeTiming();

            store.write (std::move (snapshot));
            store.waitUntilIdle();
        }

        if (store.isRecoveryOff())
            state.SkipWithError (store.getStatus().getMessage().toRawUTF8());
    }

    /** In the background, the first write of a session: every picture is
        written too, as its source PNG file, or encoded when it has none. */
    void writeFirst (benchmark::State& state, bool picturesHaveSources)
    {
        auto& imported = importedScene();
        const PictureSources noSources;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto store = std::make_unique<RecoveryStore> (freshStateFolder(), 0);
            auto snapshot = snapshotOf (imported.scene.parts, picturesHaveSources ? imported.sources : noSources);
            state.ResumeTiming();

            store->write (std::move (snapshot));
            store->waitUntilIdle();

            state.PauseTiming();
            if (store->isRecoveryOff())
                state.SkipWithError (store->getStatus().getMessage().toRawUTF8());
            store->quitWithNothingUnsaved();
            store.reset();
            state.ResumeTiming();
        }
    }

    struct Registrar
    {
        Registrar()
        {
            const auto size = "/" + std::to_string (recoveryParts);
            benchmark::RegisterBenchmark (("recovery_snapshot" + size + "/ours").c_str(), takeSnapshot)
                ->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark (("recovery_write_edit" + size + "/ours").c_str(), writeAfterEdit)
                ->Unit (benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark (("recovery_write_first" + size + "/ours").c_str(), writeFirst, true)
                ->Unit (benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark (("recovery_write_first_encoded" + size + "/ours").c_str(), writeFirst, false)
                ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
        }
    };

    const Registrar registrar;
}
