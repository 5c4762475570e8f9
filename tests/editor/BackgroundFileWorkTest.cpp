/*
 * Checks what the user meets while the panel reads files in the background: edits refused,
 * progress shown, Escape cancelling, and the bar the status line paints. A panel test records the
 * rig's state and the number of undo steps, starts file work, then sends keys and clicks while
 * that work is still pending. Only then does it pump messages until the work ends and compare
 * state, history and status text with what it recorded. That order matters: whatever is claimed
 * about running work has to be checked before the pumping lets it finish. The painting test needs
 * no panel and reads pixels from a status line on its own.
 */
#include "UndoFixtures.h"

#include "editor/EditorColours.h"
#include "editor/StatusLine.h"
#include "support/LogCapture.h"
#include "support/PictureFixtures.h"
#include "support/ZipFixtures.h"

using namespace undotest;
using sessiontest::manyLayerOra;

namespace
{
    constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;

    // Builds a key press with the control character that goes with Ctrl and a letter, counted from
    // 'a' as 1: 'z' gives 26, 'j' gives 10. The letter must be lower case, or the subtraction
    // lands outside 1 to 26.
    juce::KeyPress ctrlLetter (char letter)
    {
        return juce::KeyPress ((int) letter, ctrlKey, (juce::juce_wchar) (letter - 'a' + 1));
    }

    /** The panel on the desktop with a patience of 0, so every file operation
        goes on in the background and finishes on a later poll, however small:
        what the user sees of a large one, without waiting for a large one. */
    struct BusyPanel : public ::testing::Test
    {
        kmtest::LogCapture quiet;
        kmtest::ScratchFolder folder;
        // Declared after the folder because it takes paths from it; members are destroyed in
        // reverse, so the folder outlives the panel. The last argument is the patience of 0.
        MainComponent panel { LastFolderStore { [this] { return folder.get().getFullPathName(); }, {} },
                              folder.file ("state"), RecoveryStore::defaultWriteDelayMs, 0 };
        Rig& rig = panel.getRig();

        void SetUp() override
        {
            // The torso covers 100 to 140 both ways, so (120, 120) is its centre, clear of the
            // background square. It has index 1 in the rig.
            addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 20), squarePart ("torso", {}, 100.0f, 100.0f, 40) });
            rig.setCurrentPart (1);
            // Gives the panel the window peer that clickAt sends its events through.
            panel.addToDesktop (0);
            panel.setVisible (true);
        }

        void TearDown() override
        {
            panel.removeFromDesktop();
        }

        StatusLine& statusLine() { return childOf<StatusLine> (panel); }
        const StatusLine::Content& status() { return statusLine().getContent(); }

        // Runs the message loop, which the work needs to be completed. Assert on the result, since
        // what follows relies on the work being over.
        bool finished() { return pumpUntil ([this] { return ! panel.isFileWorkRunning(); }); }

        /** A left press and release at a point of the panel, through the window
            as the mouse sends it, to whatever lies there. */
        void clickAt (juce::Point<int> position)
        {
            auto* peer = panel.getPeer();
            const auto at = position.toFloat();
            const auto now = juce::Time::currentTimeMillis();
            const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
            peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, now);
            // No button in the modifiers makes this the release; its time stamp is 10 ms after the
            // press.
            peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, now + 10);
        }
    };
}

TEST_F (BusyPanel, WhileAnImportRunsEditsAndFileCommandsAreRefusedWithAWordAndTheViewButtonsWork)
{
    const auto picture = writePng (folder.file ("arm.png"), 8, 8);
    const auto before = stateOf (panel);
    const auto steps = panel.getHistory().getNumUndoSteps();

    panel.importImageFile (picture);
    ASSERT_TRUE (panel.isFileWorkRunning());
    EXPECT_TRUE (status().message.startsWith ("Importing arm.png: ")) << status().message;
    EXPECT_GE (status().progress, 0.0);

    // An arrow key, Ctrl+Z, Ctrl+N, Ctrl+J, a button that edits, a press on
    // the torso, a file handed over and another file command: none of them
    // acts, and the line says why.
    panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    panel.keyPressed (ctrlLetter ('z'));
    panel.keyPressed (ctrlLetter ('n'));
    panel.keyPressed (ctrlLetter ('j'));
    panel.openFiles ({ picture.getFullPathName() });
    panel.rotationReset();
    // The torso's centre in panel pixels: 120 doubled for the canvas scale, plus 10 for the
    // canvas's offset, gives 250.
    clickAt (juce::Point<int> (10 + 2 * 120, 10 + 2 * 120));
    panel.saveProject();

    EXPECT_TRUE (status().message.startsWith ("Still importing arm.png (")) << status().message;
    EXPECT_TRUE (status().messageIsWarning);
    EXPECT_EQ (stateOf (panel), before);
    EXPECT_FALSE (folder.file ("MyCharacter.kmx").exists()) << "a save ran beside the import";

    // The view's own button answers at once.
    auto& linkVisible = button (panel, EditorLayout::linkVisibleButton);
    // Clicked through the window, so this also shows that the running import does not swallow
    // mouse events.
    clickAt (EditorLayout::linkVisibleButton.centre());
    EXPECT_EQ (linkVisible.getButtonText(), "linkVisible: Off");

    // Done: the picture comes in as one step, and the line says so.
    ASSERT_TRUE (finished());
    EXPECT_EQ (rig.size(), 3);
    EXPECT_EQ (rig[2].name, "arm");
    EXPECT_EQ (status().message, "Imported " + FileOutcome::describeFile (folder.file ("arm.png")));
    // A negative progress means that no work is running; 0 already counts as running.
    EXPECT_LT (status().progress, 0.0);
    EXPECT_EQ (panel.getHistory().getNumUndoSteps(), steps + 1);

    // And the canvas takes presses again: the torso comes to the top.
    clickAt (juce::Point<int> (10 + 2 * 120, 10 + 2 * 120));
    EXPECT_EQ (rig[2].name, "torso");

    // Two undos, one for the raised torso and one for the import, lead back to the recorded state.
    EXPECT_TRUE (panel.undo());
    EXPECT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
}

TEST_F (BusyPanel, EscapeCancelsEachKindOfReadingLeavingTheRigAndTheHistoryAsTheyWere)
{
    const auto hero = folder.file ("hero");
    hero.createDirectory();
    writePng (hero.getChildFile ("body.png"), 10, 10);
    const auto project = hero.getChildFile ("Hero.kmx");
    project.replaceWithText (ProjectFile::buildProjectJson ({ makePart ("body") }));
    const auto picture = writePng (folder.file ("arm.png"), 8, 8);
    const auto layered = folder.file ("Crowd.ora");
    layered.replaceWithData (manyLayerOra (300).getData(), manyLayerOra (300).getSize());

    // One way to start reading, with the exact line expected once it has been cancelled.
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> start;
        juce::String cancelled;
    };

    // The drop hands over a picture and a project together; the expected line names the project,
    // which is the one that gets loaded.
    const Case cases[] = {
        { "an import",  [&] (MainComponent& p) { p.importImageFile (picture); },
                        FileOutcome::describeFile (picture) + " not imported: cancelled" },
        { "a layered import", [&] (MainComponent& p) { p.importImageFile (layered); },
                        FileOutcome::describeFile (layered) + " not imported: cancelled" },
        { "a load",     [&] (MainComponent& p) { p.completeLoad (project); },
                        FileOutcome::describeFile (project) + " not loaded: cancelled" },
        { "a drop",     [&] (MainComponent& p) { p.filesDropped ({ picture.getFullPathName(), project.getFullPathName() }, 50, 50); },
                        FileOutcome::describeFile (project) + " not loaded: cancelled" },
    };

    // Recorded once for all cases, so anything a cancelled case leaves behind also fails the ones
    // after it.
    const auto before = stateOf (panel);
    const auto steps = panel.getHistory().getNumUndoSteps();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.start (panel);
        ASSERT_TRUE (panel.isFileWorkRunning());

        // No messages are pumped since the start, so even these small files are still being read.
        // Escape only asks for the end: the line says "cancelling" now, and the final wording
        // comes after the pumping.
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (status().message.endsWith (": cancelling")) << status().message;

        ASSERT_TRUE (finished());
        EXPECT_EQ (status().message, c.cancelled);
        EXPECT_TRUE (status().messageIsWarning);
        EXPECT_EQ (stateOf (panel), before);
        EXPECT_EQ (panel.getHistory().getNumUndoSteps(), steps);
        // A load that got through would have replaced the project name too.
        EXPECT_EQ (panel.getDocument().getProjectName(), "MyCharacter");
    }
}

TEST_F (BusyPanel, EscapeWithNothingRunningIsNoCommand)
{
    // False tells the caller that the key was not used, so it stays free for others.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (StatusLinePaint, RunningFileWorkShowsABarFilledByTheShareDone)
{
    StatusLine line;
    line.setBounds (EditorLayout::statusLine.toRectangle());

    StatusLine::Content content;
    content.message = "Importing big.ora: 50% (Escape cancels)";
    content.progress = 0.5;
    line.show (content);

    const auto image = render (line);
    // The layout gives both rectangles in panel coordinates, while the image starts at the line's
    // own corner, so the line's position is taken off.
    const auto bar = EditorLayout::progressBar.toRectangle() - EditorLayout::statusLine.toRectangle().getPosition();
    const auto middle = bar.getCentreY();

    EXPECT_EQ (image.getPixelAt (bar.getX() + 10, middle), EditorColours::panelText) << "the done half is not filled";
    // Alpha 0 means that nothing was painted here; ten pixels in from the end is past the half-way
    // mark and inside the outline.
    EXPECT_EQ (image.getPixelAt (bar.getRight() - 10, middle).getAlpha(), 0) << "the half to do is filled";
    // getRight() is one past the last column, so the outline's right edge is at getRight() - 1.
    EXPECT_EQ (image.getPixelAt (bar.getRight() - 1, middle), EditorColours::panelText) << "no outline";

    // The same pixel that showed the outline must now be empty, which proves the whole bar is gone
    // and not just its filling.
    content.progress = -1.0;
    line.show (content);
    EXPECT_EQ (render (line).getPixelAt (bar.getRight() - 1, middle).getAlpha(), 0) << "a bar with no work running";
}

