// Every input a fuzz harness once failed on is kept under
// tests/data/regressions/<harness>/ and replayed here through the harness's
// own checks, each in a child process with a time limit.

#include "BoundedChild.h"
#include "fuzz/FuzzTargets.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
    using Target = int (*) (const uint8_t*, size_t);

    struct Harness
    {
        const char* folder;
        Target target;
    };

    const Harness harnesses[] = {
        { "project", kmfuzz::fuzzProjectText },
        { "picture", kmfuzz::fuzzPicture },
        { "settings", kmfuzz::fuzzSettingsFile },
        { "rig", kmfuzz::fuzzRigEdits },
        { "openraster", kmfuzz::fuzzOpenRaster },
    };

    juce::File regressionsFolder()
    {
        return juce::File (KINEMORPHICA_TEST_DATA).getChildFile ("regressions");
    }
}

TEST (FuzzRegressions, EveryKeptInputPassesItsHarnessChecks)
{
    kmtest::LogCapture quiet;
    int replayed = 0;

    for (const auto& harness : harnesses)
    {
        const auto folder = regressionsFolder().getChildFile (harness.folder);

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (file.getFileName().startsWithChar ('.') || file.hasFileExtension ("md"))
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
    }

    RecordProperty ("replayed", replayed);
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
