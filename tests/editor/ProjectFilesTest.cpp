/*
 * Checks what loading a project through the editor panel leaves behind. Two tests save a sample
 * rig with a separate Project into a scratch folder, hand that file to completeLoad on another
 * panel, and then look at its rig and captions. A third loads hand-written texts that hold no
 * parts. Tests that check the stored last folder write a different one before they build the
 * panel, so that the new value must come from the load. The last test presses a key that has to be
 * refused.
 */
#include "EditorFixtures.h"

#include "formats/exchange/BoneExport.h"
#include "rig/RigTestHelpers.h"

using namespace edtest;
using sessiontest::addSampleRig;
using sessiontest::projectText;

namespace
{
    void expectSameSavedValues (const RigPart& a, const RigPart& b)
    {
        EXPECT_EQ (rigtest::fieldTexts (a, true), rigtest::fieldTexts (b, true));
    }
} // namespace

TEST (ProjectLoad, SaveThenLoadGivesTheSameRigWithPicturesBesideTheFile)
{
    kmtest::ScratchFolder folder;
    kmtest::ScratchFolder elsewhere;
    // The torso alone gets a picture beside the project file, and the uneven size of 7 by 3 makes
    // it recognisable after the load.
    writePng (folder.file ("torso.png"), 7, 3);

    Project saver;
    addSampleRig (saver.rig);
    saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText());

    AppSettings::writeLastFolder (elsewhere.get());
    MainComponent panel (settingsFileStore());
    // A part that is already there and current shows that the load replaces the rig instead of
    // adding to it: the size must be 3, not 4, and the current index -1.
    addParts (panel, {makePart ("old")});
    panel.getRig().setCurrentPart (0);
    panel.completeLoad (folder.file ("Rig.kmx"));

    auto& rig = panel.getRig();
    const auto& saved = saver.rig;
    ASSERT_EQ (rig.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        expectSameSavedValues (rig[i], saved[i]);
        // Checked apart from the saved values: after the load each part is shown and none is
        // selected.
        EXPECT_TRUE (rig[i].visible);
        EXPECT_FALSE (rig[i].selected);
    }

    EXPECT_EQ (rig[1].image.getWidth(), 7);
    EXPECT_FALSE (rig[2].image.isValid()); // no arm.png: listed but not drawn
    EXPECT_EQ (rig.getCurrentIndex(), -1);
    EXPECT_EQ (rig.getLinkSourceIndex(), -1);

    const auto& document = panel.getDocument();
    EXPECT_EQ (document.getProjectName(), "Rig");
    EXPECT_EQ (document.getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_FALSE (document.isBackgroundPending());
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");
    EXPECT_EQ (document.imageDialogTitle(), "Select an image to load...");

    // Action names come with the load, so an export right away carries them.
    EXPECT_EQ (rig[2].action, "BeatHit");
    EXPECT_EQ (rig[2].action2, "IMoveIRotation");
    EXPECT_TRUE (BoneExport::buildExportJson (rig.getParts()).contains ("\"BeatHit\""));

    // Saving again gives the same text.
    EXPECT_EQ (projectText (panel.getRig()), projectText (saver.rig));
}

TEST (ProjectLoad, LoadingWhileIkModeIsOnKeepsIkModeWithNoPart)
{
    kmtest::ScratchFolder folder;
    Project saver;
    addSampleRig (saver.rig);
    saver.document.completeSaveAs (folder.file ("Rig.kmx"), saver.document.projectText());

    MainComponent panel (settingsFileStore());
    addSampleRig (panel.getRig());
    // Part 2 is current when IK mode goes on, so the -1 below shows that the load drops the
    // current part without leaving the mode.
    panel.getRig().setCurrentPart (2);
    panel.toggleIkMode();
    panel.completeLoad (folder.file ("Rig.kmx"));

    EXPECT_TRUE (panel.getRig().isIkModeOn());
    EXPECT_EQ (button (panel, EditorLayout::ikModeButton).getButtonText(), "IK Mode: ON");
    EXPECT_EQ (panel.getRig().getCurrentIndex(), -1);
}

TEST (ProjectLoad, AFileWithoutPartsEmptiesTheRigAndStillMovesTheFolder)
{
    kmtest::ScratchFolder start;
    kmtest::ScratchFolder folder;

    // An empty list, a missing list and a value of the wrong type all load as a project of no
    // parts, not as a failure.
    for (const auto* text : {"{ \"bones\": [] }", "{ \"other\": 1 }", "{ \"bones\": 3 }"})
    {
        SCOPED_TRACE (text);
        const auto file = folder.file ("Empty.kmx");
        file.replaceWithText (text);

        // Set again on each pass, because the load before it stored the scratch folder; without
        // this the check of savedLastFolder could pass from the second text on by itself.
        AppSettings::writeLastFolder (start.get());
        MainComponent panel (settingsFileStore());
        addParts (panel, {makePart ("bg")});
        panel.completeLoad (file);

        const auto& document = panel.getDocument();
        EXPECT_EQ (panel.getRig().size(), 0);
        EXPECT_EQ (document.getProjectName(), "Empty");
        // "Save" now writes back to the loaded file, never over a namesake in the old folder.
        EXPECT_EQ (document.getLastFolder(), folder.get());
        EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
        EXPECT_TRUE (document.isBackgroundPending());
        EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load BackGround Image...");
    }
}

TEST (ProjectNew, CtrlNInIkModeChangesNothingAndSaysWhy)
{
    MainComponent panel (settingsFileStore());
    addSampleRig (panel.getRig());
    panel.getRig().setCurrentPart (2);
    panel.toggleIkMode();
    const auto before = projectText (panel.getRig());

    // The event carries no text character, so the shortcut has to be recognised by key code and
    // modifier.
    panel.keyPressed (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0));

    EXPECT_EQ (projectText (panel.getRig()), before);
    ASSERT_TRUE (panel.getDocument().getLastOutcome().has_value());
    EXPECT_EQ (panel.getDocument().getLastOutcome()->getMessage(), "No new project: IK mode is on");
}
