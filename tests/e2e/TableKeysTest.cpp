#include "EditorSession.h"
#include "rig/ActionCatalogue.h"

using namespace kme2e;

namespace
{
    /** A parameter cell as the table shows it: the editable label, dark grey
        with white text, drawn here by the same framework as the application. */
    juce::Image expectedParameterCell (int width, int height, const juce::String& text)
    {
        juce::Label label;
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff555555));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::outlineColourId, juce::Colour (0xff808080));
        label.setText (text, juce::dontSendNotification);
        label.setBounds (0, 0, width, height);

        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        label.paintEntireComponent (g, true);
        return image;
    }

    /** An item of an action list as JUCE's list window draws it lit under the
        pointer: the rows of the window's background and outline behind it. */
    juce::Image expectedLitListItem (juce::Point<int> listSize, juce::Rectangle<int> item,
                                     const juce::String& text, bool ticked)
    {
        auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
        juce::Image image (juce::Image::RGB, item.getWidth(), item.getHeight(), true);
        juce::Graphics g (image);

        g.saveState();
        g.setOrigin (-item.getPosition());
        lf.drawPopupMenuBackground (g, listSize.x, listSize.y);
        g.restoreState();

        lf.drawPopupMenuItem (g, item.withZeroOrigin(), false, true, true, ticked, false, text, {}, nullptr, nullptr);
        return image;
    }

    juce::var boneNamed (const juce::File& project, const juce::String& name)
    {
        const auto root = juce::JSON::parse (project.loadFileAsString());

        if (auto* bones = root["bones"].getArray())
            for (auto& bone : *bones)
                if (bone["name"].toString() == name)
                    return bone;

        return {};
    }
}

/** The example hero loaded, its hand (the last row) picked by name: the keys
    that move it and the parameter cells, driven with real clicks and keys. */
class TableKeys : public EditorSession
{
protected:
    static constexpr int handRow = 5;

    juce::File heroFolder() const    { return home.get().getChildFile ("hero"); }
    juce::File heroProject() const   { return heroFolder().getChildFile ("Hero.kmx"); }

    void loadHeroAndPickTheHand()
    {
        ASSERT_TRUE (juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero").copyDirectoryTo (heroFolder()));
        ASSERT_NO_FATAL_FAILURE (startApp());
        ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", heroProject().getFullPathName()));

        app->click (layout::cell (handRow, PartTableCells::name));
        ASSERT_TRUE (app->waitForPixel (layout::rowBackground (handRow), layout::cyan, 2)) << "the hand was not picked";
        ASSERT_TRUE (handShows (149, 133));
    }

    /** The hand's "X" and "Y" cells, with the table scrolled to its left end. */
    bool handShows (int x, int y) const
    {
        return cellShows (handRow, PartTableCells::positionX, juce::String (x), layout::cyan)
            && cellShows (handRow, PartTableCells::positionY, juce::String (y), layout::cyan);
    }

    juce::Image canvasShot() const
    {
        return app->screenshot().getClippedImage (EditorLayout::canvas.toRectangle());
    }

    /** Presses an arrow key and waits until the canvas shows the hand moved. */
    bool arrowMovesTheHand (const juce::String& key) const
    {
        const auto before = canvasShot();
        app->pressKey (key);
        return app->waitUntil ([&] { return differingShare (canvasShot(), before) > 0.0; }, 10000);
    }

    /** Waits until a parameter cell of the table, scrolled all the way right, shows that text. */
    bool parameterShows (int row, int columnId, const juce::String& text) const
    {
        const auto x = layout::tableX + layout::columnStart (columnId) - layout::fullyScrolledOffset();
        const auto y = layout::tableY + layout::headerHeight + row * layout::rowHeight;
        const auto w = layout::columnStart (columnId + 1) - layout::columnStart (columnId);
        const auto expected = expectedParameterCell (w, layout::rowHeight, text);

        return app->waitUntil ([&]
        {
            return differingShare (app->screenshot().getClippedImage ({ x, y, w, layout::rowHeight }), expected) < 0.0005;
        }, 10000);
    }

    bool scrollRight() const  { return scrollTableTo (true, layout::cell (handRow, PartTableCells::name)); }
    bool scrollLeft() const   { return scrollTableTo (false, layout::cell (handRow, PartTableCells::name)); }

    juce::Point<int> scrolledCell (int columnId) const
    {
        return layout::cell (handRow, columnId, layout::fullyScrolledOffset());
    }

    /** Chooses an item of the hand's action cell with the mouse, as a user
        does: opens the list, points at the item, clicks it once the list shows
        it lit under the pointer and waits for the list's window to go. The
        table is scrolled all the way right. */
    bool clickInList (int columnId, const juce::String& itemName, bool ticked) const
    {
        const auto items = ActionCatalogue::items (columnId == PartTableCells::action ? ActionCatalogue::Slot::first
                                                                                      : ActionCatalogue::Slot::second);
        int index = 0;
        while (index < items.size() && itemName != items.begin()[index].name)
            ++index;

        const auto list = openList (scrolledCell (columnId));

        if (list.isEmpty() || index == items.size())
        {
            std::cerr << "no list with \"" << itemName << "\" opened" << std::endl;
            return false;
        }

        // JUCE takes a release on a list as a choice only once the list is
        // 250 ms old, so that the release of the click that opened it picks
        // nothing. A person is slower than that; the harness, which sees the
        // list within tens of milliseconds, is not. The list was made before
        // it was seen, so this counts from a later moment.
        const auto seen = juce::Time::getMillisecondCounter();

        // The list's rows: a border, then the items, all of one height.
        const auto bounds = app->getWindowBounds (list);
        const auto border = juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuBorderSize();
        const auto itemHeight = (bounds.getHeight() - 2 * border) / items.size();
        const juce::Rectangle<int> item (0, border + index * itemHeight, bounds.getWidth(), itemHeight);
        const auto expected = expectedLitListItem ({ bounds.getWidth(), bounds.getHeight() }, item, itemName, ticked);
        const auto itemCentre = bounds.getPosition() - app->getWindowBounds (app->getMainWindow()).getPosition()
                              + item.getCentre();

        app->moveTo (itemCentre);

        if (! app->waitUntil ([&] { return differingShare (app->screenshotOf (list).getClippedImage (item), expected) < 0.002; }, 10000))
        {
            app->keepScreenshotOf (list, "list-without-the-lit-item");
            std::cerr << "the list never showed \"" << itemName << "\" lit under the pointer" << std::endl;
            return false;
        }

        const auto age = (int) (juce::Time::getMillisecondCounter() - seen);
        if (age < 300)
            juce::Thread::sleep (300 - age);

        app->click (itemCentre);

        if (! app->waitForWindowGone (list))
        {
            app->keepScreenshotOf (list, "list-left-open");
            std::cerr << "the list did not close on a click on \"" << itemName << "\"" << std::endl;
            return false;
        }

        return true;
    }

    /** Saves the project with "Save" and returns the hand as the file holds it. */
    juce::var savedHand() const
    {
        const auto before = heroProject().loadFileAsString();
        EXPECT_TRUE (clickButton (layout::saveButton));
        app->waitUntil ([&]
        {
            const auto text = heroProject().loadFileAsString();
            return text != before && text.endsWith ("}");
        }, 10000);
        return boneNamed (heroProject(), "hand");
    }
};

// Clicks on the read-only cells and the flag cells leave the keys with the
// panel: every arrow moves the picked part. A click on a read-only cell shows
// nothing; the application takes its input in order, so the key's move shows
// that the click has been handled.
TEST_F (TableKeys, ArrowKeysMoveThePickedPartAfterClicksOnAnyCell)
{
    ASSERT_NO_FATAL_FAILURE (loadHeroAndPickTheHand());

    app->click (layout::cell (2, PartTableCells::ikL1));        // the torso's "IKL1": no effect
    app->pressKey ("Up");
    EXPECT_TRUE (handShows (149, 132)) << "Up after a click on \"IKL1\"";

    app->click (layout::cell (3, PartTableCells::lock));        // locks the head
    EXPECT_TRUE (cellShows (3, PartTableCells::lock, "Locked"));
    app->pressKey ("Down");
    app->pressKey ("Down");
    EXPECT_TRUE (handShows (149, 134)) << "Down after a click on \"Lock\"";

    app->click (layout::cell (1, PartTableCells::visible));     // hides the legs
    EXPECT_TRUE (cellShows (1, PartTableCells::visible, "  "));
    app->pressKey ("Left");
    EXPECT_TRUE (handShows (148, 134)) << "Left after a click on \"Visible\"";

    app->click (layout::cell (4, PartTableCells::zOrder));
    app->pressKey ("Right");
    app->pressKey ("Right");
    EXPECT_TRUE (handShows (150, 134)) << "Right after a click on \"Z\"";

    EXPECT_EQ (app->quit(), 0);
}

// However a parameter editor closes (Return, Escape, a click elsewhere), the
// keys go back to the panel, and the cell shows the part's value.
TEST_F (TableKeys, ArrowKeysMoveThePickedPartAfterAnEditorCloses)
{
    ASSERT_NO_FATAL_FAILURE (loadHeroAndPickTheHand());
    ASSERT_TRUE (scrollRight());

    ASSERT_TRUE (openParameterEditor (scrolledCell (PartTableCells::aMoveX)));
    app->typeText ("42");
    app->pressKey ("Return");
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aMoveX, "42"));
    EXPECT_TRUE (arrowMovesTheHand ("Up")) << "after Return";

    ASSERT_TRUE (openParameterEditor (scrolledCell (PartTableCells::aMoveY)));
    app->typeText ("7");
    app->pressKey ("Escape");
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aMoveY, "0"));
    EXPECT_TRUE (arrowMovesTheHand ("Up")) << "after Escape";

    ASSERT_TRUE (openParameterEditor (scrolledCell (PartTableCells::aRot)));
    app->typeText ("9");
    app->click (scrolledCell (PartTableCells::ikTargetX));      // read-only: only closes the editor
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aRot, "12.5"));
    EXPECT_TRUE (arrowMovesTheHand ("Up")) << "after a click elsewhere";

    const auto actionList = openList (scrolledCell (PartTableCells::action));
    ASSERT_TRUE (actionList.isNotEmpty()) << "the action list did not open";
    app->pressKey ("Escape");
    EXPECT_TRUE (app->waitForWindowGone (actionList)) << "Escape did not close the action list";
    EXPECT_TRUE (arrowMovesTheHand ("Up")) << "after the action list";

    ASSERT_TRUE (scrollLeft());
    EXPECT_TRUE (handShows (149, 129));

    const auto hand = savedHand();
    EXPECT_EQ ((double) hand["y"], 129.0);
    EXPECT_EQ ((double) hand["aMoveX"], 42.0);
    EXPECT_EQ ((double) hand["aMoveY"], 0.0);
    EXPECT_EQ ((double) hand["aRot"], 12.5);
    EXPECT_EQ ((int) hand["actionId"], 8);   // "BeatHit", kept

    EXPECT_EQ (app->quit(), 0);
}

// Typed into the cells and saved: the file holds the numbers typed, while the
// cells show them in their six-digit format; reopened and closed with Return,
// untouched, they stay exactly as typed.
TEST_F (TableKeys, TypedNumbersAreStoredAsTypedAndKeptWhenACellIsReopened)
{
    ASSERT_NO_FATAL_FAILURE (loadHeroAndPickTheHand());
    ASSERT_TRUE (scrollRight());

    ASSERT_TRUE (openParameterEditor (scrolledCell (PartTableCells::aRot)));
    app->typeText ("1234567");
    app->pressKey ("Return");
    ASSERT_TRUE (openParameterEditor (scrolledCell (PartTableCells::aMove2X)));
    app->typeText ("12.3456789");
    app->pressKey ("Return");
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aRot, "1.23457e+06"));
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aMove2X, "12.3457"));

    auto hand = savedHand();
    EXPECT_EQ ((double) hand["aRot"], 1234567.0);
    EXPECT_EQ ((float) (double) hand["aMove2X"], 12.3456789f);

    for (auto column : { PartTableCells::aRot, PartTableCells::aMove2X })
    {
        ASSERT_TRUE (openParameterEditor (scrolledCell (column)));
        app->pressKey ("Return");
        EXPECT_TRUE (parameterEditorClosed (scrolledCell (column)));
    }

    // A move, so the next save writes a file that differs.
    EXPECT_TRUE (arrowMovesTheHand ("Up"));
    hand = savedHand();
    EXPECT_EQ ((double) hand["y"], 132.0);
    EXPECT_EQ ((double) hand["aRot"], 1234567.0);
    EXPECT_EQ ((float) (double) hand["aMove2X"], 12.3456789f);
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aRot, "1.23457e+06"));
    EXPECT_TRUE (parameterShows (handRow, PartTableCells::aMove2X, "12.3457"));

    EXPECT_EQ (app->quit(), 0);
}

// An item chosen with a click in either action list: one click on a number
// cell then opens its editor with the keys in it, and the typed number is
// stored. The press on the list gave the list's own window the system's
// keyboard focus, so it must come back before the next click does. The third
// choice is the item the cell already shows, which changes nothing.
TEST_F (TableKeys, OneClickOpensANumberCellRightAfterAnItemIsClickedInAnActionList)
{
    ASSERT_NO_FATAL_FAILURE (loadHeroAndPickTheHand());
    ASSERT_TRUE (scrollRight());

    struct Case
    {
        int list;
        const char* item;
        bool alreadyChosen;   // ticked in the list
        int parameter;
        const char* parameterKey;
        const char* typed;
    };

    const Case cases[] = {
        { PartTableCells::action,  "Swing",  false, PartTableCells::aMoveX,  "aMoveX",  "42" },
        { PartTableCells::action2, "SpJump", false, PartTableCells::aMove2X, "aMove2X", "7" },
        { PartTableCells::action,  "Swing",  true,  PartTableCells::aMoveY,  "aMoveY",  "-3.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.item) + " then " + c.parameterKey);
        ASSERT_TRUE (clickInList (c.list, c.item, c.alreadyChosen));
        ASSERT_TRUE (openParameterEditor (scrolledCell (c.parameter))) << "the first click opened no editor that has the keys";
        app->typeText (c.typed);
        app->pressKey ("Return");
        EXPECT_TRUE (parameterShows (handRow, c.parameter, c.typed));
    }

    const auto hand = savedHand();
    EXPECT_EQ ((int) hand["actionId"], 11);    // "Swing"
    EXPECT_EQ ((int) hand["action2Id"], 4);    // "SpJump"

    for (const auto& c : cases)
        EXPECT_EQ ((double) hand[c.parameterKey], juce::String (c.typed).getDoubleValue()) << c.parameterKey;

    EXPECT_EQ (app->quit(), 0);
}

// A number typed into the torso's "X" moves it with everything under it, as
// a drag would: the legs, the arm and the hand under the arm; the file saved
// holds the typed number, and Ctrl+Z puts every part back in one step.
TEST_F (TableKeys, ATypedXMovesThePartWithItsDescendantsInOneUndoStep)
{
    constexpr int legsRow = 1, torsoRow = 2;
    ASSERT_NO_FATAL_FAILURE (loadHeroAndPickTheHand());

    const auto cell = layout::cell (torsoRow, PartTableCells::positionX);
    const auto before = canvasShot();
    app->click (cell);
    ASSERT_TRUE (app->waitForPixel (cellTopEdge (cell), EditorColours::parameterOutline, 2)) << "no editor opened on \"X\"";
    app->pressKey ("ctrl+a");
    app->typeText ("200.5");
    app->pressKey ("Return");

    EXPECT_TRUE (cellShows (torsoRow, PartTableCells::positionX, "200"));
    EXPECT_TRUE (cellShows (legsRow, PartTableCells::positionX, "202"));
    EXPECT_TRUE (handShows (229, 133)) << "the hand, under the arm under the torso, stayed";
    EXPECT_TRUE (app->waitUntil ([&] { return differingShare (canvasShot(), before) > 0.0; }, 10000)) << "the canvas did not follow";

    EXPECT_EQ ((double) savedHand()["x"], 229.5);
    EXPECT_EQ ((double) boneNamed (heroProject(), "torso")["x"], 200.5);

    app->pressKey ("ctrl+z");
    EXPECT_TRUE (cellShows (torsoRow, PartTableCells::positionX, "120"));
    EXPECT_TRUE (cellShows (legsRow, PartTableCells::positionX, "122"));
    EXPECT_TRUE (handShows (149, 133));

    EXPECT_EQ (app->quit(), 0);
}
