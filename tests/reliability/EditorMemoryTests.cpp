// The editor's file operations when the memory runs out: an allocation that
// fails is caught where the operation starts, the status line says so, and
// neither the rig nor the old file loses anything.

#include "BoundedChild.h"
#include "support/TestHome.h"

#include "session/ProjectDocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    /** Lets this process's address space grow by that much more only; the
        hard limit stays, so the old limit can be put back. */
    bool limitGrowthTo (rlim_t bytes, rlimit& before)
    {
        long pages = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld", &pages) != 1)
                pages = 0;

            std::fclose (statm);
        }

        if (pages == 0 || ::getrlimit (RLIMIT_AS, &before) != 0)
            return false;

        rlimit limited = before;
        limited.rlim_cur = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + bytes;
        return ::setrlimit (RLIMIT_AS, &limited) == 0;
    }
}

TEST (EditorMemory, ARigWhoseTextDoesNotFitIsNotSavedAndSaysWhy)
{
#if ! JUCE_LINUX
    GTEST_SKIP() << "the check needs RLIMIT_AS";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    kmtest::ScratchFolder folder;
    const auto target = folder.file ("MyCharacter.kmx");
    ASSERT_TRUE (target.replaceWithText ("the old file"));

    const auto outcome = kmtest::BoundedChild::run ([&]
    {
        ProjectDocument document (LastFolderStore { [&] { return folder.get().getFullPathName(); }, {} },
                                  folder.file ("state"));
        auto& rig = document.getRig();
        auto& history = document.getHistory();

        // 160 parts sharing one name of a megabyte: little to hold, 160 MB of text.
        const auto name = juce::String::repeatedString ("n", 1 << 20);

        {
            const RigHistory::ScopedStep step (history);

            for (int i = 0; i < 160; ++i)
                rig.addPart (name, {}, { (float) i, 0.0f });
        }

        document.noteRigChanged();
        const auto in = " in " + FileOutcome::describeFolder (folder.get());
        rlimit before {};

        if (! limitGrowthTo ((rlim_t) 64 * 1024 * 1024, before))
            return juce::String ("the address space could not be limited");

        juce::StringArray problems;
        const auto expect = [&] (bool holds, const juce::String& what) { if (! holds) problems.add (what); };
        const auto said = [&] { return document.getLastOutcome().has_value() ? document.getLastOutcome()->getMessage() : juce::String(); };

        expect (! document.saveProject(), "Save reported success");
        expect (said() == "MyCharacter.kmx" + in + " not saved: not enough memory", "Save said: " + said());
        expect (! document.textForSaveAs().has_value(), "SaveAs... got its text");
        expect (said() == "MyCharacter.kmx" + in + " not saved: not enough memory", "SaveAs... said: " + said());
        expect (! document.textForExport().has_value(), "Export JSON... got its text");
        expect (said() == "MyCharacter.json" + in + " not exported: not enough memory", "Export JSON... said: " + said());

        ::setrlimit (RLIMIT_AS, &before);
        expect (rig.size() == 160 && rig[159].name.length() == (1 << 20) && rig[159].x == 159.0f, "the rig changed");
        expect (document.hasUnsavedChanges(), "the rig is no longer unsaved");
        expect (document.getProjectName() == "MyCharacter", "the project was renamed");
        return problems.joinIntoString ("; ");
    }, 120);

    EXPECT_TRUE (outcome.passed()) << outcome.describe();
    EXPECT_EQ (target.loadFileAsString(), "the old file");
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no temporary file left
#endif
}
