#include "WorkspaceFixtures.h"
#include "workspace/BandWorkers.h"
#include "workspace/MovedPictureFill.h"
#include "support/PixelCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace wstest;

namespace
{
    /** A picture with transparent corners, a half-transparent rim and a hole. */
    juce::Image blob (juce::Random& random)
    {
        const auto w = 12 + random.nextInt (40), h = 12 + random.nextInt (40);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        const juce::Colour colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                   (juce::uint8) random.nextInt (256));
        {
            juce::Graphics g (image);
            g.setColour (colour.withAlpha (0.5f));
            g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
            g.setColour (colour);
            g.fillEllipse (3.0f, 3.0f, (float) w - 6.0f, (float) h - 6.0f);
        }
        image.clear ({ w / 2 - 2, h / 2 - 2, 4, 4 });
        return image;
    }

    void fillRandomRig (RiggingWorkspace& workspace, juce::Random& random)
    {
        auto& rig = workspace.getRig();
        const auto count = 15 + random.nextInt (20);

        for (int i = 0; i < count; ++i)
        {
            rig.addPart ("p" + juce::String (i), blob (random),
                         { random.nextFloat() * 320.0f - 30.0f, random.nextFloat() * 320.0f - 30.0f });
            rig.editPart (i, [&] (RigPart& part)
            {
                part.pivotX = random.nextFloat() * 30.0f;
                part.pivotY = random.nextFloat() * 30.0f;
                part.rot = random.nextBool() ? 0.0f : random.nextFloat() * 6.0f - 3.0f;
                part.visible = random.nextInt (12) != 0;

                // Children are anywhere in the drawing order, so a dragged part's
                // descendants are not together at the top.
                if (i > 0 && random.nextInt (3) != 0)
                    part.parent = "p" + juce::String (random.nextInt (count));
            });
        }
    }

    juce::Image paintOnce (RiggingWorkspace& workspace)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        workspace.paint (g);
        return image;
    }

    /** The same rig in a new workspace through the same view, painted for the first time. */
    juce::Image paintFresh (RiggingWorkspace& workspace)
    {
        CanvasWithModel freshModel;
        auto& fresh = freshModel.workspace;
        fresh.setView (workspace.getView());
        auto& from = workspace.getRig();
        fresh.getRig().replaceAll (from.getParts());
        fresh.getRig().setCurrentPart (from.getCurrentIndex());
        fresh.setLinkVisible (workspace.isLinkVisible());
        fresh.getRig().setIkMode (from.isIkModeOn());

        // A link gesture's rubber band ends where the last drag left it.
        if (from.getLinkSourceIndex() >= 0)
        {
            fresh.getRig().setLinkSource (from.getLinkSourceIndex());
            const auto& gesture = workspace.getGesture();
            drag (fresh, { gesture.linkEndX, gesture.linkEndY });
        }

        return paintOnce (fresh);
    }

    /** Background, pictures and frames drawn straight onto the target by JUCE. */
    juce::Image paintDirectly (const Rig& rig)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.fillAll (grey);

        auto frame = [&g] (const RigPart& p, juce::Colour colour)
        {
            g.setColour (colour);
            g.drawRect (juce::Rectangle<float> (p.x, p.y, (float) p.image.getWidth(), (float) p.image.getHeight()), 1.0f);
        };

        for (int i = 0; i < rig.size(); ++i)
        {
            const auto& part = rig[i];

            if (part.visible)
                g.drawImageTransformed (part.image, getPartTransform (part));

            if (part.selected)
            {
                frame (part, cyan);

                if (const auto parent = rig.findParentOf (i); parent >= 0)
                    frame (rig[parent], yellow);
            }
        }

        return image;
    }

    /** A pivot marker as JUCE's own strokes draw it (canvas units). */
    void drawMarker (juce::Graphics& g, juce::Point<float> pivot, juce::Colour colour, float unit = 1.0f)
    {
        // unit: canvas units per default-view pixel, which keeps the screen size.
        const auto size = 10.0f * unit;
        g.setColour (colour);
        g.drawEllipse (juce::Rectangle<float> (size, size).withCentre (pivot), unit);
        g.drawLine ({ pivot - juce::Point<float> (size, 0.0f), pivot + juce::Point<float> (size, 0.0f) }, unit);
        g.drawLine ({ pivot - juce::Point<float> (0.0f, size), pivot + juce::Point<float> (0.0f, size) }, unit);
    }

    /** Every link arrow filled by JUCE onto g (canvas units). */
    void fillArrows (juce::Graphics& g, const Rig& rig, float unit = 1.0f)
    {
        g.setColour (green);

        for (int i = 0; i < rig.size(); ++i)
        {
            if (const auto parent = rig.findParentOf (i); parent >= 0)
            {
                juce::Path arrow;
                arrow.addArrow ({ pivotOnCanvas (rig[parent]), pivotOnCanvas (rig[i]) }, unit, 5.0f * unit, 10.0f * unit);
                g.fillPath (arrow);
            }
        }
    }

    /** Everything the canvas shows outside a link gesture, each drawn by JUCE
        in drawing order: pictures and frames, the current pivot markers,
        the arrows filled into a clear layer and that layer drawn over them,
        and the tip marker. */
    juce::Image paintEverything (const RiggingWorkspace& workspace)
    {
        const auto& rig = workspace.getRig();
        auto image = paintDirectly (rig);
        const auto current = rig.getCurrentIndex();

        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));

            if (current >= 0)
            {
                drawMarker (g, pivotOnCanvas (rig[current]), red);

                if (const auto parent = rig.findParentOf (current); parent >= 0)
                    drawMarker (g, pivotOnCanvas (rig[parent]), yellow);
            }
        }

        if (workspace.isLinkVisible())
        {
            juce::Image arrows (juce::Image::ARGB, 600, 600, true, juce::SoftwareImageType());
            {
                juce::Graphics g (arrows);
                g.addTransform (juce::AffineTransform::scale (2.0f));
                fillArrows (g, rig);
            }

            juce::Graphics g (image);
            g.drawImageAt (arrows, 0, 0);
        }

        if (current >= 0)
        {
            const auto& c = rig[current];
            auto tip = juce::Point<float> (c.targetX, c.targetY);
            getPartTransform (c).transformPoint (tip.x, tip.y);

            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            g.setColour (juce::Colour (0xCC0000FF));
            g.drawEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (tip), 1.0f);
        }

        return image;
    }

    using kmtest::differentPixels;

    /** A canvas point on an opaque pixel of a random visible part, or none. */
    std::optional<juce::Point<float>> pointOnSomePart (Rig& rig, juce::Random& random)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto& part = rig[random.nextInt (rig.size())];

            if (! part.visible || ! part.image.isValid())
                continue;

            const auto px = random.nextInt (part.image.getWidth()), py = random.nextInt (part.image.getHeight());

            if (part.image.getPixelAt (px, py).getAlpha() == 0)
                continue;

            auto p = juce::Point<float> ((float) px + 0.5f, (float) py + 0.5f);
            getPartTransform (part).transformPoint (p.x, p.y);
            return p;
        }

        return {};
    }
}

TEST (WorkspaceDragPaint, EveryPaintOfAMouseSessionEqualsAFirstPaintAndJucesOwnDrawing)
{
    // Presses, drags that move, turn, re-pivot or aim, link gestures, removals,
    // key moves, hidden and new pictures, on rigs whose parts hang under
    // parts anywhere in the drawing order. Each paint, drawn again only where
    // something changed, must equal a new workspace's first paint of the same
    // rig, and after each release JUCE's own drawing of everything.
    const int keySets[] = { none, none, none, ctrl, shift, ctrl | shift, alt };

    for (int seed = 0; seed < 10; ++seed)
    {
        juce::Random random (seed);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        workspace.setLinkVisible (random.nextBool());
        auto& rig = workspace.getRig();

        auto check = [&] (const char* what, int step)
        {
            ASSERT_EQ (differentPixels (paintOnce (workspace), paintFresh (workspace)), 0)
                << what << ", seed " << seed << ", step " << step;
        };

        for (int step = 0; step < 24 && rig.size() > 1; ++step)
        {
            const auto start = pointOnSomePart (rig, random);

            if (! start.has_value())
                continue;

            const auto keys = keySets[random.nextInt ((int) std::size (keySets))];
            const auto button = random.nextInt (12) == 0 ? Button::right : Button::left;
            press (workspace, *start, keys, button);
            check ("press", step);

            auto point = *start;

            for (int d = 0, drags = random.nextInt (6); d < drags; ++d)
            {
                point += { random.nextFloat() * 6.0f - 3.0f, random.nextFloat() * 6.0f - 3.0f };
                drag (workspace, point, keys == alt ? none : keys);
                check ("drag", step);
            }

            release (workspace, point, keys);
            check ("release", step);

            // Kept layers, strokes and arrows, made again only where they
            // changed, are JUCE drawing all of them in order.
            ASSERT_EQ (differentPixels (paintOnce (workspace), paintEverything (workspace)), 0)
                << "seed " << seed << ", step " << step;

            switch (random.nextInt (6))
            {
                case 0:  rig.editPart (random.nextInt (rig.size()), [] (RigPart& p) { p.visible = ! p.visible; }); break;
                case 1:  rig.editPart (rig.getCurrentIndex(), [] (RigPart& p) { p.x += 1.0f; }); break;
                case 2:  rig.editPart (random.nextInt (rig.size()), [&] (RigPart& edited) { edited.image = blob (random); }); break;
                case 3:  workspace.addPart ("new" + juce::String (step), blob (random), point); break;
                default: break;
            }

            check ("edit", step);

            // Without markers and arrows the canvas is JUCE drawing every
            // picture and frame in order.
            if (step % 4 == 0)
            {
                CanvasWithModel bareModel;
                auto& bare = bareModel.workspace;
                bare.setLinkVisible (false);
                bare.getRig().replaceAll (rig.getParts());
                ASSERT_EQ (differentPixels (paintOnce (bare), paintDirectly (bare.getRig())), 0)
                    << "seed " << seed << ", step " << step;
            }
        }
    }
}

TEST (WorkspaceDragPaint, ArrowsAlongTheAxesLeaveNoTraceOfTheirHeadsWhenMoved)
{
    // An arrow's head reaches furthest past its line when the line runs along
    // an axis; step such arrows across and along, painting after each step.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    auto& rig = workspace.getRig();
    rig.addPart ("root", {}, { 40.0f, 100.0f });
    rig.addPart ("across", {}, { 200.0f, 100.0f });
    rig.addPart ("down", {}, { 40.0f, 250.0f });
    rig.editPart (1, [&] (RigPart& edited) { edited.parent = "root"; });
    rig.editPart (2, [&] (RigPart& edited) { edited.parent = "root"; });
    paintOnce (workspace);

    for (int step = 0; step < 8; ++step)
    {
        const auto shift = step % 2 == 0 ? 1.5f : -0.75f;
        rig.editPart (1, [&] (RigPart& edited) { edited.y += shift; });
        rig.editPart (2, [&] (RigPart& edited) { edited.x += shift; });
        ASSERT_EQ (differentPixels (paintOnce (workspace), paintFresh (workspace)), 0) << "step " << step;
    }
}

TEST (WorkspaceDragPaint, ArrowsMarkersAndFramesThatComeOrGoShowAtTheNextPaint)
{
    // Each change is a setting or a mark, not a moved part: nothing but the
    // strokes and the arrow layer over the kept pictures tells them apart.
    struct Change
    {
        const char* what;
        std::function<void (RiggingWorkspace&)> apply;
    };

    const std::vector<Change> changes {
        { "arrows hidden",       [] (RiggingWorkspace& w) { w.setLinkVisible (false); } },
        { "arrows shown",        [] (RiggingWorkspace& w) { w.setLinkVisible (true); } },
        { "ik mode on",          [] (RiggingWorkspace& w) { w.getRig().setIkMode (true); } },
        { "ik mode off",         [] (RiggingWorkspace& w) { w.getRig().setIkMode (false); } },
        { "selection cleared",   [] (RiggingWorkspace& w) { w.getRig().clearSelection(); } },
        { "no current part",     [] (RiggingWorkspace& w) { w.getRig().setCurrentPart (-1); } },
        { "current part back",   [] (RiggingWorkspace& w) { w.getRig().setCurrentPart (w.getRig().size() - 1); } },
        { "links all cleared",   [] (RiggingWorkspace& w) { for (int i = 0; i < w.getRig().size(); ++i) w.getRig().editPart (i, [] (RigPart& p) { p.parent = {}; }); } },
    };

    juce::Random random (7);
    CanvasWithModel model;
    auto& workspace = model.workspace;
    fillRandomRig (workspace, random);
    auto& rig = workspace.getRig();

    if (const auto start = pointOnSomePart (rig, random))
    {
        press (workspace, *start);
        release (workspace, *start);
    }

    ASSERT_GE (rig.getCurrentIndex(), 0);
    paintOnce (workspace);

    for (const auto& change : changes)
    {
        change.apply (workspace);
        ASSERT_EQ (differentPixels (paintOnce (workspace), paintFresh (workspace)), 0) << change.what;
    }
}

TEST (WorkspaceDragPaint, RgbTargetsClipsAndOffsetsGetThePixelsOfAFullPaint)
{
    juce::Random random (3);
    CanvasWithModel model;
    auto& workspace = model.workspace;
    fillRandomRig (workspace, random);

    if (const auto start = pointOnSomePart (workspace.getRig(), random))
    {
        press (workspace, *start);
        drag (workspace, *start + juce::Point<float> (2.0f, 1.0f));
    }

    const auto full = paintFresh (workspace);
    const juce::Colour untouched (0xFF123456);

    // Where the canvas sits in a window's image, and the part of it a repaint asks for.
    struct Target
    {
        const char* what;
        juce::Image::PixelFormat format;
        juce::Point<int> origin;
        juce::Rectangle<int> clip;
    };

    const Target targets[] {
        { "rgb",             juce::Image::RGB,  {},         { 600, 600 } },
        { "offset",          juce::Image::ARGB, { 13, 7 },  { 600, 600 } },
        { "clipped",         juce::Image::ARGB, {},         { 101, 37, 250, 301 } },
        { "rgb, offset, clipped", juce::Image::RGB, { 5, 9 }, { 3, 200, 590, 17 } },
    };

    for (const auto& target : targets)
    {
        // Painted twice: after the first paint everything is kept.
        for (int round = 0; round < 2; ++round)
        {
            juce::Image image (target.format, 620, 620, false, juce::SoftwareImageType());
            image.clear (image.getBounds(), untouched);
            {
                juce::Graphics g (image);
                g.setOrigin (target.origin);
                g.reduceClipRegion (target.clip);
                workspace.paint (g);
            }

            int wrong = 0;

            for (int y = 0; y < 620; ++y)
            {
                for (int x = 0; x < 620; ++x)
                {
                    const juce::Point<int> canvas (x - target.origin.x, y - target.origin.y);
                    const auto expected = target.clip.contains (canvas) ? full.getPixelAt (canvas.x, canvas.y) : untouched;
                    wrong += image.getPixelAt (x, y).getARGB() != expected.getARGB();
                }
            }

            EXPECT_EQ (wrong, 0) << target.what << ", round " << round;
        }
    }
}

namespace
{
    /** Everything the canvas shows, each item drawn by JUCE straight onto a
        target scaled by targetScale, through the view, in drawing order: the
        arrows too, filled where they lie rather than blended from a layer.
        Lines, frames, markers and rings keep their default-view screen size;
        pictures are smoothed only below one pixel per canvas unit. */
    juce::Image drawEachItemDirectly (RiggingWorkspace& workspace, juce::Image::PixelFormat format, float targetScale,
                                      const CanvasView& view = {})
    {
        const auto unit = 2.0f / view.getScale();
        auto& rig = workspace.getRig();
        const auto ik = rig.isIkModeOn();
        const auto ikRoot = rig.settleIK();   // what the paint solved: solving again changes nothing
        const auto size = (int) std::ceil (600.0f * targetScale);
        juce::Image image (format, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (targetScale));
        g.addTransform (view.getTransform());
        g.setImageResamplingQuality (view.getScale() < 1.0f ? juce::Graphics::mediumResamplingQuality
                                                            : juce::Graphics::lowResamplingQuality);
        g.fillAll (grey);

        auto frame = [&g, unit] (const RigPart& p, juce::Colour colour)
        {
            const auto w = p.image.isValid() ? (float) p.image.getWidth() : 0.0f;
            const auto h = p.image.isValid() ? (float) p.image.getHeight() : 0.0f;
            g.setColour (colour);
            g.drawRect (juce::Rectangle<float> (p.x, p.y, w, h), unit);
        };

        auto line = [&g, unit] (juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
        {
            g.setColour (colour);
            g.drawLine ({ from, to }, unit);
        };

        for (int i = 0; i < rig.size(); ++i)
        {
            const auto& part = rig[i];

            if (part.visible && part.image.isValid())
                g.drawImageTransformed (part.image, getPartTransform (part));

            if (part.selected && ! ik)
            {
                frame (part, cyan);

                if (const auto parent = rig.findParentOf (i); parent >= 0)
                    frame (rig[parent], yellow);
            }
        }

        const auto current = rig.getCurrentIndex();

        if (current >= 0)
        {
            drawMarker (g, pivotOnCanvas (rig[current]), red, unit);

            if (const auto parent = rig.findParentOf (current); parent >= 0)
                drawMarker (g, pivotOnCanvas (rig[parent]), yellow, unit);
        }

        // The arrows are filled into a clear layer blended over what is below.
        if (workspace.isLinkVisible() && ! ik)
        {
            g.beginTransparencyLayer (1.0f);
            fillArrows (g, rig, unit);
            g.endTransparencyLayer();
        }

        if (const auto* source = rig.getLinkSource())
            line (pivotOnCanvas (*source), { workspace.getGesture().linkEndX, workspace.getGesture().linkEndY }, yellow);

        if (current >= 0)
        {
            const auto& c = rig[current];
            auto tip = juce::Point<float> (c.targetX, c.targetY);
            getPartTransform (c).transformPoint (tip.x, tip.y);
            const juce::Colour blue (0xCC0000FF);
            g.setColour (blue);
            g.drawEllipse (juce::Rectangle<float> (4.0f * unit, 4.0f * unit).withCentre (tip), unit);

            if (ikRoot.has_value())
            {
                line (*ikRoot, tip, blue);
                line (*ikRoot, pivotOnCanvas (c), blue);
                line (tip, pivotOnCanvas (c), blue);
            }
        }

        if (workspace.isDropFrameShown())
        {
            g.setColour (juce::Colours::white);
            const auto shown = juce::Rectangle<float>::leftTopRightBottom (view.toCanvas ({}).x, view.toCanvas ({}).y,
                                                                           view.toCanvas ({ 600.0f, 600.0f }).x,
                                                                           view.toCanvas ({ 600.0f, 600.0f }).y);
            g.drawRect (shown, 2.0f * unit);
        }

        return image;
    }
}

TEST (WorkspaceDragPaint, OnAScaledTargetEveryItemIsJucesOwnDrawingInOrder)
{
    // A target that does not map workspace pixels one to one (a scaled
    // display, a zoomed snapshot) gets no kept layers: JUCE draws each item.
    struct Case
    {
        const char* what;
        float targetScale;
        juce::Image::PixelFormat format;
        std::function<void (RiggingWorkspace&, juce::Point<float>)> apply;
    };

    const std::vector<Case> cases {
        { "a part dragged",       2.0f,  juce::Image::ARGB,
          [] (RiggingWorkspace& w, juce::Point<float> p) { press (w, p); drag (w, p + juce::Point<float> (4.0f, 3.0f)); } },
        { "a link being drawn",   1.5f,  juce::Image::ARGB,
          [] (RiggingWorkspace& w, juce::Point<float> p) { press (w, p, alt); drag (w, p + juce::Point<float> (60.0f, -25.0f)); } },
        { "the chain pulled",     2.0f,  juce::Image::ARGB,
          [] (RiggingWorkspace& w, juce::Point<float> p)
          {
              auto& rig = w.getRig();
              for (int i = 0; i < rig.size(); ++i)
                  if (rig.findParentOf (i) >= 0)
                      rig.setCurrentPart (i);
              rig.setIkMode (true);
              rig.beginIK();
              press (w, p);
              drag (w, p + juce::Point<float> (10.0f, 10.0f));
          } },
        { "drop frame, no arrows", 1.25f, juce::Image::RGB,
          [] (RiggingWorkspace& w, juce::Point<float> p)
          {
              press (w, p, shift);
              release (w, p, shift);
              w.setLinkVisible (false);
              w.setDropFrameShown (true);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Random random (11);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        workspace.setLinkVisible (true);
        const auto start = pointOnSomePart (workspace.getRig(), random);
        ASSERT_TRUE (start.has_value());
        c.apply (workspace, *start);

        // Twice: the second paint must not lean on anything the first kept.
        for (int round = 0; round < 2; ++round)
        {
            const auto size = (int) std::ceil (600.0f * c.targetScale);
            juce::Image image (c.format, size, size, true, juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (c.targetScale));
                workspace.paint (g);
            }

            // Compared as ARGB: differentPixels reads whole 4-byte pixels.
            const auto expected = drawEachItemDirectly (workspace, c.format, c.targetScale);
            ASSERT_EQ (differentPixels (image.convertedToFormat (juce::Image::ARGB),
                                        expected.convertedToFormat (juce::Image::ARGB)), 0)
                << "round " << round;
        }
    }
}

namespace
{
    /** Pixels that differ inside the area only. */
    int differentPixelsInside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        return differentPixels (a.getClippedImage (area).createCopy(), b.getClippedImage (area).createCopy());
    }
}

TEST (WorkspaceViewPaint, AtRandomViewsEveryItemIsJucesOwnDrawingThroughTheView)
{
    // Zooms from 1/8 to 32 pixels per unit, pans anywhere, every kind of
    // item: the canvas must be JUCE drawing the same scene through the same
    // view, on a one-to-one target and a scaled one. The band along the edge
    // that the marks of parts out of view use is left out of the comparison.
    const juce::Rectangle<int> inside (20, 20, 560, 560);

    for (int seed = 0; seed < 24; ++seed)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        juce::Random random (100 + seed);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        workspace.setLinkVisible (random.nextBool());
        workspace.setDropFrameShown (random.nextInt (3) == 0);

        const auto start = pointOnSomePart (workspace.getRig(), random);
        ASSERT_TRUE (start.has_value());
        press (workspace, *start, random.nextBool() ? alt : none);
        drag (workspace, *start + juce::Point<float> (random.nextFloat() * 40.0f - 20.0f, random.nextFloat() * 40.0f - 20.0f));

        CanvasView view;
        view.zoomAbout ({ random.nextFloat() * 600.0f, random.nextFloat() * 600.0f }, random.nextInt (25) - 9);
        view.panBy ({ random.nextFloat() * 400.0f - 200.0f, random.nextFloat() * 400.0f - 200.0f });
        workspace.setView (view);

        for (const auto targetScale : { 1.0f, 1.5f })
        {
            const auto size = (int) std::ceil (600.0f * targetScale);
            juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (targetScale));
                workspace.paint (g);
            }

            const auto expected = drawEachItemDirectly (workspace, juce::Image::ARGB, targetScale, view);
            const auto area = (inside.toFloat() * targetScale).getSmallestIntegerContainer();
            ASSERT_EQ (differentPixelsInside (image, expected, area), 0)
                << "scale " << view.getScale() << ", origin " << view.getOrigin().toString() << ", target " << targetScale;
        }
    }
}

TEST (WorkspaceDragPaint, DragsOfPartsWithChildrenPaintTheSameInAnyNumberOfBands)
{
    // A part with many children spread over the canvas: each drag redraws
    // most of it, which the layers draw in horizontal bands on several
    // threads. Band edges then cut through pictures, frames and the rows a
    // frame must have whole; every paint must still be JUCE drawing everything.
    struct Case
    {
        int maxBands;
        int seed;
    };

    const Case cases[] { { 1, 11 }, { 2, 12 }, { 3, 13 }, { 5, 14 }, { 8, 15 }, { 0, 16 } };

    struct LimitBack
    {
        ~LimitBack() { BandWorkers::shared().setMaxBands (0); }
    } limitBack;

    for (const auto& c : cases)
    {
        BandWorkers::shared().setMaxBands (c.maxBands);
        juce::Random random (c.seed);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        auto& rig = workspace.getRig();

        // The top part gets half of the others as children, anywhere in the
        // drawing order, and is selected so its frames are drawn too.
        const auto topIndex = rig.size() - 1;
        const auto topName = rig[topIndex].name;

        for (int i = 1; i < topIndex; i += 2)
            rig.editPart (i, [&] (RigPart& p) { p.parent = topName; p.visible = true; });

        rig.editPart (topIndex, [] (RigPart& p) { p.visible = true; });
        const auto& top = rig[topIndex];
        auto grip = juce::Point<float> ((float) top.image.getWidth() * 0.5f, (float) top.image.getHeight() * 0.25f);
        getPartTransform (top).transformPoint (grip.x, grip.y);

        press (workspace, grip);
        ASSERT_EQ (rig.getCurrentIndex(), topIndex) << "bands " << c.maxBands;
        paintOnce (workspace);

        auto point = grip;

        for (int d = 0; d < 6; ++d)
        {
            point += { random.nextFloat() * 30.0f - 15.0f, random.nextFloat() * 30.0f - 15.0f };
            drag (workspace, point, d == 3 ? ctrl : none);
            ASSERT_EQ (differentPixels (paintOnce (workspace), paintEverything (workspace)), 0)
                << "bands " << c.maxBands << ", drag " << d;
        }

        release (workspace, point);
    }
}

TEST (WorkspaceViewPaint, AtEveryZoomEachPaintOfAnEditSequenceEqualsAFirstPaintAndJucesOwnDrawing)
{
    // Views from 1/8 to 32 pixels per unit (smoothed below 1:1, crisp from
    // there up), panned anywhere, and sequences of moves, turns, order
    // changes, selections and hidden parts, some by real drags through the
    // view. Each paint, drawn again only where something changed, must equal
    // a new workspace's first paint through that view, and JUCE drawing
    // every item through it (what the plain renderer is held to), except in
    // the band along the edge where the marks of parts out of view go.
    const juce::Rectangle<int> inside (20, 20, 560, 560);

    for (int seed = 0; seed < 16; ++seed)
    {
        juce::Random random (500 + seed);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        workspace.setLinkVisible (random.nextBool());
        auto& rig = workspace.getRig();

        CanvasView view;
        const auto zoomSteps = seed == 0 ? -12 : seed == 1 ? 12 : random.nextInt (25) - 12;
        view.zoomAbout ({ random.nextFloat() * 600.0f, random.nextFloat() * 600.0f }, zoomSteps);
        view.panBy ({ random.nextFloat() * 300.0f - 150.0f, random.nextFloat() * 300.0f - 150.0f });
        workspace.setView (view);

        // What is zoomed into: near a part, so the large zooms show pictures.
        if (view.getScale() > 4.0f)
            if (const auto p = pointOnSomePart (rig, random))
                workspace.setView ([&] { auto v = view; v.panBy (juce::Point<float> (300.0f, 300.0f) - v.toScreen (*p)); return v; }());

        for (int step = 0; step < 14; ++step)
        {
            const auto index = 1 + random.nextInt (rig.size() - 1);

            switch (random.nextInt (8))
            {
                case 5:
                {
                    // A pan between edits: the layers are drawn anew.
                    auto panned = workspace.getView();
                    panned.panBy ({ (float) random.nextInt (7) - 3.0f, random.nextFloat() * 2.0f });
                    workspace.setView (panned);
                    break;
                }

                case 0:  rig.moveWithDescendants (index, random.nextFloat() * 8.0f - 4.0f, random.nextFloat() * 8.0f - 4.0f); break;
                case 1:  rig.rotateWithDescendants (index, random.nextFloat() * 0.6f - 0.3f, pivotOnCanvas (rig[index])); break;
                case 2:  rig.moveInOrder (index, random.nextBool() ? Rig::OrderMove::up : Rig::OrderMove::down); break;
                case 3:  rig.select (index, random.nextBool() ? Rig::SelectionPlace::bringToFront : Rig::SelectionPlace::keep); break;
                case 4:  rig.editPart (index, [] (RigPart& p) { p.visible = ! p.visible; }); break;

                default:
                    if (const auto start = pointOnSomePart (rig, random))
                    {
                        // A press selects and raises; the drag moves or (Ctrl) turns by screen distance over the zoom.
                        const auto keys = random.nextBool() ? ctrl : none;
                        press (workspace, *start, keys);
                        auto point = *start;

                        for (int d = 0; d < 3; ++d)
                        {
                            point += juce::Point<float> (random.nextFloat() * 20.0f - 10.0f, random.nextFloat() * 20.0f - 10.0f)
                                     / workspace.getView().getScale();
                            drag (workspace, point, keys);
                            ASSERT_EQ (differentPixels (paintOnce (workspace), paintFresh (workspace)), 0)
                                << "seed " << seed << ", step " << step << ", drag " << d;
                        }

                        release (workspace, point, keys);
                    }
                    break;
            }

            const auto shown = paintOnce (workspace);
            const auto where = "seed " + juce::String (seed) + ", step " + juce::String (step) + ", scale "
                             + juce::String (workspace.getView().getScale()) + ", origin "
                             + workspace.getView().getOrigin().toString();
            ASSERT_EQ (differentPixels (shown, paintFresh (workspace)), 0) << where;
            ASSERT_EQ (differentPixelsInside (shown, drawEachItemDirectly (workspace, juce::Image::ARGB, 1.0f,
                                                                           workspace.getView()), inside), 0) << where;
        }
    }
}

TEST (WorkspaceDragPaint, DragsByWholeMousePixelsDrawMovedChildrenFromKeptPixelsAndStayExact)
{
    // The mouse moves by whole pixels, so a dragged part and its children
    // move by whole layer pixels: their kept pixels are blended at the new
    // offsets instead of filling the pictures again, and every paint must
    // still be a whole repaint, and JUCE drawing everything at the default
    // view. At a crisp zoom a mouse pixel is still a whole layer pixel.
    CanvasView zoomed;
    zoomed.zoomAbout ({}, 3);
    zoomed.panBy ({ -300.0f, -300.0f });

    for (const auto& [seed, view] : { std::pair { 31, CanvasView() }, std::pair { 32, CanvasView() },
                                      std::pair { 33, CanvasView() }, std::pair { 34, CanvasView() },
                                      std::pair { 35, zoomed }, std::pair { 36, zoomed } })
    {
        juce::Random random (seed);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        fillRandomRig (workspace, random);
        workspace.setView (view);
        auto& rig = workspace.getRig();
        const auto topIndex = rig.size() - 1;
        const auto topName = rig[topIndex].name;

        for (int i = 0; i < topIndex; ++i)
            if (random.nextInt (3) != 0)
                rig.editPart (i, [&] (RigPart& p) { p.parent = topName; p.visible = true; p.rot = random.nextFloat() * 6.0f - 3.0f; });

        rig.editPart (topIndex, [] (RigPart& p) { p.visible = true; p.parent = {}; });
        const auto& top = rig[topIndex];
        auto grip = juce::Point<float> ((float) top.image.getWidth() * 0.5f, (float) top.image.getHeight() * 0.25f);
        getPartTransform (top).transformPoint (grip.x, grip.y);
        grip = view.toCanvas (view.toScreen (grip).roundToInt().toFloat());

        press (workspace, grip);
        ASSERT_EQ (rig[rig.getCurrentIndex()].name, topName) << "seed " << seed;
        paintOnce (workspace);

        const auto reusedBefore = MovedPictureFill::picturesReused();
        auto point = grip;

        for (int d = 0; d < 8; ++d)
        {
            point += juce::Point<float> ((float) (random.nextInt (21) - 10), (float) (random.nextInt (21) - 10)) * 0.5f;
            drag (workspace, point);
            const auto shown = paintOnce (workspace);
            ASSERT_EQ (differentPixels (shown, paintFresh (workspace)), 0) << "seed " << seed << ", drag " << d;

            if (view.isDefault())
                ASSERT_EQ (differentPixels (shown, paintEverything (workspace)), 0) << "seed " << seed << ", drag " << d;
        }

        release (workspace, point);
        EXPECT_GT (MovedPictureFill::picturesReused() - reusedBefore, 5) << "seed " << seed;
    }
}
