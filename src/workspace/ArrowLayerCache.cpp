#include "workspace/ArrowLayerCache.h"

#include <cmath>
#include <cstring>

namespace
{
    juce::uint32 bitsOf (float v) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    // Beyond this a rectangle in workspace pixels is not worth converting.
    constexpr float footprintLimit = 1.0e7f;
}

void ArrowLayerCache::begin() noexcept
{
    collected.clear();
}

void ArrowLayerCache::add (juce::uint32 id, juce::Point<float> from, juce::Point<float> to)
{
    collected.push_back ({ id, { from, to } });
}

void ArrowLayerCache::draw (CanvasComposite& composite, juce::Rectangle<int> workspaceSize,
                            const juce::AffineTransform& toWorkspace, juce::Colour colour,
                            float lineThickness, float headWidth, float headLength)
{
    // Any change of view, shape or colour changes every arrow.
    if (! drawnBefore || toWorkspace != transform || colour != fillColour || lineThickness != thickness
        || headWidth != width || headLength != length)
        layers.reset();

    drawnBefore = true;
    transform = toWorkspace;
    fillColour = colour;
    thickness = lineThickness;
    width = headWidth;
    length = headLength;

    layers.begin (workspaceSize, juce::Colours::transparentBlack);

    // The head is the widest part of an arrow: its reach past the line's ends
    // and sides is within half the head's width, plus the pixel margin.
    const auto reach = juce::jmax (headWidth, lineThickness) * juce::jmax (std::abs (toWorkspace.mat00), std::abs (toWorkspace.mat11));

    for (size_t i = 0; i < collected.size(); ++i)
    {
        const auto& arrow = collected[i];
        const CompositeLayers::Key key { bitsOf (arrow.line.getStartX()), bitsOf (arrow.line.getStartY()),
                                         bitsOf (arrow.line.getEndX()), bitsOf (arrow.line.getEndY()) };

        const auto reused = layers.add (arrow.id, key);
        auto& e = layers.last();
        e.source = (int) i;

        if (reused)
            continue;

        // JUCE fills the arrow; its fills are exact within whole rows only.
        e.wholeRows = true;
        const auto ends = juce::Rectangle<float> (arrow.line.getStart(), arrow.line.getEnd()).transformedBy (toWorkspace)
                              .expanded (reach);

        // Far out (a large zoom, a long pan) the pixels do not fit an int:
        // such an arrow may touch any pixel, and JUCE clips it.
        e.hasFootprint = true;

        for (const auto v : { ends.getX(), ends.getY(), ends.getRight(), ends.getBottom() })
            e.hasFootprint = e.hasFootprint && std::abs (v) < footprintLimit;

        e.footprint = e.hasFootprint ? ends.getSmallestIntegerContainer().expanded (2) : juce::Rectangle<int>();
        e.drawsNothing = e.hasFootprint && ! e.footprint.intersects (workspaceSize);
    }

    // No arrows: a clear layer would change no pixel.
    if (collected.empty())
        return;

    const auto& layer = layers.update (*this);
    graphics.reset();
    graphicsTarget = nullptr;
    composite.setArrows (layer, layers.lastRedrawnArea());
}

void ArrowLayerCache::paintElement (juce::Image& layer, const juce::Image::BitmapData&,
                                    const CompositeLayers::Element& element, juce::Rectangle<int> area)
{
    const auto& arrow = collected[(size_t) element.source];

    // One Graphics per layer for the whole update; each arrow is drawn in a
    // saved state, as if on a Graphics of its own.
    if (graphicsTarget != layer.getPixelData())
    {
        graphics = std::make_unique<juce::Graphics> (layer);
        graphicsTarget = layer.getPixelData();
    }

    auto& lg = *graphics;
    const juce::Graphics::ScopedSaveState saved (lg);
    lg.reduceClipRegion (area);
    lg.addTransform (transform);
    lg.setColour (fillColour);

    path.clear();
    path.setUsingNonZeroWinding (true);
    path.addArrow (arrow.line, thickness, width, length);
    lg.fillPath (path);
}
