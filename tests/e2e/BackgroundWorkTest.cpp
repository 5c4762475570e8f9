#include "EditorSession.h"
#include "XdndSource.h"

using namespace kme2e;

namespace
{
    /** A picture as large as the decoder takes in one piece, of one colour:
        a few kilobytes on disk and a good part of a second to decode. */
    juce::File writeLargePicture (const juce::File& file)
    {
        juce::Image image (juce::Image::RGB, 8192, 8192, false);
        image.clear (image.getBounds(), juce::Colour (0xff3080d0));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    /** A line of the status line as the editor paints it, in that colour. */
    juce::Image expectedStatus (juce::Rectangle<int> box, const juce::String& text, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setFont (juce::Font (16.0f));
        g.setColour (colour);
        g.drawText (text, box.withZeroOrigin(), juce::Justification::centredLeft, true);
        return image;
    }
}

class BackgroundWork : public EditorSession
{
protected:
    /** The right end of the progress bar's outline, drawn only while file work runs. */
    const juce::Point<int> barEnd { EditorLayout::progressBar.x + EditorLayout::progressBar.width - 1,
                                    EditorLayout::progressBar.y + EditorLayout::progressBar.height / 2 };

    bool barShown() const
    {
        return AppDriver::colourNear (app->pixelAt (barEnd), EditorColours::panelText, 8);
    }

    bool shows (EditorLayout::Box box, const juce::Image& expected) const
    {
        return app->waitUntil ([&]
        {
            return differingShare (app->screenshot().getClippedImage (box.toRectangle()), expected) < 0.0005;
        }, 20000);
    }
};

TEST_F (BackgroundWork, ALargeDropKeepsTheWindowAnsweringAndEscapeCancelsItLeavingTheRigAsItWas)
{
    // Twelve pictures of 8192 x 8192: seconds of decoding, copies of one file
    // so that writing them here costs one encoding.
    const auto pictures = home.get().getChildFile ("pictures");
    pictures.createDirectory();
    const auto first = writeLargePicture (pictures.getChildFile ("layer00.png"));
    juce::StringArray dropped { first.getFullPathName() };

    for (int i = 1; i < 12; ++i)
    {
        const auto copy = pictures.getChildFile ("layer" + juce::String (i).paddedLeft ('0', 2) + ".png");
        ASSERT_TRUE (first.copyFileTo (copy));
        dropped.add (copy.getFullPathName());
    }

    ASSERT_NO_FATAL_FAILURE (startApp());
    const auto canvasBefore = app->screenshot().getClippedImage (EditorLayout::canvas.toRectangle());
    const auto tableBefore = app->screenshot().getClippedImage (EditorLayout::partTable.toRectangle());

    XdndSource files (display);
    ASSERT_TRUE (files.isReady());
    const auto origin = app->getWindowBounds (app->getMainWindow()).getPosition();
    ASSERT_TRUE (files.enter (app->getMainWindow(), dropped, origin + layout::canvas (150.0f, 150.0f)));

    // The drop is taken at once; the pictures are read in the background
    // with the bar showing how far.
    ASSERT_TRUE (files.drop (5000)) << "the window held the drop until the pictures were read";
    ASSERT_TRUE (app->waitUntil ([&] { return barShown(); }, 10000)) << "no progress shown";

    // A click meanwhile is answered at once: the button looks pressed and
    // changes its caption while the pictures are still being read.
    ASSERT_TRUE (clickButton (layout::linkVisibleButton)) << "the button never looked pressed during the import";
    EXPECT_TRUE (shows (EditorLayout::linkVisibleButton, expectedButton (EditorLayout::linkVisibleButton.toRectangle(),
                                                                         "linkVisible: Off", {}, {}, true)));
    ASSERT_TRUE (barShown()) << "the import was over before the click was answered: the test shows nothing";

    // Escape stops it: nothing of the drop comes in.
    app->pressKey ("Escape");
    const auto message = EditorLayout::statusMessage;
    EXPECT_TRUE (shows (message, expectedStatus (message.toRectangle(), "layer00.png in ~/pictures not imported: cancelled",
                                                 EditorColours::warningText)));
    EXPECT_FALSE (barShown());

    app->moveTo ({ 900, 900 });
    EXPECT_TRUE (shows (EditorLayout::canvas, canvasBefore)) << "the canvas changed";
    EXPECT_TRUE (shows (EditorLayout::partTable, tableBefore)) << "the table changed";
    EXPECT_TRUE (shows (EditorLayout::unsavedIndicator,
                        expectedStatus (EditorLayout::unsavedIndicator.toRectangle(), {}, EditorColours::panelText)))
        << "a cancelled drop left unsaved changes";

    // Nothing of the drop was written anywhere.
    EXPECT_EQ (pictures.findChildFiles (juce::File::findFiles, false).size(), 12);
    EXPECT_TRUE (documents().findChildFiles (juce::File::findFiles, true).isEmpty());

    // And the editor takes file work again: a small picture dropped now comes in.
    const auto small = home.get().getChildFile ("small.png");
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        image.clear (image.getBounds(), juce::Colour (0xfff0c020));
        juce::FileOutputStream out (small);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    ASSERT_TRUE (files.enter (app->getMainWindow(), { small.getFullPathName() }, origin + layout::canvas (150.0f, 150.0f)));
    ASSERT_TRUE (files.drop());
    EXPECT_TRUE (app->waitForPixel (layout::canvas (10.0f, 10.0f), juce::Colour (0xfff0c020), 4));
    EXPECT_TRUE (shows (message, expectedStatus (message.toRectangle(), "Imported small.png in ~", EditorColours::panelText)));

    EXPECT_EQ (app->quit(), 0);
}
