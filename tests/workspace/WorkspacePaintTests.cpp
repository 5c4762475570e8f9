#include "WorkspaceFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wstest;

namespace
{
    constexpr float quarterTurn = juce::MathConstants<float>::halfPi;

    struct ExpectedPixel
    {
        float x, y;           // canvas units
        juce::Colour colour;
    };

    /** The pixel nearest to the middle of the segment whose centre lies closest
        to the segment's line, so a one-unit stroke along it covers it fully. */
    juce::Colour pixelOnLine (const juce::Image& image, juce::Point<float> a, juce::Point<float> b)
    {
        const auto mid = (a + b) * 0.5f * 2.0f;   // in pixels
        const juce::Line<float> line (a * 2.0f, b * 2.0f);
        juce::Point<int> best;
        auto bestDistance = std::numeric_limits<float>::max();

        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                const juce::Point<int> pixel ((int) std::floor (mid.x) + dx, (int) std::floor (mid.y) + dy);
                juce::Point<float> nearest;
                const auto distance = line.getDistanceFromPoint (pixel.toFloat() + juce::Point<float> (0.5f, 0.5f), nearest);

                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = pixel;
                }
            }
        }

        return image.getPixelAt (best.x, best.y);
    }

    void expectPixels (const juce::Image& image, std::initializer_list<ExpectedPixel> expected)
    {
        for (const auto& e : expected)
            EXPECT_EQ (pixelAt (image, e.x, e.y).getARGB(), e.colour.getARGB())
                << "at canvas (" << e.x << ", " << e.y << ")";
    }
}

TEST (WorkspacePaint, AnEmptyRigPaintsOnlyTheGreyBackground)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    const auto image = render (workspace);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), grey.getARGB()) << x << ", " << y;
}

TEST (WorkspacePaint, AnUnrotatedPictureSitsAtItsPositionWhateverThePivot)
{
    const juce::Point<float> pivots[] = { { 0.0f, 0.0f }, { 5.0f, 7.0f }, { -20.0f, 40.0f }, { 9.5f, 0.25f } };

    for (const auto pivot : pivots)
    {
        SCOPED_TRACE (pivot.toString());
        CanvasWithModel model;
        auto& workspace = model.workspace;
        workspace.addPart ("square", opaqueSquare (10), { 50.0f, 60.0f });
        workspace.getRig().editPart (0, [&] (RigPart& edited) { edited.pivotX = pivot.x; });
        workspace.getRig().editPart (0, [&] (RigPart& edited) { edited.pivotY = pivot.y; });

        // Each canvas unit is two pixels with hard edges.
        expectPixels (render (workspace), {
            { 50.25f, 60.25f, paintA }, { 59.75f, 69.75f, paintA },
            { 49.75f, 65.0f, grey }, { 60.25f, 65.0f, grey },
            { 55.0f, 59.75f, grey }, { 55.0f, 70.25f, grey } });
    }
}

TEST (WorkspacePaint, PicturesAreMagnifiedWithHardPixelEdges)
{
    // Left half paintA, right half paintB: the two screen pixels on either side
    // of the colour boundary keep their colours unblended.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    workspace.addPart ("halves", twoHalves (10), { 50.0f, 60.0f });

    expectPixels (render (workspace), { { 54.75f, 65.0f, paintA }, { 55.25f, 65.0f, paintB },
                                        { 54.25f, 60.25f, paintA }, { 55.75f, 69.75f, paintB } });
}

TEST (WorkspacePaint, AQuarterTurnIsClockwiseAboutThePivot)
{
    // Left half paintA, right half paintB, 10 x 10 at (100, 100).
    struct Case
    {
        juce::Point<float> pivot;
        std::initializer_list<ExpectedPixel> expected;
    };

    const Case cases[] = {
        // About the top-left corner: pixel (u, v) lands at (x - v, y + u).
        { { 0.0f, 0.0f }, { { 95.0f, 102.5f, paintA }, { 95.0f, 107.5f, paintB },
                            { 102.5f, 102.5f, grey }, { 107.5f, 107.5f, grey } } },
        // About the centre: the square stays put, the left half turns to the top.
        { { 5.0f, 5.0f }, { { 105.0f, 102.5f, paintA }, { 105.0f, 107.5f, paintB },
                            { 97.5f, 105.0f, grey } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pivot.toString());
        CanvasWithModel model;
        auto& workspace = model.workspace;
        workspace.addPart ("halves", twoHalves (10), { 100.0f, 100.0f });
        workspace.getRig().editPart (0, [&] (RigPart& part)
        {
            part.pivotX = c.pivot.x;
            part.pivotY = c.pivot.y;
            part.rot = quarterTurn;
        });

        expectPixels (render (workspace), c.expected);
    }
}

TEST (WorkspacePaint, ASelectedPartIsFramedInCyanAlsoWhenHiddenOrRotated)
{
    struct Case
    {
        const char* what;
        bool visible;
        float rot;
        std::initializer_list<ExpectedPixel> expected;
    };

    const Case cases[] = {
        // The frame is stroked inside the rectangle (100, 100, 20, 20), one unit wide.
        { "hidden", false, 0.0f, { { 100.25f, 110.0f, cyan }, { 119.75f, 110.0f, cyan },
                                   { 110.0f, 100.25f, cyan }, { 110.0f, 119.75f, cyan },
                                   { 99.75f, 110.0f, grey }, { 120.25f, 110.0f, grey },
                                   { 110.0f, 110.0f, grey } } },
        // Turned about its top-left corner, the picture lies left of (x, y), the frame does not.
        { "rotated", true, quarterTurn, { { 119.75f, 110.0f, cyan }, { 110.0f, 119.75f, cyan },
                                          { 90.0f, 105.0f, paintA }, { 110.0f, 110.0f, grey } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        workspace.addPart ("part", twoHalves (20), { 100.0f, 100.0f });
        workspace.getRig().editPart (0, [&] (RigPart& part)
        {
            part.visible = c.visible;
            part.rot = c.rot;
            part.selected = true;
        });

        expectPixels (render (workspace), c.expected);
    }
}

TEST (WorkspacePaint, PartsLaterInTheListCoverTheFrame)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    workspace.addPart ("background", {}, {});
    workspace.addPart ("selected", opaqueSquare (20, paintA), { 100.0f, 100.0f });
    workspace.addPart ("cover", opaqueSquare (20, paintB), { 90.0f, 90.0f });
    workspace.getRig().editPart (1, [&] (RigPart& edited) { edited.selected = true; });

    expectPixels (render (workspace), { { 100.25f, 105.0f, paintB }, { 100.25f, 115.0f, cyan } });
}

TEST (WorkspacePaint, TheParentOfTheSelectionIsFramedAndTheCurrentPivotsAreMarked)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    workspace.setLinkVisible (false);
    auto& rig = workspace.getRig();
    workspace.addPart ("P", opaqueSquare (20), { 20.0f, 20.0f });       // pivot on its corner (20, 20)
    workspace.addPart ("C", opaqueSquare (20), { 150.0f, 150.0f });
    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "P"; });
    rig.editPart (1, [&] (RigPart& edited) { edited.pivotX = 10.0f; });                                               // pivot at (160, 150)
    rig.editPart (1, [&] (RigPart& edited) { edited.selected = true; });
    rig.setCurrentPart (1);

    expectPixels (render (workspace), {
        // cyan frame of the selection, yellow frame of its parent
        { 169.75f, 165.0f, cyan }, { 150.25f, 165.0f, cyan },
        { 39.75f, 30.0f, yellow }, { 30.0f, 39.75f, yellow },
        // red marker on the selection's pivot: cross arms and circle
        { 153.0f, 150.0f, red }, { 169.0f, 150.0f, red }, { 160.0f, 141.0f, red },
        { 160.0f, 159.0f, red }, { 156.5f, 153.5f, red }, { 162.5f, 152.0f, paintA },
        // yellow marker on the parent's pivot, where the parent's picture is not
        { 11.0f, 20.0f, yellow }, { 20.0f, 11.0f, yellow }, { 16.5f, 16.0f, yellow } });
}

TEST (WorkspacePaint, PivotMarkersFollowTheCurrentPartNotTheSelection)
{
    // The current part need be neither selected nor visible; a parent name that
    // matches nothing draws no parent marker.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();
    workspace.addPart ("P", opaqueSquare (20), { 20.0f, 20.0f });
    workspace.addPart ("C", opaqueSquare (20), { 150.0f, 150.0f });
    rig.editPart (1, [&] (RigPart& edited) { edited.visible = false; });
    rig.setCurrentPart (1);

    auto image = render (workspace);
    expectPixels (image, { { 141.0f, 150.0f, red }, { 150.0f, 141.0f, red }, { 11.0f, 20.0f, grey },
                           { 39.75f, 30.0f, paintA }, { 169.75f, 165.0f, grey } });

    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "nobody"; });
    image = render (workspace);
    expectPixels (image, { { 141.0f, 150.0f, red }, { 11.0f, 20.0f, grey } });
}

TEST (WorkspacePaint, TheTipMarkerIsDrawnOnTheTargetPointOutsideIkMode)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();
    workspace.addPart ("C", opaqueSquare (20), { 100.0f, 100.0f });
    rig.editPart (0, [&] (RigPart& edited) { edited.pivotX = 10.0f; });
    rig.editPart (0, [&] (RigPart& edited) { edited.pivotY = 10.0f; });
    rig.setCurrentPart (0);

    // Target never set: image pixel (0, 0), the picture's top-left corner.
    auto image = render (workspace);
    EXPECT_TRUE (isBlueMarker (pixelAt (image, 100.0f, 97.75f))) << pixelAt (image, 100.0f, 97.75f).toString();
    EXPECT_TRUE (isBlueMarker (pixelAt (image, 97.75f, 100.0f)));
    EXPECT_EQ (pixelAt (image, 100.0f, 92.0f), grey);

    // A target in image pixels goes through the part's transform.
    rig.editPart (0, [&] (RigPart& edited) { edited.targetX = 10.0f; });
    rig.editPart (0, [&] (RigPart& edited) { edited.targetY = 40.0f; });
    rig.editPart (0, [&] (RigPart& edited) { edited.rot = -quarterTurn; });   // counter-clockwise: (10, 40) lands 30 right of the pivot
    image = render (workspace);
    EXPECT_TRUE (isBlueMarker (pixelAt (image, 140.0f, 107.75f)));
    EXPECT_TRUE (isBlueMarker (pixelAt (image, 142.25f, 110.0f)));
    EXPECT_FALSE (isBlueMarker (pixelAt (image, 100.0f, 97.75f)));
}

TEST (WorkspacePaint, ALinkArrowPointsFromParentPivotToChildPivot)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();
    workspace.addPart ("P", opaqueSquare (20), { 40.0f, 40.0f });
    workspace.addPart ("C", opaqueSquare (20), { 190.0f, 40.0f });

    for (int i = 0; i < 2; ++i)
    {
        rig.editPart (i, [&] (RigPart& edited) { edited.pivotX = 10.0f; });
        rig.editPart (i, [&] (RigPart& edited) { edited.pivotY = 10.0f; });
    }

    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "P"; });   // arrow from (50, 50) to (200, 50)

    auto image = render (workspace);
    expectPixels (image, {
        { 120.0f, 50.25f, green }, { 120.0f, 49.75f, green },   // shaft, one unit thick
        { 120.0f, 51.25f, grey },
        { 191.0f, 51.25f, green }, { 191.0f, 48.75f, green },   // head over the child's picture
        { 65.0f, 51.25f, grey } });                             // no head at the parent's end

    workspace.setLinkVisible (false);
    image = render (workspace);
    expectPixels (image, { { 120.0f, 50.25f, grey }, { 191.0f, 51.25f, paintA } });
}

TEST (WorkspacePaint, IkModeSolvesWhilePaintingAndDrawsNoFramesNorArrows)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();

    // Upper bone P hangs from its pivot (105, 50); the lower bone C has its
    // pivot 50 below it at rest and its tip 40 further down.
    workspace.addPart ("P", opaqueSquare (10), { 100.0f, 50.0f });
    rig.editPart (0, [&] (RigPart& edited) { edited.pivotX = 5.0f; });
    workspace.addPart ("C", twoHalves (10), { 100.0f, 100.0f });
    rig.editPart (1, [] (RigPart& c)
    {
        c.parent = "P";
        c.pivotX = 5.0f;
        c.targetX = 5.0f;
        c.targetY = 40.0f;
        c.selected = true;
    });
    rig.setCurrentPart (1);

    // An unrelated linked pair whose arrow would run from (205, 205) to (265, 205).
    workspace.addPart ("Q", opaqueSquare (10), { 200.0f, 200.0f });
    workspace.addPart ("R", opaqueSquare (10), { 260.0f, 200.0f });
    for (int i = 2; i < 4; ++i)
        rig.editPart (i, [&] (RigPart& edited) { edited.pivotX = edited.pivotY = 5.0f; });
    rig.editPart (3, [&] (RigPart& edited) { edited.parent = "Q"; });

    rig.setIkMode (true);
    ASSERT_TRUE (rig.beginIK().has_value());
    EXPECT_FLOAT_EQ (rig[1].L1, 50.0f);
    EXPECT_FLOAT_EQ (rig[1].L2, 40.0f);
    rig.setIkTarget ({ 135.0f, rig.getIkTarget().y });   // reachable: 67 units from the root
    rig.setIkTarget ({ rig.getIkTarget().x, 110.0f });

    auto image = render (workspace);
    EXPECT_TRUE (rig.isIkModeOn());

    // The tip was solved onto the reach point and stored.
    auto& solved = rig[1];
    EXPECT_NEAR (solved.targetAbsX, 135.0f, 1.0e-3f);
    EXPECT_NEAR (solved.targetAbsY, 110.0f, 1.0e-3f);
    EXPECT_NE (rig[0].rot, 0.0f);

    // Markers on both pivots, the tip ring and the chain lines.
    const auto elbow = pivotOnCanvas (solved);
    EXPECT_NEAR (elbow.getDistanceFrom ({ 105.0f, 50.0f }), 50.0f, 1.0e-3f);
    expectPixels (image, { { elbow.x - 9.0f, elbow.y, red }, { elbow.x + 9.0f, elbow.y, red },
                           { 96.0f, 50.0f, yellow } });
    EXPECT_TRUE (isBlueMarker (pixelAt (image, 136.75f, 110.0f)));
    const juce::Point<float> root (105.0f, 50.0f), tip (135.0f, 110.0f);
    EXPECT_TRUE (isBlueMarker (pixelOnLine (image, root, tip)));
    EXPECT_TRUE (isBlueMarker (pixelOnLine (image, root, elbow)));
    EXPECT_TRUE (isBlueMarker (pixelOnLine (image, tip, elbow)));

    // No selection frames, no link arrows.
    EXPECT_NE (pixelAt (image, solved.x + 0.5f, solved.y + 5.0f), cyan);
    EXPECT_NE (pixelAt (image, solved.x + 9.5f, solved.y + 5.0f), cyan);
    EXPECT_EQ (pixelAt (image, 235.0f, 205.25f), grey);

    // The same rig outside IK mode shows both again.
    rig.setIkMode (false);
    image = render (workspace);
    EXPECT_FALSE (rig.isIkModeOn());
    expectPixels (image, { { solved.x + 0.5f, solved.y + 5.0f, cyan }, { solved.x + 9.5f, solved.y + 5.0f, cyan }, { 235.0f, 205.25f, green } });
}

TEST (WorkspacePaint, PaintSolvesWithTheRigsOwnModeAndDirection)
{
    // No editor panel around the canvas: the rig holds the IK settings, and
    // paint reads them without changing them.
    for (const bool ik : { false, true })
    {
        for (const int direction : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (ik ? "IK on, " : "IK off, ") + "direction " + juce::String (direction));
            CanvasWithModel model;
            auto& workspace = model.workspace;
            auto& rig = workspace.getRig();
            workspace.addPart ("P", opaqueSquare (10), { 100.0f, 50.0f });
            workspace.addPart ("C", opaqueSquare (10), { 100.0f, 100.0f });
            rig.editPart (1, [&] (RigPart& edited) { edited.parent = "P"; });
            rig.editPart (1, [&] (RigPart& edited) { edited.L1 = 50.0f; });
            rig.editPart (1, [&] (RigPart& edited) { edited.L2 = 40.0f; });
            rig.setCurrentPart (1);
            rig.setIkMode (ik);
            rig.setIkDirection (direction);
            rig.setIkTarget ({ 150.0f, 50.0f });

            render (workspace);

            EXPECT_EQ (rig.isIkModeOn(), ik);
            EXPECT_EQ (rig.getIkDirection(), direction);

            if (ik)
            {
                const auto s = solveTwoBoneIK ({ 100.0f, 50.0f }, 50.0f, 40.0f, { 150.0f, 50.0f }, direction);
                EXPECT_EQ (rig[0].rot, s.upperRot);
                EXPECT_EQ (rig[1].rot, s.lowerRot);
                EXPECT_EQ (rig[1].x, s.elbowShiftX);
            }
            else
            {
                EXPECT_EQ (rig[0].rot, 0.0f);
                EXPECT_EQ (rig[1].x, 100.0f);
                EXPECT_EQ (rig[1].targetAbsX, 0.0f);
            }
        }
    }
}

TEST (WorkspacePaint, NumbersThatAreNotFiniteNeitherCrashNorHidePartsDrawnAfterThem)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Field
    {
        const char* name;
        float RigPart::* member;
    };

    const Field fields[] = { { "x", &RigPart::x }, { "y", &RigPart::y }, { "rot", &RigPart::rot },
                             { "pivotX", &RigPart::pivotX }, { "pivotY", &RigPart::pivotY },
                             { "targetX", &RigPart::targetX }, { "L1", &RigPart::L1 } };

    for (const auto& field : fields)
    {
        for (const auto value : { nan, inf, -inf, 1.0e30f, -1.0e30f })
        {
            for (const bool ik : { false, true })
            {
                SCOPED_TRACE (juce::String (field.name) + " = " + juce::String (value) + (ik ? " in IK mode" : ""));
                CanvasWithModel model;
                auto& workspace = model.workspace;
                auto& rig = workspace.getRig();
                rig.setIkMode (ik);

                workspace.addPart ("bad", opaqueSquare (10), { 20.0f, 20.0f });
                workspace.addPart ("child", opaqueSquare (10), { 150.0f, 150.0f });
                rig.editPart (0, [&] (RigPart& edited) { edited.*(field.member) = value; });
                rig.editPart (0, [&] (RigPart& edited) { edited.selected = true; });
                rig.editPart (0, [&] (RigPart& edited) { edited.parent = "child"; });   // frames, markers and arrows in both directions
                rig.editPart (1, [&] (RigPart& edited) { edited.parent = "bad"; });
                rig.editPart (1, [&] (RigPart& edited) { edited.L1 = edited.L2 = 30.0f; });
                rig.setCurrentPart (0);
                rig.setLinkSource (0);
                drag (workspace, { 20.0f, 200.0f });   // the band's loose end (in IK mode the reach point too)

                // In IK mode the solve may move the good part too; only survival counts there.
                auto image = render (workspace);
                if (! ik)
                {
                    EXPECT_EQ (pixelAt (image, 155.0f, 158.0f), paintA);
                }

                rig.setCurrentPart (1);
                image = render (workspace);
                if (! ik)
                {
                    EXPECT_EQ (pixelAt (image, 158.0f, 158.0f), paintA);
                }

                // Mouse handling on the same rig must not crash either.
                press (workspace, { 25.0f, 25.0f });
                drag (workspace, { 30.0f, 30.0f }, ctrl);
                press (workspace, { 25.0f, 25.0f }, alt);
                release (workspace, { 155.0f, 155.0f });
            }
        }
    }
}

TEST (WorkspacePaint, PaintNeverReordersGrowsOrShrinksTheRig)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();

    for (const auto* name : { "a", "b", "c" })
        workspace.addPart (name, opaqueSquare (10), { 10.0f, 10.0f });

    rig.editPart (2, [&] (RigPart& edited) { edited.selected = true; });
    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "a"; });
    rig.editPart (2, [&] (RigPart& edited) { edited.parent = "c"; });   // its own parent
    rig.setCurrentPart (0);

    render (workspace);
    render (workspace);
    EXPECT_EQ (order (rig), "a b c");
    EXPECT_EQ (currentName (rig), "a");
}
