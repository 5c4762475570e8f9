#pragma once

#include "rig/RigPart.h"

#include <pixman.h>

#include <vector>

/**
    The canvas reference: the same pictures with the same part transforms times
    the view scale of 2, composited with pixman (nearest-neighbour sampling,
    source-over) into a 600 x 600 premultiplied ARGB buffer on the background
    grey. Only the pictures: frames, markers and arrows have no counterpart.

    The pictures' pixels are shared with the JUCE images, not copied, and the
    placements are read from the parts at every paint, so the parts must
    outlive the compositor and may be edited between paints.
*/
class PixmanCompositor final
{
public:
    static constexpr int side = 600;

    explicit PixmanCompositor (const juce::Array<RigPart>& parts);
    ~PixmanCompositor();

    /** One full paint of the scene. */
    void paint();

    /** The area painted again (workspace pixels): the background filled in
        it and every picture that reaches it composited, clipped to it. */
    void paint (juce::Rectangle<int> area);

    /** The destination copied onto a second buffer: what showing a kept
        composite costs. */
    void show();

    /** Composites through another view: scale pixels per canvas unit, the
        canvas origin at origin; sampled bilinearly below one pixel per
        canvas unit, as the canvas smooths there, and nearest above. */
    void setView (float scale, juce::Point<float> origin);

    /** The workspace pixels a part's picture covers at the default view. */
    static juce::Rectangle<int> footprintOf (const RigPart& part);

    /** The destination, for a look at what it drew. */
    juce::Image snapshot() const;

private:
    const juce::Array<RigPart>& parts;
    std::vector<juce::uint32> pixels;
    pixman_image_t* destination = nullptr;
    std::vector<juce::uint32> shownPixels;
    pixman_image_t* shown = nullptr;
    std::vector<pixman_image_t*> sources;   // one per part, nullptr for none
    juce::AffineTransform view = juce::AffineTransform::scale (2.0f);

    juce::Rectangle<int> footprintInView (const RigPart& part) const;

    JUCE_DECLARE_NON_COPYABLE (PixmanCompositor)
};
