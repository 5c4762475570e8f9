#include "workspace/LayeredCanvasRenderer.h"

void LayeredCanvasRenderer::render (juce::Graphics& g, const CanvasDrawList& list,
                                    juce::Rectangle<int> workspaceBounds, const CanvasView& view)
{
    using Kind = CanvasDrawList::Kind;
    const auto& items = list.getItems();
    auto item = items.begin();

    // Every layer draws through the transform JUCE would hold drawing the
    // list straight onto the target through the view.
    const auto toWorkspace = PictureFill::onFreshGraphics (view.getTransform());
    const auto unit = view.getStrokeUnit();
    plain.setStrokeUnit (unit);
    frameWidth = PlainCanvasRenderer::strokeWidth * unit;

    // The picture layers start from the background colour and cover everything.
    pictureLayers.begin (workspaceBounds, toWorkspace, view.getPictureQuality(), frameWidth, list.getBackground(),
                         CanvasDrawList::placePicture, PlainCanvasRenderer::drawFrame);

    for (; item != items.end() && (item->kind == Kind::picture || item->kind == Kind::frame); ++item)
    {
        if (item->kind == Kind::picture)
            pictureLayers.addPicture (*item->part, item->id);
        else
            pictureLayers.addFrame (*item->part, item->id, item->slot, item->colour);
    }

    // The frames after the last picture become the composite's first strokes.
    pictureLayers.draw (composite);

    for (; item != items.end() && (item->kind == Kind::frame || item->kind == Kind::marker); ++item)
    {
        if (item->kind == Kind::frame)
            composite.addFrame (*item->part, item->colour);
        else
            composite.addMarker (item->from, PlainCanvasRenderer::markerReach * unit, item->colour);
    }

    if (item != items.end() && item->kind == Kind::arrow)
    {
        // The layer holds arrows of one colour; the arrows are filled anew only when one has moved.
        const auto colour = item->colour;
        arrowLayer.begin();

        for (; item != items.end() && item->kind == Kind::arrow && item->colour == colour; ++item)
            arrowLayer.add (item->id, item->from, item->to);

        arrowLayer.draw (composite, workspaceBounds, toWorkspace, colour, PlainCanvasRenderer::strokeWidth * unit,
                         PlainCanvasRenderer::arrowHeadWidth * unit, PlainCanvasRenderer::arrowHeadLength * unit);
    }

    composite.draw (g, *this);

    if (item == items.end())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (view.getTransform());
    g.setImageResamplingQuality (view.getPictureQuality());

    for (; item != items.end(); ++item)
    {
        // The canvas puts only its gesture lines here.
        jassert (item->kind == Kind::line || item->kind == Kind::ring || item->kind == Kind::outline);
        plain.draw (g, *item);
    }
}

void LayeredCanvasRenderer::paintStroke (juce::Graphics& g, const CanvasComposite::Stroke& stroke)
{
    g.setColour (stroke.colour);

    if (stroke.framed != nullptr)
        PlainCanvasRenderer::drawFrame (g, *stroke.framed, frameWidth);
    else
        plain.drawMarker (g, stroke.pivot);
}
