#include "EditorSession.h"
#include "XdndSource.h"

using namespace kme2e;

namespace
{
    const juce::Colour sky { 0xff3080d0 };
    const juce::Colour sun { 0xfff0c020 };

    juce::File writePicture (const juce::File& file, int side, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, side, side, true);
        image.clear (image.getBounds(), colour);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }
}

using DropAndUndo = EditorSession;

TEST_F (DropAndUndo, PicturesDroppedFromAFileManagerAreOneStepThatTheKeysUndoAndRedo)
{
    const auto pictures = home.get().getChildFile ("pictures");
    pictures.createDirectory();
    const auto skyFile = writePicture (pictures.getChildFile ("sky.png"), 100, sky);
    const auto sunFile = writePicture (pictures.getChildFile ("sun.png"), 20, sun);

    ASSERT_NO_FATAL_FAILURE (startApp());
    XdndSource files (display);
    ASSERT_TRUE (files.isReady());

    // Files held over the canvas: a white frame round it says they may be dropped.
    const auto origin = app->getWindowBounds (app->getMainWindow()).getPosition();
    const juce::Point<int> frameEdge { layout::canvasX + 598, layout::canvasY + 300 };
    ASSERT_TRUE (files.enter (app->getMainWindow(), { skyFile.getFullPathName(), sunFile.getFullPathName() },
                              origin + layout::canvas (150.0f, 150.0f)))
        << "the window did not take the files";
    EXPECT_TRUE (app->waitForPixel (frameEdge, layout::white, 4)) << "no frame while the files hover";

    // Dropped: the first is the background, the second on top, and the frame goes.
    ASSERT_TRUE (files.drop()) << "the window never finished the drop";
    EXPECT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), sky, 4));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (10.0f, 10.0f), sun, 4));
    EXPECT_TRUE (app->waitForPixel (frameEdge, layout::background, 4));
    EXPECT_TRUE (cellShows (0, PartTableCells::name, "sky"));
    EXPECT_TRUE (cellShows (1, PartTableCells::name, "sun"));

    // The keys go to the panel once it has the focus: a click on the sun's
    // name gives it that, and is a step of its own (the row turns cyan).
    app->click (layout::cell (1, PartTableCells::name));
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2));
    app->pressKey ("ctrl+z");
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::white, 2)) << "Ctrl+Z left the pick";
    EXPECT_TRUE (AppDriver::colourNear (app->pixelAt (layout::canvas (10.0f, 10.0f)), sun, 4));

    // The next Ctrl+Z takes the whole drop.
    app->pressKey ("ctrl+z");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), layout::background, 4)) << "Ctrl+Z left the sky";
    EXPECT_TRUE (app->waitForPixel (layout::canvas (10.0f, 10.0f), layout::background, 4)) << "one Ctrl+Z took both";

    app->pressKey ("ctrl+shift+z");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), sky, 4));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (10.0f, 10.0f), sun, 4));

    // Ctrl+S saves both where "Save" would: in the folder they came from.
    app->pressKey ("ctrl+s");
    const auto project = pictures.getChildFile ("MyCharacter.kmx");
    ASSERT_TRUE (app->waitUntil ([&] { return project.loadFileAsString().contains ("\"sun\""); }, 10000));
    EXPECT_TRUE (project.loadFileAsString().contains ("\"sky\""));

    EXPECT_EQ (app->quit(), 0);
}
