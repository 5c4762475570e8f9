#pragma once

#include "workspace/CanvasComposite.h"
#include "workspace/CompositeLayers.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

/**
    The link arrows filled into a transparent layer of workspace pixels and
    kept (CompositeLayers), so a repaint that follows no edit fills none and
    a drag fills again only the arrows that moved.

    A paint collects its arrows with begin() and add(), in drawing order, then
    draw() brings the layer up to them and hands it to the canvas's composite,
    which blends it over the pictures and strokes. Only for targets that map
    workspace pixels one to one (see PictureLayerCache::canServe).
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

    /** Brings the layer up to the arrows collected since begin(), filled as
        juce::Path::addArrow with the given line thickness, head width and
        head length (canvas units) in the colour, and hands it to the
        composite when there are any. workspaceSize is the target's size in
        workspace pixels, toWorkspace maps canvas units to them as a fresh
        Graphics holds it (PictureFill::onFreshGraphics). */
    void draw (CanvasComposite& composite, juce::Rectangle<int> workspaceSize, const juce::AffineTransform& toWorkspace,
               juce::Colour colour, float lineThickness, float headWidth, float headLength);

private:
    struct Arrow
    {
        juce::uint32 id;
        juce::Line<float> line;
    };

    std::vector<Arrow> collected;
    CompositeLayers layers;
    juce::Path path;
    std::unique_ptr<juce::Graphics> graphics;   // on the layer being drawn, during one update
    const juce::ImagePixelData* graphicsTarget = nullptr;
    juce::AffineTransform transform;
    bool drawnBefore = false;
    juce::Colour fillColour;
    float thickness = 0.0f, width = 0.0f, length = 0.0f;

    void paintElement (juce::Image& layer, const juce::Image::BitmapData& pixels,
                       const CompositeLayers::Element& element, juce::Rectangle<int> area) override;

    JUCE_DECLARE_NON_COPYABLE (ArrowLayerCache)
};
