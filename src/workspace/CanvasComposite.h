#pragma once

#include "rig/RigPart.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/**
    What the canvas shows below its gesture lines, kept as one opaque image:
    the picture layer, the strokes over it (the frames above every picture
    and the pivot markers) and the arrow layer blended over those. A paint
    then blits one image, copied rather than blended (OpaqueImageView), and
    after an edit only the rows where something changed are made again.

    Each paint hands over the picture layer and, when arrows are shown, the
    arrow layer, each with the area its last update drew again, and lists its
    strokes in drawing order. Rows are made again from the picture layer up,
    with the strokes that reach them and the arrows blended as the renderer
    blends them; strokes are JUCE's fills, exact within whole rows, so the
    rows are whole. Every layer and stroke is opaque over opaque pixels, so
    the image stays opaque.
*/
class CanvasComposite final
{
public:
    struct Stroke
    {
        std::array<juce::uint32, 6> key {};   // everything that decides its pixels, compared bitwise
        juce::Rectangle<int> rows;            // the whole rows it can touch
        const RigPart* framed = nullptr;      // a frame around this part, or else
        juce::Point<float> pivot;             // a pivot marker here (canvas units)
        juce::Colour colour;
    };

    struct Painter
    {
        virtual ~Painter() = default;

        /** Draws the stroke onto g, which is in canvas units. */
        virtual void paintStroke (juce::Graphics& g, const Stroke& stroke) = 0;
    };

    CanvasComposite() = default;

    /** Starts this paint over the picture layer (opaque ARGB, workspace
        pixels), whose pixels changed inside picturesRedrawn since the last.
        toWorkspace maps canvas units to workspace pixels as a fresh Graphics
        holds it (PictureFill::onFreshGraphics). */
    void begin (const juce::Image& pictures, juce::Rectangle<int> picturesRedrawn, const juce::AffineTransform& toWorkspace);

    /** A frame around the part in the colour, next in drawing order. */
    void addFrame (const RigPart& framed, juce::Colour colour);

    /** A pivot marker at the point (canvas units) in the colour, next in
        drawing order; it reaches reach canvas units from the point. */
    void addMarker (juce::Point<float> pivot, float reach, juce::Colour colour);

    /** The arrow layer (transparent ARGB, workspace pixels) over the strokes,
        whose pixels changed inside redrawn since the last paint that showed it. */
    void setArrows (const juce::Image& arrows, juce::Rectangle<int> redrawn);

    /** Brings the image up to this paint and draws it onto g (workspace pixels). */
    void draw (juce::Graphics& g, Painter& painter);

private:
    juce::Image composite, view;
    juce::Image pictures, arrows;
    const juce::ImagePixelData* shownArrows = nullptr;   // the arrow layer the image holds, if any
    std::vector<Stroke> shown, next;
    juce::RectangleList<int> stale;                      // rows to make again
    juce::AffineTransform transform;

    void addRows (juce::Rectangle<int> area);
    void addStroke (Stroke stroke, juce::Rectangle<float> reach);
    void makeRows (juce::Rectangle<int> rows, Painter& painter, juce::Graphics& onComposite);

    JUCE_DECLARE_NON_COPYABLE (CanvasComposite)
};
