#include "rig/PartTransform.h"
#include "workspace/LayeredCanvasRenderer.h"
#include "workspace/PlainCanvasRenderer.h"
#include "support/PixelCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    const juce::Colour background { 0xFF555555 };
    const juce::Colour frameColour { 0xFF00FFFF };
    const juce::Colour parentColour { 0xFFFFFF00 };
    const juce::Colour arrowColour { 0xFF90EE90 };

    /** A picture with a half-transparent rim, an opaque middle and a clear hole. */
    juce::Image blob (juce::Random& random)
    {
        const auto w = 10 + random.nextInt (30), h = 10 + random.nextInt (30);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        const juce::Colour colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                   (juce::uint8) random.nextInt (256));
        {
            juce::Graphics g (image);
            g.setColour (colour.withAlpha (0.5f));
            g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
            g.setColour (colour);
            g.fillRect (3, 3, w - 6, h - 6);
        }
        image.clear ({ w / 2 - 1, h / 2 - 1, 3, 3 });
        return image;
    }

    /** A scene the canvas could list: parts in a drawing order, one of them
        selected with its parent, links between them. */
    struct Scene
    {
        std::vector<RigPart> parts;          // by id
        std::vector<juce::uint32> order;     // ids, bottom first
        std::vector<int> parentOf;           // by id, -1 for none
        int selected = -1;
        bool arrows = true;

        Scene (juce::Random& random, int count, juce::Rectangle<float> area)
        {
            parts.resize ((size_t) count);

            for (int i = 0; i < count; ++i)
            {
                auto& p = parts[(size_t) i];
                p.image = blob (random);
                p.x = area.getX() + random.nextFloat() * area.getWidth();
                p.y = area.getY() + random.nextFloat() * area.getHeight();
                p.pivotX = random.nextFloat() * 20.0f;
                p.pivotY = random.nextFloat() * 20.0f;
                p.rot = random.nextBool() ? 0.0f : random.nextFloat() * 6.0f - 3.0f;
                p.visible = random.nextInt (10) != 0;
                order.push_back ((juce::uint32) i);
                parentOf.push_back (i > 0 && random.nextBool() ? random.nextInt (i) : -1);
            }
        }

        /** In the canvas's order: pictures with the selection's frames after
            its own, the markers, the arrows, then the gesture lines. */
        void list (CanvasDrawList& drawList) const
        {
            drawList.clear (background);

            for (const auto id : order)
            {
                const auto& part = parts[id];
                drawList.addPicture (part, id + 1);

                if ((int) id == selected)
                {
                    drawList.addFrame (part, id + 1, 0, frameColour);

                    if (parentOf[id] >= 0)
                        drawList.addFrame (parts[(size_t) parentOf[id]], id + 1, 1, parentColour);
                }
            }

            if (selected >= 0)
                drawList.addMarker (pivotOnCanvas (parts[(size_t) selected]), juce::Colours::red);

            if (arrows)
                for (size_t id = 0; id < parts.size(); ++id)
                    if (parentOf[id] >= 0)
                        drawList.addArrow ((juce::uint32) id + 1, pivotOnCanvas (parts[(size_t) parentOf[id]]),
                                           pivotOnCanvas (parts[id]), arrowColour);

            if (selected >= 0)
            {
                const auto pivot = pivotOnCanvas (parts[(size_t) selected]);
                drawList.addLine (pivot, pivot + juce::Point<float> (30.0f, -12.0f), parentColour);
                drawList.addRing (pivot + juce::Point<float> (30.0f, -12.0f), 4.0f, juce::Colour (0xCC0000FF));
            }
        }
    };

    constexpr int size = 600;

    juce::Image renderLayered (LayeredCanvasRenderer& renderer, const CanvasDrawList& list, const CanvasView& view)
    {
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        renderer.render (g, list, { size, size }, view);
        return image;
    }

    /** The renderer for other targets: JUCE drawing each item through the view. */
    juce::Image renderPlain (const CanvasDrawList& list, const CanvasView& view)
    {
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (view.getTransform());
        g.setImageResamplingQuality (view.getPictureQuality());
        PlainCanvasRenderer plain;
        plain.setStrokeUnit (view.getStrokeUnit());
        plain.render (g, list);
        return image;
    }

    using kmtest::differentPixels;

    /** A view at 2^(steps/3) times the default zoom showing the canvas point in the middle. */
    CanvasView viewOf (int steps, juce::Point<float> centredCanvasPoint)
    {
        CanvasView view;
        view.zoomAbout ({}, steps);
        view.panBy (juce::Point<float> (size * 0.5f, size * 0.5f) - view.toScreen (centredCanvasPoint));
        return view;
    }
}

TEST (LayeredCanvasRenderer, OverRandomViewsAndEditsKeptLayersGiveThePlainRenderersPixels)
{
    // One renderer kept through every paint of a seeded sequence: views from
    // 1/8 to 32 pixels per unit, panned to whole and fractional offsets, and
    // edits between paints (moves, turns, order changes, selections, hidden
    // parts, arrows on and off). Each paint must be the plain renderer's
    // drawing of the same list through the same view, pixel for pixel.
    for (int seed = 0; seed < 12; ++seed)
    {
        juce::Random random (900 + seed);
        Scene scene (random, 20 + random.nextInt (30), { -20.0f, -20.0f, 300.0f, 300.0f });
        LayeredCanvasRenderer renderer;
        CanvasDrawList list;

        auto centre = [&] { return juce::Point<float> (random.nextFloat() * 280.0f, random.nextFloat() * 280.0f); };
        // The first seeds start at 1:1, where JUCE keeps a pan of whole pixels as an offset.
        auto view = viewOf (seed < 3 ? -3 : random.nextInt (25) - 12, centre());

        for (int step = 0; step < 16; ++step)
        {
            const auto id = (size_t) random.nextInt ((int) scene.parts.size());
            auto& part = scene.parts[id];

            switch (random.nextInt (8))
            {
                case 0:  part.x += random.nextFloat() * 6.0f - 3.0f; part.y += random.nextFloat() * 6.0f - 3.0f; break;
                case 1:  part.rot += random.nextFloat() * 0.8f - 0.4f; break;
                case 2:
                {
                    // Order change: the part goes to a random place.
                    auto& order = scene.order;
                    order.erase (std::find (order.begin(), order.end(), (juce::uint32) id));
                    order.insert (order.begin() + random.nextInt ((int) order.size() + 1), (juce::uint32) id);
                    break;
                }
                case 3:  scene.selected = random.nextInt (4) == 0 ? -1 : (int) id; break;
                case 4:  part.visible = ! part.visible; break;
                case 5:  scene.arrows = ! scene.arrows; break;
                case 6:  view = viewOf (random.nextInt (25) - 12, centre()); break;
                default: view.panBy ({ (float) random.nextInt (9) - 4.0f, random.nextFloat() * 3.0f }); break;
            }

            scene.list (list);
            ASSERT_EQ (differentPixels (renderLayered (renderer, list, view), renderPlain (list, view)), 0)
                << "seed " << seed << ", step " << step << ", scale " << view.getScale()
                << ", origin " << view.getOrigin().toString();
        }
    }
}

TEST (LayeredCanvasRenderer, ADragAtFourHundredPercentRedrawsOnlyWhatMoved)
{
    // Three hundred parts over what a 400% view shows. A zoom or a pan draws
    // the layers anew; a paint after no edit draws nothing; moving one part,
    // on top or low in the order, draws again only around where it was and
    // is, and the paint is still the plain renderer's.
    juce::Random random (77);
    Scene scene (random, 300, { 60.0f, 60.0f, 150.0f, 150.0f });

    for (auto& part : scene.parts)
        part.visible = true;

    LayeredCanvasRenderer renderer;
    CanvasDrawList list;
    auto view = viewOf (3, { 135.0f, 135.0f });
    ASSERT_EQ (view.getScale(), 4.0f);
    const juce::Rectangle<int> all (size, size);

    auto paint = [&]
    {
        scene.list (list);
        const auto shown = renderLayered (renderer, list, view);
        EXPECT_EQ (differentPixels (shown, renderPlain (list, view)), 0);
    };

    paint();
    EXPECT_EQ (renderer.lastPicturesRedrawn(), all);

    paint();
    EXPECT_TRUE (renderer.lastPicturesRedrawn().isEmpty());

    for (const auto place : { 299, 150, 3 })
    {
        SCOPED_TRACE ("place " + juce::String (place));
        auto& part = scene.parts[scene.order[(size_t) place]];
        const auto before = juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
                                .transformedBy (getPartTransform (part));

        for (int d = 0; d < 3; ++d)
        {
            part.x += 1.5f;
            part.y -= 0.75f;
            paint();

            // Where it was and is, through the view, with a pixel's margin.
            const auto after = juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
                                   .transformedBy (getPartTransform (part));
            const auto moved = before.getUnion (after).transformedBy (view.getTransform())
                                   .getSmallestIntegerContainer().expanded (2);
            const auto redrawn = renderer.lastPicturesRedrawn();
            EXPECT_FALSE (redrawn.isEmpty()) << "drag " << d;
            EXPECT_TRUE (moved.contains (redrawn)) << redrawn.toString() << " outside " << moved.toString();
            EXPECT_LT (redrawn.getWidth() * redrawn.getHeight(), size * size / 10);
        }
    }

    view.panBy ({ 3.0f, 0.0f });
    paint();
    EXPECT_EQ (renderer.lastPicturesRedrawn(), all);

    view.zoomAbout ({ 300.0f, 300.0f }, 1);
    paint();
    EXPECT_EQ (renderer.lastPicturesRedrawn(), all);
}

TEST (LayeredCanvasRenderer, ViewsTheRendererHoldsInEachOfItsWaysGiveThePlainRenderersPixels)
{
    // JUCE keeps a pan at 1:1 within 1/32 of a whole pixel as a truncated
    // pixel offset, and any other view as a transform; unrotated pictures at
    // 1:1 are blitted, others stepped through. Each way, kept layers and all.
    struct Case
    {
        const char* what;
        int zoomSteps;
        juce::Point<float> origin;
    };

    const Case cases[] {
        { "1:1, whole pixels",                    -3, { 40.0f, -25.0f } },
        { "1:1, just past whole pixels",          -3, { 40.01f, -24.98f } },
        { "1:1, just short of whole pixels",      -3, { -19.995f, 30.02f } },
        { "1:1, half pixels",                     -3, { 12.5f, 7.5f } },
        { "the default zoom, panned by a fraction", 0, { 3.3f, -2.7f } },
        { "1/8",                                  -12, { 250.25f, 260.0f } },
        { "32",                                    12, { -3000.5f, -2900.25f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Random random (31);
        Scene scene (random, 40, { 0.0f, 0.0f, 250.0f, 250.0f });

        // Half the parts unrotated, and one selected with arrows shown.
        for (size_t i = 0; i < scene.parts.size(); i += 2)
            scene.parts[i].rot = 0.0f;

        scene.selected = 5;
        CanvasView view;
        view.zoomAbout ({}, c.zoomSteps);
        view.panBy (c.origin - view.getOrigin());

        LayeredCanvasRenderer renderer;
        CanvasDrawList list;

        for (int round = 0; round < 3; ++round)
        {
            scene.list (list);
            ASSERT_EQ (differentPixels (renderLayered (renderer, list, view), renderPlain (list, view)), 0)
                << "round " << round;
            scene.parts[(size_t) round * 2].x += 1.25f;
        }
    }
}

