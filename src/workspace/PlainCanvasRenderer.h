#pragma once

#include "workspace/CanvasDrawList.h"

#include <juce_graphics/juce_graphics.h>

/**
    Draws a canvas draw list with JUCE's Graphics, item by item in order, on a
    Graphics in canvas units: the renderer for targets the layers cannot
    serve, and the one that draws the shapes the layers hold (frames and
    markers) and what goes over them (the gesture lines).

    The strokes build exactly the outlines that Graphics::drawLine,
    drawEllipse and drawRect would build, in scratch storage kept between
    paints instead of the fresh Path or RectangleList each of those allocates
    per call.
*/
class PlainCanvasRenderer final
{
public:
    // The shapes, in canvas units.
    static constexpr float strokeWidth = 1.0f;
    static constexpr float markerSize = 10.0f;        // the marker ring's diameter, and its cross's half-length
    static constexpr float markerReach = 11.0f;       // a marker's lines and ring stay this close to its pivot
    static constexpr float arrowHeadWidth = 5.0f;
    static constexpr float arrowHeadLength = 10.0f;

    PlainCanvasRenderer() = default;

    /** Canvas units per default-view pixel (CanvasView::getStrokeUnit):
        every shape but a picture is drawn this much larger, so it keeps its
        screen size at every zoom. 1 by default. */
    void setStrokeUnit (float canvasUnitsPerPixel) noexcept   { unit = canvasUnitsPerPixel; }

    /** Fills g with the list's background and draws every item over it,
        each run of arrows of one colour as one layer. */
    void render (juce::Graphics& g, const CanvasDrawList& list);

    /** Draws one item (a picture at full opacity, anything else in its colour). */
    void draw (juce::Graphics& g, const CanvasDrawList::Item& item);

    /** A part's frame, stroked inside its unrotated rectangle at (x, y), in
        the colour g holds; a part without a picture has a 0 x 0 frame. */
    static void drawFrame (juce::Graphics& g, const RigPart& part)   { drawFrame (g, part, strokeWidth); }
    static void drawFrame (juce::Graphics& g, const RigPart& part, float width);

    /** A pivot marker at the point, in the colour g holds. */
    void drawMarker (juce::Graphics& g, juce::Point<float> pivot);

private:
    juce::Path scratchPath;
    float unit = 1.0f;

    void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to);
    void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float diameter);

    JUCE_DECLARE_NON_COPYABLE (PlainCanvasRenderer)
};
