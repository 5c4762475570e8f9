/*
 * Keeps a finished image of pictures, strokes and arrows and remakes only the rows that went
 * stale. A paint calls begin(), then lists its strokes and sets any arrow layer, then calls
 * draw(); begin() comes first because the others use its bounds and transform. Changed areas
 * gather in stale, to which draw() adds the rows of strokes that differ from the last paint's.
 * makeRows() then rebuilds those rows from the bottom layer up, and the result is drawn in one go.
 */
#include "workspace/CanvasComposite.h"

#include "workspace/OpaqueImageView.h"
#include "workspace/PictureFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Comparing bits lets a NaN match itself, which a float comparison would not, so an unchanged
    // stroke keeps an unchanged key.
    juce::uint32 bitsOf (float v) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    // Beyond this a reach in workspace pixels is not worth converting:
    // whatever it is, it is far off the canvas.
    constexpr float reachLimit = 1.0e7f;
}

void CanvasComposite::begin (const juce::Image& picturesLayer, juce::Rectangle<int> picturesRedrawn,
                             const juce::AffineTransform& toWorkspace)
{
    if (! composite.isValid() || composite.getBounds() != picturesLayer.getBounds() || toWorkspace != transform)
    {
        // The new image is not cleared, so its pixels are undefined until makeRows() copies
        // pictures over them; that is why the redrawn area grows to the full bounds below.
        composite = juce::Image (juce::Image::ARGB, picturesLayer.getWidth(), picturesLayer.getHeight(), false,
                                 juce::SoftwareImageType());
        view = OpaqueImageView::isSupported() ? OpaqueImageView::of (composite) : composite;
        shown.clear();
        shownArrows = nullptr;
        stale.clear();
        picturesRedrawn = composite.getBounds();
    }

    pictures = picturesLayer;
    // Dropping the last paint's arrows means a paint that never calls setArrows() shows none.
    arrows = {};
    transform = toWorkspace;
    next.clear();
    addRows (picturesRedrawn);
}

void CanvasComposite::addRows (juce::Rectangle<int> area)
{
    const auto bounds = composite.getBounds();
    // Only the vertical extent survives: an area at (10, 20) of 30 by 5 pixels in an 800 wide
    // image marks rows 20 to 24 at full width.
    area = area.getIntersection (bounds);

    if (! area.isEmpty())
        stale.add (bounds.withY (area.getY()).withHeight (area.getHeight()));
}

void CanvasComposite::addStroke (Stroke stroke, juce::Rectangle<float> reach)
{
    const auto bounds = composite.getBounds();
    auto usable = true;

    // The limit is tested before the conversion to ints below, which has no defined result for a
    // NaN or a value out of range.
    for (const auto v : { reach.getX(), reach.getY(), reach.getRight(), reach.getBottom() })
        usable = usable && std::isfinite (v) && std::abs (v) <= reachLimit;

    // A reach that cannot be worked out may touch any row.
    const auto area = usable ? reach.getSmallestIntegerContainer().expanded (2).getIntersection (bounds) : bounds;
    stroke.rows = area.isEmpty() ? juce::Rectangle<int>() : bounds.withY (area.getY()).withHeight (area.getHeight());
    next.push_back (stroke);
}

void CanvasComposite::addFrame (const RigPart& framed, juce::Colour colour)
{
    const auto w = framed.image.isValid() ? framed.image.getWidth() : 0;
    const auto h = framed.image.isValid() ? framed.image.getHeight() : 0;

    Stroke stroke;
    // The last word tells a frame (1) from a marker (2), so the two cannot match even if their
    // other five words do.
    stroke.key = { bitsOf (framed.x), bitsOf (framed.y), (juce::uint32) w, (juce::uint32) h, colour.getARGB(), 1u };
    // The pointer is for painting during this paint only; later comparisons read the key and the
    // rows, never the part.
    stroke.framed = &framed;
    stroke.colour = colour;
    addStroke (stroke, juce::Rectangle<float> (framed.x, framed.y, (float) w, (float) h).transformedBy (transform));
}

void CanvasComposite::addMarker (juce::Point<float> pivot, float reach, juce::Colour colour)
{
    Stroke stroke;
    stroke.key = { bitsOf (pivot.x), bitsOf (pivot.y), bitsOf (reach), 0u, colour.getARGB(), 2u };
    stroke.pivot = pivot;
    stroke.colour = colour;
    // The reach becomes a square around the pivot: a reach of 3 at (10, 10) covers 7 to 13 on both
    // axes before the transform.
    addStroke (stroke, juce::Rectangle<float> (reach * 2.0f, reach * 2.0f).withCentre (pivot).transformedBy (transform));
}

void CanvasComposite::setArrows (const juce::Image& arrowLayer, juce::Rectangle<int> redrawn)
{
    arrows = arrowLayer;

    // A layer the image does not hold yet changes every row it has pixels in.
    addRows (arrowLayer.getPixelData() == shownArrows ? redrawn : composite.getBounds());
}

void CanvasComposite::draw (juce::Graphics& g, Painter& painter)
{
    // A stroke that changed, came or went changes the rows it was and is in.
    for (size_t i = 0; i < std::max (shown.size(), next.size()); ++i)
    {
        const auto hadOne = i < shown.size(), hasOne = i < next.size();

        // Strokes are paired by position, so one inserted at the front shifts the rest and may
        // remake their rows too, which costs time but leaves the pixels right.
        if (hadOne && hasOne && shown[i].key == next[i].key && shown[i].rows == next[i].rows)
            continue;

        if (hadOne)
            addRows (shown[i].rows);

        if (hasOne)
            addRows (next[i].rows);
    }

    // With the arrow layer gone, setArrows() has marked nothing, yet old arrows may remain in any
    // row.
    if (! arrows.isValid() && shownArrows != nullptr)
        addRows (composite.getBounds());

    if (! stale.isEmpty())
    {
        juce::Graphics onComposite (composite);

        for (const auto& rows : stale)
            makeRows (rows, painter, onComposite);

        stale.clear();
    }

    // The swap keeps this paint's strokes for the next comparison and leaves the older storage for
    // begin() to clear and reuse.
    shown.swap (next);
    shownArrows = arrows.isValid() ? arrows.getPixelData() : nullptr;

    // With a one-to-one target this is a plain blit, at full opacity a copy
    // of the view's rows.
    g.setOpacity (1.0f);
    g.drawImageTransformed (view, {});
}

void CanvasComposite::makeRows (juce::Rectangle<int> rows, Painter& painter, juce::Graphics& onComposite)
{
    const auto width = composite.getWidth();

    {
        const juce::Image::BitmapData to (composite, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData from (pictures, juce::Image::BitmapData::readOnly);

        // The copy wipes the old strokes and arrows from these rows; without it, the blending
        // below would add to what is already there.
        for (auto y = rows.getY(); y < rows.getBottom(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) width * sizeof (juce::uint32));
    }

    {
        // The context serves every stale area in turn, so the clip and transform must be undone
        // each time or the next area would be clipped to this one and transformed twice.
        const juce::Graphics::ScopedSaveState saved (onComposite);
        onComposite.reduceClipRegion (rows);
        onComposite.addTransform (transform);

        for (const auto& stroke : next)
            if (stroke.rows.intersects (rows))
                painter.paintStroke (onComposite, stroke);
    }

    if (arrows.isValid())
    {
        const juce::Image::BitmapData to (composite, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData from (arrows, juce::Image::BitmapData::readOnly);

        for (auto y = rows.getY(); y < rows.getBottom(); ++y)
            PictureFill::blendRow (reinterpret_cast<juce::uint32*> (to.getLinePointer (y)),
                                   reinterpret_cast<const juce::uint32*> (from.getLinePointer (y)), width);
    }
}
