#include "BenchCases.h"
#include "BenchScene.h"
#include "editor/MainComponent.h"
#include "rig/PartTransform.h"
#include "workspace/BandWorkers.h"
#include "workspace/CanvasView.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace
{
    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6
             + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1.0e-6;
    }

    juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> pixels)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), pixels,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, pixels, now, 1, false };
    }

    /** Collects what the panel asks to repaint, its children's requests
        included, as the window's peer would, until it is painted. */
    struct RepaintedRegion final : public juce::CachedComponentImage
    {
        explicit RepaintedRegion (juce::Component& c) : component (c) {}

        juce::Component& component;
        juce::RectangleList<int> region;

        void paint (juce::Graphics&) override {}
        void releaseResources() override {}

        bool invalidateAll() override
        {
            region = component.getLocalBounds();
            return true;
        }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            region.add (area);
            return true;
        }
    };

    bool hasDisplay (benchmark::State& state)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return true;

        state.SkipWithError ("needs an X display: run under xvfb-run");
        return false;
    }

    /** Loads the benchmark scene of that many parts into the shown panel,
        with its top part mid-canvas, and returns the canvas, found among the
        panel's children as the user finds it. */
    RiggingWorkspace* showScene (MainComponent& editor, benchmark::State& state, int numParts)
    {
        BenchScene::shared (numParts).loadInto (editor.getRig());
        editor.setVisible (true);
        auto& rig = editor.getRig();
        rig.editPart (rig.size() - 1, [] (RigPart& part) { part.x = part.y = 150.0f - (float) BenchScene::pictureSide * 0.5f; });

        for (auto* child : editor.getChildren())
            if (auto* canvas = dynamic_cast<RiggingWorkspace*> (child))
                return canvas;

        state.SkipWithError ("the panel has no canvas");
        return nullptr;
    }

    // One timer period of a drag: the drag event a unit to and fro, the
    // panel's tick (which sees the edit and repaints what it changed) and the
    // editor painted where it asked to be, as its window paints it. The top
    // part is pressed once before, mid-canvas, as a user grabs it.
    void dragTick (benchmark::State& state, int numParts)
    {
        if (! hasDisplay (state))
            return;

        MainComponent editor (LastFolderStore {});
        auto* found = showScene (editor, state, numParts);

        if (found == nullptr)
            return;

        auto& workspace = *found;
        auto& rig = editor.getRig();
        const auto& top = rig[rig.size() - 1];

        // A point on the picture's opaque body, beside its hole.
        auto grip = juce::Point<float> (24.0f, 64.0f);
        getPartTransform (top).transformPoint (grip.x, grip.y);
        juce::Component& canvas = workspace;
        canvas.mouseDown (mouseAt (workspace, grip * 2.0f));

        // ARGB, as the window's own backing image is where X offers 32-bit
        // shared images (Xvfb does).
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        juce::Timer& timer = editor;
        int tick = 0;
        auto* repainted = new RepaintedRegion (editor);
        editor.setCachedComponentImage (repainted); // the editor owns it from here
        repainted->invalidateAll();                  // a new window paints everything first

        auto oneTick = [&]
        {
            const auto offset = juce::Point<float> ((tick++ % 2 == 0) ? 2.0f : 0.0f, 0.0f);
            canvas.mouseDrag (mouseAt (workspace, grip * 2.0f + offset));
            timer.timerCallback();
            juce::Graphics g (image);

            if (g.reduceClipRegion (repainted->region))
                editor.paintEntireComponent (g, true);

            repainted->region.clear();
        };

        // The first paint of the canvas is its own case: not timed here.
        oneTick();
        oneTick();

        for (auto _ : state)
            oneTick();
    }

    // A twentieth of a second of a drag of a part with children, as the user
    // makes it: five mouse moves (100 a second), three display frames (60 a
    // second) each painting what was asked to be repainted by then, and the
    // panel's tick once. Its time over 50 ms is the share of a core the drag
    // takes.
    void dragWithChildren (benchmark::State& state, int numParts, int numChildren, int zoomSteps)
    {
        if (! hasDisplay (state))
            return;

        MainComponent editor (LastFolderStore {});
        auto* found = showScene (editor, state, numParts);

        if (found == nullptr)
            return;

        auto& workspace = *found;
        auto& rig = editor.getRig();
        const auto topIndex = rig.size() - 1;
        const auto topName = rig[topIndex].name;

        // The parts just below the dragged one hang under it.
        for (int i = topIndex - numChildren; i < topIndex; ++i)
            rig.editPart (i, [&] (RigPart& part) { part.parent = topName; });

        auto grip = juce::Point<float> (24.0f, 64.0f);
        getPartTransform (rig[topIndex]).transformPoint (grip.x, grip.y);

        // Zoomed about the grip, as a wheel over it does; the mouse moves the
        // same screen distances at every zoom.
        CanvasView view;
        view.zoomAbout (grip * CanvasView::defaultScale, zoomSteps);
        workspace.setView (view);
        const auto gripOnScreen = view.toScreen (grip);

        juce::Component& canvas = workspace;
        canvas.mouseDown (mouseAt (workspace, gripOnScreen));

        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        juce::Timer& timer = editor;
        auto* repainted = new RepaintedRegion (editor);
        editor.setCachedComponentImage (repainted);
        repainted->invalidateAll();
        int move = 0;

        auto frame = [&]
        {
            juce::Graphics g (image);

            if (g.reduceClipRegion (repainted->region))
                editor.paintEntireComponent (g, true);

            repainted->region.clear();
        };

        auto twentieth = [&]
        {
            for (int i = 0; i < 5; ++i)
            {
                const auto offset = juce::Point<float> ((float) (move++ % 8), 0.0f);
                canvas.mouseDrag (mouseAt (workspace, gripOnScreen + offset));

                if (i == 1 || i == 3 || i == 4)
                    frame();
            }

            timer.timerCallback();
        };

        twentieth();
        twentieth();

        // The process's CPU, every thread's (the composite's bands included),
        // and the wall clock: a twentieth taking longer than 50 ms shows
        // fewer than 60 frames a second.
        const auto cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();

        for (auto _ : state)
            twentieth();

        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
        const auto twentieths = (double) state.iterations();
        state.counters["cores"] = (processCpuSeconds() - cpuBefore) / (twentieths * 0.05);
        state.counters["updates_per_s"] = 3.0 * twentieths / std::max (wall, twentieths * 0.05);

        canvas.mouseUp (mouseAt (workspace, gripOnScreen));
    }

    // The same on one core: what the bands buy.
    void dragWithChildrenInOneBand (benchmark::State& state, int numParts, int numChildren)
    {
        BandWorkers::shared().setMaxBands (1);
        dragWithChildren (state, numParts, numChildren, 0);
        BandWorkers::shared().setMaxBands (0);
    }
}

void registerEditorBenchmarks()
{
    for (const int n : { 100, 1000, 10000 })
        benchmark::RegisterBenchmark (("editor_tick/" + std::to_string (n) + "/ours").c_str(), dragTick, n)
            ->Unit (benchmark::kMillisecond);

    for (const auto& [parts, children] : { std::pair { 100, 30 }, std::pair { 1000, 56 }, std::pair { 10000, 387 } })
    {
        benchmark::RegisterBenchmark (("editor_children/" + std::to_string (parts) + "/ours").c_str(), dragWithChildren, parts, children, 0)
            ->Unit (benchmark::kMillisecond);

        // The same drag at 400% and at 25% (three zoom steps a doubling from the default 200%).
        benchmark::RegisterBenchmark (("editor_children_400/" + std::to_string (parts) + "/ours").c_str(), dragWithChildren, parts, children, 3)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("editor_children_25/" + std::to_string (parts) + "/ours").c_str(), dragWithChildren, parts, children, -9)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("editor_one_band/" + std::to_string (parts) + "/ours").c_str(), dragWithChildrenInOneBand, parts, children)
            ->Unit (benchmark::kMillisecond);
    }
}
