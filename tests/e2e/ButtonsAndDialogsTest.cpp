#include "EditorSession.h"

using namespace kme2e;

namespace
{
    const juce::Colour black { 0xff000000 };
    const juce::Colour fist  { 0xffd99a6c };
}

using ButtonsAndDialogs = EditorSession;

TEST_F (ButtonsAndDialogs, ACancelledFirstDialogKeepsTheBackgroundWordingAndSaveWritesMyCharacterIntoDocuments)
{
    ASSERT_NO_FATAL_FAILURE (startApp());

    // Cancelled twice: the title still names the background both times.
    for (int time = 1; time <= 2; ++time)
    {
        ASSERT_TRUE (cancelDialog (layout::loadImageButton, "Select background image to load...")) << "time " << time;
    }

    // "Save" right after the start writes the empty rig as MyCharacter.kmx into
    // Documents, without a dialog and without touching the settings.
    ASSERT_TRUE (clickButton (layout::saveButton));
    const auto project = documents().getChildFile ("MyCharacter.kmx");
    ASSERT_TRUE (app->waitUntil ([&] { return project.existsAsFile(); }, 10000));
    EXPECT_EQ (project.loadFileAsString(), "{\r\n  \"bones\": []\r\n}");
    EXPECT_FALSE (settingsFile().exists());

    // The IK buttons show their state in white or black.
    const auto dirFace = faceOf (layout::ikDirButton);
    const auto modeFace = faceOf (layout::ikModeButton);
    ASSERT_TRUE (clickButton (layout::ikDirButton));      // "Dir:Clockwise"
    EXPECT_TRUE (app->waitForPixel (dirFace, layout::white, 16));
    ASSERT_TRUE (clickButton (layout::ikDirButton));      // "Dir:CounterClockWise"
    EXPECT_TRUE (app->waitForPixel (dirFace, black, 16));
    ASSERT_TRUE (clickButton (layout::ikModeButton));     // "IK Mode: ON", and the direction button relabelled
    EXPECT_TRUE (app->waitForPixel (modeFace, layout::white, 16));
    ASSERT_TRUE (clickButton (layout::ikModeButton));     // "IK Mode: OFF"
    EXPECT_TRUE (app->waitForPixel (modeFace, black, 16));

    EXPECT_EQ (app->quit(), 0);
}

TEST_F (ButtonsAndDialogs, IkModeOffPutsThePulledArmAndHandBackToRest)
{
    const auto hero = home.get().getChildFile ("hero");
    ASSERT_TRUE (juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero").copyDirectoryTo (hero));

    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", hero.getChildFile ("Hero.kmx").getFullPathName()));
    ASSERT_TRUE (app->waitForPixel (layout::canvas (157, 169), fist, 10));

    app->click (layout::canvas (157, 169));   // the hand, on top: its row turns cyan
    ASSERT_TRUE (app->waitForPixel (layout::rowBackground (5), layout::cyan, 2)) << "the hand was not selected";
    ASSERT_TRUE (clickButton (layout::ikModeButton));
    ASSERT_TRUE (app->waitForPixel (faceOf (layout::ikModeButton), layout::white, 16)) << "IK mode is not on";
    app->drag (layout::canvas (200, 150), { layout::canvas (205, 110) });
    EXPECT_TRUE (app->waitUntil ([&] { return ! AppDriver::colourNear (app->pixelAt (layout::canvas (157, 169)), fist, 10); }, 10000))
        << "the hand did not follow the pull";

    // A press in IK mode selects nothing: the hand stays the IK part. The press
    // shows nothing either; the application takes its input in order, so the
    // next button's pressed look shows that the press has been handled.
    app->click (layout::canvas (130, 120));
    ASSERT_TRUE (clickButton (layout::ikModeButton));
    EXPECT_TRUE (app->waitForPixel (layout::canvas (157, 169), fist, 10)) << "the hand is not back at rest";

    EXPECT_EQ (app->quit(), 0);
}

// The image dialog moves where dialogs start, never where the project is:
// "Save" writes the loaded file back, and the picture's folder gets nothing.
TEST_F (ButtonsAndDialogs, SaveAfterAnImportFromAnotherFolderWritesTheLoadedProject)
{
    const auto proj = home.get().getChildFile ("proj");
    const auto art = home.get().getChildFile ("art");
    proj.createDirectory();
    art.createDirectory();
    const auto rigFile = proj.getChildFile ("Rig.kmx");
    ASSERT_TRUE (rigFile.replaceWithText ("{\"bones\": [{\"name\": \"body\"}]}"));

    {
        juce::Image hat (juce::Image::ARGB, 20, 20, true);
        hat.clear (hat.getBounds(), fist);
        juce::FileOutputStream out (art.getChildFile ("hat.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (hat, out));
    }

    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", rigFile.getFullPathName()));
    ASSERT_TRUE (cellShows (0, PartTableCells::name, "body"));
    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select an image to load...", art.getChildFile ("hat.png").getFullPathName()));
    ASSERT_TRUE (cellShows (1, PartTableCells::name, "hat"));

    ASSERT_TRUE (clickButton (layout::saveButton));
    ASSERT_TRUE (app->waitUntil ([&] { return rigFile.loadFileAsString().contains ("\"hat\""); }, 10000))
        << "Save did not write the loaded project";
    EXPECT_TRUE (proj.getChildFile ("hat.png").existsAsFile());   // its picture follows the project
    EXPECT_FALSE (art.getChildFile ("Rig.kmx").exists());

    // The next dialog still starts where the last one was: a bare name lands in art/.
    ASSERT_TRUE (answerDialog (layout::exportButton, "Select export location...", "Rig.json"));
    EXPECT_TRUE (app->waitUntil ([&] { return art.getChildFile ("Rig.json").existsAsFile(); }, 10000));

    EXPECT_EQ (app->quit(), 0);
}
