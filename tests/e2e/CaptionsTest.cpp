#include "EditorSession.h"

using namespace kme2e;

namespace
{
    const juce::Rectangle<int> imageButton   = EditorLayout::loadImageButton.toRectangle();
    const juce::Rectangle<int> linkButton    = EditorLayout::linkVisibleButton.toRectangle();
    const juce::Rectangle<int> ikModeButton  = EditorLayout::ikModeButton.toRectangle();
    const juce::Rectangle<int> ikDirButton   = EditorLayout::ikDirButton.toRectangle();
}

using Captions = EditorSession;

// Every caption the buttons can show, and the help lines, compared with the
// same texts drawn here by the same framework: the words on screen, without OCR.
TEST_F (Captions, TheButtonsAndHelpLinesShowTheirExactWords)
{
    auto source = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero/background.png");
    ASSERT_TRUE (source.copyFileTo (documents().getChildFile ("background.png")));
    ASSERT_NO_FATAL_FAILURE (startApp());

    auto showsNow = [&] (juce::Rectangle<int> area, const juce::Image& expected)
    {
        // Same framework, same fonts: the pixels match exactly when the words do,
        // while one changed character (a comma for a dot) changes 0.2 % of a button.
        return app->waitUntil ([&] { return differingShare (app->screenshot().getClippedImage (area), expected) < 0.0005; }, 10000);
    };

    auto shows = [&] (juce::Rectangle<int> area, const juce::Image& expected)
    {
        app->moveTo ({ 900, 900 });   // no hover shade
        return showsNow (area, expected);
    };

    const auto black = juce::Colours::black, white = juce::Colours::white;
    const auto bottom = EditorLayout::panelHeight;

    EXPECT_TRUE (shows ({ 10, bottom - 60, 1680, 20 }, expectedText ({ 10, bottom - 60, 1680, 20 },
        "L-click: Select/Move | R-click: Delete | Alt-click: Start linking | Ctrl-Drag: Rotate | Shift-Drag : Move pivot")));
    EXPECT_TRUE (shows ({ 10, bottom - 40, 1680, 20 }, expectedText ({ 10, bottom - 40, 1680, 20 },
        "Ctrl+Shift-Drug: Move Target Point |                 ArrowLine: Parent----->Child")));

    // The read-out: the mouse in canvas units, also outside the canvas.
    const juce::Rectangle<int> readOut { 10, bottom - 20, 100, 20 };
    app->moveTo (layout::canvas (200, 150));
    EXPECT_TRUE (showsNow (readOut, expectedText (readOut, "X: 200 Y: 150")));
    app->moveTo ({ 900, 900 });
    EXPECT_TRUE (showsNow (readOut, expectedText (readOut, "X: 445 Y: 445")));

    EXPECT_TRUE (shows (imageButton, expectedButton (imageButton, "Load BackGround Image...")));
    EXPECT_TRUE (shows (ikModeButton, expectedButton (ikModeButton, "Toggle IK Mode")));
    EXPECT_TRUE (shows (ikDirButton, expectedButton (ikDirButton, "Toggle IK Dir")));
    EXPECT_TRUE (shows (linkButton, expectedButton (linkButton, "linkVisible: On")));

    ASSERT_TRUE (answerDialog (layout::loadImageButton, "Select background image to load...", "background.png"));
    EXPECT_TRUE (shows (imageButton, expectedButton (imageButton, "Load Image...")));

    ASSERT_TRUE (clickButton (layout::linkVisibleButton));
    EXPECT_TRUE (shows (linkButton, expectedButton (linkButton, "linkVisible: Off")));

    ASSERT_TRUE (clickButton (layout::ikDirButton));
    EXPECT_TRUE (shows (ikDirButton, expectedButton (ikDirButton, "Dir:Clockwise", white, black)));
    ASSERT_TRUE (clickButton (layout::ikDirButton));
    EXPECT_TRUE (shows (ikDirButton, expectedButton (ikDirButton, "Dir:CounterClockWise", black, white)));

    // After an IK mode change the counter-clockwise caption has a lower-case w.
    ASSERT_TRUE (clickButton (layout::ikModeButton));
    EXPECT_TRUE (shows (ikModeButton, expectedButton (ikModeButton, "IK Mode: ON", white, black)));
    EXPECT_TRUE (shows (ikDirButton, expectedButton (ikDirButton, "Dir:CounterClockwise", black, white)));
    ASSERT_TRUE (clickButton (layout::ikModeButton));
    EXPECT_TRUE (shows (ikModeButton, expectedButton (ikModeButton, "IK Mode: OFF", black, white)));

    EXPECT_EQ (app->quit(), 0);
}
