#include "workspace/PictureLayerCache.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
    juce::uint32 bitsOf (float v) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    // Beyond this a rectangle in workspace pixels is not worth converting:
    // whatever it is, it is far off the canvas.
    constexpr float footprintLimit = 1.0e7f;

    /** The workspace pixels a rectangle can touch, with a margin for its
        antialiased outline; false when it has no usable one. */
    bool footprintOf (juce::Rectangle<float> area, int margin, juce::Rectangle<int>& footprint) noexcept
    {
        for (const auto v : { area.getX(), area.getY(), area.getRight(), area.getBottom() })
            if (! std::isfinite (v) || std::abs (v) > footprintLimit)
                return false;

        footprint = area.getSmallestIntegerContainer().expanded (margin);
        return true;
    }
}

bool PictureLayerCache::canServe (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}

void PictureLayerCache::begin (juce::Rectangle<int> workspaceSize, const juce::AffineTransform& toWorkspace,
                               juce::Graphics::ResamplingQuality quality, float frameWidth,
                               juce::Colour backgroundColour, Placement placement, FrameDrawer frameDrawer)
{
    // A zoom or a pan moves every element: the layers are drawn anew.
    if (toWorkspace != transform || quality != resampling || frameWidth != width)
    {
        layers.reset();
        moved.reset();
    }

    bounds = workspaceSize;
    transform = toWorkspace;
    resampling = quality;
    width = frameWidth;
    background = backgroundColour;
    place = placement;
    drawFrame = frameDrawer;
    items.clear();
    pendingFrames.clear();
    pendingIds.clear();
    layers.begin (bounds, background);
}

void PictureLayerCache::addPicture (const RigPart& part, juce::uint32 partId)
{
    flushFrames();

    const auto pixels = part.image.getPixelData();
    const auto address = (juce::uint64) reinterpret_cast<juce::pointer_sized_uint> (pixels);
    const CompositeLayers::Key key { bitsOf (part.x), bitsOf (part.y), bitsOf (part.pivotX), bitsOf (part.pivotY),
                                     bitsOf (part.rot), (juce::uint32) address, (juce::uint32) (address >> 32),
                                     part.visible ? 1u : 0u };

    const auto reused = layers.add (partId * 4, key, part.image);
    auto& e = layers.last();
    e.source = (int) items.size();
    items.push_back ({ &part, {}, false });

    if (reused)
        return;

    juce::AffineTransform canvasTransform;

    if (! place (part, canvasTransform))
    {
        e.drawsNothing = true;
        return;
    }

    e.transform = PictureFill::onViewedImage (canvasTransform, transform);
    const auto area = juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
                          .transformedBy (e.transform);

    e.hasFootprint = footprintOf (area, 1, e.footprint);
    e.drawsNothing = e.hasFootprint && ! e.footprint.intersects (bounds);
    e.wholeRows = ! PictureFill::canFill (part.image, e.transform, bounds);
}

void PictureLayerCache::addFrame (const RigPart& framed, juce::uint32 afterId, int which, juce::Colour colour)
{
    pendingFrames.push_back ({ &framed, colour, true });
    pendingIds.push_back (afterId * 4 + 1 + (juce::uint32) which);
}

void PictureLayerCache::flushFrames()
{
    // Frames followed by a picture are covered by it in places: they go into
    // the layers, in their place in the drawing order.
    for (size_t k = 0; k < pendingFrames.size(); ++k)
    {
        const auto& item = pendingFrames[k];
        const auto& part = *item.part;
        const auto w = part.image.isValid() ? part.image.getWidth() : 0;
        const auto h = part.image.isValid() ? part.image.getHeight() : 0;
        const CompositeLayers::Key key { bitsOf (part.x), bitsOf (part.y), (juce::uint32) w, (juce::uint32) h,
                                         item.colour.getARGB(), 0u, 0u, 2u };

        const auto reused = layers.add (pendingIds[k], key);
        auto& e = layers.last();
        e.source = (int) items.size();
        items.push_back (item);

        if (reused)
            continue;

        // JUCE draws the strips; its fills are exact within whole rows only.
        e.wholeRows = true;

        if (w == 0 || h == 0)
        {
            e.drawsNothing = true;
            continue;
        }

        e.hasFootprint = footprintOf (juce::Rectangle<float> (part.x, part.y, (float) w, (float) h).transformedBy (transform),
                                      2, e.footprint);
        e.drawsNothing = e.hasFootprint && ! e.footprint.intersects (bounds);
    }

    pendingFrames.clear();
    pendingIds.clear();
}

void PictureLayerCache::draw (CanvasComposite& composite)
{
    // The composite copies the layer as opaque, which it is over an opaque
    // background; an empty list is a layer of the background colour.
    jassert (background.isOpaque());
    const auto& top = layers.update (*this);
    composite.begin (top, layers.lastRedrawnArea(), transform);

    // Frames above every picture: strokes over the layer.
    for (const auto& item : pendingFrames)
        composite.addFrame (*item.part, item.colour);

    pendingFrames.clear();
    pendingIds.clear();
}

void PictureLayerCache::paintElement (juce::Image& layer, const juce::Image::BitmapData& pixels,
                                      const CompositeLayers::Element& element, juce::Rectangle<int> area)
{
    const auto& item = items[(size_t) element.source];

    if (! item.isFrame && ! element.wholeRows)
    {
        // Kept rows mirror the crisp fill's stepping only: a smooth view
        // fills every picture again.
        if (resampling == juce::Graphics::lowResamplingQuality)
        {
            moved.fill (element.id, pixels, item.part->image, element.transform, area);
        }
        else
        {
            // Bands run at once on several threads: each has its own scratch.
            thread_local PictureFill fill;
            fill.fillSmooth (pixels, item.part->image, element.transform, area);
        }

        return;
    }

    // The renderer itself, clipped to whole rows, where its pixels are those
    // of drawing everything at once. A Graphics tells the layer's listeners
    // that its pixels change, through a list JUCE does not guard for threads:
    // one band at a time draws this way (frames, mostly, which are cheap).
    static std::mutex rendererLock;
    const std::lock_guard<std::mutex> held (rendererLock);
    juce::Graphics lg (layer);
    lg.reduceClipRegion (area);
    lg.addTransform (transform);

    if (item.isFrame)
    {
        lg.setColour (item.colour);
        drawFrame (lg, *item.part, width);
    }
    else
    {
        juce::AffineTransform canvasTransform;

        if (place (*item.part, canvasTransform))
        {
            lg.setImageResamplingQuality (resampling);
            lg.drawImageTransformed (item.part->image, canvasTransform);
        }
    }
}

void PictureLayerCache::prepareElement (const CompositeLayers::Element& element)
{
    const auto& item = items[(size_t) element.source];

    if (! item.isFrame && ! element.wholeRows && element.hasFootprint
         && resampling == juce::Graphics::lowResamplingQuality)
        moved.prepare (element.id, item.part->image, element.transform, element.footprint, bounds);
}
