/*
 * Checks that a load which cannot go through, because the text is no project or the path is no
 * existing file, returns false and leaves the rig, the project name and the last folder as they
 * were. Each test sets that state up first, calls completeLoad and then reads it back from the rig
 * and the document.
 */
#include "support/ProjectFixtures.h"

using namespace sessiontest;

TEST (ProjectLoad, AFileThatDoesNotParseChangesNothing)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;

    struct Case
    {
        const char* fileName;
        const char* text;
    };

    const Case cases[] =
        {
            {"text.kmx", "this is not JSON"},
            {"empty.kmx", ""},
            {"array.kmx", "[ { \"bones\": [] } ]"},
            {"number.kmx", "42"},
            {"string.kmx", "\"bones\""},
            {"cut.kmx", "{ \"bones\": [ { \"name\": \"a\" }"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder.file (c.fileName);
        file.replaceWithText (c.text);

        // The remembered folder differs from the one that holds the broken file, so a load that
        // moved it too early would show.
        AppSettings::writeLastFolder (start.get());
        Project project;
        addParts (project.rig, {makePart ("bg"), makePart ("kept")});
        project.rig.setCurrentPart (1);
        EXPECT_FALSE (project.document.completeLoad (file));

        EXPECT_EQ (project.rig.size(), 2);
        EXPECT_EQ (project.rig[1].name, "kept");
        EXPECT_EQ (project.rig.getCurrentIndex(), 1);
        EXPECT_EQ (project.document.getProjectName(), "MyCharacter"); // so "Save" cannot write this rig under that name
        EXPECT_EQ (project.document.getLastFolder(), start.get());
        EXPECT_EQ (savedLastFolder(), start.get().getFullPathName());
        EXPECT_TRUE (project.document.isBackgroundPending());
    }
}

TEST (ProjectLoad, NothingHappensWithoutAnExistingFile)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    Project project;
    addParts (project.rig, {makePart ("bg")});

    // An empty path, a path with no file behind it and a directory: three ways of not being an
    // existing file.
    for (const auto& file : {juce::File(), folder.file ("missing.kmx"), folder.get()})
    {
        EXPECT_FALSE (project.document.completeLoad (file));
        EXPECT_EQ (project.rig.size(), 1);
        EXPECT_EQ (project.document.getProjectName(), "MyCharacter");
        EXPECT_EQ (project.document.getLastFolder(), folder.get());
    }
}
