/*
 * Exercises the editor's part table against a live rig, mostly by calling the table's model
 * directly with a row and column and then reading the rig back. Refreshes go the other way: the
 * rig is edited, the cell component is refreshed, and its text or pixels are checked. Tests that
 * need real keyboard focus put the same panel into a desktop window, open a label's editor and
 * pump messages until it closes. The rig is the shared state throughout, so a test edits it first,
 * refreshes second and looks at the cell last. Tests of focus check that the window has it before
 * they assert anything about it.
 */
#include "EditorFixtures.h"
#include "support/SkipUnlessCi.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"

// JUCE's own one-message step of the Linux message loop: a text editor posts
// its Return and Escape to itself, and this build has no modal loops to pump with.
namespace juce
{
    // The declaration must match the library's own definition in namespace, name and parameter, or
    // the link fails. With true the call returns false at once when no message waits, which lets
    // the caller keep its own time limit.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace edtest;
using Cells = PartTableCells;

namespace
{
    /** A panel with bg (row 0), torso, arm under torso, a second torso, and hand under arm. */
    struct TablePanel : public ::testing::Test
    {
        // The panel has to stay the first member: the three references below are taken from it,
        // and members are initialised in the order they are declared.
        MainComponent panel { settingsFileStore() };
        Rig& rig = panel.getRig();
        PartTable& table = *findChild<PartTable> (panel);
        juce::TableListBoxModel& model = *table.getModel(); // what the framework calls

        // Fixes the row numbers the tests use as literals: 0 bg, 1 torso, 2 arm at (4, 5), 3 the
        // second torso, 4 hand. Inserting a part anywhere but at the end shifts them. The name
        // torso appears twice on purpose of the parent lookup, which has to choose between rows 1
        // and 3.
        void SetUp() override
        {
            addParts (panel, {makePart ("bg"), makePart ("torso"), makePart ("arm", "torso", 4.0f, 5.0f),
                              makePart ("torso"), makePart ("hand", "arm")});
        }

        // Goes straight to the model, so the list's own mouse handling and row selection take no
        // part. That also lets a test pass rows such as -1 or 5, which no real cell has.
        void clickCell (int row, int column)
        {
            // The model ignores the event; any real one will do.
            const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &table, &table, juce::Time(), {}, juce::Time(),
                                          1, false);
            model.cellClicked (row, column, event);
        }

        /** Refreshes a cell the way the table does, keeping the editor ourselves. */
        template <typename ComponentType>
        ComponentType* refresh (int row, int column, juce::Component* existing = nullptr)
        {
            // Ownership follows the framework's rule: the model gives back the existing component,
            // or deletes it and returns something else. Callers hold the result in a unique_ptr
            // and pass get() on a reuse, which holds only while the model returns that same
            // pointer.
            auto* result = model.refreshComponentForCell (row, column, false, existing);
            auto* typed = dynamic_cast<ComponentType*> (result);
            // A component of the wrong type makes the cast null and fails here. A null result
            // passes, since both sides are null, so callers that need a component check for it
            // themselves.
            EXPECT_EQ (typed, result);
            return typed;
        }

        // Samples the middle pixel of a small image that starts out transparent, so a row the
        // model does not paint comes back as transparent black.
        juce::Colour paintedRow (int row)
        {
            juce::Image image (juce::Image::ARGB, 20, 10, true);
            {
                // The inner scope destroys the graphics context, and so finishes the drawing,
                // before the pixel is read.
                juce::Graphics g (image);
                model.paintRowBackground (g, row, 20, 10, false);
            }
            return image.getPixelAt (10, 5);
        }
    };

    /** The same panel in a window of its own on the display, where the
        keyboard focus is real. */
    struct ShownTablePanel : public TablePanel
    {
        // The final false keeps the window off the desktop at construction; SetUp adds it once the
        // title bar and the content are in place.
        juce::DocumentWindow window { "table", juce::Colours::black, juce::DocumentWindow::allButtons, false };

        // The parts are added before the window appears, and the content update comes last, when
        // the table has its size, so that getCellComponent finds cells for the rows. The content
        // is set as non-owned because the panel is a member of the fixture and must not be deleted
        // by the window.
        void SetUp() override
        {
            TablePanel::SetUp();
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, true);
            window.addToDesktop();
            window.setVisible (true);
            window.toFront (true);
            table.updateContent();
        }

        // Detaches the panel while both it and the window still exist; the window is the derived
        // member and is destroyed first.
        void TearDown() override
        {
            window.clearContentComponent();
        }

        /** False when this display gives the window no keyboard focus, or another window took it. */
        bool windowHasTheFocus()
        {
            // A window that is not on the desktop has no peer, so the peer is tested before it is
            // asked.
            return window.getPeer() != nullptr && window.getPeer()->isFocused();
        }

        // Throws instead of using ASSERT because a fatal assertion needs a function returning
        // void, and this one returns a reference. The cast is null both for a cell without a
        // component and for one holding something else, such as a combo box. Note the order: row
        // first here, column id first in getCellComponent.
        juce::Label& parameterCell (int row, int columnId)
        {
            auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (columnId, row));

            if (label == nullptr)
                throw std::runtime_error ("no parameter label in that cell");

            return *label;
        }

        /** Opens the cell's editor, puts text into it (nullptr: leaves it as
            it opened) and presses a key in it, as the user does. */
        void typeInto (juce::Label& label, const char* text, int keyCode)
        {
            label.showEditor();
            // The editor exists only while the label is being edited, so it is fetched after
            // showEditor. A fatal assertion in here leaves only this function, which is why
            // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
            auto* editor = label.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);

            // An empty string is not the same as nullptr: it clears the editor, while nullptr
            // keeps the text the label opened with.
            if (text != nullptr)
                editor->setText (text, false);

            editor->keyPressed (juce::KeyPress (keyCode));

            // The editor posts the key to itself.
            const auto end = juce::Time::getMillisecondCounter() + 2000;
            // Runs one message at a time and stops as soon as the editor has closed, so later
            // messages stay queued. The sleep keeps an empty queue from spinning, and the two
            // second limit turns an editor that stays open into a failure instead of a hang.
            while (label.isBeingEdited() && juce::Time::getMillisecondCounter() < end)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);

            ASSERT_FALSE (label.isBeingEdited()) << "the editor did not close";
        }

        /** An arrow key as the window's peer hands it on: to the focused component and its parents. */
        void pressArrow (int keyCode)
        {
            window.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        }
    };
} // namespace

// Nothing refreshes the table between the steps, so the model has to read the count from the rig
// on each call: 5, then 4 after one removal, then 0.
TEST_F (TablePanel, RowCountFollowsTheRig)
{
    EXPECT_EQ (model.getNumRows(), 5);
    rig.remove (2);
    EXPECT_EQ (model.getNumRows(), 4);
    rig.clear();
    EXPECT_EQ (model.getNumRows(), 0);
}

// One row for each outcome: row 0 is grey, 1 is yellow as the parent of the selection, 2 is cyan
// as the selection and 3 is white with neither flag. Row 5 is the first index past the five parts
// and, like -1, must leave the image untouched.
TEST_F (TablePanel, RowBackgroundsArePaintedInTheirColoursAndNothingPastTheEnd)
{
    rig.editPart (2, [&] (RigPart& edited) { edited.selected = true; });
    rig.editPart (1, [&] (RigPart& edited) { edited.parentOfSelected = true; });

    EXPECT_EQ (paintedRow (0), lightGrey);
    EXPECT_EQ (paintedRow (1), yellow);
    EXPECT_EQ (paintedRow (2), cyan);
    EXPECT_EQ (paintedRow (3), white);
    EXPECT_EQ (paintedRow (5), juce::Colours::transparentBlack);
    EXPECT_EQ (paintedRow (-1), juce::Colours::transparentBlack);
}

TEST_F (TablePanel, CellTextIsPaintedInBlackAndNothingPastTheEnd)
{
    // Counts pixels that are more than half opaque. The image starts transparent, so the count is
    // zero exactly when the cell painted nothing that solid; the colour itself is not compared.
    auto paintedDark = [this] (int row, int column)
    {
        juce::Image image (juce::Image::ARGB, 150, 22, true);
        {
            juce::Graphics g (image);
            model.paintCell (g, row, column, 150, 22, false);
        }

        int dark = 0;

        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 150; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                    ++dark;

        return dark;
    };

    EXPECT_GT (paintedDark (1, Cells::name), 0);
    EXPECT_EQ (paintedDark (9, Cells::name), 0);
    EXPECT_EQ (paintedDark (1, Cells::action), 0); // covered by the combo box
}

TEST_F (TablePanel, FlagColumnsToggleOnClick)
{
    // Two clicks on the same cell show a toggle: the first sets the flag and the second clears it
    // again.
    clickCell (2, Cells::lock);
    EXPECT_TRUE (rig[2].locked);
    clickCell (2, Cells::lock);
    EXPECT_FALSE (rig[2].locked);

    clickCell (0, Cells::visible); // the background row toggles like any other
    EXPECT_FALSE (rig[0].visible);

    clickCell (3, Cells::ikAbs);
    EXPECT_TRUE (rig[3].ikAbs);

    clickCell (3, Cells::ikL1); // not a click column
    clickCell (3, Cells::positionX);
    // Neither the flag clicks nor the clicks on the two inactive columns may pick a part, so the
    // current index is still -1, meaning none.
    EXPECT_FALSE (rig[3].selected);
    EXPECT_EQ (rig.getCurrentIndex(), -1);
}

TEST_F (TablePanel, ClickingANameSelectsItAndMarksTheFirstParentOnly)
{
    rig.editPart (1, [&] (RigPart& edited) { edited.selected = true; }); // a previous selection is cleared
    rig.editPart (0, [&] (RigPart& edited) { edited.parentOfSelected = true; });

    clickCell (4, Cells::name); // hand, whose parent is arm
    EXPECT_TRUE (rig[4].selected);
    EXPECT_EQ (rig.getCurrentIndex(), 4);
    EXPECT_TRUE (rig[2].parentOfSelected);
    EXPECT_FALSE (rig[1].selected);
    EXPECT_FALSE (rig[0].parentOfSelected);
    EXPECT_EQ (rig[4].name, "hand"); // not moved to the end or anywhere

    // The parent is found by name, and torso matches rows 1 and 3; only the lower row gets the
    // mark. Row 2 carried the parent mark while hand was selected and must lose it now that it is
    // the selection itself.
    clickCell (2, Cells::name); // arm, whose parent torso exists twice
    EXPECT_TRUE (rig[2].selected);
    EXPECT_FALSE (rig[4].selected);
    EXPECT_FALSE (rig[2].parentOfSelected);
    EXPECT_TRUE (rig[1].parentOfSelected);
    EXPECT_FALSE (rig[3].parentOfSelected);
    EXPECT_EQ (Cells::rowColour (rig[2], 2), cyan);
    EXPECT_EQ (Cells::rowColour (rig[1], 1), yellow);
}

TEST_F (TablePanel, TheBackgroundRowAndRowsPastTheEndAreNeverSelected)
{
    // A real selection is made first, so that a click on the background row is shown to leave it
    // alone and not merely to select nothing.
    clickCell (2, Cells::name);
    clickCell (0, Cells::name);
    EXPECT_FALSE (rig[0].selected);
    EXPECT_TRUE (rig[2].selected);
    EXPECT_EQ (rig.getCurrentIndex(), 2);

    // Goes through the name column and the three toggling columns, since a click in any of them
    // would otherwise index the rig with a row that has no part.
    for (auto column : {(int) Cells::name, (int) Cells::lock, (int) Cells::visible, (int) Cells::ikAbs})
    {
        clickCell (5, column);
        clickCell (-1, column);
    }

    EXPECT_EQ (rig.getCurrentIndex(), 2);
    EXPECT_TRUE (rig[2].selected);
}

TEST_F (TablePanel, NameClickHandsTheArrowKeysToTheSelectedPart)
{
    // The arm starts at x = 4, so one step to the right gives 5. After the second click the down
    // key moves the hand to y = 1, and the arm's x still being 5 shows that the keys left the
    // earlier part.
    clickCell (2, Cells::name);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (rig[2].x, 5.0f);

    clickCell (4, Cells::name);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (rig[4].y, 1.0f);
    EXPECT_EQ (rig[2].x, 5.0f);
}

//==============================================================================
TEST_F (TablePanel, ActionCellsGetTheirListOnceAndShowTheStoredId)
{
    // The two slots have separate id tables: id 1 is IMove in the second list but Shake in the
    // first, so a box filled from the wrong list shows the wrong name.
    rig.editPart (1, [&] (RigPart& edited) { edited.actionId = 8; });
    rig.editPart (1, [&] (RigPart& edited) { edited.action2Id = 1; });

    std::unique_ptr<juce::ComboBox> first (refresh<juce::ComboBox> (1, Cells::action));
    std::unique_ptr<juce::ComboBox> second (refresh<juce::ComboBox> (1, Cells::action2));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    EXPECT_EQ (first->getNumItems(), 20);
    EXPECT_EQ (second->getNumItems(), 7);
    EXPECT_EQ (first->getItemText (0), "RESET!!");
    // Ids do not follow positions: the item at index 19 has id 31. Code has to select by id, not
    // by index.
    EXPECT_EQ (first->getItemId (19), 31);
    // A box that took the focus would also take the arrow keys that move the selected part.
    EXPECT_FALSE (first->getWantsKeyboardFocus());
    EXPECT_TRUE (first->getName().isEmpty());

    EXPECT_EQ (first->getText(), "BeatHit");
    EXPECT_EQ (second->getText(), "IMove");
    EXPECT_EQ (rig[1].action, "BeatHit"); // names follow the ids at every refresh
    EXPECT_EQ (rig[1].action2, "IMove");

    // The same box is reused for another row, its items untouched.
    rig.editPart (2, [&] (RigPart& edited) { edited.actionId = 1; });
    EXPECT_EQ (refresh<juce::ComboBox> (2, Cells::action, first.get()), first.get());
    // The count shows that a reused box is not filled again; appending the list a second time
    // would give 40.
    EXPECT_EQ (first->getNumItems(), 20);
    EXPECT_EQ (first->getText(), "Shake");
    EXPECT_EQ (rig[2].action, "Shake");
}

TEST_F (TablePanel, UnknownActionIdsShowNothingAndKeepTheirId)
{
    // Id 16 is not in the list. The refresh blanks the box and the stale stored name but leaves
    // the id, so merely showing a part does not lose the number it was loaded with.
    rig.editPart (1, [&] (RigPart& edited) { edited.actionId = 16; });
    rig.editPart (1, [&] (RigPart& edited) { edited.action = "stale"; });
    std::unique_ptr<juce::ComboBox> box (refresh<juce::ComboBox> (1, Cells::action));

    EXPECT_TRUE (box->getText().isEmpty());
    EXPECT_TRUE (rig[1].action.isEmpty());
    EXPECT_EQ (rig[1].actionId, 16);

    rig.editPart (1, [&] (RigPart& edited) { edited.actionId = 100; }); // only a project file brings RESET!! in
    refresh<juce::ComboBox> (1, Cells::action, box.get());
    EXPECT_EQ (rig[1].action, "RESET!!");
}

TEST_F (TablePanel, ChoosingAnActionStoresItAndResetClearsTheSlot)
{
    std::unique_ptr<juce::ComboBox> box (refresh<juce::ComboBox> (2, Cells::action));

    // The synchronous notification runs the box's handler before the call returns, so the rig can
    // be checked on the next line without pumping messages.
    box->setSelectedId (31, juce::sendNotificationSync);
    EXPECT_EQ (rig[2].actionId, 31);
    EXPECT_EQ (rig[2].action, "RandomScale");

    // Id 100 is a command when chosen from the list: the slot ends with id 0 and an empty name,
    // not with 100.
    box->setSelectedId (100, juce::sendNotificationSync);
    EXPECT_EQ (rig[2].actionId, 0);
    EXPECT_TRUE (rig[2].action.isEmpty());

    refresh<juce::ComboBox> (2, Cells::action, box.get());
    EXPECT_TRUE (box->getText().isEmpty());

    std::unique_ptr<juce::ComboBox> second (refresh<juce::ComboBox> (2, Cells::action2));
    second->setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (rig[2].action2Id, 6);
    EXPECT_EQ (rig[2].action2, "SpExpand");
    // The second slot was set to 6 while the first stays at 0 from the reset, so the two handlers
    // write to separate fields.
    EXPECT_EQ (rig[2].actionId, 0);
}

// On a slot that holds no action, "RESET!!" changes nothing in the rig, so
// no tick repaints and no refresh runs; the box must go blank by itself.
TEST_F (TablePanel, ResetOnAnEmptySlotLeavesTheBoxBlankWithoutARefresh)
{
    panel.setVisible (true);
    table.updateContent();

    for (auto column : {(int) Cells::action, (int) Cells::action2})
    {
        SCOPED_TRACE (column);
        auto* box = dynamic_cast<juce::ComboBox*> (table.getCellComponent (column, 2));
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (box->getText().isEmpty());
        // Taken while the slot is empty and before the choice, as the picture the box must return
        // to.
        const auto blank = render (*box);

        box->setSelectedId (100, juce::sendNotificationSync); // what the list's choice does
        // Stands in for one timer tick, called by hand because no message loop runs here.
        panel.timerCallback();

        EXPECT_TRUE (box->getText().isEmpty()) << box->getText();
        const auto shown = render (*box);

        int differing = 0;
        // Compares pixels as well as getText, since the box could report an empty text while its
        // label still displays the old one.
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += shown.getPixelAt (x, y) != blank.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "the box still shows text";
        EXPECT_EQ (rig[2].actionId, 0);
        EXPECT_EQ (rig[2].action2Id, 0);
    }
}

TEST_F (TablePanel, HandlersAreReboundToTheRowOfTheLastRefresh)
{
    std::unique_ptr<juce::ComboBox> box (refresh<juce::ComboBox> (1, Cells::action));
    // The same box moves from row 1 to row 3, as happens when the table recycles cells. A handler
    // that kept the first row would write to the torso in row 1.
    refresh<juce::ComboBox> (3, Cells::action, box.get());

    box->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rig[3].actionId, 2);
    EXPECT_EQ (rig[1].actionId, 0);

    std::unique_ptr<juce::Label> label (refresh<juce::Label> (1, Cells::aRot));
    // Here both the row and the column change. The last check, aRot of row 3, catches a handler
    // that took the new row but kept the old column.
    refresh<juce::Label> (3, Cells::aMove2Y, label.get());
    label->setText ("7", juce::sendNotificationSync);
    EXPECT_EQ (rig[3].aMove2Y, 7.0f);
    EXPECT_EQ (rig[1].aRot, 0.0f);
    EXPECT_EQ (rig[3].aRot, 0.0f);
}

TEST_F (TablePanel, EditorsFollowTheirColumnsWhenColumnsAreDraggedOrHidden)
{
    // Both slots get id 1, so boxes swapped by the move would show Shake and IMove the wrong way
    // round.
    rig.editPart (1, [&] (RigPart& edited) { edited.actionId = 1; });
    rig.editPart (1, [&] (RigPart& edited) { edited.action2Id = 1; });
    rig.editPart (1, [&] (RigPart& edited) { edited.aRot = 2.5f; });
    auto& header = table.getHeader();

    // moveColumn takes a column id and a new position. The ids stay with their columns, so the
    // cells below are still looked up by id after the move and the hiding.
    header.moveColumn (Cells::action2, 0);
    header.moveColumn (Cells::aRot, 1);
    header.setColumnVisible (Cells::aMoveX, false);
    table.updateContent();

    auto* first = dynamic_cast<juce::ComboBox*> (table.getCellComponent (Cells::action, 1));
    auto* second = dynamic_cast<juce::ComboBox*> (table.getCellComponent (Cells::action2, 1));
    auto* rotation = dynamic_cast<juce::Label*> (table.getCellComponent (Cells::aRot, 1));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (rotation, nullptr);
    EXPECT_EQ (first->getText(), "Shake");
    EXPECT_EQ (second->getText(), "IMove");
    EXPECT_EQ (rotation->getText(), "2.5");
    EXPECT_EQ (rig[1].action, "Shake");
    EXPECT_EQ (rig[1].action2, "IMove");
}

TEST_F (TablePanel, ParameterCellsAreEditableLabelsShowingTheStoredValue)
{
    rig.editPart (1, [&] (RigPart& edited) { edited.aMoveX = 12.3456789f; });
    rig.editPart (1, [&] (RigPart& edited) { edited.aRot2 = 1234567.0f; });

    std::unique_ptr<juce::Label> label (refresh<juce::Label> (1, Cells::aMoveX));
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->isEditableOnSingleClick());
    EXPECT_FALSE (label->isEditableOnDoubleClick());
    // Losing the focus drops the typed text, so a parameter is stored only when the edit is
    // confirmed.
    EXPECT_TRUE (label->doesLossOfFocusDiscardChanges());
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colour (0xFF555555));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId), juce::Colour (0xFF808080));
    EXPECT_TRUE (label->getName().isEmpty());
    // The text carries six significant digits, so 12.3456789 shows as 12.3457 and 1234567 as
    // 1.23457e+06. It is a rounded view and must not be read back as the value.
    EXPECT_EQ (label->getText(), "12.3457");

    EXPECT_EQ (refresh<juce::Label> (1, Cells::aRot2, label.get()), label.get());
    EXPECT_EQ (label->getText(), "1.23457e+06");
}

TEST_F (TablePanel, TypedParametersAreStoredAsFloats)
{
    struct Case
    {
        int column;
        const char* typed;
        float stored;
        const char* shown;
    };

    // Text is read as the number it begins with: 7abc gives 7, while abc and an empty text give 0.
    // The label is then rewritten from the stored value, so the typed 12.3456789 is shown as
    // 12.3457.
    const Case cases[] =
        {
            {Cells::aRot, "12.5", 12.5f, "12.5"},
            {Cells::aMoveX, "abc", 0.0f, "0"},
            {Cells::aMoveY, "7abc", 7.0f, "7"},
            {Cells::aMove2X, "-0.5", -0.5f, "-0.5"},
            {Cells::aMove2Y, "12.3456789", 12.3456789f, "12.3457"},
            {Cells::aRot2, "", 0.0f, "0"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        std::unique_ptr<juce::Label> label (refresh<juce::Label> (2, c.column));
        // Plants 99 after the label was refreshed, so that a result of 0 proves a write and not a
        // field that was never touched.
        rig.editPart (2, [&] (RigPart& part) { *Cells::parameterField (part, c.column) = 99.0f; });

        label->setText (c.typed, juce::sendNotificationSync); // onTextChange, as Return gives
        EXPECT_EQ (*Cells::parameterField (rig[2], c.column), c.stored);
        EXPECT_EQ (label->getText(), juce::String (c.shown));
    }
}

TEST_F (TablePanel, ClosingTheEditorStoresNothing)
{
    rig.editPart (1, [&] (RigPart& edited) { edited.aMoveY = 12.3456789f; });
    std::unique_ptr<juce::Label> label (refresh<juce::Label> (1, Cells::aMoveY));
    ASSERT_TRUE (label->onEditorHide != nullptr);

    // Calls the handler alone, with no new text. Storing the label's text here would replace
    // 12.3456789 with the rounded 12.3457.
    label->onEditorHide();
    EXPECT_EQ (rig[1].aMoveY, 12.3456789f);
}

// Typed into the real editor and closed with its keys: the number typed is
// stored, whatever the cell then shows; an editor closed untouched or with
// Escape keeps the stored value exactly.
TEST_F (ShownTablePanel, TypedNumbersAreStoredAsTypedAndAnUntouchedCellKeepsItsValue)
{
    const auto returnKey = juce::KeyPress::returnKey, escapeKey = juce::KeyPress::escapeKey;

    struct Case
    {
        int column;
        float before;
        const char* typed; // nullptr: the text is left as the editor opened
        int key;
        float stored;
        const char* shown;
    };

    // The nullptr rows closed with Return hold values their text cannot carry: 1234567 opens as
    // 1.23457e+06, which would read back as 1234570. The stored value must therefore survive when
    // the text was not changed.
    const Case cases[] =
        {
            {Cells::aRot, 0.0f, "1234567", returnKey, 1234567.0f, "1.23457e+06"},
            {Cells::aMoveX, 0.0f, "12.3456789", returnKey, 12.3456789f, "12.3457"},
            {Cells::aMove2X, 0.0f, "-0.000123456789", returnKey, -0.000123456789f, "-0.000123457"},
            {Cells::aMoveY, 5.0f, "abc", returnKey, 0.0f, "0"},
            {Cells::aMove2Y, 5.0f, "7.25abc", returnKey, 7.25f, "7.25"},
            {Cells::aRot2, 5.0f, "", returnKey, 0.0f, "0"},
            {Cells::aMove2Y, 12.3456789f, nullptr, returnKey, 12.3456789f, "12.3457"},
            {Cells::aRot2, 1234567.0f, nullptr, returnKey, 1234567.0f, "1.23457e+06"},
            {Cells::aRot, 12.3456789f, "5", escapeKey, 12.3456789f, "12.3457"},
            {Cells::aMoveX, 12.3456789f, nullptr, escapeKey, 12.3456789f, "12.3457"},
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed == nullptr ? "(untouched)" : c.typed) + (c.key == returnKey ? " Return" : " Escape"));
        rig.editPart (2, [&] (RigPart& part) { *Cells::parameterField (part, c.column) = c.before; });
        // Brings the label in step with the planted value, so that the editor opens on that
        // value's text.
        table.updateContent();

        auto& label = parameterCell (2, c.column);
        ASSERT_NO_FATAL_FAILURE (typeInto (label, c.typed, c.key));
        EXPECT_EQ (*Cells::parameterField (rig[2], c.column), c.stored);
        EXPECT_EQ (label.getText(), juce::String (c.shown));

        // A second look after a refresh: the text must come from the stored value and not be a
        // leftover of the edit.
        table.updateContent();
        EXPECT_EQ (label.getText(), juce::String (c.shown));
    }

    // Reopened and closed with Return, the typed number stays as it was typed.
    ASSERT_NO_FATAL_FAILURE (typeInto (parameterCell (2, Cells::aMoveX), "12.3456789", returnKey));
    // The editor reopens on the rounded 12.3457, yet Return without typing has to keep 12.3456789.
    ASSERT_NO_FATAL_FAILURE (typeInto (parameterCell (2, Cells::aMoveX), nullptr, returnKey));
    EXPECT_EQ (rig[2].aMoveX, 12.3456789f);
}

TEST_F (TablePanel, ANameClickGivesTheKeyboardFocusToThePanel)
{
    juce::DocumentWindow window ("table", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&panel, true);
    window.addToDesktop();
    window.setVisible (true);
    window.toFront (true);

    table.updateContent();
    auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (Cells::aRot, 1));
    ASSERT_NE (label, nullptr);
    label->showEditor();

    // The argument true counts child components, so the label's open editor is included. Without
    // focus here the final check would prove nothing.
    if (! label->hasKeyboardFocus (true))
    {
        window.clearContentComponent();
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");
    }

    clickCell (2, Cells::name);

    // The focus can be lost to another window between the two checks, and that must not count as a
    // failure of the click.
    if (! window.getPeer()->isFocused())
    {
        window.clearContentComponent();
        GTEST_SKIP() << "another window on this display took the focus";
    }

    // The argument false asks for the panel itself; a focused cell inside it would not do.
    EXPECT_TRUE (panel.hasKeyboardFocus (false));
    window.clearContentComponent();
}

// A click on a cell asks the cell, and the row under it, for the focus; none
// of them takes it, so it stays with the panel and no label is left out of
// the refresh.
TEST_F (ShownTablePanel, NoCellTakesTheFocusAndEveryCellShowsThePartAtTheNextRefresh)
{
    panel.grabKeyboardFocus();

    if (! windowHasTheFocus())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    clickCell (1, Cells::name);
    auto* row = table.getComponentForRowNumber (1);
    ASSERT_NE (row, nullptr);
    row->grabKeyboardFocus();
    EXPECT_TRUE (panel.hasKeyboardFocus (false)) << "the row handed the focus to a cell";

    // Columns without a component of their own return null and are passed over.
    for (const auto& column : Cells::columns())
        if (auto* cell = table.getCellComponent (column.id, 1))
        {
            cell->grabKeyboardFocus();
            EXPECT_TRUE (panel.hasKeyboardFocus (false)) << column.title;
        }

    // The key travels from the focused component, so this also shows who receives it: the part
    // moves from y = 0 to 1 and the list, which handles arrow keys itself, keeps no row selected.
    pressArrow (juce::KeyPress::downKey);
    EXPECT_EQ (rig[1].y, 1.0f);
    EXPECT_EQ (table.getSelectedRow(), -1) << "the arrow moved the list's own selection";

    rig.editPart (1, [&] (RigPart& edited) { edited.aMoveX = 42.0f; });
    rig.editPart (1, [&] (RigPart& edited) { edited.aRot2 = -3.0f; });
    table.updateContent();
    EXPECT_EQ (parameterCell (1, Cells::aMoveX).getText(), "42");
    EXPECT_EQ (parameterCell (1, Cells::aRot2).getText(), "-3");
}

// Return, Escape and a click elsewhere (which the label turns into Escape)
// close the editor; the focus goes back to the panel and the arrows move the
// picked part again.
TEST_F (ShownTablePanel, AClosingEditorHandsTheKeysBackToThePanel)
{
    clickCell (2, Cells::name);

    for (auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        SCOPED_TRACE (key);
        auto& label = parameterCell (2, Cells::aRot);
        label.showEditor();

        if (! windowHasTheFocus() || ! label.hasKeyboardFocus (true))
            KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

        // Discards the editor that was opened only to test for focus, so typeInto starts from a
        // closed label.
        label.hideEditor (true);
        // Read again on each pass because the arrow moves the arm: 5 becomes 4 after Return, then
        // 4 becomes 3 after Escape.
        const auto y = rig[2].y;
        ASSERT_NO_FATAL_FAILURE (typeInto (label, "3", key));

        EXPECT_TRUE (panel.hasKeyboardFocus (false));
        pressArrow (juce::KeyPress::upKey);
        EXPECT_EQ (rig[2].y, y - 1.0f);
    }
}

TEST_F (TablePanel, ALabelBeingTypedIntoIsLeftAloneByTheRefresh)
{
    juce::DocumentWindow window ("table", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&panel, true);
    window.addToDesktop();
    window.setVisible (true);
    window.toFront (true);
    table.updateContent();

    auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (Cells::aRot, 1));
    ASSERT_NE (label, nullptr);
    label->showEditor();
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    if (! label->hasKeyboardFocus (true))
    {
        window.clearContentComponent();
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");
    }

    // The editor holds 4 while the part is set to 3, so whichever value appears afterwards tells
    // whether the refresh touched the label.
    editor->setText ("4", false);
    rig.editPart (1, [&] (RigPart& edited) { edited.aRot = 3.0f; });
    table.updateContent(); // setting the text would close the editor

    if (! window.getPeer()->isFocused())
    {
        window.clearContentComponent();
        GTEST_SKIP() << "another window on this display took the focus";
    }

    ASSERT_TRUE (label->isBeingEdited());
    EXPECT_EQ (label->getText (true), "4");

    label->hideEditor (false); // Return takes the typed text
    EXPECT_EQ (rig[1].aRot, 4.0f);

    // Once the editor is closed, the focus is the panel's and the refresh
    // shows the part again.
    EXPECT_TRUE (panel.hasKeyboardFocus (false));
    // Set back to 3 because the confirmed edit stored 4; the label can show 3 only if this refresh
    // reaches it.
    rig.editPart (1, [&] (RigPart& edited) { edited.aRot = 3.0f; });
    table.updateContent();
    EXPECT_EQ (label->getText(), "3");

    window.clearContentComponent();
}

// What the refresh after an edit hands on to the cell editors, which paint
// themselves: each edit of an editor's value shows at the next refresh.
TEST_F (ShownTablePanel, TheRefreshAfterAnEditShowsItInTheCellEditors)
{
    struct Case
    {
        const char* what;
        std::function<void (RigPart&)> edit;
        std::function<bool()> shown;
    };

    // Looks the box up on every call, so the check does not depend on the refresh keeping the same
    // component.
    auto box = [this] (int columnId) -> juce::ComboBox&
    { return *dynamic_cast<juce::ComboBox*> (table.getCellComponent (columnId, 2)); };

    // The cases build on each other in row 2. The cleared action comes after the case that sets id
    // 2, because on an empty slot its check would pass without any refresh.
    const Case cases[] =
        {
            {"a parameter", [] (RigPart& p) { p.aMove2Y = 12.5f; }, [&] { return parameterCell (2, Cells::aMove2Y).getText() == "12.5"; }},
            {"a move and a parameter", [] (RigPart& p) { p.x += 3.0f; p.aRot = -7.0f; }, [&] { return parameterCell (2, Cells::aRot).getText() == "-7"; }},
            {"the first action", [] (RigPart& p) { p.actionId = 2; }, [&] { return box (Cells::action).getSelectedId() == 2; }},
            {"the second action", [] (RigPart& p) { p.action2Id = 3; }, [&] { return box (Cells::action2).getSelectedId() == 3; }},
            {"a cleared action", [] (RigPart& p) { p.actionId = 0; p.action = {}; }, [&] { return box (Cells::action).getSelectedId() == 0; }},
        };

    // Brings the cells up to date first, so each later refresh has just one case's edit to pick
    // up.
    table.refresh();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.editPart (2, c.edit);
        table.refresh();
        EXPECT_TRUE (c.shown());
    }
}

// An editor closed without its text leaves the label as it opened, though
// the refreshes while it was open read the part's new value: the next
// refresh shows the part again, whatever else changed.
TEST_F (ShownTablePanel, AnEditorClosedUntouchedShowsThePartAtTheNextRefresh)
{
    auto& label = parameterCell (1, Cells::aRot);
    label.showEditor();

    if (! windowHasTheFocus() || ! label.isBeingEdited())
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");

    rig.editPart (1, [] (RigPart& edited) { edited.aRot = 3.0f; });
    table.refresh();
    ASSERT_TRUE (label.isBeingEdited());

    // Closes without taking the text, so the label falls back to the 0 it opened with although the
    // part already holds 3. No edit follows, so a refresh that only compared the part with the
    // value it last read would leave the 0 standing.
    label.hideEditor (true);
    EXPECT_EQ (label.getText(), "0");
    table.refresh();
    EXPECT_EQ (label.getText(), "3");
}

TEST_F (TablePanel, OtherColumnsHaveNoEditor)
{
    // A raw pointer, because the model takes the component over: for a column without an editor it
    // must delete what it is given and return null. The safe pointer turns null on deletion and so
    // reveals it.
    auto* stray = new juce::Component();
    juce::Component::SafePointer<juce::Component> watch (stray);

    EXPECT_EQ (model.refreshComponentForCell (1, Cells::name, false, stray), nullptr);
    EXPECT_EQ (watch.getComponent(), nullptr);

    for (auto column : {1, 4, 11, 16, 25})
        EXPECT_EQ (model.refreshComponentForCell (1, column, false, nullptr), nullptr);
}

TEST_F (TablePanel, RowsPastTheEndDoNothing)
{
    std::unique_ptr<juce::ComboBox> box (refresh<juce::ComboBox> (4, Cells::action));
    std::unique_ptr<juce::Label> label (refresh<juce::Label> (4, Cells::aMoveX));

    rig.remove (4); // deleted on the canvas before the next refresh

    // The handlers are still bound to row 4, while the rig now ends at row 3. They have to check
    // the row when they fire, not only when they are bound.
    box->setSelectedId (3, juce::sendNotificationSync);
    label->setText ("5", juce::sendNotificationSync);
    EXPECT_EQ (label->getText(), "5");

    // Looks through the remaining parts to make sure that the late edits did not land on a
    // neighbour.
    for (int i = 0; i < rig.size(); ++i)
    {
        EXPECT_EQ (rig[i].actionId, 0);
        EXPECT_EQ (rig[i].aMoveX, 0.0f);
    }

    // Past the end, an existing component is handed back untouched, so the unique_ptr still owns
    // it, and no new one is made when there is none to reuse.
    EXPECT_EQ (model.refreshComponentForCell (4, Cells::action, false, box.get()), box.get());
    EXPECT_EQ (model.refreshComponentForCell (9, Cells::aMoveX, false, nullptr), nullptr);
}
