/*
 * Exercises the mapping between canvas units and screen pixels, first on a bare CanvasView, then
 * through a RiggingWorkspace with simulated input and rendered pictures. The workspace tests call
 * the mouse handlers directly with events in screen pixels, or set a view, and then compare
 * scales, mapped points, the rig's revision or pixels of a 600 x 600 render. Much of the
 * arithmetic rests on two numbers: the default view shows one canvas unit as 2 pixels, and a zoom
 * step multiplies the scale by the cube root of 2, so three steps double it.
 */
#include "WorkspaceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wstest;

namespace
{
    // The event's own position is also passed as its mouse-down position, and the moved flag is
    // false. The drag distance read from such an event is therefore zero, and a handler has to
    // measure a drag from what it kept at mouseDown.
    juce::MouseEvent eventAt (RiggingWorkspace& workspace, juce::Point<float> screen, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), screen, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &workspace, &workspace, now, screen, now, 1, false);
    }

    // Only the vertical delta is set; the empty braces leave the horizontal delta at zero and the
    // reversed, smooth and inertial flags false.
    void wheel (RiggingWorkspace& workspace, juce::Point<float> screen, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        workspace.mouseWheelMove (eventAt (workspace, screen, {}), details);
    }

    const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };

    /** One part of 20 x 20 at (50, 60), selected, over a background. */
    void buildSmallScene (RiggingWorkspace& workspace)
    {
        workspace.addPart ("background", opaqueSquare (300, grey.brighter()), {});
        workspace.addPart ("square", opaqueSquare (20), { 50.0f, 60.0f });
        // Pressing and releasing at one spot selects without moving. The point is in canvas units:
        // (55, 65) lies inside the square, which spans 50 to 70 across and 60 to 80 down.
        press (workspace, { 55.0f, 65.0f });
        release (workspace, { 55.0f, 65.0f });
    }

    // Counts exact matches, alpha included, so a pixel blended with its neighbour does not count.
    // The right and bottom bounds are exclusive: { 0, 250, 25, 100 } covers columns 0 to 24 and
    // rows 250 to 349.
    int countColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y) == colour;

        return count;
    }
}

//==============================================================================
TEST (CanvasView, ZoomKeepsTheCanvasPointUnderTheScreenPointAndStaysInItsRange)
{
    struct Case
    {
        const char* what;
        juce::Point<float> about;
        int steps;
        // From the default scale of 2, n steps give 2 * 2^(n/3), limited to the range 1/8 to 32.
        // So -6 steps give 2 / 4 = 0.5, while 40 steps would pass 20000 and stop at 32.
        float expectedScale;
    };

    const Case cases[] {
        { "three steps up doubles",            { 300.0f, 300.0f }, 3,   4.0f },
        { "one step up is about 1.25x",        { 17.0f, 590.0f },  1,   2.0f * std::cbrt (2.0f) },
        { "six steps down quarters",           { 0.0f, 0.0f },     -6,  0.5f },
        { "far up stops at 32",                { 123.0f, 45.0f },  40,  32.0f },
        { "far down stops at 1/8",             { 600.0f, 1.0f },   -40, 0.125f },
        { "about a point left of the canvas",  { -250.0f, 80.0f }, 2,   2.0f * std::cbrt (4.0f) },
    };

    for (const auto& c : cases)
    {
        CanvasView view;
        // Starts from an uneven offset, because at the default offset of zero a zoom that ignored
        // the existing pan could still pass.
        view.panBy ({ 31.0f, -12.0f });
        const auto before = view.toCanvas (c.about);
        view.zoomAbout (c.about, c.steps);

        EXPECT_NEAR (view.getScale(), c.expectedScale, 1.0e-4f) << c.what;
        // The point has to stay put in the clamped cases too, so the offset must follow the scale
        // actually reached, not the one the step count asks for.
        EXPECT_NEAR (view.toCanvas (c.about).x, before.x, 1.0e-3f) << c.what;
        EXPECT_NEAR (view.toCanvas (c.about).y, before.y, 1.0e-3f) << c.what;
        // A point unrelated to the zoom goes to the canvas and back, which shows that the two
        // mappings are still inverses of each other.
        EXPECT_NEAR (view.toScreen (view.toCanvas ({ 77.0f, 401.0f })).x, 77.0f, 1.0e-3f) << c.what;
    }
}

TEST (CanvasView, StepsBackAndForthReturnToTheSameScaleAndADefaultViewIsTheOldHalving)
{
    CanvasView view;
    EXPECT_TRUE (view.isDefault());
    EXPECT_EQ (view.toCanvas ({ 599.0f, -3.0f }), juce::Point<float> (299.5f, -1.5f));

    view.zoomAbout ({ 100.0f, 200.0f }, 5);
    view.zoomAbout ({ 100.0f, 200.0f }, -5);
    // Compared exactly, so stepping up to 2^(8/3) and back may leave no rounding drift in the
    // scale.
    EXPECT_EQ (view.getScale(), 2.0f);

    // Off the ladder (after a fit), a step goes to the next rung, not a fixed factor past it.
    view.fit ({ 0.0f, 0.0f, 100.0f, 100.0f }, { 0.0f, 0.0f, 600.0f, 600.0f }, 20.0f);
    // The margin comes off both sides: (600 - 2 * 20) / 100 = 5.6.
    EXPECT_EQ (view.getScale(), 5.6f);
    // Rung n has the scale 2^(n/3), and 3 * log2 (5.6) is about 7.46, so one step up lands on rung
    // 8, about 6.35. Multiplying by the cube root of 2 instead would give about 7.06.
    view.zoomAbout ({}, 1);
    EXPECT_NEAR (view.getScale(), std::exp2 (8.0f / 3.0f), 1.0e-4f);   // 5.6 lies between rungs 7 and 8
}

TEST (CanvasView, FitShowsTheWholeAreaCentredWithinTheMargin)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<float> area;
    };

    const Case cases[] {
        { "a tall character far off",   { 900.0f, 700.0f, 420.0f, 520.0f } },
        { "a wide strip left of 0",     { -800.0f, 10.0f, 2000.0f, 30.0f } },
        { "a small part",               { 5.0f, 5.0f, 3.0f, 2.0f } },
        { "a huge document",            { 0.0f, 0.0f, 20000.0f, 20000.0f } },
    };

    const juce::Rectangle<float> screen (0.0f, 0.0f, 600.0f, 600.0f);

    for (const auto& c : cases)
    {
        CanvasView view;
        view.fit (c.area, screen, 20.0f);
        const auto topLeft = view.toScreen (c.area.getTopLeft());
        const auto bottomRight = view.toScreen (c.area.getBottomRight());

        // Centring is checked for every case, even where the scale is clamped and the area cannot
        // fit or fill the screen.
        EXPECT_NEAR (view.toScreen (c.area.getCentre()).x, 300.0f, 1.0e-2f) << c.what;
        EXPECT_NEAR (view.toScreen (c.area.getCentre()).y, 300.0f, 1.0e-2f) << c.what;

        // The margins hold only when the scale was not clamped. The small part would need 560 / 3,
        // far above 32, and the huge document 560 / 20000, below 1/8. For the tall character the
        // height decides: 560 / 520 is about 1.08, so its top lies at 20 and its left side at
        // about 74, and the smaller of the two is the margin.
        if (view.getScale() > CanvasView::minScale && view.getScale() < CanvasView::maxScale)
        {
            EXPECT_GE (topLeft.x, 19.99f) << c.what;
            EXPECT_GE (topLeft.y, 19.99f) << c.what;
            EXPECT_LE (bottomRight.x, 580.01f) << c.what;
            EXPECT_LE (bottomRight.y, 580.01f) << c.what;
            // It touches the margin on one pair of sides.
            EXPECT_NEAR (juce::jmin (topLeft.x, topLeft.y), 20.0f, 1.0e-2f) << c.what;
        }
    }

    // An area with a NaN coordinate must leave the view as it was, since a NaN that reached the
    // scale or offset would spoil every later mapping.
    CanvasView untouched;
    untouched.fit ({ std::nanf (""), 0.0f, 10.0f, 10.0f }, screen, 20.0f);
    EXPECT_TRUE (untouched.isDefault());
}

//==============================================================================
TEST (WorkspaceView, AWheelStepZoomsAboutThePointerAndIsNoEdit)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    buildSmallScene (workspace);
    auto& rig = workspace.getRig();
    const auto revision = rig.getRevision();
    // Building the scene may already have left something to undo, so the state is compared before
    // and after rather than expected to be false.
    const auto undoable = workspace.getHistory().canUndo();

    const juce::Point<float> pointer { 213.0f, 377.0f };

    // The sizes differ on purpose: only the sign of the delta counts, and 0.6 moves one step just
    // as 0.25 does. The running scale peaks at two steps above the default, well inside the range,
    // so clamping never disturbs the ratio.
    for (const auto delta : { 0.25f, 0.25f, -0.1f, 0.6f, -0.25f, -0.25f })
    {
        const auto under = workspace.toCanvas (pointer);
        const auto scale = workspace.getView().getScale();
        wheel (workspace, pointer, delta);

        EXPECT_NEAR (workspace.toCanvas (pointer).x, under.x, 1.0e-3f);
        EXPECT_NEAR (workspace.toCanvas (pointer).y, under.y, 1.0e-3f);

        if (delta > 0.0f)
            EXPECT_NEAR (workspace.getView().getScale(), scale * std::cbrt (2.0f), 1.0e-3f);
        else
            EXPECT_NEAR (workspace.getView().getScale(), scale / std::cbrt (2.0f), 1.0e-3f);
    }

    EXPECT_EQ (rig.getRevision(), revision);
    EXPECT_EQ (workspace.getHistory().canUndo(), undoable);
}

TEST (WorkspaceView, AMiddleDragPansByTheScreenDistanceAndLeavesTheRigAlone)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    buildSmallScene (workspace);
    // Three steps take the scale from 2 to 4, so that screen and canvas distances differ by a
    // factor other than the default one.
    workspace.zoomAboutCentre (3);
    auto& rig = workspace.getRig();
    const auto revision = rig.getRevision();
    const auto square = part (rig, "square");

    // A press on the part with the middle button must not pick or move it.
    const auto onSquare = workspace.getView().toScreen ({ 55.0f, 65.0f });
    const auto before = workspace.toCanvas (onSquare);
    workspace.mouseDown (eventAt (workspace, onSquare, middle));
    workspace.mouseDrag (eventAt (workspace, onSquare + juce::Point<float> (30.0f, 10.0f), middle));
    // Both drag positions are measured from the press. The pan must end at (80, -40); adding the
    // two offsets together would give (110, -30) and fail the check below.
    workspace.mouseDrag (eventAt (workspace, onSquare + juce::Point<float> (80.0f, -40.0f), middle));
    // The release carries no button flag, so ending the pan must not depend on seeing the middle
    // button in this event.
    workspace.mouseUp (eventAt (workspace, onSquare + juce::Point<float> (80.0f, -40.0f), {}));

    // The canvas point grabbed follows the pointer.
    const auto after = workspace.toCanvas (onSquare + juce::Point<float> (80.0f, -40.0f));
    EXPECT_NEAR (after.x, before.x, 1.0e-3f);
    EXPECT_NEAR (after.y, before.y, 1.0e-3f);
    EXPECT_EQ (workspace.getView().getScale(), 4.0f);
    EXPECT_EQ (rig.getRevision(), revision);
    EXPECT_EQ (part (rig, "square").x, square.x);
    EXPECT_FALSE (workspace.isGestureUnderWay());

    // A plain drag at that view moves the part by the screen distance over the zoom.
    press (workspace, { 55.0f, 65.0f });
    // At scale 4 the drag of (40, 12) pixels is (10, 3) canvas units. The start is mapped through
    // the panned view, so it matches the canvas point just pressed.
    workspace.mouseDrag (eventAt (workspace, workspace.getView().toScreen ({ 55.0f, 65.0f }) + juce::Point<float> (40.0f, 12.0f),
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_FLOAT_EQ (part (rig, "square").x, 50.0f + 10.0f);
    EXPECT_FLOAT_EQ (part (rig, "square").y, 60.0f + 3.0f);
}

TEST (WorkspaceView, FitAndResetKeysGiveBackThePictureOfTheDefaultView)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    buildSmallScene (workspace);
    // Taken before the extra part and the fit, as the reference for the comparison at the end.
    const auto first = render (workspace);

    workspace.addPart ("far", opaqueSquare (30, paintB), { 900.0f, 700.0f });
    workspace.fitVisibleParts();

    // Everything visible, the far part included, is on the canvas.
    const auto fitted = render (workspace);
    // (915, 715) is the centre of the 30 x 30 part at (900, 700). Sampling there keeps clear of
    // its edges, where colours may blend once the picture is shrunk.
    const auto farOnScreen = workspace.getView().toScreen ({ 915.0f, 715.0f });
    EXPECT_TRUE (juce::Rectangle<float> (600.0f, 600.0f).contains (farOnScreen));
    EXPECT_EQ (fitted.getPixelAt ((int) farOnScreen.x, (int) farOnScreen.y), paintB);

    workspace.getRig().remove (workspace.getRig().findPartByName ("far"));
    workspace.resetView();
    const auto again = render (workspace);
    // Whole rows are compared as raw bytes using the first image's stride, which relies on both
    // renders having the same size and pixel format.
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly), b (again, juce::Image::BitmapData::readOnly);
    int different = 0;

    for (int y = 0; y < 600; ++y)
        different += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) a.lineStride) != 0;

    EXPECT_EQ (different, 0);
}

TEST (WorkspaceView, APartOutOfViewGetsAMarkAtTheEdgeTowardsIt)
{
    const juce::Colour mark { 0xFFFFA500 };

    struct Case
    {
        const char* what;
        juce::Point<float> partAt;
        juce::Rectangle<int> edge;   // where its mark must be (screen pixels)
    };

    // The view below shows canvas 75 to 225 on both axes. The first part's centre, (910, 710), is
    // 760 right of and 560 below the view's centre, so a line towards it leaves through the right
    // side at about y = 300 + 300 * 560 / 760 = 521. The other two centres share a coordinate with
    // the view's centre, so their marks belong near the middle of a side.
    const Case cases[] {
        { "far right and below",  { 900.0f, 700.0f },  { 500, 500, 100, 100 } },
        { "left",                 { -400.0f, 140.0f }, { 0, 250, 25, 100 } },
        { "straight above",       { 140.0f, -900.0f }, { 250, 0, 100, 25 } },
    };

    for (const auto& c : cases)
    {
        CanvasWithModel model;
        auto& workspace = model.workspace;
        // This part fills the whole view, so it also shows that a visible part gets no mark.
        workspace.addPart ("background", opaqueSquare (300, grey.brighter()), {});
        workspace.addPart ("lost", opaqueSquare (20), c.partAt);

        // The view shows the canvas about (150, 150) at twice the default zoom.
        CanvasView view;
        view.zoomAbout ({}, 3);
        view.panBy ({ -300.0f, -300.0f });
        workspace.setView (view);

        const auto image = render (workspace);
        EXPECT_GT (countColour (image, mark, c.edge), 0) << c.what;
        // Equal counts mean that no pixel of the mark's colour lies outside the expected box.
        EXPECT_EQ (countColour (image, mark, { 0, 0, 600, 600 }), countColour (image, mark, c.edge)) << c.what;

        // Brought into view, it has no mark.
        workspace.fitVisibleParts();
        EXPECT_EQ (countColour (render (workspace), mark, { 0, 0, 600, 600 }), 0) << c.what;
    }
}

TEST (WorkspaceView, PicturesAreSmoothShrunkAndCrispPixelsEnlarged)
{
    // Columns of alternating colours: shrunk, neighbours blend; enlarged
    // eight times, every screen pixel is one of the two.
    juce::Image stripes (juce::Image::ARGB, 64, 64, true);

    for (int x = 0; x < 64; ++x)
        stripes.clear ({ x, 0, 1, 64 }, x % 2 == 0 ? paintA : paintB);

    struct Case
    {
        const char* what;
        int steps;
        bool expectBlend;
    };

    // The scales are 2 / 8 = 0.25, 2 * 4 = 8 and 2. At a quarter, each screen pixel covers four
    // columns, two of each colour, so it has to blend.
    const Case cases[] { { "a quarter", -9, true }, { "eight pixels per pixel", 6, false }, { "the default", 0, false } };

    for (const auto& c : cases)
    {
        CanvasWithModel model;
        auto& workspace = model.workspace;
        workspace.addPart ("stripes", stripes, { 0.0f, 0.0f });
        CanvasView view;
        // Zooming about the origin keeps canvas (0, 0) at the top left, so the picture fills the
        // screen from there to the mapped (64, 64).
        view.zoomAbout ({}, c.steps);
        workspace.setView (view);

        const auto image = render (workspace);
        const auto shown = view.toScreen ({ 64.0f, 64.0f }).toInt();
        int blended = 0;

        // The outermost pixels of the picture are skipped, because blending with whatever lies
        // behind its edge would not come from the stripes.
        for (int y = 1; y < juce::jmin (shown.y, 600) - 1; ++y)
            for (int x = 1; x < juce::jmin (shown.x, 600) - 1; ++x)
                blended += image.getPixelAt (x, y) != paintA && image.getPixelAt (x, y) != paintB;

        EXPECT_EQ (blended > 0, c.expectBlend) << c.what << ": " << blended;
    }
}

TEST (WorkspaceView, PartsFarOutSeenAtTheLargestZoomDrawNoStrayPixels)
{
    // A million canvas units are safe at the default view; at 32 pixels per
    // unit they lie beyond what the renderer's fixed-point numbers hold.
    for (const auto far : { 999999.0f, -999999.0f, 400000.0f, -250000.0f })
    {
        SCOPED_TRACE (far);
        CanvasView view;
        view.zoomAbout ({}, 12);                 // 32 pixels per unit
        view.panBy ({ -3200.0f, -3200.0f });     // showing (100, 100) at the top left

        // Each call builds its own workspace, so the two pictures can differ only through the far
        // part.
        const auto paint = [&] (bool withFarPart)
        {
            CanvasWithModel model;
            auto& workspace = model.workspace;
            // Seen from (100, 100) at 32 pixels per unit, this part starts at pixel 160 and runs
            // past the right and bottom edges, so stray pixels could show both on it and beside
            // it.
            workspace.addPart ("near", opaqueSquare (20), { 105.0f, 105.0f });

            if (withFarPart)
            {
                // Its rows start at 102 and run past the bottom of the view, so it lies level with
                // the visible area and is out of sight only sideways.
                workspace.addPart ("far", opaqueSquare (400, paintB), { far, 102.0f });
                auto& rig = workspace.getRig();
                // Index 1 is the far part, added second. Turning it about its own centre, (200,
                // 200) of 400, and selecting it sends rotated far-off geometry through the drawing
                // as well.
                rig.editPart (1, [] (RigPart& p) { p.selected = true; p.pivotX = p.pivotY = 200.0f; p.rot = 0.3f; });
                rig.setCurrentPart (1);
            }

            workspace.setView (view);
            return render (workspace);
        };

        const auto hostile = paint (true), control = paint (false);
        // A part out of view gets a mark at the screen edge, which is wanted, so the outer 20
        // pixels are left out of the comparison.
        const juce::Rectangle<int> inside (20, 20, 560, 560);
        int stray = 0;

        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                stray += hostile.getPixelAt (x, y) != control.getPixelAt (x, y);

        EXPECT_EQ (stray, 0);
    }
}
