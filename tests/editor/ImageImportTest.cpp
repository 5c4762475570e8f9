/*
 * Puts picture files through MainComponent::importImageFile and checks what reaches the rig, the
 * load button's caption, the table and the remembered folder. The first accepted picture uses up
 * the pending background and becomes part 0; later ones are added above it. The refusal test takes
 * a PanelState snapshot once the panel is prepared, then compares the panel with it after each bad
 * file. Pictures live in scratch folders, and the panels are built over settingsFileStore(), so
 * the saved folder can be read back from the settings file.
 */
#include "EditorFixtures.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"

using namespace edtest;

namespace
{
    /** What an import may change, to see that a refused one changed none of it. */
    struct PanelState
    {
        int parts;
        bool backgroundPending;
        juce::String caption;
        juce::File lastFolder;
        juce::String savedFolder;

        // Must be built before the import under test, since it copies the values as they stand.
        // The folder is taken twice, from the document and from the settings, so a refusal that
        // altered just one of them still shows.
        explicit PanelState (MainComponent& panel)
            : parts (panel.getRig().size())
            , backgroundPending (panel.getDocument().isBackgroundPending())
            , caption (button (panel, EditorLayout::loadImageButton).getButtonText())
            , lastFolder (panel.getDocument().getLastFolder())
            , savedFolder (savedLastFolder())
        {
        }

        void expectUnchanged (MainComponent& panel) const
        {
            EXPECT_EQ (panel.getRig().size(), parts);
            EXPECT_EQ (panel.getDocument().isBackgroundPending(), backgroundPending);
            EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), caption);
            EXPECT_EQ (panel.getDocument().getLastFolder(), lastFolder);
            EXPECT_EQ (savedLastFolder(), savedFolder);
        }
    };
} // namespace

TEST (ImageImport, TheFirstPictureBecomesRowOneAndTheBackground)
{
    kmtest::ScratchFolder folder;
    const auto file = writePng (folder.file ("scenery.png"), 6, 5, juce::Colour (0xFF20A040));

    MainComponent panel (settingsFileStore());
    EXPECT_EQ (panel.getDocument().imageDialogTitle(), "Select background image to load...");
    panel.importImageFile (file);

    auto& rig = panel.getRig();
    ASSERT_EQ (rig.size(), 1);
    EXPECT_EQ (rig[0].name, "scenery");
    EXPECT_EQ (rig[0].x, 0.0f);
    EXPECT_EQ (rig[0].y, 0.0f);
    EXPECT_EQ (rig[0].image.getWidth(), 6);
    EXPECT_EQ (rig[0].image.getHeight(), 5);
    EXPECT_EQ (rig[0].image.getPixelAt (3, 3), juce::Colour (0xFF20A040));
    // The corner has to stay transparent while the pixel at (3, 3) is coloured, so an import that
    // lost the alpha channel would fail here.
    EXPECT_EQ (rig[0].image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (rig[0].visible);
    EXPECT_FALSE (rig[0].selected);
    // An imported part is neither selected nor made current; -1 means that there is no current
    // part.
    EXPECT_EQ (rig.getCurrentIndex(), -1);

    EXPECT_FALSE (panel.getDocument().isBackgroundPending());
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");
    EXPECT_EQ (panel.getDocument().imageDialogTitle(), "Select an image to load...");
    EXPECT_EQ (findChild<PartTable> (panel)->getModel()->getNumRows(), 1);
    // The shown order counts from 1, so index 0 reads "1".
    EXPECT_EQ (PartTableCells::cellText (rig[0], 0, PartTableCells::zOrder), "1");

    EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());
    EXPECT_EQ (savedLastFolder(), folder.get().getFullPathName());
    EXPECT_TRUE (AppSettings::location().loadFileAsString().contains (folder.get().getFullPathName()));
}

TEST (ImageImport, LaterPicturesGoOnTopAndTheSameFileTwiceGivesTwoParts)
{
    kmtest::ScratchFolder folder;
    MainComponent panel (settingsFileStore());

    panel.importImageFile (writePng (folder.file ("bg.png")));
    panel.importImageFile (writePng (folder.file ("hand.png")));
    // The file exists from the line above and is not written again: this is the same path imported
    // a second time.
    panel.importImageFile (folder.file ("hand.png"));

    auto& rig = panel.getRig();
    ASSERT_EQ (rig.size(), 3);
    EXPECT_EQ (rig[1].name, "hand");
    EXPECT_EQ (rig[2].name, "hand");
    EXPECT_EQ (rig[2].x, 0.0f);
    EXPECT_EQ (rig[2].y, 0.0f);
    // With two parts of the same name, the lookup gives the lower index, 1 and not 2.
    EXPECT_EQ (rig.findPartByName ("hand"), 1);
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");
}

TEST (ImageImport, WhatIsNotAPictureChangesNothing)
{
    kmtest::ScratchFolder folder;
    // The background comes from a folder of its own. Were it beside the bad files, a refused
    // import that wrongly remembered its folder would leave the same value and go unnoticed.
    kmtest::ScratchFolder elsewhere;

    const auto textFile = folder.file ("notes.png");
    textFile.replaceWithText ("just some words, not a picture");

    auto truncated = folder.file ("cut.png");
    {
        juce::MemoryBlock bytes;
        // Half of a valid PNG still begins with the right signature, so this file gets past a
        // check of the first bytes and fails in the decoding.
        writePng (folder.file ("whole.png"), 16, 16).loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }

    const auto emptyFile = folder.file ("empty.png");
    emptyFile.create();

    // Before the background is in (a refused import leaves it pending) and after.
    for (const bool withBackground : { false, true })
    {
        SCOPED_TRACE (withBackground ? "with a background" : "still without a background");
        MainComponent panel (settingsFileStore());

        if (withBackground)
            panel.importImageFile (writePng (elsewhere.file ("bg.png")));

        const PanelState before (panel);
        // Stops the test if the panel did not start in the state this round is meant to cover.
        ASSERT_EQ (before.backgroundPending, ! withBackground);

        // One panel takes these files in turn, against one snapshot. The last three are a path
        // with no file, a directory and an empty juce::File.
        for (const auto& file : {textFile, truncated, emptyFile, folder.file ("missing.png"), folder.get(), juce::File()})
        {
            SCOPED_TRACE (file.getFullPathName());
            panel.importImageFile (file);
            before.expectUnchanged (panel);
        }
    }
}
