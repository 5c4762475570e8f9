#include "EditorFixtures.h"
#include "support/SkipUnlessCi.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"
#include "editor/StatusLine.h"

using namespace edtest;
using Cells = PartTableCells;

namespace
{
    /** A panel in a window of its own: bg, torso (pivot 5, 5), arm under
        torso and hand under arm; the mouse reaches the table through the
        window's peer, as the user's does. */
    struct PlacementPanel : public ::testing::Test
    {
        MainComponent panel { settingsFileStore() };
        Rig& rig = panel.getRig();
        PartTable& table = *findChild<PartTable> (panel);
        juce::DocumentWindow window { "table", juce::Colours::black, juce::DocumentWindow::allButtons, false };
        juce::int64 clickTime = 0;

        void SetUp() override
        {
            auto torso = makePart ("torso", {}, 10.0f, 20.0f);
            torso.pivotX = 5.0f;
            torso.pivotY = 5.0f;
            addParts (panel, {makePart ("bg"), torso, makePart ("arm", "torso", 30.0f, 40.0f),
                              makePart ("hand", "arm", 50.0f, 60.0f)});

            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, true);
            window.addToDesktop();
            window.setVisible (true);
            window.toFront (true);
            table.updateContent();
            clickTime = juce::Time::currentTimeMillis();
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pumpPending();
            window.clearContentComponent();
        }

        /** A left click at the point of the component, through the window's peer. */
        void clickAt (juce::Component& component, juce::Point<int> point)
        {
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto inPeer = window.getLocalPoint (&component, point).toFloat();
            const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
            // Apart in time, so no two clicks make a double click.
            clickTime += 1000;
            peer->handleMouseEvent (mouse, inPeer, juce::ModifierKeys::leftButtonModifier,
                                    juce::MouseInputSource::defaultPressure, 0.0f, clickTime);
            peer->handleMouseEvent (mouse, inPeer, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, 0.0f, clickTime + 50);
        }

        void clickCell (int row, int columnId)
        {
            clickAt (table, table.getCellPosition (columnId, row, true).getCentre());
        }

        /** Clicks the cell, types the text over what its editor opened with
            and presses Return. */
        void typeIntoCell (int row, int columnId, const juce::String& text)
        {
            ASSERT_NO_FATAL_FAILURE (clickCell (row, columnId));
            auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (columnId, row));
            ASSERT_NE (label, nullptr) << "no editor in that cell";
            auto* editor = label->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr) << "the click opened no editor";

            editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

            for (auto character : text)
                editor->keyPressed (juce::KeyPress (character, juce::ModifierKeys(), character));

            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (pumpUntil ([label] { return ! label->isBeingEdited(); })) << "the editor did not close";
        }

        void undoKey()
        {
            panel.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
        }

        juce::String statusMessage()
        {
            return childOf<StatusLine> (panel).getContent().message;
        }

        /** The open menu's window, or nullptr. */
        static juce::Component* openMenu()
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            return modal != nullptr && modal->isOnDesktop() ? modal : nullptr;
        }

        /** Opens the row's parent chooser with a click and picks its item (0 is "(none)") with the keys. */
        void chooseParent (int row, int item)
        {
            ASSERT_NO_FATAL_FAILURE (clickCell (row, Cells::parent));
            ASSERT_TRUE (pumpUntil ([] { return openMenu() != nullptr; })) << "no menu opened";
            auto* menu = openMenu();

            for (int i = 0; i <= item; ++i)
                menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (pumpUntil ([] { return openMenu() == nullptr; })) << "the menu stayed open";
            pumpPending();   // the choice arrives after the menu closed
        }

        /** Rounded to a thousandth, a negative zero as zero. */
        static juce::String text (float value)
        {
            return juce::String (std::round ((double) value * 1000.0) / 1000.0 + 0.0, 3);
        }

        /** The placement of every part, rounded to a thousandth, as one line each. */
        juce::StringArray placements() const
        {
            juce::StringArray lines;

            for (const auto& part : rig.getParts())
                lines.add (part.name + " " + text (part.x) + " " + text (part.y) + " pivot " + text (part.pivotX) + " "
                           + text (part.pivotY) + " rot " + text (Cells::degrees (part.rot)) + " parent " + part.parent);

            return lines;
        }
    };
} // namespace

// Each typed number acts as its drag on the canvas would: X and Y move the
// part and its descendants, R turns them about the part's pivot, a pivot
// moves only the pivot; the part lands on the typed value exactly, the edit
// is one undo step, and a locked part refuses to move but still turns.
TEST_F (PlacementPanel, TypedPlacementsActAsTheirDragsInOneUndoStep)
{
    struct Case
    {
        int column;
        bool locked;
        const char* typed;
        juce::StringArray after;   // torso, arm, hand
        const char* shown;
        const char* message;
    };

    const juce::StringArray before { "torso 10.000 20.000 pivot 5.000 5.000 rot 0.000 parent ",
                                     "arm 30.000 40.000 pivot 0.000 0.000 rot 0.000 parent torso",
                                     "hand 50.000 60.000 pivot 0.000 0.000 rot 0.000 parent arm" };

    const Case cases[] =
        {
            {Cells::positionX, false, "110.5", {"torso 110.500 20.000 pivot 5.000 5.000 rot 0.000 parent ",
                                                "arm 130.500 40.000 pivot 0.000 0.000 rot 0.000 parent torso",
                                                "hand 150.500 60.000 pivot 0.000 0.000 rot 0.000 parent arm"}, "110", ""},
            {Cells::positionY, false, "-20", {"torso 10.000 -20.000 pivot 5.000 5.000 rot 0.000 parent ",
                                              "arm 30.000 0.000 pivot 0.000 0.000 rot 0.000 parent torso",
                                              "hand 50.000 20.000 pivot 0.000 0.000 rot 0.000 parent arm"}, "-20", ""},
            // About the torso's pivot at (15, 25), clockwise on screen.
            {Cells::rotation, false, "90", {"torso 10.000 20.000 pivot 5.000 5.000 rot 90.000 parent ",
                                            "arm 0.000 40.000 pivot 0.000 0.000 rot 90.000 parent torso",
                                            "hand -20.000 60.000 pivot 0.000 0.000 rot 90.000 parent arm"}, "90", ""},
            {Cells::pivotX, false, "7.25", {"torso 10.000 20.000 pivot 7.250 5.000 rot 0.000 parent ",
                                            before[1], before[2]}, "7(17)", ""},
            {Cells::pivotY, false, "-3", {"torso 10.000 20.000 pivot 5.000 -3.000 rot 0.000 parent ",
                                          before[1], before[2]}, "-3(17)", ""},
            {Cells::positionX, true, "110", before, "10", "Not moved: torso is locked"},
            {Cells::positionY, true, "0", before, "20", "Not moved: torso is locked"},
            {Cells::rotation, true, "90", {"torso 10.000 20.000 pivot 5.000 5.000 rot 90.000 parent ",
                                           "arm 0.000 40.000 pivot 0.000 0.000 rot 90.000 parent torso",
                                           "hand -20.000 60.000 pivot 0.000 0.000 rot 90.000 parent arm"}, "90", ""},
            {Cells::positionX, false, "1e39", before, "10", "Not placed: 1e39 is out of range"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (Cells::columns()[(size_t) c.column - 1].title) + " " + c.typed + (c.locked ? " locked" : ""));
        rig.editPart (1, [&] (RigPart& part) { part.locked = c.locked; });
        table.refresh();
        ASSERT_FALSE (panel.getHistory().canUndo());
        const auto untouched = placements();

        ASSERT_NO_FATAL_FAILURE (typeIntoCell (1, c.column, c.typed));

        auto expected = c.after;
        expected.insert (0, untouched[0]);   // the background stays put
        EXPECT_EQ (placements().joinIntoString ("\n"), expected.joinIntoString ("\n"));
        EXPECT_EQ (dynamic_cast<juce::Label*> (table.getCellComponent (c.column, 1))->getText(), juce::String (c.shown));
        EXPECT_EQ (Cells::cellText (rig[1], 1, c.column), juce::String (c.shown));

        if (juce::String (c.message).isNotEmpty())
        {
            EXPECT_EQ (statusMessage(), juce::String (c.message));
            EXPECT_TRUE (childOf<StatusLine> (panel).getContent().messageIsWarning);
            EXPECT_FALSE (panel.getHistory().canUndo()) << "a refused edit made a step";
            continue;
        }

        undoKey();
        EXPECT_EQ (placements().joinIntoString ("\n"), untouched.joinIntoString ("\n"));
        EXPECT_FALSE (panel.getHistory().canUndo()) << "the edit made more than one step";
        panel.getHistory().clear();
    }
}

// The typed value is what the part holds afterwards, to the last bit: a
// subtraction and an addition (or degrees to radians and back) would miss it.
TEST_F (PlacementPanel, TheTypedValueIsStoredExactly)
{
    rig.editPart (1, [] (RigPart& part) { part.x = 0.1f; part.rot = 0.3f; });
    table.refresh();

    ASSERT_NO_FATAL_FAILURE (typeIntoCell (1, Cells::positionX, "16777215.5"));
    EXPECT_EQ (rig[1].x, 16777215.5f);

    ASSERT_NO_FATAL_FAILURE (typeIntoCell (1, Cells::pivotX, "0.3"));
    EXPECT_EQ (rig[1].pivotX, 0.3f);

    // The column truncates toward zero: a turn a rounding step short of the
    // typed number would show the one before it. No float is -705 degrees
    // exactly, so there the nearest one past it stands.
    struct Turn
    {
        int degrees;
        bool exact;
    };

    for (const auto turn : { Turn {45, true}, Turn {90, true}, Turn {359, true}, Turn {-705, false}, Turn {-30, true} })
    {
        SCOPED_TRACE (turn.degrees);
        ASSERT_NO_FATAL_FAILURE (typeIntoCell (1, Cells::rotation, juce::String (turn.degrees)));

        if (turn.exact)
            EXPECT_EQ (Cells::degrees (rig[1].rot), (float) turn.degrees);
        else
            EXPECT_NEAR (Cells::degrees (rig[1].rot), (float) turn.degrees, 1.0e-3f);

        EXPECT_EQ (Cells::cellText (rig[1], 1, Cells::rotation), juce::String (turn.degrees));
    }
}

// A drag moves parts at every mouse move and the table then leaves its cell
// editors alone: a click still opens each placement cell on what it shows,
// and closing it untouched stores nothing.
TEST_F (PlacementPanel, AnEditorOpensOnWhatTheCellShowsAfterAMove)
{
    table.refresh();
    rig.moveWithDescendantsTo (1, { 70.0f, -8.0f });
    rig.rotateWithDescendantsTo (1, Cells::radians (30.0f));
    table.refresh();

    for (const auto column : { Cells::positionX, Cells::positionY, Cells::pivotX, Cells::rotation })
    {
        SCOPED_TRACE (Cells::columns()[(size_t) column - 1].title);
        const auto before = placements();
        ASSERT_NO_FATAL_FAILURE (clickCell (1, column));
        auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (column, 1));
        ASSERT_NE (label, nullptr);
        auto* editor = label->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << "the click opened no editor";
        EXPECT_EQ (editor->getText(), Cells::cellText (rig[1], 1, column));

        label->hideEditor (false);
        EXPECT_EQ (placements(), before);
        EXPECT_FALSE (panel.getHistory().canUndo());
    }
}

// In IK mode the solver owns the chain's pose, as on the canvas, where every
// drag moves the reach point: a typed placement is refused and says why.
TEST_F (PlacementPanel, IkModeRefusesTypedPlacements)
{
    rig.setIkMode (true);
    const auto untouched = placements();

    ASSERT_NO_FATAL_FAILURE (typeIntoCell (3, Cells::positionX, "99"));
    EXPECT_EQ (placements(), untouched);
    EXPECT_EQ (statusMessage(), "Not placed: IK mode is on");
    rig.setIkMode (false);
}

// The parent chooser links as the canvas's link gesture: a part under
// another, a root with "(none)", a loop refused with its message in the
// status line; each choice one undo step.
TEST_F (PlacementPanel, TheParentChooserLinksAndRefusesALoop)
{
    // hand's menu: (none), bg, torso, arm (never hand itself).
    ASSERT_NO_FATAL_FAILURE (chooseParent (3, 2));
    EXPECT_EQ (rig[3].parent, "torso");
    EXPECT_FALSE (rig[1].parentOfSelected) << "marked as the parent of a selection that is none";
    EXPECT_EQ (Cells::cellText (rig[3], 3, Cells::parent), "torso");
    undoKey();
    EXPECT_EQ (rig[3].parent, "arm");
    EXPECT_FALSE (panel.getHistory().canUndo());

    // arm's menu: (none), bg, torso, hand.
    ASSERT_NO_FATAL_FAILURE (chooseParent (2, 0));
    EXPECT_EQ (rig[2].parent, "");
    EXPECT_EQ (Cells::cellText (rig[2], 2, Cells::parent), "(none)");
    undoKey();
    EXPECT_EQ (rig[2].parent, "torso");

    // torso's menu: (none), bg, arm, hand; under hand it would be its own ancestor.
    panel.getHistory().clear();
    ASSERT_NO_FATAL_FAILURE (chooseParent (1, 3));
    EXPECT_EQ (rig[1].parent, "");
    EXPECT_EQ (statusMessage(), "Error: Circular dependency detected! Link canceled.");
    EXPECT_TRUE (childOf<StatusLine> (panel).getContent().messageIsWarning);
    EXPECT_FALSE (panel.getHistory().canUndo()) << "a refused link made a step";

    // A selected part's new parent is marked, as after the canvas's link.
    clickCell (3, Cells::name);
    ASSERT_TRUE (rig[3].selected);
    ASSERT_NO_FATAL_FAILURE (chooseParent (3, 1));
    EXPECT_EQ (rig[3].parent, "bg");
    EXPECT_TRUE (rig[0].parentOfSelected);
}

// Scrolled to the right, the table still shows the names at its left edge,
// in the same pixels as the Name column unscrolled, and a click there picks
// the part as a click on its name does.
TEST_F (PlacementPanel, TheNameColumnStaysInViewWhenScrolledRight)
{
    clickCell (2, Cells::name);
    ASSERT_TRUE (rig[2].selected);
    pumpPending();

    auto& viewport = *table.getViewport();
    auto& header = table.getHeader();
    const auto nameIndex = header.getIndexOfColumnId (Cells::name, true);
    const auto nameArea = header.getColumnPosition (nameIndex);
    const auto top = header.getY();
    const auto bottom = viewport.getY() + viewport.getMaximumVisibleHeight();

    const auto unscrolled = table.createComponentSnapshot (table.getLocalBounds());
    const auto names = unscrolled.getClippedImage ({ viewport.getX() + nameArea.getX(), top, nameArea.getWidth() - 1, bottom - top });

    const auto scrollTo = nameArea.getRight() + 100;
    ASSERT_GT (header.getTotalWidth() - viewport.getViewWidth(), scrollTo) << "the table is too wide to scroll";
    viewport.setViewPosition (scrollTo, 0);
    pumpPending();

    const auto scrolled = table.createComponentSnapshot (table.getLocalBounds());

    // Whether the frozen column's edge line, over the rows, is at that x of the view.
    auto frozenEdgeAt = [&] (int x)
    {
        const auto shot = table.createComponentSnapshot (table.getLocalBounds());
        const auto y = table.getRowPosition (3, true).getCentreY();
        return shot.getPixelAt (viewport.getX() + x, y) != Cells::rowColour (rig[3], 3);
    };
    const auto left = scrolled.getClippedImage ({ viewport.getX(), top, nameArea.getWidth() - 1, bottom - top });

    int differing = 0;

    for (int y = 0; y < names.getHeight(); ++y)
        for (int x = 0; x < names.getWidth(); ++x)
            differing += names.getPixelAt (x, y) != left.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0) << "the left edge does not show the Name column";

    // The selected row's colour, and its name's dark text, at the left edge.
    const auto rowY = table.getRowPosition (2, true).getCentreY();
    EXPECT_EQ (scrolled.getPixelAt (viewport.getX() + nameArea.getWidth() - 10, rowY), Cells::rowColour (rig[2], 2));

    clickAt (table, { viewport.getX() + 20, table.getRowPosition (3, true).getCentreY() });
    EXPECT_TRUE (rig[3].selected);
    EXPECT_FALSE (rig[2].selected);

    // Dragged wider, the Name column is as wide at the left edge: its edge line moves out with it.
    header.setColumnWidth (Cells::name, nameArea.getWidth() + 50);
    ASSERT_TRUE (pumpUntil ([&] { return frozenEdgeAt (nameArea.getWidth() + 49); }));
    const auto widened = table.createComponentSnapshot (table.getLocalBounds());
    const auto row3Y = table.getRowPosition (3, true).getCentreY();
    EXPECT_EQ (widened.getPixelAt (viewport.getX() + nameArea.getWidth() - 1, row3Y), Cells::rowColour (rig[3], 3));

    // Scrolled back, the column is where it always was and nothing covers it.
    viewport.setViewPosition (0, 0);
    pumpPending();
    clickCell (2, Cells::positionX);
    EXPECT_NE (dynamic_cast<juce::Label*> (table.getCellComponent (Cells::positionX, 2))->getCurrentTextEditor(), nullptr);
}
