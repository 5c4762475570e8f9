#include "EditorFixtures.h"
#include "support/SkipUnlessCi.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"
#include "editor/VBlankGate.h"
#include "workspace/WorkspaceFixtures.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

// JUCE's own one-message step of the Linux message loop; this build permits
// no modal loops, so runDispatchLoopUntil is not there to pump with.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace edtest;

namespace
{
    /** Stands in for the panel's cached image to see every repaint the panel
        asks for, its children's included: whole-panel repaints and areas. */
    struct RepaintRecorder final : public juce::CachedComponentImage
    {
        int wholeRepaints = 0;
        juce::Array<juce::Rectangle<int>> areas;

        void paint (juce::Graphics&) override {}
        void releaseResources() override {}

        bool invalidateAll() override
        {
            ++wholeRepaints;
            return true;
        }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return true;
        }

        bool nothing() const { return wholeRepaints == 0 && areas.isEmpty(); }

        void forget()
        {
            wholeRepaints = 0;
            areas.clear();
        }
    };

    /** A shown panel with a picture-less bg and one part, recording its repaints. */
    struct TickingPanel : public ::testing::Test
    {
        MainComponent panel { LastFolderStore {} };
        Rig& rig = panel.getRig();
        RepaintRecorder* recorder = new RepaintRecorder();

        void SetUp() override
        {
            addParts (panel, { makePart ("bg"), makePart ("arm", {}, 10.0f, 20.0f) });
            panel.setVisible (true);
            panel.setCachedComponentImage (recorder); // the panel owns it from here
            juce::Desktop::setMousePosition ({ 500, 500 });
            tick(); // the first tick shows everything
            recorder->forget();
        }

        void tick() { panel.timerCallback(); }
    };
} // namespace

TEST_F (TickingPanel, AnIdlePanelRepaintsNothing)
{
    for (int i = 0; i < 5; ++i)
        tick();

    EXPECT_TRUE (recorder->nothing()) << recorder->wholeRepaints << " whole, " << recorder->areas.size() << " areas";
}

TEST_F (TickingPanel, AMouseMoveRepaintsOnlyTheReadout)
{
    // Canvas x (500 - 10) / 2 = 245; one pixel more is still 245, twenty more is 255.
    juce::Desktop::setMousePosition ({ 501, 500 });
    tick();
    EXPECT_TRUE (recorder->nothing());

    juce::Desktop::setMousePosition ({ 521, 500 });
    tick();
    EXPECT_EQ (recorder->wholeRepaints, 0);
    ASSERT_EQ (recorder->areas.size(), 1);
    EXPECT_EQ (recorder->areas[0], juce::Rectangle<int> (10, 930, 100, 20));

    // The read-out keeps to the bottom edge of a resized panel.
    panel.setSize (1700, 1050);
    recorder->forget();
    juce::Desktop::setMousePosition ({ 541, 500 });
    tick();
    EXPECT_EQ (recorder->wholeRepaints, 0);
    ASSERT_EQ (recorder->areas.size(), 1);
    EXPECT_EQ (recorder->areas[0], juce::Rectangle<int> (10, 1030, 100, 20));

    recorder->forget();
    tick();
    EXPECT_TRUE (recorder->nothing());
}

TEST_F (TickingPanel, AnEditIsShownOnceAtTheNextTickWithoutRepaintingThePanelWhole)
{
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> prepare, edit;
    };

    const auto nothingToPrepare = [] (MainComponent&) {};
    const auto turnedArm = [] (MainComponent& p) { p.getRig().setCurrentPart (1); p.getRig().editPart (1, [&] (RigPart& edited) { edited.rot = 0.5f; }); };

    const auto clickCell = [] (MainComponent& panel, int row, int columnId)
    {
        auto& table = childOf<PartTable> (panel);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &table, &table, juce::Time(), {}, juce::Time(), 1, false);
        table.getModel()->cellClicked (row, columnId, event);
    };

    // The table's own cells, as a user types into them or picks from them.
    const auto typeIntoCell = [] (MainComponent& panel)
    {
        auto& table = childOf<PartTable> (panel);
        table.updateContent();

        if (auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (PartTableCells::aRot, 1)))
            label->setText ("4", juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no parameter cell";
    };

    const auto chooseAction = [] (MainComponent& panel)
    {
        auto& table = childOf<PartTable> (panel);
        table.updateContent();

        if (auto* box = dynamic_cast<juce::ComboBox*> (table.getCellComponent (PartTableCells::action, 1)))
            box->setSelectedItemIndex (2, juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no action cell";
    };

    // clang-format off
    const Case cases[] = {
        { "an arrow key",      turnedArm,        [] (MainComponent& p) { p.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)); } },
        { "Rotation Reset",    turnedArm,        [] (MainComponent& p) { p.rotationReset(); } },
        { "a name picked",     nothingToPrepare, [&] (MainComponent& p) { clickCell (p, 1, PartTableCells::name); } },
        { "a flag clicked",    nothingToPrepare, [&] (MainComponent& p) { clickCell (p, 1, PartTableCells::lock); } },
        { "a typed parameter", nothingToPrepare, [&] (MainComponent& p) { typeIntoCell (p); } },
        { "an action chosen",  nothingToPrepare, [&] (MainComponent& p) { chooseAction (p); } },
        { "linkVisible",       nothingToPrepare, [] (MainComponent& p) { p.toggleLinkVisible(); } },
        { "IK mode",           nothingToPrepare, [] (MainComponent& p) { p.toggleIkMode(); } },
        { "IK direction",      nothingToPrepare, [] (MainComponent& p) { p.toggleIkDirection(); } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare (panel);
        tick();
        recorder->forget();

        c.edit (panel);
        recorder->forget(); // what the edit repainted itself (a relabelled button) is not the tick's

        tick();
        EXPECT_EQ (recorder->wholeRepaints, 0);
        EXPECT_TRUE (recorder->areas.contains (EditorLayout::canvas.toRectangle()));

        recorder->forget();
        tick();
        EXPECT_TRUE (recorder->nothing()); // shown once, then idle again
    }
}

TEST_F (TickingPanel, ATickWithNothingToShowStopsTheTimerUntilSomethingHappens)
{
    ASSERT_TRUE (panel.isTimerRunning());
    tick();
    EXPECT_FALSE (panel.isTimerRunning());

    // Every handler starts it again, and window-system input does too.
    panel.rotationReset();
    EXPECT_TRUE (panel.isTimerRunning());
    tick();
    tick();
    EXPECT_FALSE (panel.isTimerRunning());

    VBlankGate::inputHandled();
    EXPECT_TRUE (panel.isTimerRunning());
}

//=======================================================================
namespace
{
    /** The panel as the content of a real window on the display. */
    struct PanelInAWindow : public ::testing::Test
    {
        juce::DocumentWindow window { "ticks", juce::Colours::black, juce::DocumentWindow::allButtons, false };
        MainComponent panel { LastFolderStore {} };

        void SetUp() override
        {
            addParts (panel, { makePart ("bg"), makePart ("arm", {}, 10.0f, 20.0f) });
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, true);
            window.addToDesktop();
            window.setVisible (true);
            VBlankGate::wake();
        }

        void TearDown() override
        {
            VBlankGate::wake();
            window.clearContentComponent();
        }

        /** Delivers pending messages until the condition holds or two seconds have passed. */
        template <typename Condition>
        bool runUntil (Condition condition)
        {
            const auto end = juce::Time::getMillisecondCounter() + 2000;

            while (! condition() && juce::Time::getMillisecondCounter() < end)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);

            return condition();
        }
    };
}

TEST_F (PanelInAWindow, TheWindowsRepaintTimersRestWhenATickFindsNothingAndWakeForAnEdit)
{
    ASSERT_GE (VBlankGate::getNumTimers(), 1) << "the gate does not hold this window's repaint timer";

    panel.timerCallback();   // the first look shows everything
    panel.timerCallback();
    EXPECT_TRUE (VBlankGate::isResting());

    // An edit from a handler is shown by the next tick, which wakes the timers to paint it.
    panel.rotationReset();
    panel.getRig().editPart (1, [&] (RigPart& edited) { edited.x = 42.0f; });
    panel.timerCallback();
    EXPECT_FALSE (VBlankGate::isResting());

    // Input from the window system wakes them too.
    panel.timerCallback();
    ASSERT_TRUE (VBlankGate::isResting());
    VBlankGate::inputHandled();
    EXPECT_FALSE (VBlankGate::isResting());
}

TEST_F (PanelInAWindow, WhileAMenuOrDialogIsUpOrACellIsTypedIntoTheWindowsDoNotRest)
{
    panel.timerCallback();

    auto& table = childOf<PartTable> (panel);
    table.updateContent();
    auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (PartTableCells::aRot, 1));
    ASSERT_NE (label, nullptr);
    label->showEditor();

    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) == nullptr)
    {
        label->hideEditor (true);
        KMTEST_SKIP_UNLESS_CI ("this display gives the window no keyboard focus");
    }

    panel.timerCallback();
    EXPECT_FALSE (VBlankGate::isResting()) << "the caret would stop blinking";
    label->hideEditor (true);
}

TEST_F (PanelInAWindow, WhileTheMouseIsAwayFromTheWindowTheReadOutKeepsLooking)
{
    // Off the window no event tells where the mouse goes: the ticks go on.
    window.setTopLeftPosition (400, 300);
    juce::Desktop::setMousePosition ({ 5, 5 });
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    ASSERT_TRUE (runUntil ([&] { return ! panel.isParentOf (source.getComponentUnderMouse()); }));

    panel.timerCallback();
    panel.timerCallback();
    EXPECT_TRUE (panel.isTimerRunning());

    // And the read-out follows the mouse there.
    juce::Desktop::setMousePosition ({ 25, 5 });
    const auto before = panel.getRig().getRevision();
    panel.timerCallback();
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.getRig().getRevision(), before);
}

TEST (IdleTick, CostsTheSameForThreeHundredThousandPartsAsForTen)
{
    // What a tick with nothing to show costs must not grow with the rig.
    // Timed, not counted: the tick spans the panel, the canvas, the table and
    // JUCE's own windows, and what would make it grow is any of them reading
    // the parts, which no one count of the code's own sees.
    const auto idleTicks = [] (int numParts)
    {
        MainComponent panel { LastFolderStore {} };
        juce::Array<RigPart> parts;
        parts.resize (numParts);
        panel.getRig().replaceAll (parts);
        panel.timerCallback();   // shows the load

        double best = 1.0e30;

        for (int round = 0; round < 3; ++round)
        {
            timespec start {}, end {};
            clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &start);

            for (int i = 0; i < 50; ++i)
                panel.timerCallback();

            clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &end);
            best = std::min (best, (double) (end.tv_sec - start.tv_sec) + (double) (end.tv_nsec - start.tv_nsec) * 1.0e-9);
        }

        return best;
    };

    const auto large = idleTicks (300000);
    const auto small = idleTicks (10);
    EXPECT_LE (large, 3.0 * std::max (small, 1.0e-4)) << large << " s against " << small << " s";
}

namespace
{
    /** The ticking panel with pictures to press on: bg, then "a" and "b" side
        by side, whose "aX" cells hold 1 and 2. */
    struct CanvasEditPanel : public TickingPanel
    {
        PartTable& table = childOf<PartTable> (panel);
        RiggingWorkspace& canvas = childOf<RiggingWorkspace> (panel);
        kmtest::ScratchFolder folder;

        void SetUp() override
        {
            TickingPanel::SetUp();
            rig.clear();
            rig.addPart ("bg", wstest::opaqueSquare (300), { 0.0f, 0.0f });
            rig.addPart ("a", wstest::opaqueSquare (20), { 20.0f, 20.0f });
            rig.addPart ("b", wstest::opaqueSquare (20), { 100.0f, 20.0f });
            rig.editPart (1, [&] (RigPart& edited) { edited.aMoveX = 1.0f; });
            rig.editPart (2, [&] (RigPart& edited) { edited.aMoveX = 2.0f; });
            tick();
            table.updateContent(); // as the tick's paint does
            recorder->forget();
        }

        /** Whether the panel was asked to repaint any of the table. */
        bool tableRepainted() const
        {
            for (const auto& area : recorder->areas)
                if (area.intersects (EditorLayout::partTable.toRectangle()))
                    return true;

            return recorder->wholeRepaints > 0;
        }

        /** Whether the table's rows are the rig's now: one row component per
            part and every "aX" cell showing its part's value. */
        bool tableShowsTheRig()
        {
            if (table.getComponentForRowNumber (rig.size() - 1) == nullptr)
                return false;

            for (int row = 0; row < rig.size(); ++row)
            {
                auto* label = dynamic_cast<juce::Label*> (table.getCellComponent (PartTableCells::aMoveX, row));

                if (label == nullptr || label->getText() != PartTableCells::formatParameter (rig[row].aMoveX))
                    return false;
            }

            return true;
        }
    };
} // namespace

// The canvas is opaque: its own repaint does not run the panel's paint, where
// the tick refreshes the table. A canvas edit refreshes the table itself, so
// the new rows show in the same repaint, before any tick.
TEST_F (CanvasEditPanel, ACanvasEditShowsInTheTableInTheSameRepaint)
{
    using namespace wstest;

    struct Case
    {
        const char* what;
        std::function<void (CanvasEditPanel&)> edit;
        int parts;
    };

    // clang-format off
    const Case cases[] = {
        { "a press",   [] (CanvasEditPanel& p) { press (p.canvas, { 110.0f, 30.0f }); },                      3 },
        { "a drag",    [] (CanvasEditPanel& p) { drag (p.canvas, { 120.0f, 60.0f }); },                       3 },
        { "a delete",  [] (CanvasEditPanel& p) { press (p.canvas, { 30.0f, 30.0f }, none, Button::right); },  2 },
        { "an import", [] (CanvasEditPanel& p) { p.panel.importImageFile (writePng (p.folder.file ("c.png"))); }, 3 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        recorder->forget();
        c.edit (*this);

        ASSERT_EQ (rig.size(), c.parts);
        EXPECT_TRUE (tableRepainted());
        EXPECT_TRUE (tableShowsTheRig());
    }

    // The rubber band of a link being drawn is the canvas's alone.
    press (canvas, { 120.0f, 60.0f }, alt);   // on "b", where the drag put it
    ASSERT_GE (rig.getLinkSourceIndex(), 0);
    recorder->forget();
    drag (canvas, { 150.0f, 150.0f }, alt);
    EXPECT_FALSE (tableRepainted());
}

//=======================================================================
namespace
{
    /** Collects what the panel asks to repaint, its children's requests
        included, as the window's peer collects it until it paints. */
    struct PendingRegion final : public juce::CachedComponentImage
    {
        explicit PendingRegion (juce::Component& c) : owner (c) {}

        juce::Component& owner;
        juce::RectangleList<int> pending;
        juce::Array<juce::Rectangle<int>> areas;   // every request since the last forget()
        int wholeRepaints = 0;

        void paint (juce::Graphics&) override {}
        void releaseResources() override {}

        bool invalidateAll() override
        {
            pending = owner.getLocalBounds();
            ++wholeRepaints;
            return true;
        }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            pending.add (area);
            areas.add (area);
            return true;
        }
    };

    /** The panel as the content of a real window, with `before` parts that
        have no picture, then "a", "b" and "c" (squares side by side on the
        canvas), then `after` more without one. What it asks to repaint is
        painted into `shown` as the window would paint it. */
    struct ShownPanel
    {
        juce::DocumentWindow window { "shown", juce::Colours::black, juce::DocumentWindow::allButtons, false };
        MainComponent panel { LastFolderStore {} };
        Rig& rig = panel.getRig();
        PartTable& table = childOf<PartTable> (panel);
        RiggingWorkspace& canvas = childOf<RiggingWorkspace> (panel);
        PendingRegion* region = new PendingRegion (panel);
        juce::Image shown { juce::Image::ARGB, EditorLayout::panelWidth, EditorLayout::panelHeight, true };
        int firstRow = 0; // the row of "a"

        ShownPanel (int before, int after)
        {
            rig.addPart ("bg", wstest::opaqueSquare (300, juce::Colour (0xFF808080)), { 0.0f, 0.0f });

            for (int i = 0; i < before; ++i)
                rig.append (makePart ("f" + juce::String (i)));

            firstRow = rig.size();
            rig.addPart ("a", wstest::opaqueSquare (20), { 20.0f, 20.0f });
            rig.addPart ("b", wstest::opaqueSquare (20, wstest::paintB), { 100.0f, 20.0f });
            rig.addPart ("c", wstest::opaqueSquare (20), { 180.0f, 20.0f });

            for (int i = 0; i < after; ++i)
                rig.append (makePart ("g" + juce::String (i)));

            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, true);
            window.addToDesktop();
            window.setVisible (true);
            panel.setCachedComponentImage (region); // the panel owns it from here
            juce::Desktop::setMousePosition ({ 5, 5 });
            VBlankGate::wake();

            panel.timerCallback();
            region->invalidateAll();
            present();
        }

        ~ShownPanel()
        {
            VBlankGate::wake();
            window.clearContentComponent();
        }

        void present()
        {
            {
                juce::Graphics g (shown);

                if (g.reduceClipRegion (region->pending))
                    panel.paintEntireComponent (g, true);
            }

            region->pending.clear();
        }

        /** Where a row is on the panel, cut to the table's view. */
        juce::Rectangle<int> rowArea (int row)
        {
            const auto& viewport = *table.getViewport();
            const juce::Rectangle<int> view (viewport.getX(), viewport.getY(), viewport.getViewWidth(), viewport.getViewHeight());
            return table.getRowPosition (row, true).getIntersection (view) + table.getPosition();
        }

        /** The table's rows and scroll bars, without the header. */
        juce::Rectangle<int> body()
        {
            return table.getViewport()->getBounds() + table.getPosition();
        }

        void clickCell (int row, int columnId)
        {
            const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &table, &table, juce::Time(), {}, juce::Time(), 1, false);
            table.getModel()->cellClicked (row, columnId, event);
        }

        template <typename Cell>
        Cell& cell (int row, int columnId)
        {
            if (auto* found = dynamic_cast<Cell*> (table.getCellComponent (columnId, row)))
                return *found;

            throw std::runtime_error ("no such cell on screen");
        }
    };

    /** Where two images of one size differ: the count and the bounds of those pixels. */
    juce::String differences (const juce::Image& one, const juce::Image& other)
    {
        const juce::Image::BitmapData a (one, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (other, juce::Image::BitmapData::readOnly);
        int count = 0;
        juce::Rectangle<int> bounds;

        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.getPixelColour (x, y) != b.getPixelColour (x, y))
                {
                    bounds = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
                }

        return count == 0 ? juce::String() : juce::String (count) + " pixels in " + bounds.toString();
    }

    juce::String listOf (const juce::Array<juce::Rectangle<int>>& areas)
    {
        juce::StringArray texts;

        for (const auto& area : areas)
            texts.add ("(" + area.toString() + ")");

        return texts.joinIntoString (" ");
    }
} // namespace

// Every kind of edit, one after another, on a table that fits its rows at the
// top left and on a longer one scrolled to its right end, with the rows in the
// middle on screen. After each, the panel painted only where it asked shows
// what a full repaint shows, and it asked only for the canvas, the rows that
// show something new, a changed read-out or status line and the buttons it
// relabelled.
TEST (PartialRepaint, AfterEveryKindOfEditThePanelShowsWhatAWholeRepaintShows)
{
    using namespace wstest;
    kmtest::ScratchFolder folder;
    const auto project = folder.file ("Hero.kmx");
    constexpr int lastRow = std::numeric_limits<int>::max();  // the last row after the edit
    constexpr int pastLastRow = lastRow - 1;                   // the row after it
    constexpr int onward = -1000;                              // in rows: and every row after the one before

    struct Step
    {
        const char* what;
        std::function<void (ShownPanel&)> edit;
        std::vector<int> rows;        // rows, counted from "a", repainted whole (a press brings its part to the end)
        std::vector<int> cellRows;    // rows where only a cell's own box or editor repaints
        int bodyFrom = -1;            // rows added or removed: this row on differs, and the
                                      // list resizes its body, which JUCE repaints whole
        std::vector<EditorLayout::Box> buttons;
        bool canvasRepaints = true;   // false: nothing the tick looks at changed
    };

    const auto a = 0, b = 1, c = 2;
    const auto firstOf = [] (ShownPanel& p, int row) { return p.firstRow + row; };

    using Boxes = std::vector<EditorLayout::Box>;
    const auto linkButton = Boxes { EditorLayout::linkVisibleButton };
    const auto ikButtons = Boxes { EditorLayout::ikModeButton, EditorLayout::ikDirButton };

    // clang-format off
    const Step steps[] = {
        // what                  the edit                                                                 rows      cell rows  body from    buttons     canvas
        { "a name picked",      [&] (ShownPanel& p) { p.clickCell (firstOf (p, a), PartTableCells::name); }, { a },    {},        -1,          {},         true },
        { "another name",       [&] (ShownPanel& p) { p.clickCell (firstOf (p, b), PartTableCells::name); }, { a, b }, {},        -1,          {},         true },
        { "an arrow key",       [] (ShownPanel& p) { p.panel.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)); }, { b }, {}, -1,         {},         true },
        { "a move and back, the row exposed between", [&] (ShownPanel& p)
                                { p.panel.keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
                                  p.panel.repaint (p.rowArea (firstOf (p, b))); // as another window moving off it
                                  p.present();
                                  p.panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); },
                                                                                                             { b },    {},        -1,          {},         true },
        { "a turn from elsewhere", [&] (ShownPanel& p) { p.rig.editPart (firstOf (p, b), [&] (RigPart& edited) { edited.rot = 0.5f; }); }, { b }, {},     -1,          {},         true },
        { "Rotation Reset",     [] (ShownPanel& p) { p.panel.rotationReset(); },                             { b },    {},        -1,          {},         true },
        { "a flag clicked",     [&] (ShownPanel& p) { p.clickCell (firstOf (p, c), PartTableCells::lock); }, { c },    {},        -1,          {},         true },
        { "and again",          [&] (ShownPanel& p) { p.clickCell (firstOf (p, c), PartTableCells::lock); }, { c },    {},        -1,          {},         true },
        { "a typed parameter",  [&] (ShownPanel& p) { p.cell<juce::Label> (firstOf (p, a), PartTableCells::aRot).setText ("4", juce::sendNotificationSync); },
                                                                                                             {},       { a },     -1,          {},         true },
        { "an action chosen",   [&] (ShownPanel& p) { p.cell<juce::ComboBox> (firstOf (p, b), PartTableCells::action2).setSelectedItemIndex (2, juce::sendNotificationSync); },
                                                                                                             {},       { b },     -1,          {},         true },
        { "link arrows off",    [] (ShownPanel& p) { p.panel.toggleLinkVisible(); },                         {},       {},        -1,          linkButton, true },
        { "link arrows on",     [] (ShownPanel& p) { p.panel.toggleLinkVisible(); },                         {},       {},        -1,          linkButton, true },
        { "IK mode on",         [] (ShownPanel& p) { p.panel.toggleIkMode(); },                              {},       {},        -1,          ikButtons,  true },
        { "IK direction",       [] (ShownPanel& p) { p.panel.toggleIkDirection(); },                         {},       {},        -1,          ikButtons,  true },
        { "IK mode off",        [] (ShownPanel& p) { p.panel.toggleIkMode(); },                              {},       {},        -1,          ikButtons,  true },
        { "a canvas drag",      [] (ShownPanel& p) { press (p.canvas, { 190.0f, 30.0f }); drag (p.canvas, { 200.0f, 40.0f }); release (p.canvas, { 200.0f, 40.0f }); },
                                                                                                             { b, c, onward }, {}, -1,        {},         true },
        { "Delete",             [] (ShownPanel& p) { p.panel.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)); }, {}, {}, c,           {},         true },
        { "undo",               [] (ShownPanel& p) { p.panel.undo(); },                                      {},       {},        c,           {},         true },
        { "redo",               [] (ShownPanel& p) { p.panel.redo(); },                                      {},       {},        c,           {},         true },
        { "a save",             [&] (ShownPanel& p) { p.panel.completeSaveAs (project, p.panel.getDocument().projectText()); },
                                                                                                             {},       {},        -1,          {},         false },
        { "an import",          [&] (ShownPanel& p) { p.panel.importImageFile (writePng (folder.file ("d.png"))); },
                                                                                                             {},       {},        lastRow,     { EditorLayout::loadImageButton }, true },
        { "a failed load",      [&] (ShownPanel& p) { p.panel.completeLoad (folder.file ("missing.kmx")); }, {},       {},        -1,          {},         false },
        { "a load",             [&] (ShownPanel& p) { p.panel.completeLoad (project); },                     {},       {},        pastLastRow, {},         true },
    };
    // clang-format on

    struct Layout
    {
        const char* what;
        int before, after;
    };

    for (const auto& layout : { Layout { "rows that fit", 0, 0 }, Layout { "a long table scrolled right", 20, 20 } })
    {
        SCOPED_TRACE (layout.what);
        ShownPanel p (layout.before, layout.after);

        if (layout.before > 0)
        {
            p.table.getViewport()->setViewPosition (100000, (p.firstRow - 8) * p.table.getRowHeight());
            p.region->invalidateAll();
            p.present();
        }

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            p.region->areas.clear();
            p.region->wholeRepaints = 0;

            step.edit (p);
            p.panel.timerCallback();
            p.present();

            EXPECT_EQ (differences (p.shown, render (p.panel)), juce::String());
            EXPECT_EQ (p.region->wholeRepaints, 0);

            // What may be asked for, and what must be.
            juce::Array<juce::Rectangle<int>> allowed { EditorLayout::canvas.toRectangle(), EditorLayout::readout (p.panel.getHeight()),
                                                        EditorLayout::statusLine.toRectangle() };
            juce::Array<juce::Rectangle<int>> required;

            if (step.canvasRepaints)
                required.add (EditorLayout::canvas.toRectangle());

            for (const auto& box : step.buttons)
                allowed.add (box.toRectangle());

            for (size_t i = 0; i < step.rows.size(); ++i)
            {
                const auto first = p.firstRow + (step.rows[i] == onward ? step.rows[i - 1] + 1 : step.rows[i]);
                const auto last = step.rows[i] == onward ? p.rig.size() - 1 : first;

                for (int row = first; row <= last; ++row)
                {
                    allowed.add (p.rowArea (row));
                    required.add (p.rowArea (row));
                }
            }

            for (const auto row : step.cellRows)
                allowed.add (p.rowArea (p.firstRow + row));

            if (step.bodyFrom >= 0)
            {
                const auto from = step.bodyFrom == lastRow       ? p.rig.size() - 1
                                : step.bodyFrom == pastLastRow ? p.rig.size()
                                                               : p.firstRow + step.bodyFrom;
                allowed.add (p.body());
                required.add (p.rowArea (from));
            }

            for (const auto& area : p.region->areas)
            {
                const auto inside = std::any_of (allowed.begin(), allowed.end(), [&] (auto box) { return box.contains (area); });
                EXPECT_TRUE (inside) << "asked for " << area.toString() << " of " << listOf (p.region->areas);
            }

            for (const auto& area : required)
            {
                const auto asked = area.isEmpty() || std::any_of (p.region->areas.begin(), p.region->areas.end(),
                                                                  [&] (auto box) { return box.contains (area); });
                EXPECT_TRUE (asked) << area.toString() << " not asked for, only " << listOf (p.region->areas);
            }

            // Shown once: the next tick has nothing to show.
            p.region->areas.clear();
            p.panel.timerCallback();
            EXPECT_TRUE (p.region->areas.isEmpty()) << listOf (p.region->areas);
        }
    }
}
