#pragma once

#include "workspace/ArrowLayerCache.h"
#include "workspace/CanvasComposite.h"
#include "workspace/CanvasDrawList.h"
#include "workspace/CanvasView.h"
#include "workspace/PictureLayerCache.h"
#include "workspace/PlainCanvasRenderer.h"

/**
    Draws a canvas draw list from kept layers of workspace pixels, with the
    pixels JUCE drawing each item would give: the pictures and the frames
    between them from the picture layers, the frames and markers over every
    picture and the arrows (blended from their own layer) into the kept
    composite, which goes onto the target as one copy. Each is drawn again
    only where an edit changed it; what follows the arrows (the gesture
    lines) is drawn straight onto the target.

    The list is taken in that order: its pictures and frames, then frames
    and markers, then arrows of one colour. From the first item out of that
    order on, every item is drawn straight onto the target, in order, so any
    list comes out right; the canvas's own lists are in order.

    Serves every view (CanvasView): the view's scale and offset are folded
    into each picture's transform and every stroke's, strokes keep their
    screen size, and pictures are smoothed below one pixel per canvas unit as
    the view asks. A zoom or a pan changes every item, so it draws the layers
    anew; a drag at any view draws again only what moved.

    Only for targets that map workspace pixels one to one (canServe).
*/
class LayeredCanvasRenderer final : private CanvasComposite::Painter
{
public:
    LayeredCanvasRenderer() = default;

    /** True when the target maps workspace pixels one to one to its own.
        Ask before the view scale is added. */
    static bool canServe (juce::Graphics& g)   { return PictureLayerCache::canServe (g); }

    /** Draws the list through the view onto g, which is in workspace pixels
        (no view transform added); workspaceBounds is the target's size in
        workspace pixels. */
    void render (juce::Graphics& g, const CanvasDrawList& list, juce::Rectangle<int> workspaceBounds,
                 const CanvasView& view);

    /** The workspace pixels of the picture layers the last render() drew
        again: all of them after a zoom or a pan, nothing after no edit. */
    juce::Rectangle<int> lastPicturesRedrawn() const noexcept   { return pictureLayers.lastRedrawnArea(); }

private:
    PlainCanvasRenderer plain;
    PictureLayerCache pictureLayers;
    ArrowLayerCache arrowLayer;
    CanvasComposite composite;
    float frameWidth = PlainCanvasRenderer::strokeWidth;

    void paintStroke (juce::Graphics& g, const CanvasComposite::Stroke& stroke) override;

    JUCE_DECLARE_NON_COPYABLE (LayeredCanvasRenderer)
};
