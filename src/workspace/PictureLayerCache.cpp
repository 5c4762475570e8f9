#include "workspace/PictureLayerCache.h"

#include "rig/PartTransform.h"

#include <cmath>
#include <cstring>

namespace
{
    void placementBits (const RigPart& part, juce::uint32 (&bits)[5]) noexcept
    {
        const float values[5] = { part.x, part.y, part.pivotX, part.pivotY, part.rot };
        std::memcpy (bits, values, sizeof (bits));
    }

    bool isDrawn (const RigPart& part) noexcept
    {
        return part.visible && part.image.isValid();
    }

    // Beyond this many workspace pixels a footprint is not worth tracking:
    // such a part is far off the canvas (or drawn not at all).
    constexpr float footprintLimit = 1.0e7f;

    /** The workspace pixels a part's picture can touch, with a margin for its
        antialiased outline; empty for a part that draws nothing. False when
        the placement gives no usable rectangle (not finite, or absurdly far). */
    bool footprintOf (const RigPart& part, float viewScale, juce::Rectangle<int>& footprint) noexcept
    {
        footprint = {};

        if (! isDrawn (part))
            return true;

        const auto area = juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
                              .transformedBy (getPartTransform (part).scaled (viewScale));

        for (const auto v : { area.getX(), area.getY(), area.getRight(), area.getBottom() })
            if (! std::isfinite (v) || std::abs (v) > footprintLimit)
                return false;

        footprint = area.getSmallestIntegerContainer().expanded (2);
        return true;
    }
}

bool PictureLayerCache::canServe (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}

bool PictureLayerCache::PartKey::matches (const RigPart& part) const noexcept
{
    const auto drawnNow = isDrawn (part);

    if (drawnNow != drawn)
        return false;

    if (! drawnNow)
        return true;   // neither drawn: nothing of it is in the layer

    juce::uint32 now[5];
    placementBits (part, now);
    return image == part.image && std::memcmp (now, bits, sizeof (bits)) == 0;
}

void PictureLayerCache::PartKey::take (const RigPart& part, float viewScale)
{
    drawn = isDrawn (part);
    image = drawn ? part.image : juce::Image();
    placementBits (part, bits);
    hasFootprint = footprintOf (part, viewScale, footprint);
}

void PictureLayerCache::drawRun (juce::Graphics& g, const juce::Array<RigPart>& parts, int first, int last,
                                 int runIndex, juce::Rectangle<int> workspaceSize, float viewScale,
                                 juce::Colour background, PictureDrawer drawPicture)
{
    if ((size_t) runIndex >= layers.size())
        layers.resize ((size_t) runIndex + 1);

    auto& layer = layers[(size_t) runIndex];
    const auto opaqueBase = first == 0;
    const auto count = (size_t) (last - first + 1);
    const auto base = opaqueBase ? background : juce::Colours::transparentBlack;

    const auto sameRun = layer.pixels.isValid() && layer.pixels.getBounds() == workspaceSize
                      && layer.first == first && layer.last == last && layer.opaqueBase == opaqueBase
                      && layer.viewScale == viewScale && layer.keys.size() == count;

    // The area to paint again: where each changed part was and is now. Any
    // part without a usable footprint, or a different run, repaints it all.
    auto whole = ! sameRun;
    dirty.clear();

    for (size_t k = 0; ! whole && k < count; ++k)
    {
        const auto& part = parts.getReference (first + (int) k);
        const auto& key = layer.keys[k];

        if (key.matches (part))
            continue;

        juce::Rectangle<int> now;

        if (! key.hasFootprint || ! footprintOf (part, viewScale, now))
            whole = true;

        // Whole rows: the renderer steps along each row from where its span
        // starts, so a span cut short on the left would sample differently.
        for (const auto& area : { key.footprint, now })
            if (! area.isEmpty())
                dirty.add (workspaceSize.withY (area.getY()).withHeight (area.getHeight()).getIntersection (workspaceSize));
    }

    if (whole || ! dirty.isEmpty())
    {
        if (! layer.pixels.isValid() || layer.pixels.getBounds() != workspaceSize)
            layer.pixels = juce::Image (juce::Image::ARGB, workspaceSize.getWidth(), workspaceSize.getHeight(),
                                        true, juce::SoftwareImageType());

        if (whole)
        {
            dirty.clear();
            dirty.add (workspaceSize);
        }

        // Inside the dirty area every pixel is drawn again from the base up,
        // exactly as a full repaint draws it; outside it nothing has changed.
        for (const auto& area : dirty)
            layer.pixels.clear (area, base);

        {
            juce::Graphics lg (layer.pixels);
            lg.reduceClipRegion (dirty);
            lg.addTransform (juce::AffineTransform::scale (viewScale, viewScale));
            lg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

            const auto dirtyBounds = dirty.getBounds();

            for (int i = first; i <= last; ++i)
            {
                const auto& part = parts.getReference (i);
                juce::Rectangle<int> footprint;

                // Pictures that cannot reach the dirty area are left out.
                if (! footprintOf (part, viewScale, footprint) || footprint.intersects (dirtyBounds))
                    drawPicture (lg, part);
            }
        }

        layer.first = first;
        layer.last = last;
        layer.opaqueBase = opaqueBase;
        layer.viewScale = viewScale;
        layer.keys.resize (count);

        for (size_t k = 0; k < count; ++k)
            layer.keys[k].take (parts.getReference (first + (int) k), viewScale);
    }

    // Back to workspace pixels: with a one-to-one target this is a plain blit.
    g.drawImageTransformed (layer.pixels, juce::AffineTransform::scale (1.0f / viewScale));
}

void PictureLayerCache::keepRuns (int numRuns)
{
    if ((size_t) numRuns < layers.size())
        layers.resize ((size_t) numRuns);
}
