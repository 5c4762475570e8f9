// Bytes -> picture decoder: never a crash, no allocation past the size cap,
// and an accepted picture has exactly the size its header declares.

#include "FuzzCheck.h"
#include "FuzzTargets.h"

#include "pictures/PictureDecoder.h"

#include <turbojpeg.h>

namespace
{
    // Needs four readable bytes at p. The bytes 00 00 01 2C give 300; a first byte of 0x80 or more
    // gives a negative int, which no picture's width or height can equal.
    int bigEndian32 (const uint8_t* p) noexcept
    {
        return (int) (((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3]);
    }

    /** The size the header declares (PNG's IHDR, GIF's logical screen, the
        JPEG frame as TurboJPEG reads it), or false when it declares none. */
    bool declaredSize (PictureDecoder::Format format, const uint8_t* data, size_t size, int& width, int& height)
    {
        switch (format)
        {
            case PictureDecoder::Format::png:
                // The height field ends at byte 24, so this bound covers both reads below.
                if (size < 24)
                    return false;

                width = bigEndian32 (data + 16);
                height = bigEndian32 (data + 20);
                return true;

            case PictureDecoder::Format::gif:
                if (size < 10)
                    return false;

                // GIF stores the low byte first: 2C 01 is 0x2C + 256 = 300.
                width = data[6] | (data[7] << 8);
                height = data[8] | (data[9] << 8);
                return true;

            case PictureDecoder::Format::jpeg:
            {
                auto handle = tjInitDecompress();
                int subsampling = 0, colourSpace = 0;
                // The null test comes first, so TurboJPEG is never called without a handle; ok is
                // settled before the handle is destroyed, on success and failure alike.
                const bool ok = handle != nullptr
                             && tjDecompressHeader3 (handle, const_cast<unsigned char*> (data), (unsigned long) size,
                                                     &width, &height, &subsampling, &colourSpace) == 0;
                if (handle != nullptr)
                    tjDestroy (handle);

                return ok;
            }

            case PictureDecoder::Format::unknown:
                break;
        }

        return false;
    }
}

int kmfuzz::fuzzPicture (const uint8_t* data, size_t size)
{
    const auto format = PictureDecoder::detectFormat (data, size);
    const auto image = PictureDecoder::decode (data, size);

    // A refusal is a legitimate outcome for any bytes, so only accepted pictures are checked
    // further.
    if (! image.isValid())
        return 0;

    KM_FUZZ_CHECK (format != PictureDecoder::Format::unknown);
    // The cast widens the whole product: 65536 x 65536 x 4 would overflow an int before it could
    // be compared.
    KM_FUZZ_CHECK ((juce::int64) image.getWidth() * image.getHeight() * 4 <= PictureDecoder::maximumDecodedBytes);
    // The pixel loop below reads the bitmap as PixelARGB, which holds only for this format.
    KM_FUZZ_CHECK (image.getFormat() == juce::Image::ARGB);

    int width = 0, height = 0;
    KM_FUZZ_CHECK (declaredSize (format, data, size, width, height));
    KM_FUZZ_CHECK (image.getWidth() == width && image.getHeight() == height);

    // Every pixel must be readable and premultiplied (no channel above alpha).
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < bitmap.height; ++y)
    {
        for (int x = 0; x < bitmap.width; ++x)
        {
            const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
            const auto alpha = pixel->getAlpha();
            KM_FUZZ_CHECK (pixel->getRed() <= alpha && pixel->getGreen() <= alpha && pixel->getBlue() <= alpha);
        }
    }

    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
// Each harness defines this same C name, so a program linking several must define
// KINEMORPHICA_FUZZ_NO_ENTRY and call fuzzPicture directly.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzPicture (data, size);
}
#endif
