/*
 * Checks two engine-facing jobs of the editor panel with the hero example: importing a layered
 * picture, and writing the skeleton, atlas and sheet of a DragonBones export. The tests hand a
 * file straight to the panel's completion methods, so no dialog takes part. The expected skeleton
 * text is built anew with DragonBonesExport::build from the same parts and name, then compared
 * with what was written. Exports go into scratch folders, while the example folder is read from.
 */
#include "EditorFixtures.h"

#include "formats/exchange/DragonBonesExport.h"
#include "pictures/PictureDecoder.h"

using namespace edtest;

namespace
{
    // juce::File wants an absolute path, so the source directory macro has to expand to one; the
    // tests then find the example whatever directory they are started from.
    const juce::File heroFolder { juce::String (KINEMORPHICA_SOURCE_DIR) + "/examples/hero" };
}

TEST (LayeredImport, TheHerosLayersArriveAsPartsBottomFirstWithTheBackgroundBelow)
{
    MainComponent panel (settingsFileStore());
    panel.importImageFile (heroFolder.getChildFile ("Hero.ora"));

    const auto& rig = panel.getRig();
    // Six is the background plus legs, torso, head, arm and hand. The assertion ends the test on
    // another count, before rig[0] is read.
    ASSERT_EQ (rig.size(), 6);
    EXPECT_EQ (rig[0].name, "background");
    EXPECT_FALSE (panel.getDocument().isBackgroundPending());
    // The lowest layer took the background's turn, so the button has left its first caption, "Load
    // BackGround Image...".
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");

    // Each layer shows the pixels of the picture of the same name.
    for (int i = 0; i < rig.size(); ++i)
    {
        SCOPED_TRACE (rig[i].name.toStdString());
        const auto picture = PictureDecoder::decodeFile (heroFolder.getChildFile (rig[i].name + ".png"));
        ASSERT_TRUE (picture.isValid());
        // The bounds come first because the centre below is worked out from the picture's size: in
        // an image of another size the same coordinates would be another spot, or outside it.
        ASSERT_EQ (rig[i].image.getBounds(), picture.getBounds());
        EXPECT_EQ (rig[i].image.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2),
                   picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2));
    }
}

TEST (LayeredImport, ADamagedLayerFileChangesNothing)
{
    kmtest::ScratchFolder folder;
    const auto bad = folder.file ("broken.ora");
    // The text begins with PK, as a zip archive does, so looking at the first two letters is not
    // enough to refuse it.
    bad.replaceWithText ("PK this is no archive");

    MainComponent panel (settingsFileStore());
    panel.importImageFile (bad);

    EXPECT_EQ (panel.getRig().size(), 0);
    EXPECT_TRUE (panel.getDocument().isBackgroundPending());
}

TEST (DragonBonesButton, WritesTheSkeletonTheAtlasAndTheSheetOfTheRigAsItWasWhenClicked)
{
    kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    panel.completeLoad (heroFolder.getChildFile ("Hero.kmx"));
    ASSERT_EQ (panel.getRig().size(), 6);

    // The parts are taken before the removal. Index 5 is the last of six, so the rig is down to
    // five when the files are written, while the expected skeleton is built from six.
    const auto parts = panel.getRig().getParts();
    panel.getRig().remove (5); // an edit after the click is not in the files

    const auto skeleton = folder.file ("Hero_ske.json");
    panel.writeDragonBonesFiles (skeleton, parts);

    ASSERT_TRUE (skeleton.existsAsFile());
    EXPECT_TRUE (folder.file ("Hero_tex.json").existsAsFile());
    EXPECT_TRUE (PictureDecoder::decodeFile (folder.file ("Hero_tex.png")).isValid());

    DragonBonesExport::Files expected;
    // A second build must give the same text as the first, so the skeleton may hold nothing that
    // differs between runs, such as a time.
    ASSERT_TRUE (DragonBonesExport::build (parts, "Hero", expected).wasOk());
    EXPECT_EQ (skeleton.loadFileAsString(), expected.skeletonJson);
    EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());
}

TEST (DragonBonesButton, ACancelledDialogWritesNothing)
{
    kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    const auto before = panel.getDocument().getLastFolder();

    // An empty juce::File is what JUCE's file chooser gives back when the user cancels.
    panel.writeDragonBonesFiles (juce::File(), panel.getRig().getParts());

    EXPECT_EQ (panel.getDocument().getLastFolder(), before);
}

TEST (DragonBonesButton, WhateverNameIsTypedTheFilesAreNameSkeNameTexAndNameTexPng)
{
    MainComponent panel (settingsFileStore());
    panel.completeLoad (heroFolder.getChildFile ("Hero.kmx"));
    const auto parts = panel.getRig().getParts();

    // "Pose_ske.json" loses the ending "_ske" as well as the extension. Choosing an existing
    // skeleton again therefore replaces it and does not make "Pose_ske_ske.json".
    const struct { const char* typed; const char* name; } cases[] =
    {
        { "Walk", "Walk" }, { "Pose.json", "Pose" }, { "Pose_ske.json", "Pose" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Each case needs its own folder: the last two give the same three names, so files left by
        // one would hide a missing file of the other.
        kmtest::ScratchFolder folder;
        panel.writeDragonBonesFiles (folder.file (c.typed), parts);

        const juce::String name (c.name);
        juce::StringArray found;

        for (const auto& file : folder.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            found.add (file.getFileName());

        // A directory listing comes in no fixed order; sorted, "_ske.json" stands before
        // "_tex.json" and "_tex.png".
        found.sort (false);
        EXPECT_EQ (found.joinIntoString (", "), name + "_ske.json, " + name + "_tex.json, " + name + "_tex.png");

        DragonBonesExport::Files expected;
        ASSERT_TRUE (DragonBonesExport::build (parts, name, expected).wasOk());
        EXPECT_EQ (folder.file (name + "_ske.json").loadFileAsString(), expected.skeletonJson);
        EXPECT_EQ (panel.getDocument().getLastOutcome()->getFile(), folder.file (name + "_ske.json"));
    }
}

TEST (DragonBonesButton, AnExportThatFailsLeavesTheOldSetWhole)
{
    kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());
    panel.completeLoad (heroFolder.getChildFile ("Hero.kmx"));

    // The sheet goes first: before, it was replaced and then the atlas failed.
    ASSERT_TRUE (folder.file ("Hero_tex.json").createDirectory());
    folder.file ("Hero_ske.json").replaceWithText ("old skeleton");
    folder.file ("Hero_tex.png").replaceWithText ("old sheet");

    panel.writeDragonBonesFiles (folder.file ("Hero_ske.json"), panel.getRig().getParts());

    EXPECT_EQ (folder.file ("Hero_ske.json").loadFileAsString(), "old skeleton");
    EXPECT_EQ (folder.file ("Hero_tex.png").loadFileAsString(), "old sheet");
    // The three entries are the two old files and the folder that blocks the atlas's name.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);   // no temporary left
    // The outcome names the file that could not be written, not the skeleton that was chosen.
    EXPECT_EQ (panel.getDocument().getLastOutcome()->getFile(), folder.file ("Hero_tex.json"));
    EXPECT_TRUE (panel.getDocument().getLastOutcome()->wasRefused()) << panel.getDocument().getLastOutcome()->getMessage();
}
