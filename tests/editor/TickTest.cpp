#include "EditorFixtures.h"

#include "editor/PartTable.h"
#include "editor/PartTableCells.h"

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
