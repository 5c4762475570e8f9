/*
 * Turns a picture into PNG bytes: it reads the premultiplied pixels, gets the straight colours
 * back through a lookup table and hands the whole RGBA buffer to libspng. The table is built once,
 * on first use, by running the premultiplication forwards for every alpha and colour; encodePng
 * and unpremultiplied share it. A null picture, a pixel buffer that cannot be allocated or an
 * encoder error gives an empty block.
 */
#include "pictures/PictureEncoder.h"

#include <spng.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace
{
    /** JUCE's premultiplication (PixelARGB::premultiply), which our decoder uses too. */
    constexpr int premultiplied (int value, int alpha) noexcept
    {
        // Full alpha is returned untouched because the shift would lose one: (255 * 255 + 127) >>
        // 8 is 254.
        return alpha == 255 ? value : alpha == 0 ? 0 : (value * alpha + 0x7f) >> 8;
    }

    /** inverse[alpha][stored]: a colour that premultiplies to stored, nearest
        to stored * 255 / alpha; 255 for a stored value no colour gives (a
        premultiplied picture never holds one). */
    struct InverseTable
    {
        InverseTable()
        {
            for (int alpha = 0; alpha < 256; ++alpha)
            {
                // The colours premultiplying to one stored value are a run.
                std::array<int, 256> lowest, highest;
                // -1 marks a stored value that no colour reaches, such as 200 at alpha 128, where
                // the largest possible is 127.
                lowest.fill (-1);
                highest.fill (-1);

                for (int colour = 0; colour < 256; ++colour)
                {
                    const auto stored = (size_t) premultiplied (colour, alpha);

                    if (lowest[stored] < 0)
                        lowest[stored] = colour;

                    highest[stored] = colour;
                }

                for (int stored = 0; stored < 256; ++stored)
                {
                    // The rounded division can fall just outside the run, so it is clamped into it
                    // below: 100 at alpha 128 gives (25500 + 64) / 128 = 199, which premultiplies
                    // to 99, while 200 and 201 both give 100, so 200 is kept.
                    const auto plain = alpha == 0 ? 0 : juce::jmin (255, (stored * 255 + alpha / 2) / alpha);
                    const auto s = (size_t) stored;
                    values[(size_t) alpha][s] = lowest[s] < 0 ? (juce::uint8) 255
                                                              : (juce::uint8) juce::jlimit (lowest[s], highest[s], plain);
                }
            }
        }

        std::array<std::array<juce::uint8, 256>, 256> values;
    };

    const InverseTable& inverseTable()
    {
        static const InverseTable table;
        return table;
    }

    struct EncoderDeleter
    {
        void operator() (spng_ctx* context) const noexcept { spng_ctx_free (context); }
    };
}

juce::uint8 PictureEncoder::unpremultiplied (juce::uint8 premultipliedValue, juce::uint8 alpha) noexcept
{
    return inverseTable().values[alpha][premultipliedValue];
}

juce::MemoryBlock PictureEncoder::encodePng (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};

    // The pixel loop reads PixelARGB, so other formats are converted first; an opaque pixel has
    // alpha 255, where the table returns each value unchanged.
    const auto argb = picture.getFormat() == juce::Image::ARGB ? picture : picture.convertedToFormat (juce::Image::ARGB);
    const auto width = argb.getWidth();
    const auto height = argb.getHeight();
    const auto rowBytes = (size_t) width * 4;

    juce::HeapBlock<juce::uint8> rgba;
    rgba.allocate (rowBytes * (size_t) height, false);

    if (rgba == nullptr)
        return {};

    const auto& table = inverseTable().values;

    {
        const juce::Image::BitmapData bitmap (argb, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* target = rgba.get() + (size_t) y * rowBytes;

            for (int x = 0; x < width; ++x, target += 4)
            {
                const auto& pixel = *reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
                const auto alpha = pixel.getAlpha();
                const auto& inverse = table[alpha];
                target[0] = inverse[pixel.getRed()];
                target[1] = inverse[pixel.getGreen()];
                target[2] = inverse[pixel.getBlue()];
                target[3] = alpha;
            }
        }
    }

    std::unique_ptr<spng_ctx, EncoderDeleter> context (spng_ctx_new (SPNG_CTX_ENCODER));

    if (context == nullptr)
        return {};

    auto* ctx = context.get();
    spng_ihdr header {};
    header.width = (uint32_t) width;
    header.height = (uint32_t) height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

    // The header has to be set before the image, since SPNG_FMT_PNG says the buffer is laid out as
    // the header describes. Finalizing also writes the end of the file.
    if (spng_set_option (ctx, SPNG_ENCODE_TO_BUFFER, 1) != 0
        || spng_set_ihdr (ctx, &header) != 0
        || spng_encode_image (ctx, rgba.get(), rowBytes * (size_t) height, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return {};

    size_t size = 0;
    int error = 0;
    // The buffer now belongs to the caller and not to the context, so it is freed on both paths
    // below, after the MemoryBlock has taken its copy.
    auto* bytes = spng_get_png_buffer (ctx, &size, &error);

    if (bytes == nullptr || error != 0)
    {
        std::free (bytes);
        return {};
    }

    juce::MemoryBlock file (bytes, size);
    std::free (bytes);
    return file;
}
