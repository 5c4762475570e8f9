/*
 * Imports the same drawing as an OpenRaster and as a PSD file and requires equal rigs, part by
 * part, then feeds in a damaged PSD that must leave the panel as it was.
 */
#include "EditorFixtures.h"

#include "session/ProjectDocument.h"

using namespace edtest;

namespace
{
    const juce::File psdData { juce::String (KINEMORPHICA_SOURCE_DIR) + "/tests/data/psd" };
}

// A PSD file goes where an OpenRaster file goes: the same parts from the same
// document, through "Load Image..." and a drop alike.
TEST (PsdLayers, APsdFileArrivesAsTheSameDocumentsOpenRasterFileDoes)
{
    EXPECT_EQ (juce::String (ProjectDocument::imageDialogFilter), "*.png;*.ora;*.psd");

    MainComponent fromOra (settingsFileStore());
    fromOra.importImageFile (psdData.getChildFile ("krita-8.ora"));

    MainComponent fromPsd (settingsFileStore());
    // The drop point of 50, 50 must not shift the parts: their positions are compared with those
    // of a plain import.
    fromPsd.filesDropped (juce::StringArray { psdData.getChildFile ("krita-8.psd").getFullPathName() }, 50, 50);

    MainComponent loaded (settingsFileStore());
    loaded.importImageFile (psdData.getChildFile ("krita-8.psd"));

    // Guards the comparison below, which would also pass for two empty rigs.
    ASSERT_GT (fromOra.getRig().size(), 5);

    for (auto* panel : { &fromPsd, &loaded })
    {
        ASSERT_EQ (panel->getRig().size(), fromOra.getRig().size());
        EXPECT_FALSE (panel->getDocument().isBackgroundPending());

        for (int i = 0; i < fromOra.getRig().size(); ++i)
        {
            EXPECT_EQ (panel->getRig()[i].name, fromOra.getRig()[i].name);
            EXPECT_EQ (panel->getRig()[i].x, fromOra.getRig()[i].x);
            EXPECT_EQ (panel->getRig()[i].y, fromOra.getRig()[i].y);
            // Compares the picture sizes, not their pixels.
            EXPECT_EQ (panel->getRig()[i].image.getBounds(), fromOra.getRig()[i].image.getBounds());
        }
    }
}

TEST (PsdLayers, ADamagedPsdFileChangesNothing)
{
    kmtest::ScratchFolder folder;
    const auto bad = folder.file ("broken.psd");
    // The text starts with the real PSD signature, so a look at the first four bytes is not enough
    // to refuse it.
    bad.replaceWithText ("8BPS and then nothing");

    MainComponent panel (settingsFileStore());
    panel.importImageFile (bad);

    EXPECT_EQ (panel.getRig().size(), 0);
    EXPECT_TRUE (panel.getDocument().isBackgroundPending());
}
