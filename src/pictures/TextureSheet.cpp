/*
 * Places many pictures on one sheet and writes that sheet as a PNG. pack comes first: it tries
 * growing power-of-two areas until every padded rectangle fits, then trims the sheet to the part
 * used. encodePng takes that layout with the pictures in the same order, since the two are matched
 * by index alone. It composes and encodes one row at a time, so the uncompressed sheet is never
 * held whole in memory.
 */
#include "pictures/TextureSheet.h"

#include <spng.h>
#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
    // Gives 1 for values up to 1, and 1024 for 600 if the limit allows. Growth stops once
    // maximumSide is reached even when value is larger, so the result may be too small for value
    // and the caller must still find out whether things fit.
    int nextPowerOfTwo (juce::int64 value) noexcept
    {
        int result = 1;

        while (result < value && result < TextureSheet::maximumSide)
            result *= 2;

        return result;
    }

    /** One packing trial into a width x height sheet; true when every picture
        found a place. Each rectangle carries its padding on the right and at
        the bottom, and the target is as much larger, so the padding of the
        last column and row may hang over the sheet's edge. */
    bool tryPack (const std::vector<juce::Point<int>>& sizes, int width, int height, std::vector<stbrp_rect>& rects)
    {
        // One node for each unit of target width, which stb_rect_pack needs to place widths
        // exactly instead of rounding them up. The nodes are used by the context and must outlive
        // the packing call.
        const auto targetWidth = width + TextureSheet::padding;
        std::vector<stbrp_node> nodes ((size_t) targetWidth);
        stbrp_context context;
        stbrp_init_target (&context, targetWidth, height + TextureSheet::padding, nodes.data(), targetWidth);

        rects.resize (sizes.size());

        for (size_t i = 0; i < sizes.size(); ++i)
        {
            // The vector is reused between trials, so the previous trial's place is cleared. The
            // id ties a rectangle to its picture, whatever order the rectangles end up in.
            rects[i] = {};
            rects[i].id = (int) i;
            rects[i].w = sizes[i].x + TextureSheet::padding;
            rects[i].h = sizes[i].y + TextureSheet::padding;
        }

        return stbrp_pack_rects (&context, rects.data(), (int) rects.size()) == 1;
    }

    /** The picture's pixel as straight RGBA: JUCE keeps ARGB premultiplied,
        game engines expect the colours as the picture file had them. */
    inline void writeStraight (juce::uint8* out, juce::PixelARGB pixel) noexcept
    {
        const juce::uint32 a = pixel.getAlpha();

        // Alpha 0 has no colour to recover and would divide by zero below.
        if (a == 0)
        {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }

        // Division rounded to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199. The cap
        // matters for a stored value above its alpha: 130 at alpha 128 would give 259, which would
        // wrap in a byte.
        auto straight = [a] (juce::uint32 c) { return (juce::uint8) std::min<juce::uint32> (255, (c * 255 + a / 2) / a); };
        out[0] = straight (pixel.getRed());
        out[1] = straight (pixel.getGreen());
        out[2] = straight (pixel.getBlue());
        out[3] = (juce::uint8) a;
    }

    // Writes 4 bytes for each pixel of the picture's width, so out must have that much room from
    // the picture's left edge on.
    void copyPictureRow (const juce::Image::BitmapData& bitmap, int row, juce::uint8* out)
    {
        if (bitmap.pixelFormat == juce::Image::ARGB)
        {
            const auto* pixels = reinterpret_cast<const juce::PixelARGB*> (bitmap.getLinePointer (row));

            for (int x = 0; x < bitmap.width; ++x)
                writeStraight (out + 4 * x, pixels[x]);

            return;
        }

        // RGB and single-channel pictures are rare here; JUCE's own reading
        // gives their straight colour.
        for (int x = 0; x < bitmap.width; ++x)
        {
            const auto colour = bitmap.getPixelColour (x, row);
            out[4 * x + 0] = colour.getRed();
            out[4 * x + 1] = colour.getGreen();
            out[4 * x + 2] = colour.getBlue();
            out[4 * x + 3] = colour.getAlpha();
        }
    }

    struct EncoderDeleter
    {
        void operator() (spng_ctx* context) const noexcept { spng_ctx_free (context); }
    };

    juce::Result spngFailure (const char* step, int error)
    {
        return juce::Result::fail (juce::String ("the sheet could not be encoded (") + step + ": " + spng_strerror (error) + ")");
    }
}

juce::Result TextureSheet::pack (const std::vector<juce::Point<int>>& sizes, Layout& layout)
{
    layout = {};
    layout.positions.assign (sizes.size(), {});

    if (sizes.empty())
        return juce::Result::ok();

    juce::int64 area = 0;
    int widest = 0, tallest = 0;

    for (const auto& size : sizes)
    {
        // Checked one by one before the areas are summed, so an empty or overlong side is reported
        // with its own size and not as a sheet that is too full.
        if (size.x < 1 || size.y < 1 || size.x > maximumSide || size.y > maximumSide)
            return juce::Result::fail ("a picture of " + juce::String (size.x) + " x " + juce::String (size.y)
                                       + " pixels does not fit a sheet of at most " + juce::String (maximumSide)
                                       + " x " + juce::String (maximumSide));

        widest = std::max (widest, size.x);
        tallest = std::max (tallest, size.y);
        area += (juce::int64) (size.x + padding) * (size.y + padding);
    }

    const auto tooBig = juce::Result::fail (juce::String ((int) sizes.size()) + " pictures of "
                                            + juce::String (area) + " pixels in all (padding included) do not fit one sheet of "
                                            + juce::String (maximumSide) + " x " + juce::String (maximumSide) + " pixels");

    // The largest packing target is the maximum side plus padding each way; more area than that
    // cannot fit in any arrangement, so no trial is made.
    if (area > (juce::int64) (maximumSide + padding) * (maximumSide + padding))
        return tooBig;

    // The first guess is the smallest near-square that could hold the area: 500000 pixels need a
    // side of 708, so the width becomes 1024, then 489 rows are needed and the height becomes 512,
    // unless a picture is wider or taller.
    auto width = nextPowerOfTwo (std::max<juce::int64> (widest, (juce::int64) std::ceil (std::sqrt ((double) area))));
    auto height = nextPowerOfTwo (std::max<juce::int64> (tallest, (area + width - 1) / width));
    std::vector<stbrp_rect> rects;

    // A perfect fit is rare, so a failed trial doubles the shorter side, or the width when both
    // are equal: 1024 x 512 goes to 1024 x 1024, then 2048 x 1024. Each trial packs everything
    // from the start, and the loop ends when neither side may grow.
    while (! tryPack (sizes, width, height, rects))
    {
        if (width <= height && width < maximumSide)
            width *= 2;
        else if (height < maximumSide)
            height *= 2;
        else if (width < maximumSide)
            width *= 2;
        else
            return tooBig;
    }

    // The final size comes from the pictures without their padding, so it can be smaller than the
    // trial area and need not be a power of two. It cannot exceed that area, as only padding may
    // hang over the edge.
    layout.width = layout.height = 1;

    for (const auto& rect : rects)
    {
        const auto& size = sizes[(size_t) rect.id];
        layout.positions[(size_t) rect.id] = { rect.x, rect.y };
        layout.width = std::max (layout.width, rect.x + size.x);
        layout.height = std::max (layout.height, rect.y + size.y);
    }

    return juce::Result::ok();
}

juce::Result TextureSheet::encodePng (const std::vector<juce::Image>& pictures, const Layout& layout, juce::MemoryBlock& png)
{
    // Emptied first, so a failure at any later step leaves no old bytes behind.
    png.reset();
    jassert (pictures.size() == layout.positions.size());

    std::unique_ptr<spng_ctx, EncoderDeleter> context (spng_ctx_new (SPNG_CTX_ENCODER));

    if (context == nullptr)
        return juce::Result::fail ("the sheet could not be encoded (no memory for the encoder)");

    auto* ctx = context.get();

    spng_ihdr header {};
    header.width = (uint32_t) layout.width;
    header.height = (uint32_t) layout.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

    if (auto error = spng_set_option (ctx, SPNG_ENCODE_TO_BUFFER, 1))
        return spngFailure ("buffer", error);

    if (auto error = spng_set_ihdr (ctx, &header))
        return spngFailure ("header", error);

    // No pixels are passed: this only starts progressive encoding, and the rows follow through
    // spng_encode_row. The option and the header must be set before it.
    if (auto error = spng_encode_image (ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
        return spngFailure ("start", error);

    // Pictures by their top row, so each sheet row looks only at the pictures
    // that cross it.
    std::vector<size_t> byTop;

    // A null picture is left out, and its place on the sheet stays transparent.
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].isValid())
            byTop.push_back (i);

    std::sort (byTop.begin(), byTop.end(), [&] (size_t a, size_t b) { return layout.positions[a].y < layout.positions[b].y; });

    // Indexed like pictures, but filled only while a picture crosses the current row, so pixel
    // access is opened at its top row and released after its last.
    std::vector<std::unique_ptr<juce::Image::BitmapData>> bitmaps (pictures.size());
    std::vector<size_t> active;
    size_t nextToStart = 0;

    const auto rowBytes = (size_t) layout.width * 4;
    std::vector<juce::uint8> row (rowBytes);

    for (int y = 0; y < layout.height; ++y)
    {
        // byTop is sorted, so nextToStart only moves forward and each picture is started once.
        while (nextToStart < byTop.size() && layout.positions[byTop[nextToStart]].y <= y)
        {
            const auto index = byTop[nextToStart++];
            bitmaps[index] = std::make_unique<juce::Image::BitmapData> (pictures[index], juce::Image::BitmapData::readOnly);
            active.push_back (index);
        }

        // Clears the previous row's pixels; whatever no picture covers, padding included, stays
        // transparent black.
        std::fill (row.begin(), row.end(), (juce::uint8) 0);

        for (auto it = active.begin(); it != active.end();)
        {
            const auto index = *it;
            const auto& bitmap = *bitmaps[index];
            const auto position = layout.positions[index];
            const auto pictureRow = y - position.y;

            // A picture of height 5 at y 10 covers rows 10 to 14 and is dropped at row 15. erase
            // already returns the next entry, so the iterator must not be advanced again.
            if (pictureRow >= bitmap.height)
            {
                bitmaps[index].reset();
                it = active.erase (it);
                continue;
            }

            jassert (position.x + bitmap.width <= layout.width);
            copyPictureRow (bitmap, pictureRow, row.data() + (size_t) position.x * 4);
            ++it;
        }

        const auto result = spng_encode_row (ctx, row.data(), rowBytes);

        // libspng reports the end of the image as SPNG_EOI on the last row, which is success
        // there; on an earlier row it would mean the header and the rows disagree.
        if (result != 0 && ! (result == SPNG_EOI && y == layout.height - 1))
            return spngFailure ("row", result);
    }

    size_t size = 0;
    int error = 0;
    // Finalizing was asked for at the start, so the file is complete after the last row. The
    // buffer passes to the caller, who copies it into png and frees it.
    auto* bytes = spng_get_png_buffer (ctx, &size, &error);

    if (bytes == nullptr)
        return spngFailure ("finish", error);

    png.replaceAll (bytes, size);
    std::free (bytes);
    return juce::Result::ok();
}
