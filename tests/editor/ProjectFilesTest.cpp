#include "EditorFixtures.h"

#include "files/BoneExport.h"
#include "rig/RigTestHelpers.h"

using namespace edtest;

namespace
{
    /** bg at 0, torso at 1 and arm under torso at 2, with values worth keeping. */
    void addSampleRig (MainComponent& panel)
    {
        auto torso = makePart ("torso", {}, 120.0f, 80.5f);
        torso.pivotX = 10.0f;
        torso.pivotY = 4.0f;
        torso.rot = -0.5f;
        torso.locked = true;
        torso.IKDir = 0;

        auto arm = makePart ("arm", "torso", 0.1f, 12.3456789f);
        arm.L1 = 30.7f;
        arm.targetAbsX = 151.7f;
        arm.actionId = 8;
        arm.aMoveX = 1234567.0f;
        arm.action2Id = 3;
        arm.aRot2 = -2.9f;
        arm.ikAbs = true;

        addParts (panel, {makePart ("bg"), torso, arm});
    }

    void expectSameSavedValues (const RigPart& a, const RigPart& b)
    {
        EXPECT_EQ (rigtest::fieldTexts (a, true), rigtest::fieldTexts (b, true));
    }

    juce::String projectText (MainComponent& panel)
    {
        return ProjectFile::buildProjectJson (panel.workspace.getRig().getParts());
    }
} // namespace

TEST (ProjectSave, SaveWritesTheProjectNameIntoTheLastFolder)
{
    kmtest::ScratchFolder folder;
    MainComponent panel;
    panel.lastFolder = folder.get();
    addSampleRig (panel);

    const auto target = folder.file ("MyCharacter.kmx");
    target.replaceWithText ("an older project");
    panel.saveProject();

    EXPECT_EQ (target.loadFileAsString(), projectText (panel));
    EXPECT_EQ (panel.projectName, "MyCharacter");
    EXPECT_EQ (panel.lastFolder, folder.get());
}

TEST (ProjectSave, SaveAsMakesTheChosenFileTheProject)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder chosen;
    MainComponent panel;
    panel.lastFolder = start.get();
    addSampleRig (panel);

    const auto snapshot = projectText (panel);
    panel.workspace.getRig()[1].x = 1.0f; // an edit while the dialog is open does not reach the file
    panel.completeSaveAs (chosen.file ("Hero.kmx"), snapshot);

    EXPECT_EQ (chosen.file ("Hero.kmx").loadFileAsString(), snapshot);
    EXPECT_EQ (panel.projectName, "Hero");
    EXPECT_EQ (panel.lastFolder, chosen.get());
    EXPECT_EQ (savedLastFolder(), chosen.get().getFullPathName());

    panel.saveProject(); // "Save" now writes back to Hero.kmx
    EXPECT_EQ (chosen.file ("Hero.kmx").loadFileAsString(), projectText (panel));
    EXPECT_FALSE (start.file ("MyCharacter.kmx").exists());

    panel.completeSaveAs (chosen.file ("NoExtension"), snapshot); // no extension is added
    EXPECT_EQ (chosen.file ("NoExtension").loadFileAsString(), snapshot);
    EXPECT_EQ (panel.projectName, "NoExtension");
}

TEST (ProjectSave, ACancelledSaveAsChangesNothing)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    MainComponent panel;

    panel.completeSaveAs (juce::File(), "text");
    EXPECT_EQ (panel.projectName, "MyCharacter");
    EXPECT_EQ (panel.lastFolder, folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}

TEST (ProjectSave, AFailedWriteKeepsTheOldFile)
{
    kmtest::ScratchFolder folder;
    const auto target = folder.file ("Kept.kmx");
    target.replaceWithText ("precious");
    target.setReadOnly (true);

    MainComponent panel;
    addSampleRig (panel);
    panel.completeSaveAs (target, projectText (panel));

    EXPECT_EQ (target.loadFileAsString(), "precious");
    EXPECT_EQ (panel.projectName, "Kept"); // the project follows the chosen file all the same
    EXPECT_EQ (panel.lastFolder, folder.get());
}

//==============================================================================
TEST (ProjectLoad, SaveThenLoadGivesTheSameRigWithPicturesBesideTheFile)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder elsewhere;
    writePng (folder.file ("torso.png"), 7, 3);

    MainComponent saver;
    addSampleRig (saver);
    saver.completeSaveAs (folder.file ("Rig.kmx"), projectText (saver));

    MainComponent panel;
    panel.lastFolder = elsewhere.get();
    addParts (panel, {makePart ("old")});
    panel.workspace.getRig().setCurrentPart (0);
    panel.completeLoad (folder.file ("Rig.kmx"));

    auto& rig = panel.workspace.getRig();
    const auto& saved = saver.workspace.getRig();
    ASSERT_EQ (rig.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        expectSameSavedValues (rig[i], saved[i]);
        EXPECT_TRUE (rig[i].visible);
        EXPECT_FALSE (rig[i].selected);
    }

    EXPECT_EQ (rig[1].image.getWidth(), 7);
    EXPECT_FALSE (rig[2].image.isValid()); // no arm.png: listed but not drawn
    EXPECT_EQ (rig.getCurrentIndex(), -1);
    EXPECT_EQ (rig.getLinkSourceIndex(), -1);

    EXPECT_EQ (panel.projectName, "Rig");
    EXPECT_EQ (panel.lastFolder, folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_FALSE (panel.backgroundPending);
    EXPECT_EQ (panel.loadImageButton.getButtonText(), "Load Image...");
    EXPECT_EQ (panel.imageDialogTitle(), "Select an image to load...");

    // Action names come with the load, so an export right away carries them.
    EXPECT_EQ (rig[2].action, "BeatHit");
    EXPECT_EQ (rig[2].action2, "IMoveIRotation");
    EXPECT_TRUE (BoneExport::buildExportJson (rig.getParts()).contains ("\"BeatHit\""));

    // Saving again gives the same text.
    EXPECT_EQ (projectText (panel), projectText (saver));
}

TEST (ProjectLoad, LoadingWhileIkModeIsOnKeepsIkModeWithNoPart)
{
    kmtest::ScratchFolder folder;
    MainComponent saver;
    addSampleRig (saver);
    saver.completeSaveAs (folder.file ("Rig.kmx"), projectText (saver));

    MainComponent panel;
    addSampleRig (panel);
    panel.workspace.getRig().setCurrentPart (2);
    panel.ikModeButton.onClick();
    panel.completeLoad (folder.file ("Rig.kmx"));

    EXPECT_TRUE (panel.ikModeOn);
    EXPECT_EQ (panel.workspace.getRig().getCurrentIndex(), -1);
}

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

        AppSettings::writeLastFolder (start.get());
        MainComponent panel;
        addParts (panel, {makePart ("bg"), makePart ("kept")});
        panel.workspace.getRig().setCurrentPart (1);
        panel.completeLoad (file);

        EXPECT_EQ (panel.workspace.getRig().size(), 2);
        EXPECT_EQ (panel.workspace.getRig()[1].name, "kept");
        EXPECT_EQ (panel.workspace.getRig().getCurrentIndex(), 1);
        EXPECT_EQ (panel.projectName, "MyCharacter"); // so "Save" cannot write this rig under that name
        EXPECT_EQ (panel.lastFolder, start.get());
        EXPECT_EQ (savedLastFolder(), start.get().getFullPathName());
        EXPECT_TRUE (panel.backgroundPending);
    }
}

TEST (ProjectLoad, AFileWithoutPartsEmptiesTheRigAndStillMovesTheFolder)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;

    for (const auto* text : {"{ \"bones\": [] }", "{ \"other\": 1 }", "{ \"bones\": 3 }"})
    {
        SCOPED_TRACE (text);
        const auto file = folder.file ("Empty.kmx");
        file.replaceWithText (text);

        AppSettings::writeLastFolder (start.get());
        MainComponent panel;
        addParts (panel, {makePart ("bg")});
        panel.completeLoad (file);

        EXPECT_EQ (panel.workspace.getRig().size(), 0);
        EXPECT_EQ (panel.projectName, "Empty");
        // "Save" now writes back to the loaded file, never over a namesake in the old folder.
        EXPECT_EQ (panel.lastFolder, folder.get());
        EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
        EXPECT_TRUE (panel.backgroundPending);
        EXPECT_EQ (panel.loadImageButton.getButtonText(), "Load BackGround Image...");
    }
}

TEST (ProjectLoad, NothingHappensWithoutAnExistingFile)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    MainComponent panel;
    addParts (panel, {makePart ("bg")});

    for (const auto& file : {juce::File(), folder.file ("missing.kmx"), folder.get()})
    {
        panel.completeLoad (file);
        EXPECT_EQ (panel.workspace.getRig().size(), 1);
        EXPECT_EQ (panel.projectName, "MyCharacter");
        EXPECT_EQ (panel.lastFolder, folder.get());
    }
}

//==============================================================================
TEST (BoneExportDialog, WriteExportFileWritesTheTextAndMovesTheFolder)
{
    kmtest::ScratchFolder folder;
    MainComponent panel;
    const auto text = juce::String ("{\r\n  \"bones\": []\r\n}");

    panel.writeExportFile (folder.file ("Out.json"), text);

    EXPECT_EQ (panel.lastFolder, folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_EQ (panel.projectName, "MyCharacter"); // an export is not a project

    juce::MemoryBlock bytes;
    folder.file ("Out.json").loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), text); // byte for byte, CR LF kept, no BOM
}

TEST (BoneExportDialog, ACancelledExportChangesNothing)
{
    kmtest::ScratchFolder folder;
    AppSettings::writeLastFolder (folder.get());
    MainComponent panel;

    panel.writeExportFile (juce::File(), "text");
    EXPECT_EQ (panel.lastFolder, folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
}
