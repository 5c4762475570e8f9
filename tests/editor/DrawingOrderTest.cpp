#include "UndoFixtures.h"

#include "support/LogCapture.h"
#include "support/SkipUnlessCi.h"

using namespace undotest;
using Cells = PartTableCells;

namespace
{
    constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;
    constexpr int shiftKey = juce::ModifierKeys::shiftModifier;

    /** A bracket key as the X11 peer builds it with Ctrl held: the character
        is a control code, the key code the key's symbol (a brace with Shift). */
    juce::KeyPress bracketKey (char symbol, int modifiers)
    {
        const auto control = symbol == '[' || symbol == '{' ? 0x1b : 0x1d;
        return juce::KeyPress ((int) symbol, modifiers, (juce::juce_wchar) control);
    }

    juce::ToggleButton& keepOrderToggle (MainComponent& panel)
    {
        for (auto* child : panel.getChildren())
            if (auto* found = dynamic_cast<juce::ToggleButton*> (child);
                found != nullptr && found->getBounds() == EditorLayout::keepOrderButton.toRectangle())
                return *found;

        throw std::runtime_error ("no Keep order toggle");
    }

    /** The panel on the desktop: keys go through its peer as real ones do,
        and so do mouse events. */
    struct OrderPanel : public ::testing::Test
    {
        kmtest::LogCapture quiet;
        MainComponent panel { LastFolderStore {} };
        PanelDriver driver { panel };
        Rig& rig = panel.getRig();

        void SetUp() override
        {
            // Three overlapping squares, so a press at (110, 110) hits the topmost.
            addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 20), squarePart ("a", {}, 100.0f, 100.0f, 40),
                               squarePart ("b", {}, 105.0f, 105.0f, 40), squarePart ("c", {}, 108.0f, 108.0f, 40),
                               squarePart ("d", {}, 200.0f, 200.0f, 20) });
            panel.addToDesktop (0);
            panel.setVisible (true);
            panel.toFront (true);
            panel.grabKeyboardFocus();
        }

        void TearDown() override
        {
            panel.removeFromDesktop();
        }

        bool press (const juce::KeyPress& key)
        {
            return panel.getPeer()->handleKeyPress (key);
        }

        bool focused() { return panel.hasKeyboardFocus (false); }

        void mouse (juce::Point<float> panelPoint, juce::ModifierKeys mods)
        {
            panel.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, panelPoint, mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation,
                                               juce::Time::currentTimeMillis());
        }

        /** The centre of a cell, in panel pixels. */
        juce::Point<float> cellCentre (int row, int columnId)
        {
            const auto cell = driver.table.getCellPosition (columnId, row, true);
            return (cell.getCentre() + driver.table.getPosition()).toFloat();
        }

        /** A real press on the cell, moves through the rows' cells of the
            same column, and the release at the last one. */
        void dragCell (int fromRow, int columnId, std::initializer_list<int> throughRows)
        {
            const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
            auto last = cellCentre (fromRow, columnId);
            mouse (last, held);

            for (auto row : throughRows)
            {
                last = cellCentre (row, columnId);
                mouse (last, held);
            }

            mouse (last, {});
            mouse (last + juce::Point<float> (0.0f, 1.0f), {});   // hovering on, no button
        }
    };
}

TEST_F (OrderPanel, TheBracketKeysMoveTheCurrentPartAndEachIsOneUndoStep)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    const struct
    {
        const char* what;
        juce::KeyPress key;
        const char* expected;
    } cases[] = {
        { "Ctrl+] one up",                     bracketKey (']', ctrlKey),            "bg a c b d" },
        { "Ctrl+[ one down",                   bracketKey ('[', ctrlKey),            "bg b a c d" },
        { "Ctrl+Shift+] as X11 sends it",      bracketKey ('}', ctrlKey | shiftKey), "bg a c d b" },
        { "Ctrl+Shift+[ as X11 sends it",      bracketKey ('{', ctrlKey | shiftKey), "bg b a c d" },
        { "Ctrl+Shift+] with the bracket code", bracketKey (']', ctrlKey | shiftKey), "bg a c d b" },
        { "Ctrl+Shift+[ with the bracket code", bracketKey ('[', ctrlKey | shiftKey), "bg b a c d" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        driver.clickCell (2, Cells::name);   // b, kept in its place by the table
        const auto before = stateOf (panel);
        ASSERT_EQ (wstest::order (rig), "bg a b c d");

        EXPECT_TRUE (press (c.key));
        EXPECT_EQ (wstest::order (rig), c.expected);
        EXPECT_EQ (rig.getCurrentPart()->name, "b") << "the part stays the current one";
        EXPECT_TRUE (rig.getCurrentPart()->selected);

        EXPECT_TRUE (panel.undo());
        EXPECT_EQ (stateOf (panel), before);
        EXPECT_TRUE (panel.redo());
        EXPECT_EQ (wstest::order (rig), c.expected);
        EXPECT_TRUE (panel.undo());
    }
}

TEST_F (OrderPanel, TheKeysStopAtTheTopAndAboveTheBackgroundAndNeverMoveIt)
{
    if (! focused())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    driver.clickCell (4, Cells::name);
    EXPECT_TRUE (press (bracketKey (']', ctrlKey)));
    EXPECT_TRUE (press (bracketKey ('}', ctrlKey | shiftKey)));
    EXPECT_EQ (wstest::order (rig), "bg a b c d");
    const auto topSelected = stateOf (panel);

    driver.clickCell (1, Cells::name);
    EXPECT_TRUE (press (bracketKey ('[', ctrlKey)));
    EXPECT_TRUE (press (bracketKey ('{', ctrlKey | shiftKey)));
    EXPECT_EQ (wstest::order (rig), "bg a b c d");

    // The keys that moved nothing made no step: one undo takes back the name click.
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), topSelected);

    // The background is never the one that moves, even when it is the current part.
    rig.setCurrentPart (0);
    EXPECT_TRUE (press (bracketKey ('}', ctrlKey | shiftKey)));
    EXPECT_EQ (wstest::order (rig), "bg a b c d");
}

TEST_F (OrderPanel, DraggingARowByItsNumberCellMovesItsPartAsOneStep)
{
    driver.table.updateContent();
    const auto before = stateOf (panel);

    // Down over the rows below, then back up one: the part follows the pointer.
    dragCell (1, Cells::zOrder, { 2, 3, 4, 3 });
    EXPECT_EQ (wstest::order (rig), "bg b c a d");

    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
    EXPECT_FALSE (panel.getHistory().canUndo()) << "the whole drag was one step";

    // Up to the top of the table: it stops just above the background.
    dragCell (4, Cells::zOrder, { 3, 2, 1, 0 });
    EXPECT_EQ (wstest::order (rig), "bg d a b c");
}

TEST_F (OrderPanel, OnlyTheNumberCellIsAHandleAndTheBackgroundRowNeverMoves)
{
    driver.table.updateContent();

    // The background row dragged down stays; so does the list.
    dragCell (0, Cells::zOrder, { 1, 2 });
    EXPECT_EQ (wstest::order (rig), "bg a b c d");

    // A drag in another column moves nothing.
    dragCell (1, Cells::name, { 2, 3 });
    EXPECT_EQ (wstest::order (rig), "bg a b c d");
}

TEST_F (OrderPanel, KeepOrderMakesAPressSelectWithoutRaisingAndIsNoStep)
{
    auto& toggle = keepOrderToggle (panel);
    EXPECT_EQ (toggle.getButtonText(), "Keep order");
    EXPECT_TRUE (toggle.isShowing());
    EXPECT_FALSE (toggle.getToggleState()) << "off by default";

    // Off: a press raises the part it picks (the topmost, c, is already on top; a is not).
    driver.click ({ 101.0f, 101.0f });
    EXPECT_EQ (wstest::order (rig), "bg b c d a");
    ASSERT_TRUE (panel.undo());

    toggle.triggerClick();
    edtest::pumpUntil ([&] { return toggle.getToggleState(); });
    ASSERT_TRUE (toggle.getToggleState());
    ASSERT_TRUE (panel.isOrderKept());
    EXPECT_FALSE (panel.getHistory().canUndo()) << "the toggle is a setting, not an edit";

    driver.click ({ 101.0f, 101.0f });
    EXPECT_EQ (wstest::order (rig), "bg a b c d");
    EXPECT_EQ (rig.getCurrentPart()->name, "a");
    EXPECT_TRUE (rig.getCurrentPart()->selected);

    // A drag still moves the part it picked, in its place.
    driver.gesture ({ 101.0f, 101.0f }, { { 111.0f, 101.0f } });
    EXPECT_EQ (wstest::order (rig), "bg a b c d");
    EXPECT_EQ (rig[1].x, 110.0f);
}

TEST (KeepOrderStoreOfThePanel, IsReadWhenGivenAndWrittenAtEveryFlip)
{
    kmtest::LogCapture quiet;
    MainComponent panel { LastFolderStore {} };
    std::vector<bool> written;
    panel.useKeepOrderStore ({ [] { return true; }, [&] (bool on) { written.push_back (on); } });

    auto& toggle = keepOrderToggle (panel);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (panel.isOrderKept());
    EXPECT_TRUE (written.empty()) << "reading writes nothing";

    toggle.triggerClick();
    edtest::pumpUntil ([&] { return ! written.empty(); });
    toggle.triggerClick();
    edtest::pumpUntil ([&] { return written.size() == 2; });

    EXPECT_EQ (written, (std::vector<bool> { false, true }));
    EXPECT_TRUE (panel.isOrderKept());
}
