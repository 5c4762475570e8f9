// Every input a fuzz harness once failed on is kept under
// tests/data/regressions/<harness>/ and replayed here through the harness's
// own checks, each in a child process with a time limit.

#include "BoundedChild.h"
#include "fuzz/FuzzTargets.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace
{
    using Target = int (*) (const uint8_t*, size_t);

    struct Harness
    {
        const char* folder;
        Target target;
        int keptInputs;   // inputs under the folder when this table was last edited; more may come, none may go
    };

    const Harness harnesses[] = {
        { "project",    kmfuzz::fuzzProjectText,  1 },
        { "picture",    kmfuzz::fuzzPicture,      0 },
        { "settings",   kmfuzz::fuzzSettingsFile, 9 },
        { "rig",        kmfuzz::fuzzRigEdits,     0 },
        { "openraster", kmfuzz::fuzzOpenRaster,   0 },
        { "psd",        kmfuzz::fuzzPsd,          0 },
        { "recovery",   kmfuzz::fuzzRecoveryCopy, 1 },
    };

    juce::File regressionsFolder()
    {
        return juce::File (KINEMORPHICA_TEST_DATA).getChildFile ("regressions");
    }

    bool isKeptInput (const juce::File& file)
    {
        // A folder may hold a note on its inputs.
        return ! file.getFileName().startsWithChar ('.') && ! file.hasFileExtension ("md");
    }

    /** The kept inputs of a folder, counted apart from the replay's own walk. */
    int filesPresent (const juce::File& folder)
    {
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            EXPECT_FALSE (entry.isDirectory()) << entry.getFile().getFullPathName() << ": a harness folder holds files only";

            if (! entry.isDirectory() && isKeptInput (entry.getFile()))
                ++count;
        }

        return count;
    }
}

TEST (FuzzRegressions, EveryKeptInputPassesItsHarnessChecks)
{
    kmtest::LogCapture quiet;
    ASSERT_TRUE (regressionsFolder().isDirectory()) << regressionsFolder().getFullPathName();
    int replayedInAll = 0;

    for (const auto& harness : harnesses)
    {
        const auto folder = regressionsFolder().getChildFile (harness.folder);
        int replayed = 0;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (! isKeptInput (file))
                continue;

            SCOPED_TRACE (file.getFullPathName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));

            const auto outcome = kmtest::BoundedChild::run ([&]
            {
                harness.target (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
                return juce::String();
            }, 60);

            EXPECT_TRUE (outcome.passed()) << outcome.describe();
            ++replayed;
        }

        EXPECT_EQ (replayed, filesPresent (folder)) << harness.folder << ": not every input present was replayed";
        EXPECT_GE (replayed, harness.keptInputs) << harness.folder << ": kept inputs are missing";
        replayedInAll += replayed;
    }

    RecordProperty ("replayed", replayedInAll);
}

TEST (FuzzRegressions, EveryInputFolderBelongsToAHarness)
{
    // An input kept under a folder no harness reads would never be replayed.
    for (const auto& folder : regressionsFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto name = folder.getFileName();
        const auto known = std::any_of (std::begin (harnesses), std::end (harnesses),
                                        [&] (const Harness& h) { return name == h.folder; });
        EXPECT_TRUE (known) << folder.getFullPathName() << " is read by no harness";
    }
}

TEST (FuzzRegressions, AnInputThatPassesReplaysCleanAndAnAbortIsCaught)
{
    // The replay is only worth something if a harness really stops on a
    // broken property: a rig edit stream always passes, and a harness abort
    // is reported as a signal, not as a pass.
    const uint8_t edits[] = { 9, 2, 1, 2, 14, 0, 0, 3, 2, 1 };
    EXPECT_TRUE (kmtest::BoundedChild::run ([&] { kmfuzz::fuzzRigEdits (edits, sizeof (edits)); return juce::String(); }, 60).passed());

    const auto aborted = kmtest::BoundedChild::run ([] { std::abort(); return juce::String(); }, 60);
    EXPECT_FALSE (aborted.passed());
    EXPECT_EQ (aborted.signal, SIGABRT);
}
