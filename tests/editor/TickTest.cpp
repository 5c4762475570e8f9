#include "EditorFixtures.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"
#include "workspace/WorkspaceFixtures.h"

#include <functional>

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

TEST_F (TickingPanel, AnEditIsShownWholeAtTheNextTick)
{
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> prepare, edit;
    };

    const auto nothingToPrepare = [] (MainComponent&) {};
    const auto turnedArm = [] (MainComponent& p) { p.getRig().setCurrentPart (1); p.getRig()[1].rot = 0.5f; };

    const auto clickCell = [] (MainComponent& panel, int row, int columnId)
    {
        auto& table = childOf<PartTable> (panel);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &table, &table, juce::Time(), {}, juce::Time(), 1, false);
        table.getModel()->cellClicked (row, columnId, event);
    };

    // clang-format off
    const Case cases[] = {
        { "an arrow key",      turnedArm,        [] (MainComponent& p) { p.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)); } },
        { "Rotation Reset",    turnedArm,        [] (MainComponent& p) { p.rotationReset(); } },
        { "a name picked",     nothingToPrepare, [&] (MainComponent& p) { clickCell (p, 1, PartTableCells::name); } },
        { "a flag clicked",    nothingToPrepare, [&] (MainComponent& p) { clickCell (p, 1, PartTableCells::lock); } },
        { "a typed parameter", nothingToPrepare, [] (MainComponent& p) { p.getRig()[1].aRot += 4.0f; } },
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
        EXPECT_EQ (recorder->wholeRepaints, 1);

        recorder->forget();
        tick();
        EXPECT_TRUE (recorder->nothing()); // shown once, then idle again
    }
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
            rig[1].aMoveX = 1.0f;
            rig[2].aMoveX = 2.0f;
            tick();
            table.updateContent(); // as the tick's paint does
            recorder->forget();
        }

        /** Whether the panel was asked to repaint the whole table. */
        bool tableRepainted() const
        {
            for (const auto& area : recorder->areas)
                if (area.contains (EditorLayout::partTable.toRectangle()))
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
