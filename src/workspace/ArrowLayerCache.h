#pragma once

#include "workspace/CompositeLayers.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

/**
    The link arrows filled into a transparent layer of workspace pixels and
    kept (CompositeLayers), so a repaint that follows no edit blits one image
    and a drag fills again only the arrows that moved.

    A paint collects its arrows with begin() and add(), in drawing order, then
    draw() brings the layer up to them and blits it. Only for targets that map
    workspace pixels one to one (see PictureLayerCache::canServe).

    The layer is mostly clear, and the renderer blends every pixel it is
    given, clear or not: the blit is clipped to where the layer has pixels,
    kept per band of rows as the columns from the first to the last one that
    is not clear, and looked for again only in the rows an update drew.
    Skipping a clear pixel is exact: blending one leaves the target as it was.
*/
class ArrowLayerCache final : private CompositeLayers::Painter
{
public:
    ArrowLayerCache() = default;

    /** Starts this paint's list of arrows. */
    void begin() noexcept;

    /** One arrow from parent to child, canvas units, head at the child; id is
        the child's identity in the rig. */
    void add (juce::uint32 id, juce::Point<float> from, juce::Point<float> to);

    /** Draws the arrows collected since begin(), filled as juce::Path::addArrow
        with the given line thickness, head width and head length (canvas
        units) in the colour. g is in canvas units; workspaceSize is the
        target's size in workspace pixels. */
    void draw (juce::Graphics& g, juce::Rectangle<int> workspaceSize, float viewScale, juce::Colour colour,
               float lineThickness, float headWidth, float headLength);

private:
    struct Arrow
    {
        juce::uint32 id;
        juce::Line<float> line;
    };

    std::vector<Arrow> collected;
    CompositeLayers layers;
    std::vector<juce::Range<int>> bandColumns;   // per band of rows: the columns holding pixels
    std::vector<juce::Rectangle<int>> occupied;  // the bands' columns, joined into the pieces blitted
    juce::Path path;
    std::unique_ptr<juce::Graphics> graphics;   // on the layer being drawn, during one update
    const juce::ImagePixelData* graphicsTarget = nullptr;
    float scale = 0.0f;
    juce::Colour fillColour;
    float thickness = 0.0f, width = 0.0f, length = 0.0f;

    void findOccupiedColumns (const juce::Image& layer, juce::Rectangle<int> redrawn);

    void paintElement (juce::Image& layer, const juce::Image::BitmapData& pixels,
                       const CompositeLayers::Element& element, juce::Rectangle<int> area) override;

    JUCE_DECLARE_NON_COPYABLE (ArrowLayerCache)
};
