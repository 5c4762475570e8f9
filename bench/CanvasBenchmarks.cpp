#include "BenchCases.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "PixmanCompositor.h"
#include "workspace/RiggingWorkspace.h"
#include "support/CanvasWithModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
    /** A workspace holding a scene, with the image it paints into, and pixman
        reading the same parts. */
    struct Canvas
    {
        CanvasWithModel model;
        RiggingWorkspace& workspace = model.workspace;
        juce::Image image { juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType() };
        // Declared after the workspace so that it is destroyed first: it is built on the parts of
        // the workspace's rig.
        std::unique_ptr<PixmanCompositor> pixman;

        Canvas (int numParts, bool rotated)
        {
            BenchScene::shared (numParts, rotated).loadInto (workspace.getRig());
            workspace.setLinkVisible (true);
            pixman = std::make_unique<PixmanCompositor> (workspace.getRig().getParts());
        }

        void paint()
        {
            juce::Graphics g (image);
            workspace.paint (g);
        }

        Rig& rig() { return workspace.getRig(); }
    };

    void run (benchmark::State& state, const PairedRounds::Side& ours, const PairedRounds::Side& reference)
    {
        PairedRounds::run (state, ours, reference);
    }

    // The top part dragged a unit to and fro, mid-canvas at every size so the
    // area is alike; pixman composites that same area again.
    void afterDrag (benchmark::State& state, int numParts)
    {
        Canvas canvas (numParts, true);
        auto& rig = canvas.rig();
        const auto last = rig.size() - 1;
        const auto& top = rig[last];
        const auto moveTop = [&rig, last] (float dx) { rig.editPart (last, [dx] (RigPart& part) { part.x += dx; }); };
        rig.editPart (last, [] (RigPart& part) { part.x = part.y = 150.0f - (float) BenchScene::pictureSide * 0.5f; });

        auto area = PixmanCompositor::footprintOf (top);
        moveTop (1.0f);
        area = area.getUnion (PixmanCompositor::footprintOf (top)).expanded (1);
        moveTop (-1.0f);

        float step = 1.0f;
        run (state,
             { [&] { moveTop (step); step = -step; canvas.paint(); } },
             { [&] { canvas.pixman->paint (area); } });
    }

    // Every part moved a unit, to and fro, before each paint: nothing kept
    // can be reused.
    void paintAllMoved (benchmark::State& state, Canvas& canvas)
    {
        float step = 1.0f;

        run (state,
             { [&]
               {
                   for (int i = 0; i < canvas.rig().size(); ++i)
                       canvas.rig().editPart (i, [&] (RigPart& edited) { edited.x += step; });

                   step = -step;
                   canvas.paint();
               } },
             { [&] { canvas.pixman->paint(); } });
    }

    void allMoved (benchmark::State& state, int numParts, bool rotated)
    {
        Canvas canvas (numParts, rotated);
        paintAllMoved (state, canvas);
    }

    // No edit since the last paint: both show what they composited before.
    void noEdit (benchmark::State& state, int numParts)
    {
        Canvas canvas (numParts, true);
        // show() needs a composite to show, so one is made before the rounds.
        canvas.pixman->paint();

        run (state, { [&] { canvas.paint(); } }, { [&] { canvas.pixman->show(); } });
    }

    // A new canvas's first paint.
    void firstPaint (benchmark::State& state, int numParts)
    {
        Canvas canvas (numParts, true);
        std::unique_ptr<CanvasWithModel> freshModel;
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());

        run (state,
             { [&]
               {
                   juce::Graphics g (image);
                   freshModel->workspace.paint (g);
               },
               [&]
               {
                   freshModel = std::make_unique<CanvasWithModel>();
                   freshModel->rig.replaceAll (canvas.rig().getParts());
                   freshModel->rig.setCurrentPart (canvas.rig().getCurrentIndex());
               } },
             { [&] { canvas.pixman->paint(); } });
    }

    // Every part moved before each paint, seen through a zoomed view; pixman
    // scales the same pictures through the same view.
    void zoomed (benchmark::State& state, int numParts, float scale)
    {
        Canvas canvas (numParts, true);

        // Zoomed about the middle of the canvas, as Ctrl+= and Ctrl+- do.
        CanvasView view;
        view.zoomAbout ({ 300.0f, 300.0f }, juce::roundToInt (3.0f * std::log2 (scale / CanvasView::defaultScale)));
        canvas.workspace.setView (view);
        canvas.pixman->setView (view.getScale(), view.getOrigin());
        paintAllMoved (state, canvas);
    }

    template <typename... Args>
    void add (const std::string& name, void (*fn) (benchmark::State&, Args...), Args... args)
    {
        // Manual time makes the library count the seconds a case reports rather than its whole
        // loop, which here runs both sides.
        benchmark::RegisterBenchmark (name.c_str(), fn, args...)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}

void registerCanvasBenchmarks()
{
    for (const int n : { 10, 100, 1000 })
    {
        const auto size = "/" + std::to_string (n);
        add ("canvas_drag" + size + "/pixman", afterDrag, n);
        add ("canvas_full" + size + "/pixman", allMoved, n, true);
        add ("canvas_unrotated" + size + "/pixman", allMoved, n, false);
        add ("canvas_repaint" + size + "/pixman", noEdit, n);
        add ("canvas_cold" + size + "/pixman", firstPaint, n);
        add ("canvas_zoom_25" + size + "/pixman", zoomed, n, 0.25f);
        add ("canvas_zoom_400" + size + "/pixman", zoomed, n, 4.0f);
    }
}
