#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    The link arrows filled once into a transparent layer of workspace pixels
    and reused while they stay the same arrows, so a repaint that follows no
    edit blits one image instead of filling a path per link.

    A paint collects its arrows with begin() and add(), in drawing order, then
    draw() blits the layer, filling it anew first when the arrows, their shape
    or their colour differ in any bit from those it holds. Only for targets
    that map workspace pixels one to one (see PictureLayerCache::canServe).
*/
class ArrowLayerCache final
{
public:
    ArrowLayerCache() = default;

    /** Starts this paint's list of arrows. */
    void begin() noexcept;

    /** One arrow from parent to child, canvas units, head at the child. */
    void add (juce::Point<float> from, juce::Point<float> to);

    /** Draws the arrows collected since begin(), filled as juce::Path::addArrow
        with the given line thickness, head width and head length (canvas
        units) in the colour. g is in canvas units; workspaceSize is the
        target's size in workspace pixels. */
    void draw (juce::Graphics& g, juce::Rectangle<int> workspaceSize, float viewScale, juce::Colour colour,
               float lineThickness, float headWidth, float headLength);

private:
    std::vector<float> collected;   // from.x, from.y, to.x, to.y per arrow
    std::vector<float> drawn;       // what the layer holds, with the shape and colour behind
    juce::Image layer;
    juce::Path path;

    JUCE_DECLARE_NON_COPYABLE (ArrowLayerCache)
};
