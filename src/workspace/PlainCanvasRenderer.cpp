#include "workspace/PlainCanvasRenderer.h"

void PlainCanvasRenderer::render (juce::Graphics& g, const CanvasDrawList& list)
{
    g.fillAll (list.getBackground());

    const auto& items = list.getItems();

    for (size_t i = 0; i < items.size(); ++i)
    {
        // A run of arrows is filled into a clear layer blended over what is
        // below, as the layered renderer's arrow layer is: where arrows
        // overlap (at a parent's pivot) both renderers give the same pixels.
        const auto arrows = items[i].kind == CanvasDrawList::Kind::arrow;

        if (arrows)
            g.beginTransparencyLayer (1.0f);

        draw (g, items[i]);

        if (arrows)
        {
            for (; i + 1 < items.size() && items[i + 1].kind == CanvasDrawList::Kind::arrow
                   && items[i + 1].colour == items[i].colour; ++i)
                draw (g, items[i + 1]);

            g.endTransparencyLayer();
        }
    }
}

void PlainCanvasRenderer::draw (juce::Graphics& g, const CanvasDrawList::Item& item)
{
    using Kind = CanvasDrawList::Kind;

    if (item.kind == Kind::picture)
    {
        juce::AffineTransform transform;

        if (CanvasDrawList::placePicture (*item.part, transform))
        {
            // A picture takes the opacity of the colour last set.
            g.setOpacity (1.0f);
            g.drawImageTransformed (item.part->image, transform);
        }

        return;
    }

    g.setColour (item.colour);

    switch (item.kind)
    {
        case Kind::frame:   drawFrame (g, *item.part, strokeWidth * unit); break;
        case Kind::marker:  drawMarker (g, item.from); break;
        case Kind::line:    strokeLine (g, item.from, item.to); break;
        case Kind::ring:    strokeCircle (g, item.from, item.size * unit); break;
        case Kind::outline: g.drawRect (juce::Rectangle<float> (item.from, item.to), item.size * unit); break;

        case Kind::arrow:
            scratchPath.clear();
            scratchPath.setUsingNonZeroWinding (true);
            scratchPath.addArrow ({ item.from, item.to }, strokeWidth * unit, arrowHeadWidth * unit, arrowHeadLength * unit);
            g.fillPath (scratchPath);
            break;

        case Kind::picture: break;
    }
}

void PlainCanvasRenderer::drawFrame (juce::Graphics& g, const RigPart& part, float width)
{
    // The four strips go out as one list, so their shared corner pixels blend once.
    const auto w = part.image.isValid() ? (float) part.image.getWidth() : 0.0f;
    const auto h = part.image.isValid() ? (float) part.image.getHeight() : 0.0f;
    auto r = juce::Rectangle<float> (part.x, part.y, w, h);

    // A strip reaching far past what the target shows is cut a long way out:
    // JUCE's edge tables count in 256ths of a pixel in an int, which a frame
    // far off the canvas at a large zoom overflows. 4096 units out stays
    // within that at the largest zoom, and nothing nearer is touched.
    const auto farOut = g.getClipBounds().toFloat().expanded (4096.0f);
    juce::RectangleList<float> strips;

    for (const auto strip : { r.removeFromTop (width), r.removeFromBottom (width),
                              r.removeFromLeft (width), r.removeFromRight (width) })
        strips.addWithoutMerging (farOut.contains (strip) ? strip : strip.getIntersection (farOut));

    g.fillRectList (strips);
}

void PlainCanvasRenderer::drawMarker (juce::Graphics& g, juce::Point<float> pivot)
{
    const auto size = markerSize * unit;
    strokeCircle (g, pivot, size);
    strokeLine (g, pivot - juce::Point<float> (size, 0.0f), pivot + juce::Point<float> (size, 0.0f));
    strokeLine (g, pivot - juce::Point<float> (0.0f, size), pivot + juce::Point<float> (0.0f, size));
}

void PlainCanvasRenderer::strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    scratchPath.clear();
    scratchPath.setUsingNonZeroWinding (true);
    scratchPath.addLineSegment ({ from, to }, strokeWidth * unit);
    g.fillPath (scratchPath);
}

void PlainCanvasRenderer::strokeCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    const auto area = juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    scratchPath.clear();
    scratchPath.addEllipse (area.expanded (strokeWidth * unit * 0.5f));
    scratchPath.addEllipse (area.reduced (strokeWidth * unit * 0.5f));
    scratchPath.setUsingNonZeroWinding (false);   // the ring between the two
    g.fillPath (scratchPath);
}
