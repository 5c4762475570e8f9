/*
 * Draws the parts' pictures with pixman into a fixed square buffer, in array order, so later parts
 * cover earlier ones. The constructor wraps each usable picture once; every paint then reads the
 * placements afresh, fills the area with grey and blends the visible pictures over it. setView
 * changes the mapping and sampling for later paints, while show and snapshot copy whatever the
 * last paint left. The pixman images are matched to parts by index, so parts may move between
 * paints but must not be added or reordered.
 */
#include "PixmanCompositor.h"
#include "rig/PartTransform.h"

#include <cmath>

PixmanCompositor::PixmanCompositor (const juce::Array<RigPart>& p)
    : parts (p), pixels ((size_t) side * side), shownPixels ((size_t) side * side)
{
    // Both images draw into the vectors without owning them, so the vectors must not be resized.
    // The last argument is the row stride in bytes: 600 pixels of 4 bytes give 2400.
    destination = pixman_image_create_bits (PIXMAN_a8r8g8b8, side, side, pixels.data(), side * 4);
    shown = pixman_image_create_bits (PIXMAN_a8r8g8b8, side, side, shownPixels.data(), side * 4);

    for (const auto& part : parts)
    {
        pixman_image_t* source = nullptr;

        if (part.image.isValid() && part.image.getFormat() == juce::Image::ARGB)
        {
            // JUCE's software ARGB image is premultiplied BGRA in memory on a
            // little-endian machine, which is pixman's a8r8g8b8.
            const juce::Image::BitmapData data (part.image, juce::Image::BitmapData::readOnly);
            source = pixman_image_create_bits (PIXMAN_a8r8g8b8, data.width, data.height,
                                               reinterpret_cast<uint32_t*> (data.data), data.lineStride);
            pixman_image_set_filter (source, PIXMAN_FILTER_NEAREST, nullptr, 0);
        }

        // A part without a usable picture still gets an entry, which keeps sources[i] in step with
        // parts[i].
        sources.push_back (source);
    }
}

PixmanCompositor::~PixmanCompositor()
{
    for (auto* source : sources)
        if (source != nullptr)
            pixman_image_unref (source);

    pixman_image_unref (shown);
    pixman_image_unref (destination);
}

juce::Rectangle<int> PixmanCompositor::footprintOf (const RigPart& part)
{
    return juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
               .transformedBy (getPartTransform (part).scaled (2.0f))
               .getSmallestIntegerContainer();
}

void PixmanCompositor::setView (float scale, juce::Point<float> origin)
{
    // Scaling comes before the translation, so origin is in screen pixels: at scale 2 and origin
    // (5, 5), canvas point (10, 10) lands at (25, 25).
    view = juce::AffineTransform::scale (scale).translated (origin);
    const auto filter = scale < 1.0f ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST;

    for (auto* source : sources)
        if (source != nullptr)
            pixman_image_set_filter (source, filter, nullptr, 0);
}

juce::Rectangle<int> PixmanCompositor::footprintInView (const RigPart& part) const
{
    return juce::Rectangle<float> ((float) part.image.getWidth(), (float) part.image.getHeight())
               .transformedBy (getPartTransform (part).followedBy (view))
               .getSmallestIntegerContainer();
}

void PixmanCompositor::paint()
{
    paint ({ side, side });
}

void PixmanCompositor::show()
{
    pixman_image_composite32 (PIXMAN_OP_SRC, destination, nullptr, shown, 0, 0, 0, 0, 0, 0, side, side);
}

void PixmanCompositor::paint (juce::Rectangle<int> area)
{
    // Clipping to the buffer also keeps the coordinates between 0 and 600, within the 16-bit
    // fields of the box below.
    area = area.getIntersection ({ side, side });

    if (area.isEmpty())
        return;

    // pixman colours have 16 bits per channel, so 0x5555 becomes 0x55 in the 8-bit buffer.
    const pixman_color_t grey { 0x5555, 0x5555, 0x5555, 0xffff };
    const pixman_rectangle16_t box { (int16_t) area.getX(), (int16_t) area.getY(),
                                     (uint16_t) area.getWidth(), (uint16_t) area.getHeight() };
    pixman_image_fill_rectangles (PIXMAN_OP_SRC, destination, &grey, 1, &box);

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        auto* source = sources[(size_t) i];

        if (source == nullptr || ! part.visible)
            continue;

        // Only pictures that reach the area count.
        if (! footprintInView (part).intersects (area))
            continue;

        // Image pixels to screen pixels, and pixman wants the inverse.
        const auto inverse = getPartTransform (part).followedBy (view).inverted();

        pixman_transform_t t;
        pixman_transform_init_identity (&t);
        t.matrix[0][0] = pixman_double_to_fixed (inverse.mat00);
        t.matrix[0][1] = pixman_double_to_fixed (inverse.mat01);
        t.matrix[0][2] = pixman_double_to_fixed (inverse.mat02);
        t.matrix[1][0] = pixman_double_to_fixed (inverse.mat10);
        t.matrix[1][1] = pixman_double_to_fixed (inverse.mat11);
        t.matrix[1][2] = pixman_double_to_fixed (inverse.mat12);
        pixman_image_set_transform (source, &t);

        // Only the picture's screen bounds within the area are composited.
        const auto bounds = footprintInView (part).getIntersection (area);

        if (bounds.isEmpty())
            continue;

        // The source position is in screen coordinates too, because pixman runs it through the
        // inverse transform to find the picture pixel. With 0, 0 there, each picture would be
        // sampled as if its bounds began at the screen's corner.
        pixman_image_composite32 (PIXMAN_OP_OVER, source, nullptr, destination,
                                  bounds.getX(), bounds.getY(), 0, 0, bounds.getX(), bounds.getY(),
                                  bounds.getWidth(), bounds.getHeight());
    }
}

juce::Image PixmanCompositor::snapshot() const
{
    juce::Image image (juce::Image::ARGB, side, side, false, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    // Rows are copied singly because the image's line stride may differ from the buffer's.
    for (int y = 0; y < side; ++y)
        memcpy (data.getLinePointer (y), pixels.data() + (size_t) y * side, (size_t) side * 4);

    return image;
}
