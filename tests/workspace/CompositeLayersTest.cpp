/*
 * Checks that CompositeLayers, which keeps drawn layers between paints, still gives the exact
 * pixels of a list drawn at once. submit() describes a list of translucent boxes, update() calls
 * BoxPainter for the parts it wants drawn, and the returned top layer is compared with
 * drawnFromScratch(). The painter also records what it was asked to draw, so that the drag tests
 * can check how little is drawn again. It reads the boxes through a pointer and an index, so the
 * list must not change between submit() and update().
 */
#include "workspace/CompositeLayers.h"

#include <gtest/gtest.h>


namespace
{
    constexpr int side = 120;

    /** A translucent rectangle: what it draws into a pixel does not depend on
        the area it is asked to draw, so any area-by-area drawing can be
        compared with drawing it whole. */
    struct Box
    {
        // Stays with the box when the list is reordered, unlike its index.
        juce::uint32 id;
        juce::Rectangle<int> area;
        juce::uint32 colour;   // premultiplied, native
        bool hidden = false;
        // Such a box may only be drawn over the full width of the image; BoxPainter counts the
        // calls that break this.
        bool wholeRows = false;
        bool unbounded = false;   // says it may touch anything
    };

    juce::uint32 randomColour (juce::Random& random)
    {
        const auto alpha = random.nextBool() ? 255 : 1 + random.nextInt (254);
        // No channel may exceed alpha in a premultiplied colour, so each is drawn from 0 to alpha.
        const auto c = [&] { return (juce::uint8) random.nextInt (alpha + 1); };
        return juce::PixelARGB ((juce::uint8) alpha, c(), c(), c()).getNativeARGB();
    }

    Box randomBox (juce::Random& random, juce::uint32 id)
    {
        // From -10 to 129 on an image of 120, so some boxes are cut by an edge and some lie wholly
        // outside.
        const auto x = random.nextInt (side + 20) - 10, y = random.nextInt (side + 20) - 10;
        return { id, { x, y, 1 + random.nextInt (50), 1 + random.nextInt (50) }, randomColour (random),
                 random.nextInt (10) == 0, random.nextInt (4) == 0, random.nextInt (30) == 0 };
    }

    void drawBox (const juce::Image::BitmapData& pixels, const Box& box, juce::Rectangle<int> area)
    {
        // The requested area must be respected exactly: a translucent box blended twice into a
        // pixel would change it.
        const auto r = box.area.getIntersection (area).getIntersection ({ pixels.width, pixels.height });
        const auto& source = reinterpret_cast<const juce::PixelARGB&> (box.colour);

        for (auto y = r.getY(); y < r.getBottom(); ++y)
            for (auto x = r.getX(); x < r.getRight(); ++x)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->blend (source);
    }

    struct BoxPainter final : CompositeLayers::Painter
    {
        // Not owned. The test edits this same vector between paints, so the painter sees the
        // current boxes.
        const std::vector<Box>* boxes = nullptr;
        std::vector<juce::uint32> drawnIds;   // every call, in order
        int rowViolations = 0;

        void paintElement (juce::Image&, const juce::Image::BitmapData& pixels, const CompositeLayers::Element& e,
                           juce::Rectangle<int> area) override
        {
            // The index that submit() stored in the element, valid for the latest list only.
            const auto& box = (*boxes)[(size_t) e.source];
            drawnIds.push_back (box.id);

            // Counted here and checked once per seed, after all its steps.
            if (box.wholeRows && (area.getX() != 0 || area.getWidth() != side))
                ++rowViolations;

            drawBox (pixels, box, area);
        }
    };

    const juce::Colour baseColour { 0xff204060 };

    void submit (CompositeLayers& layers, const std::vector<Box>& boxes)
    {
        // The whole list is handed over again for every paint, lowest box first.
        layers.begin ({ side, side }, baseColour);

        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const auto& b = boxes[i];
            // Holds everything that decides the box's pixels. A new colour, for one, shows nowhere
            // else in what is submitted, so a value left out of the key would be an edit the
            // layers could not notice.
            const CompositeLayers::Key key { (juce::uint32) b.area.getX(), (juce::uint32) b.area.getY(),
                                             (juce::uint32) b.area.getWidth(), (juce::uint32) b.area.getHeight(),
                                             b.colour, b.hidden, b.wholeRows, b.unbounded };
            layers.add (b.id, key);
            auto& e = layers.last();
            e.source = (int) i;
            e.footprint = b.area;
            e.drawsNothing = b.hidden;
            e.wholeRows = b.wholeRows;
            // The footprint is set even for an unbounded box, but is declared as not to be relied
            // on.
            e.hasFootprint = ! b.unbounded;
        }
    }

    juce::Image drawnFromScratch (const std::vector<Box>& boxes)
    {
        juce::Image image (juce::Image::ARGB, side, side, false, juce::SoftwareImageType());
        // The image is created uncleared, so this fill is what gives each pixel a defined value.
        image.clear (image.getBounds(), baseColour);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        for (const auto& b : boxes)
            if (! b.hidden)
                drawBox (pixels, b, b.area);

        return image;
    }

    int differentPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;

        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y);

        return count;
    }
}

TEST (CompositeLayers, EveryKindOfEditSequenceGivesThePixelsOfDrawingTheListAtOnce)
{
    // Moves repeated as in drags, of one box or of scattered ones, changes of
    // colour, bringing to the front, sending back, swaps, insertions,
    // removals, hiding; boxes that fill only whole rows and boxes that may
    // touch anything. After every paint the top layer equals the list drawn
    // from scratch.
    for (int seed = 0; seed < 150; ++seed)
    {
        juce::Random random (seed);
        std::vector<Box> boxes;
        juce::uint32 nextId = 1;

        for (int i = 0, n = 1 + random.nextInt (25); i < n; ++i)
            boxes.push_back (randomBox (random, nextId++));

        CompositeLayers layers;
        BoxPainter painter;
        painter.boxes = &boxes;
        // Indices into boxes, not ids, so every edit that reorders, adds or removes boxes has to
        // clear them.
        std::vector<int> dragged;

        for (int step = 0; step < 40; ++step)
        {
            const auto n = (int) boxes.size();
            const auto kind = random.nextInt (10);

            // Once a drag is under way, two steps in three continue it whatever the kind.
            // Otherwise kinds 0 to 3 may start one, and when they don't they end in the colour
            // change at the bottom, as kind 9 does.
            if (n > 0 && (kind < 4 || ! dragged.empty()) && random.nextInt (3) != 0)
            {
                // A drag frame: the same boxes move again.
                if (dragged.empty() || random.nextInt (8) == 0)
                {
                    dragged.clear();
                    // One to three picks, about half of them the top box. The same box may be
                    // picked twice and then moves twice as far.
                    for (int k = 0, m = 1 + random.nextInt (3); k < m; ++k)
                        dragged.push_back (random.nextBool() ? n - 1 : random.nextInt (n));
                }

                const auto dx = random.nextInt (5) - 2, dy = random.nextInt (5) - 2;

                for (const auto d : dragged)
                    if (d < n)
                        boxes[(size_t) d].area.translate (dx, dy);
            }
            else if (n > 0 && kind == 4)
            {
                const auto i = random.nextInt (n);
                auto moved = boxes[(size_t) i];
                boxes.erase (boxes.begin() + i);
                // The end of the list is drawn last, so this is the front.
                boxes.push_back (moved);
                dragged.clear();
            }
            else if (n > 1 && kind == 5)
            {
                // Both picks may be the same box, which makes a step without an edit.
                std::swap (boxes[(size_t) random.nextInt (n)], boxes[(size_t) random.nextInt (n)]);
                dragged.clear();
            }
            else if (kind == 6)
            {
                // n + 1 allows a place after the last box, and lets an emptied list fill up again.
                boxes.insert (boxes.begin() + random.nextInt (n + 1), randomBox (random, nextId++));
                dragged.clear();
            }
            else if (n > 0 && kind == 7)
            {
                boxes.erase (boxes.begin() + random.nextInt (n));
                dragged.clear();
            }
            else if (n > 0 && kind == 8)
            {
                auto& b = boxes[(size_t) random.nextInt (n)];
                b.hidden = ! b.hidden;
            }
            else if (n > 0)
            {
                boxes[(size_t) random.nextInt (n)].colour = randomColour (random);
            }

            submit (layers, boxes);
            const auto& top = layers.update (painter);

            ASSERT_EQ (differentPixels (top, drawnFromScratch (boxes)), 0) << "seed " << seed << ", step " << step;
        }

        EXPECT_EQ (painter.rowViolations, 0) << "seed " << seed;
    }
}

TEST (CompositeLayers, WhileTheTopElementIsDraggedEachPaintDrawsOnlyIt)
{
    juce::Random random (3);
    std::vector<Box> boxes;

    for (juce::uint32 id = 1; id <= 60; ++id)
    {
        auto b = randomBox (random, id);
        // Every box then has a footprint and draws something, so the counts below depend on the
        // drag alone.
        b.hidden = b.unbounded = b.wholeRows = false;
        boxes.push_back (b);
    }

    CompositeLayers layers;
    BoxPainter painter;
    painter.boxes = &boxes;
    submit (layers, boxes);
    // The first paint has to draw the whole list; only the later ones are measured.
    layers.update (painter);

    for (int frame = 0; frame < 5; ++frame)
    {
        // Down by 1 and up by 2 in turn, so the box moves both ways vertically.
        boxes.back().area.translate (1, frame % 2 == 0 ? 1 : -2);
        submit (layers, boxes);
        painter.drawnIds.clear();
        layers.update (painter);

        for (const auto id : painter.drawnIds)
            EXPECT_EQ (id, boxes.back().id) << "frame " << frame;

        // The loop above would also pass if nothing had been drawn.
        EXPECT_FALSE (painter.drawnIds.empty());
        // The end is exclusive: boxes 0 to 58 are in the lower layer and box 59, the dragged one,
        // is above it.
        EXPECT_EQ (layers.lowerLayerEnd(), 59);
    }

    // No edit: nothing is drawn at all.
    submit (layers, boxes);
    // Cleared after the last frame, so that only this paint counts.
    painter.drawnIds.clear();
    layers.update (painter);
    EXPECT_TRUE (painter.drawnIds.empty());
}

TEST (CompositeLayers, ADraggedElementLowInTheListKeepsEverythingBelowItInTheLowerLayer)
{
    // The dragged elements are not together at the top: the lower layer
    // settles just below the lowest of them, and nothing under it is drawn
    // again, while the pixels stay exact.
    juce::Random random (5);
    std::vector<Box> boxes;

    for (juce::uint32 id = 1; id <= 40; ++id)
    {
        auto b = randomBox (random, id);
        b.hidden = b.unbounded = b.wholeRows = false;
        boxes.push_back (b);
    }

    CompositeLayers layers;
    BoxPainter painter;
    painter.boxes = &boxes;
    submit (layers, boxes);
    layers.update (painter);

    for (int frame = 0; frame < 6; ++frame)
    {
        // Two boxes move together, one low in the list and one at the top; the boxes between them
        // stand still but lie above the lower one.
        boxes[12].area.translate (2, 1);
        boxes[39].area.translate (2, 1);
        submit (layers, boxes);
        painter.drawnIds.clear();
        const auto& top = layers.update (painter);
        ASSERT_EQ (differentPixels (top, drawnFromScratch (boxes)), 0) << "frame " << frame;

        // The first two frames may still draw more while the layer settles; only the pixels are
        // checked there.
        if (frame >= 2)
        {
            EXPECT_EQ (layers.lowerLayerEnd(), 12);

            // The ids were given in list order and the order does not change, so an id of 13 or
            // more means index 12 or above.
            for (const auto id : painter.drawnIds)
                EXPECT_GE (id, boxes[12].id) << "frame " << frame;
        }
    }
}
