/*
 * Loads a saved rig, starts a new project over it, and walks undo and redo across that step. The
 * document is a participant in the history, so its name, save target and unsaved state have to
 * travel together with the rig.
 */
#include "support/ProjectFixtures.h"

using namespace sessiontest;

TEST (ProjectNew, ANewProjectIsEmptyUnderTheDefaultNameWithNoFileAndUndoBringsTheLoadedOneBack)
{
    kmtest::ScratchFolder folder;
    Project saver;
    addSampleRig (saver.rig);
    // A second project writes the file, so the one under test gets it purely by loading.
    ASSERT_TRUE (saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText()));

    Project project;
    auto& document = project.document;
    project.history.addParticipant (document);   // as the panel has it
    ASSERT_TRUE (document.completeLoad (folder.file ("Rig.kmx")));
    // Taken between the load and the new project, to compare with the text after undo.
    const auto loadedText = document.projectText();
    ASSERT_FALSE (document.hasUnsavedChanges());

    document.startNewProject();

    EXPECT_EQ (project.rig.size(), 0);
    EXPECT_EQ (document.getProjectName(), "MyCharacter");
    EXPECT_TRUE (document.isBackgroundPending());
    EXPECT_EQ (document.getSaveTarget(), folder.file ("MyCharacter.kmx"));   // the last folder stays
    EXPECT_TRUE (document.hasUnsavedChanges());
    ASSERT_TRUE (document.getLastOutcome().has_value());
    EXPECT_EQ (document.getLastOutcome()->getMessage(), "New project");

    // One step: the rig, its name and its own file come back together.
    ASSERT_TRUE (project.history.undo());
    EXPECT_EQ (document.projectText(), loadedText);
    EXPECT_EQ (document.getProjectName(), "Rig");
    EXPECT_EQ (document.getSaveTarget(), folder.file ("Rig.kmx"));
    EXPECT_FALSE (document.isBackgroundPending());
    EXPECT_FALSE (document.hasUnsavedChanges());

    ASSERT_TRUE (project.history.redo());
    EXPECT_EQ (project.rig.size(), 0);
    EXPECT_EQ (document.getSaveTarget(), folder.file ("MyCharacter.kmx"));
    // Pairs with addParticipant above, while document and history both still exist.
    project.history.removeParticipant (document);
}
