#include "EditorSession.h"

using namespace kme2e;

namespace
{
    // Opaque and far from the canvas grey (0xff555555), so one pixel tells whether the picture is
    // there.
    const juce::Colour sky { 0xff3080d0 };

    // Deletes the old file first, because a FileOutputStream opened on an existing file writes at
    // its end. The stream is flushed when it goes out of scope on return.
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

/** After a file dialog closes, however it closes, the keys are the panel's:
    no click is needed before the next shortcut. */
using DialogFocus = EditorSession;

TEST_F (DialogFocus, CtrlIWorksRightAfterEveryDialogIsCancelledOrAnswered)
{
    const auto work = home.get().getChildFile ("work");
    work.createDirectory();
    const auto skyFile = writePicture (work.getChildFile ("sky.png"), 100, sky);
    const auto project = work.getChildFile ("Rig.kmx");
    project.replaceWithText ("{\"bones\": [{\"name\": \"sky\"}]}");

    struct Case
    {
        const char* what;
        juce::Point<int> button;
        const char* title;
        juce::File answer;   // none: the dialog is cancelled
    };

    // The image dialog asks for the background until the first picture is in.
    const Case cases[] = {
        { "image, cancelled",        layout::loadImageButton, "Select background image to load...", {} },
        { "image, answered",         layout::loadImageButton, "Select background image to load...", skyFile },
        { "load, cancelled",         layout::loadButton,      "Select load data...",                {} },
        { "load, answered",          layout::loadButton,      "Select load data...",                project },
        { "save-as, cancelled",      layout::saveAsButton,    "Select save data...",                {} },
        { "save-as, answered",       layout::saveAsButton,    "Select save data...",                work.getChildFile ("Copy.kmx") },
        { "export, cancelled",       layout::exportButton,    "Select export location...",          {} },
        { "export, answered",        layout::exportButton,    "Select export location...",          work.getChildFile ("Rig.json") },
        { "DragonBones, cancelled",  EditorLayout::dragonBonesButton.centre(), "Select export location...", {} },
        { "DragonBones, answered",   EditorLayout::dragonBonesButton.centre(), "Select export location...", work.getChildFile ("Rig_ske.json") },
    };

    ASSERT_NO_FATAL_FAILURE (startApp());

    // The cases share one session, so their order matters: the cancelled image case must run
    // before the answered one, while no picture is in yet.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.answer == juce::File())
            ASSERT_TRUE (cancelDialog (c.button, c.title));
        else
            ASSERT_TRUE (answerDialog (c.button, c.title, c.answer.getFullPathName()));

        // No click in between: the shortcut goes to the panel.
        app->pressKey ("ctrl+i");
        // The expected title follows from the state the case leaves: after "image, cancelled" the
        // canvas is still empty, so the background is asked for; from "image, answered" on, a
        // picture is in.
        const juce::String title = c.answer == juce::File() && c.button == layout::loadImageButton
                                       ? "Select background image to load..." : "Select an image to load...";
        ASSERT_FALSE (app->waitForWindow (title, 10000).isEmpty()) << "Ctrl+I opened no image dialog";
        // Closed without an answer, so the next case finds no open dialog and no extra picture.
        ASSERT_TRUE (app->cancelFileDialog (title));
    }

    EXPECT_TRUE (work.getChildFile ("Copy.kmx").existsAsFile());
    EXPECT_TRUE (work.getChildFile ("Rig.json").existsAsFile());
    // No case names this file in a dialog: an export writes it by itself.
    EXPECT_TRUE (work.getChildFile ("Rig_tex.png").existsAsFile());
    EXPECT_EQ (app->quit(), 0);
}

TEST_F (DialogFocus, CtrlZUndoesAnImportRightAfterItsDialog)
{
    const auto pictures = home.get().getChildFile ("pictures");
    pictures.createDirectory();
    const auto skyFile = writePicture (pictures.getChildFile ("sky.png"), 100, sky);

    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select background image to load...", skyFile.getFullPathName()));
    // Waits for the import to show before undoing it; the point is the middle of the 100-pixel
    // picture, 100 screen pixels in from the canvas corner at view scale 2.
    ASSERT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), sky, 4));

    app->pressKey ("ctrl+z");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), layout::background, 4))
        << "Ctrl+Z after the dialog did not undo the import";
    app->pressKey ("ctrl+y");
    EXPECT_TRUE (app->waitForPixel (layout::canvas (50.0f, 50.0f), sky, 4)) << "Ctrl+Y did not bring it back";

    EXPECT_EQ (app->quit(), 0);
}
