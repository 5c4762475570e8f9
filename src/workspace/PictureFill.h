#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    Draws a picture into a software ARGB image with exactly the pixels that
    juce::Graphics::drawImageTransformed gives at low resampling quality on a
    Graphics whose clip is the whole image, in less time.

    The outline is JUCE's own edge table, built and clipped as the renderer
    builds it, so every span starts and ends where the renderer's does. Each
    span is stepped through the picture with the renderer's fixed-point
    stepping from the span's own start, and blended with its integer
    arithmetic; what differs is the loop: four pixels at a time, transparent
    ones left out, opaque ones copied, and for a picture drawn without rotation
    the picture columns of a span worked out once for all its rows.

    fillSmooth() gives the pixels of the renderer's filtered path instead (any
    resampling quality above low), with the same outline and stepping from
    half a pixel in, each sample the renderer's average of the picture pixels
    around it.

    The area passed to fill() limits the pixels written and nothing else:
    spans are still stepped from where they start in the whole image, so a
    picture drawn area by area has the pixels of the picture drawn at once.
*/
class PictureFill final
{
public:
    PictureFill() = default;

    /** True when fill() gives the renderer's pixels for this picture under
        this transform (picture pixels to target pixels) on a target of that
        size: an ARGB picture, a finite transform that is neither singular nor
        a plain translation (the renderer blits those instead), and target
        pixels that map to picture coordinates the fixed-point stepping holds. */
    static bool canFill (const juce::Image& picture, const juce::AffineTransform& transform,
                         juce::Rectangle<int> targetBounds) noexcept;

    /** The transform the renderer draws with for drawImageTransformed (picture,
        partTransform) once addTransform (scale (viewScale)) is applied to a
        fresh Graphics on an image. */
    static juce::AffineTransform onScaledImage (const juce::AffineTransform& partTransform, float viewScale) noexcept;

    /** What a fresh Graphics on an image holds after addTransform (added):
        the renderer keeps a translation by whole pixels (give or take 1/32) as
        a pixel offset, which truncates it, and anything else as it is. Drawing
        through the result, or adding it to a fresh Graphics, draws what drawing
        through added does. */
    static juce::AffineTransform onFreshGraphics (const juce::AffineTransform& added) noexcept;

    /** The transform the renderer draws with for drawImageTransformed (picture,
        partTransform) on a fresh Graphics on an image, once addTransform (view)
        is applied to it. */
    static juce::AffineTransform onViewedImage (const juce::AffineTransform& partTransform,
                                                const juce::AffineTransform& view) noexcept;

    /** Draws the picture into the target (an ARGB software image's pixels),
        writing only pixels inside area. opacity is the Graphics colour's
        alpha. Call only when canFill() said yes. */
    void fill (const juce::Image::BitmapData& target, const juce::Image& picture,
               const juce::AffineTransform& transform, juce::Rectangle<int> area, juce::uint8 opacity = 255);

    /** As fill(), with the pixels drawImageTransformed gives at a resampling
        quality above low (the renderer's filtered path, which medium and high
        share). canFill() answers for it as well. */
    void fillSmooth (const juce::Image::BitmapData& target, const juce::Image& picture,
                     const juce::AffineTransform& transform, juce::Rectangle<int> area, juce::uint8 opacity = 255);

    /** Blends count source pixels over the target's, each as the renderer
        blends an ARGB image drawn untransformed at full opacity (clear
        source pixels, the common case, are passed over four at a time). */
    static void blendRow (juce::uint32* target, const juce::uint32* source, int count) noexcept;

    /** The outline fill() steps a rotated picture through, over the target
        rows given: JUCE's edge table of the picture's rectangle through the
        transform, clipped to the target. Each row is the same whichever rows
        are asked for. */
    static juce::EdgeTable outlineOf (const juce::Image& picture, const juce::AffineTransform& transform,
                                      juce::Rectangle<int> targetBounds, juce::Range<int> rows);

private:
    template <bool unrotated>
    struct SpanFiller;

    void fillAt (const juce::Image::BitmapData& target, const juce::Image& picture, const juce::AffineTransform& transform,
                 juce::Rectangle<int> area, juce::uint8 opacity, bool smooth);

    const int* columnsOf (const juce::AffineTransform& inverse, int x, int y, int width, int maxX);

    std::vector<int> columns;         // unrotated: picture column of each pixel of one span
    int columnsX = 0;
    int columnsWidth = -1;
    int pairsStart = 0, pairsEnd = 0;   // where the columns go up by one every two pixels

    JUCE_DECLARE_NON_COPYABLE (PictureFill)
};
