/*
 * Sends key presses through the window's peer to a real, focused panel and checks which ones it
 * takes and what they do to the rig, the files, the dialogs and the view. The fixture builds a rig
 * of three parts and puts the panel on the desktop; each test first makes sure that the focus was
 * granted, since keys would otherwise not reach the component under test. The result of press
 * tells whether a key was consumed, which is a separate matter from whether it changed something:
 * Delete with no current part is consumed and deletes nothing.
 */
#include "UndoFixtures.h"

#include "support/SkipUnlessCi.h"
#include "support/LogCapture.h"

using namespace undotest;
using Cells = PartTableCells;

namespace
{
    constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;
    constexpr int shiftKey = juce::ModifierKeys::shiftModifier;
    constexpr int altKey = juce::ModifierKeys::altModifier;

    /** A key as the X11 peer builds it: with Ctrl held the character is a
        control code and the key code the letter, upper case with Shift. */
    juce::KeyPress letterKey (char letter, int modifiers)
    {
        // Worked through for 'z' with Ctrl: the key code is 'z' and the character 122 - 97 + 1 =
        // 26. With Ctrl and Shift the code becomes 'Z' while the character stays 26, so a shortcut
        // that compared characters could not tell undo from redo. Without Ctrl the character
        // equals the code.
        const auto lower = (juce::juce_wchar) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) letter);
        const auto code = (modifiers & shiftKey) != 0 ? juce::CharacterFunctions::toUpperCase (lower) : lower;
        const auto character = (modifiers & ctrlKey) != 0 ? (juce::juce_wchar) (lower - 'a' + 1) : code;
        return juce::KeyPress ((int) code, modifiers, character);
    }

    /** The panel on the desktop with the keyboard focus, so keys travel the
        way real ones do: from the peer to the focused component and up
        through its parents. */
    struct FocusedPanel : public ::testing::Test
    {
        kmtest::LogCapture quiet;
        // Declared before the panel because the panel's folder store reads it through the lambda;
        // members are destroyed in reverse order, so the folder also outlives the panel. The
        // driver and the rig reference need the panel and follow it.
        kmtest::ScratchFolder folder;
        MainComponent panel { LastFolderStore { [this] { return folder.get().getFullPathName(); }, {} } };
        PanelDriver driver { panel };
        Rig& rig = panel.getRig();

        void SetUp() override
        {
            // The places and sizes matter to the tests below: the parts span 0 to 170 across and 0
            // to 140 down, and the arm starts at x 150.
            addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 20), squarePart ("torso", {}, 100.0f, 100.0f, 40),
                               squarePart ("arm", "torso", 150.0f, 100.0f, 20) });
            panel.addToDesktop (0);
            panel.setVisible (true);
            panel.toFront (true);
            panel.grabKeyboardFocus();
        }

        void TearDown() override
        {
            // Takes the window away while the panel is still whole; the fixture's members are
            // destroyed after this.
            panel.removeFromDesktop();
        }

        bool press (const juce::KeyPress& key)
        {
            // Works only between SetUp and TearDown, because a component that is not on the
            // desktop has no peer of its own.
            return panel.getPeer()->handleKeyPress (key);
        }

        bool focused() { return panel.hasKeyboardFocus (false); }
    };
}

TEST_F (FocusedPanel, CtrlZUndoesAndCtrlShiftZOrCtrlYRedo)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    // Two edits of different kinds on different parts, so each undo and redo below can be told
    // apart by the one field it changes. Undo takes the later edit, the hidden arm, back first.
    driver.clickCell (1, Cells::lock);
    driver.clickCell (2, Cells::visible);
    const auto edited = stateOf (panel);

    EXPECT_TRUE (press (letterKey ('z', ctrlKey)));
    EXPECT_TRUE (rig[2].visible);
    EXPECT_TRUE (press (letterKey ('z', ctrlKey)));
    EXPECT_FALSE (rig[1].locked);

    EXPECT_TRUE (press (letterKey ('z', ctrlKey | shiftKey)));
    EXPECT_TRUE (rig[1].locked);
    EXPECT_TRUE (press (letterKey ('y', ctrlKey)));
    EXPECT_EQ (stateOf (panel), edited);
}

TEST_F (FocusedPanel, CtrlSSavesAndTheOtherLettersOpenTheirDialogs)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    driver.clickCell (1, Cells::lock);
    EXPECT_TRUE (panel.getHistory().hasUnsavedChanges());
    EXPECT_TRUE (press (letterKey ('s', ctrlKey)));
    EXPECT_EQ (folder.file ("MyCharacter.kmx").loadFileAsString(), panel.getDocument().projectText());
    EXPECT_FALSE (panel.getHistory().hasUnsavedChanges());

    struct Case
    {
        char letter;
        int modifiers;
        const char* title;
    };

    const Case cases[] = {
        { 's', ctrlKey | shiftKey, "Select save data..." },
        { 'o', ctrlKey,            "Select load data..." },
        { 'e', ctrlKey,            "Select export location..." },
        { 'i', ctrlKey,            "Select background image to load..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // No dialog of this title may be open beforehand, or the check after the key press could
        // find an old one.
        EXPECT_EQ (findDialog (c.title), nullptr);
        EXPECT_TRUE (press (letterKey (c.letter, c.modifiers)));
        auto* dialog = findDialog (c.title);
        ASSERT_NE (dialog, nullptr);

        // While it is open the keys are the dialog's; cancelled, the panel's again.
        juce::Component::SafePointer<juce::Component> watch (dialog);
        dialog->exitModalState (0);
        pumpUntil ([&] { return watch == nullptr || ! watch->isCurrentlyModal(); });
        pumpPending();
        // The dialog took the focus, and the next case's key has to start from the panel again.
        panel.grabKeyboardFocus();
    }
}

TEST_F (FocusedPanel, DeleteAndBackspaceDeleteTheCurrentPartAsARightClickWould)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    for (auto code : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        SCOPED_TRACE (code);
        // A click on the name cell makes the arm current, which is the part the key deletes. The
        // undo at the end of each pass brings it back, so the second key code starts from the same
        // rig.
        driver.clickCell (2, Cells::name);
        const auto before = stateOf (panel);
        const auto parts = rig.size();

        EXPECT_TRUE (press (juce::KeyPress (code)));
        EXPECT_EQ (rig.size(), parts - 1);
        EXPECT_EQ (rig.getCurrentPart(), nullptr);

        // Nothing is current now: a second press deletes nothing more.
        EXPECT_TRUE (press (juce::KeyPress (code)));
        EXPECT_EQ (rig.size(), parts - 1);

        EXPECT_TRUE (press (letterKey ('z', ctrlKey)));
        EXPECT_EQ (stateOf (panel), before);
    }

    // Never the background, nothing in IK mode.
    rig.setCurrentPart (0);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::deleteKey)));
    driver.clickCell (2, Cells::name);
    driver.clickButton (EditorLayout::ikModeButton);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (rig.size(), 3);
}

TEST_F (FocusedPanel, InANumberEditorTheKeysAreTheEditorsOwn)
{
    driver.clickCell (1, Cells::lock);   // an edit Ctrl+Z could undo
    driver.clickCell (2, Cells::name);
    // Brings the table's cell components up to date before one of them is fetched.
    driver.table.updateContent();

    auto* label = dynamic_cast<juce::Label*> (driver.table.getCellComponent (Cells::aRot, 2));
    ASSERT_NE (label, nullptr);
    label->showEditor();
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    if (! editor->hasKeyboardFocus (false))
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    // The editor opens with its text selected, so typing replaces the "0"; the first Ctrl+Z must
    // bring that "0" back.
    editor->insertTextAtCaret ("45");
    const auto before = stateOf (panel);

    press (letterKey ('z', ctrlKey));              // undoes the typing
    EXPECT_EQ (editor->getText(), "0");
    press (letterKey ('z', ctrlKey));              // nothing more to undo there: still not the rig's
    press (letterKey ('s', ctrlKey));
    press (juce::KeyPress (juce::KeyPress::backspaceKey));
    press (juce::KeyPress (juce::KeyPress::deleteKey));

    EXPECT_EQ (stateOf (panel), before);
    // The lock is the edit that a leaked Ctrl+Z would have undone, and the file checked next is
    // the one a leaked Ctrl+S would have written.
    EXPECT_TRUE (rig[1].locked);
    EXPECT_FALSE (folder.file ("MyCharacter.kmx").exists());
    EXPECT_TRUE (label->isBeingEdited());
}

TEST_F (FocusedPanel, OtherKeysArePassedOnAndTheArrowsStillNudge)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    driver.clickCell (1, Cells::lock);
    const auto before = stateOf (panel);

    // Near misses of real shortcuts: the letter without Ctrl, an extra Alt or Shift, a letter with
    // no command and Alt in place of Ctrl. A false result means the key was left for others to
    // handle.
    for (const auto& key : { letterKey ('z', 0), letterKey ('z', ctrlKey | altKey), letterKey ('y', ctrlKey | shiftKey),
                             letterKey ('q', ctrlKey), letterKey ('s', altKey) })
    {
        SCOPED_TRACE (key.getTextDescription());
        EXPECT_FALSE (press (key));
        EXPECT_EQ (stateOf (panel), before);
    }

    driver.clickCell (2, Cells::name);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (rig[2].x, 151.0f);
}

TEST_F (FocusedPanel, ViewKeysZoomFitAndResetTheCanvasWithoutAnEdit)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    auto& workspace = childOf<RiggingWorkspace> (panel);
    // Taken before the first key, to show at the end that a change of view is no edit: no new
    // revision, no unsaved change and no undo step.
    const auto revision = rig.getRevision();
    const auto unsaved = panel.getDocument().hasUnsavedChanges();
    const auto undoable = panel.getHistory().canUndo();
    const juce::Point<float> middle { 300.0f, 300.0f };

    struct Case
    {
        const char* what;
        juce::KeyPress key;
        std::function<void (const CanvasView&)> check;
    };

    // One step multiplies the scale by the cube root of 2, here from 2 to about 2.52. The canvas
    // point 150, 150 lies under the view's middle at scale 2 and must still lie there afterwards.
    const auto zoomedInAboutTheMiddle = [middle] (const CanvasView& v)
    {
        EXPECT_NEAR (v.getScale(), 2.0f * std::cbrt (2.0f), 1.0e-4f);
        EXPECT_NEAR (v.toCanvas (middle).x, 150.0f, 1.0e-3f);
        EXPECT_NEAR (v.toCanvas (middle).y, 150.0f, 1.0e-3f);
    };

    // The order matters, since each key acts on the view the one before it left: the second case
    // returns from the first, and the fourth resets the zoom of the third.
    const std::vector<Case> cases {
        { "Ctrl+= zooms in about the middle", juce::KeyPress ('=', ctrlKey, '='), zoomedInAboutTheMiddle },
        { "Ctrl+- zooms back out", juce::KeyPress ('-', ctrlKey, '-'), [] (const CanvasView& v) { EXPECT_TRUE (v.isDefault()); } },
        { "Ctrl++ (Shift) zooms in too", juce::KeyPress ('+', ctrlKey | shiftKey, '+'), zoomedInAboutTheMiddle },
        { "Ctrl+1 is the default view", juce::KeyPress ('1', ctrlKey, '1'), [] (const CanvasView& v) { EXPECT_TRUE (v.isDefault()); } },
        { "Ctrl+0 fits the parts, 0..170 by 0..140, in the middle",
          juce::KeyPress ('0', ctrlKey, '0'),
          [] (const CanvasView& v)
          {
              // The width decides the fit: 560 / 170 is about 3.29, while the height would allow
              // 560 / 140 = 4. The parts then reach from 20 to 580 across, with their centre 85,
              // 70 at 300, 300.
              EXPECT_NEAR (v.getScale(), 560.0f / 170.0f, 1.0e-4f);
              EXPECT_NEAR (v.toScreen ({ 85.0f, 70.0f }).x, 300.0f, 1.0e-3f);
              EXPECT_NEAR (v.toScreen ({ 85.0f, 70.0f }).y, 300.0f, 1.0e-3f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (press (c.key));
        c.check (workspace.getView());
    }

    EXPECT_EQ (rig.getRevision(), revision);
    EXPECT_EQ (panel.getDocument().hasUnsavedChanges(), unsaved);
    EXPECT_EQ (panel.getHistory().canUndo(), undoable);
}
