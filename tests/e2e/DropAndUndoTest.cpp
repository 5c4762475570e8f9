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

TEST_F (DropAndUndo, UndoAndRedoOfADragAndOfTheFlagCellsShowInTheTableTheStatusLineAndTheRecoveryCopy)
{
    const auto pictures = home.get().getChildFile ("pictures");
    pictures.createDirectory();
    const auto skyFile = writePicture (pictures.getChildFile ("sky.png"), 100, sky);
    const auto sunFile = writePicture (pictures.getChildFile ("sun.png"), 20, sun);

    ASSERT_NO_FATAL_FAILURE (startApp());
    XdndSource files (display);
    ASSERT_TRUE (files.isReady());
    const auto origin = app->getWindowBounds (app->getMainWindow()).getPosition();
    ASSERT_TRUE (files.enter (app->getMainWindow(), { skyFile.getFullPathName(), sunFile.getFullPathName() },
                              origin + layout::canvas (150.0f, 150.0f)));
    ASSERT_TRUE (files.drop());
    ASSERT_TRUE (cellShows (1, PartTableCells::name, "sun"));

    const auto indicator = EditorLayout::unsavedIndicator.toRectangle();
    const auto indicatorShows = [&] (const juce::String& text)
    {
        const auto expected = expectedText (indicator, text, juce::Justification::centredRight);
        return app->waitUntil ([&] { return differingShare (app->screenshot().getClippedImage (indicator), expected) < 0.0005; }, 10000);
    };

    // The recovery copy's x of the sun, once the copy holds the place wanted.
    const auto recovery = home.get().getChildFile (".local/state/Lanternfold/Kinemorphica/recovery");
    const auto copyHoldsSunAt = [&] (double x)
    {
        return app->waitUntil ([&]
        {
            for (const auto& copy : recovery.findChildFiles (juce::File::findDirectories, false))
            {
                const auto manifest = juce::JSON::parse (copy.getChildFile ("recovery.json").loadFileAsString());
                const auto project = juce::JSON::parse (copy.getChildFile (manifest["projectFile"].toString()).loadFileAsString());

                if (auto* bones = project["bones"].getArray())
                    for (const auto& bone : *bones)
                        if (bone["name"].toString() == "sun" && (double) bone["x"] == x)
                            return true;
            }

            return false;
        }, 15000);
    };

    // The picked sun (a step), dragged right twice (two steps).
    app->click (layout::cell (1, PartTableCells::name));
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (1), layout::cyan, 2));
    app->drag (layout::canvas (10.0f, 10.0f), { layout::canvas (60.0f, 10.0f) });
    ASSERT_TRUE (cellShows (1, PartTableCells::positionX, "50", layout::cyan));
    app->drag (layout::canvas (60.0f, 10.0f), { layout::canvas (110.0f, 10.0f) });
    ASSERT_TRUE (cellShows (1, PartTableCells::positionX, "100", layout::cyan));
    ASSERT_TRUE (copyHoldsSunAt (100.0));

    // Ctrl+Z: the canvas, the table and the copy all show the first place.
    app->pressKey ("ctrl+z");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (55.0f, 10.0f), sun, 4)) << "the canvas kept the second place";
    EXPECT_TRUE (cellShows (1, PartTableCells::positionX, "50", layout::cyan)) << "the table kept the second place";
    EXPECT_TRUE (copyHoldsSunAt (50.0)) << "the recovery copy kept the second place";
    app->pressKey ("ctrl+y");
    EXPECT_TRUE (cellShows (1, PartTableCells::positionX, "100", layout::cyan));

    // Saved here: nothing unsaved.
    app->pressKey ("ctrl+s");
    ASSERT_TRUE (indicatorShows ({}));

    // Each flag cell follows Ctrl+Z and Ctrl+Y, and so does "Unsaved changes":
    // a project keeps the lock and ikAbs but not visibility, so hiding a part
    // leaves a saved rig saved.
    struct Flag
    {
        int column;
        const char* set;
        const char* unset;
        bool saved;
    };

    const Flag flags[] = { { PartTableCells::lock, "Locked", "", true },
                           { PartTableCells::visible, "", "V", false },
                           { PartTableCells::ikAbs, "Abs", "", true } };

    for (const auto& flag : flags)
    {
        SCOPED_TRACE (PartTableCells::columns()[(size_t) flag.column - 1].title);
        app->click (layout::cell (1, flag.column));
        ASSERT_TRUE (cellShows (1, flag.column, flag.set, layout::cyan));
        EXPECT_TRUE (indicatorShows (flag.saved ? "Unsaved changes" : ""));

        app->pressKey ("ctrl+z");
        EXPECT_TRUE (cellShows (1, flag.column, flag.unset, layout::cyan)) << "Ctrl+Z left the flag";
        EXPECT_TRUE (indicatorShows ({})) << "the undo is back at the saved state";

        app->pressKey ("ctrl+y");
        EXPECT_TRUE (cellShows (1, flag.column, flag.set, layout::cyan)) << "Ctrl+Y left the flag";
        EXPECT_TRUE (indicatorShows (flag.saved ? "Unsaved changes" : ""));

        app->pressKey ("ctrl+z");
        ASSERT_TRUE (cellShows (1, flag.column, flag.unset, layout::cyan));
    }

    EXPECT_EQ (app->quit(), 0);
}
