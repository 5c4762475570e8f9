#include "pictures/PictureDecoder.h"

#include "core/io/AllocationGuard.h"
#include "core/io/GuardedFileReader.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    using Byte = juce::uint8;

    constexpr juce::int64 megabyte = 1024 * 1024;
    constexpr const char* outOfMemoryReason = "cannot be decoded: not enough memory";

    juce::String describeSize (juce::int64 width, juce::int64 height)
    {
        return juce::String (width) + " x " + juce::String (height) + " pixels";
    }

    /** The one size rule of every format: both sides at least one pixel, and
        the decoded picture (4 bytes a pixel) not over maximumDecodedBytes,
        whatever its shape. Checked on the declared size, before anything of
        that size is allocated; a size over the bound sets the refusal. */
    bool isAcceptableSize (juce::int64 width, juce::int64 height, juce::String& refusal)
    {
        if (width <= 0 || height <= 0)
            return false;

        // Both sides come from at most 32 bits, so the product cannot overflow.
        const auto pixels = width * height;

        if (pixels <= PictureDecoder::maximumPixels)
            return true;

        constexpr auto pixelsPerMegabyte = megabyte / 4;
        const auto decodedMegabytes = (pixels + pixelsPerMegabyte - 1) / pixelsPerMegabyte;
        refusal = "would take " + juce::String (decodedMegabytes) + " MB decoded (" + describeSize (width, height)
                + "), more than the " + juce::String (PictureDecoder::maximumDecodedBytes / megabyte) + " MB a picture may take";
        return false;
    }

    // Per thread: decoders on other threads neither race on it nor show in it.
    thread_local juce::uint64 pixelPasses = 0;

    /** Counts a decode that is about to pass over the picture's pixels so
        many times. */
    void countPixelPasses (int width, int height, juce::int64 passes) noexcept
    {
        pixelPasses += (juce::uint64) width * (juce::uint64) height * (juce::uint64) passes;
    }

    /** A picture of an accepted size, or a null one when its pixels could not
        be allocated (JUCE leaves the data pointer null then). Left uncleared
        only by a decoder that writes every pixel before the picture is used. */
    juce::Image makeImage (int width, int height, bool clear, juce::String& refusal)
    {
        juce::Image image (juce::Image::ARGB, width, height, clear, juce::SoftwareImageType());
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

        if (bitmap.data != nullptr)
            return image;

        refusal = outOfMemoryReason;
        return {};
    }

    juce::Image makeClearedImage (int width, int height, juce::String& refusal)
    {
        return makeImage (width, height, true, refusal);
    }

    /** Writes one unpremultiplied colour into an ARGB bitmap, premultiplied as
        JUCE keeps it. */
    inline void setPixel (const juce::Image::BitmapData& bitmap, int x, int y, Byte alpha, Byte red, Byte green, Byte blue) noexcept
    {
        juce::PixelARGB pixel (alpha, red, green, blue);
        pixel.premultiply();
        *reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y)) = pixel;
    }

    /** One pixel of unpremultiplied RGBA8 as JUCE's native 0xAARRGGBB word,
        premultiplied exactly as PixelARGB::premultiply does it. */
    inline juce::uint32 premultipliedWord (const Byte* source) noexcept
    {
        const juce::uint32 a = source[3];
        juce::uint32 r = source[0], g = source[1], b = source[2];

        if (a == 0)
        {
            r = g = b = 0;
        }
        else if (a < 0xff)
        {
            r = (r * a + 0x7f) >> 8;
            g = (g * a + 0x7f) >> 8;
            b = (b * a + 0x7f) >> 8;
        }

        return (a << 24) | (r << 16) | (g << 8) | b;
    }

   #if defined (__SSE2__) && JUCE_LITTLE_ENDIAN
    /** Two pixels widened to 16-bit samples (R G B A R G B A), premultiplied
        and turned into JUCE's memory order (B G R A). (c * a + 0x7f) >> 8 is
        premultiply's own rounding and is 0 when a is 0; an opaque pixel and
        the alpha sample itself keep their values, as premultiply leaves them. */
    inline __m128i premultiplyTwo (__m128i samples) noexcept
    {
        const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (samples, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        const auto scaled = _mm_srli_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (samples, alpha), _mm_set1_epi16 (0x7f)), 8);
        const auto keep = _mm_or_si128 (_mm_cmpeq_epi16 (alpha, _mm_set1_epi16 (0xff)),
                                        _mm_set_epi16 (-1, 0, 0, 0, -1, 0, 0, 0));
        const auto mixed = _mm_or_si128 (_mm_and_si128 (keep, samples), _mm_andnot_si128 (keep, scaled));
        return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (mixed, _MM_SHUFFLE (3, 0, 1, 2)), _MM_SHUFFLE (3, 0, 1, 2));
    }
   #endif

    /** Turns a row of unpremultiplied RGBA8 samples, where they lie, into the
        picture's own pixels: every picture of a project load is decoded
        straight into its bitmap and passes through here. */
    void premultiplyRgbaRow (Byte* row, int width) noexcept
    {
        static_assert (sizeof (juce::PixelARGB) == sizeof (juce::uint32), "one word per pixel");
        const auto* source = row;
        auto* target = reinterpret_cast<juce::uint32*> (row);
        int x = 0;

       #if defined (__SSE2__) && JUCE_LITTLE_ENDIAN
        // Four pixels at a time; each group is read whole before it is written.
        const auto zero = _mm_setzero_si128();

        for (; x + 4 <= width; x += 4)
        {
            const auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + (size_t) x * 4));
            const auto low = premultiplyTwo (_mm_unpacklo_epi8 (pixels, zero));
            const auto high = premultiplyTwo (_mm_unpackhi_epi8 (pixels, zero));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (target + x), _mm_packus_epi16 (low, high));
        }
       #endif

        for (; x < width; ++x)
            target[x] = premultipliedWord (source + (size_t) x * 4);
    }

    //==========================================================================
    // PNG: libspng checks every chunk's length and CRC and the zlib stream, and
    // its own limits stop a lying header from reaching the allocation below.
    struct SpngContextDeleter
    {
        void operator() (spng_ctx* context) const noexcept { spng_ctx_free (context); }
    };

    // No sane part picture carries ancillary chunks (text, colour profiles, Exif)
    // anywhere near these sizes; the limits stop a file from making libspng
    // keep megabytes of metadata we never look at.
    constexpr size_t pngChunkLimit = 16 * 1024 * 1024;
    constexpr size_t pngChunkCacheLimit = 64 * 1024 * 1024;

    // libspng's own ceiling for a side; the decoded size is the real bound.
    constexpr uint32_t pngSideLimit = 0x7fffffff;

    juce::Image decodePng (const void* data, size_t size, juce::String& refusal)
    {
        std::unique_ptr<spng_ctx, SpngContextDeleter> context (spng_ctx_new (0));

        if (context == nullptr)
            return {};

        auto* ctx = context.get();

        if (spng_set_image_limits (ctx, pngSideLimit, pngSideLimit) != 0
            || spng_set_chunk_limits (ctx, pngChunkLimit, pngChunkCacheLimit) != 0
            || spng_set_png_buffer (ctx, data, size) != 0)
            return {};

        spng_ihdr header {};

        if (spng_get_ihdr (ctx, &header) != 0 || ! isAcceptableSize (header.width, header.height, refusal))
            return {};

        const auto width = (int) header.width;
        const auto height = (int) header.height;
        const auto rowBytes = (size_t) width * 4;

        size_t decodedSize = 0;

        if (spng_decoded_image_size (ctx, SPNG_FMT_RGBA8, &decodedSize) != 0 || decodedSize != rowBytes * (size_t) height)
            return {};

        // SPNG_FMT_RGBA8 expands palettes, grey and 16-bit samples (taking their
        // high byte) and de-interlaces; SPNG_DECODE_TRNS turns tRNS into alpha.
        constexpr int flags = SPNG_DECODE_TRNS;
        const auto interlaced = header.interlace_method != SPNG_INTERLACE_NONE;

        if (! interlaced && spng_decode_image (ctx, nullptr, 0, SPNG_FMT_RGBA8, flags | SPNG_DECODE_PROGRESSIVE) != 0)
            return {};

        // The samples are decoded into the picture's own rows and premultiplied
        // where they lie; every pixel is written before the picture is given
        // out, so it is not cleared first. A decode that fails drops it.
        auto image = makeImage (width, height, false, refusal);

        if (! image.isValid())
            return {};

        countPixelPasses (width, height, 1);

        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        // A software ARGB row is always exactly four bytes a pixel.
        if (bitmap.lineStride != (int) rowBytes)
            return {};

        if (interlaced)
        {
            // Adam7 passes revisit every row, so the whole picture comes first.
            if (spng_decode_image (ctx, bitmap.data, decodedSize, SPNG_FMT_RGBA8, flags) != 0)
                return {};
        }

        for (int y = 0; y < height; ++y)
        {
            auto* row = bitmap.getLinePointer (y);

            if (! interlaced)
            {
                // The last row reports the end of the image instead of success.
                const auto result = spng_decode_row (ctx, row, rowBytes);

                if (result != 0 && ! (result == SPNG_EOI && y == height - 1))
                    return {};
            }

            premultiplyRgbaRow (row, width);
        }

        return image;
    }

    //==========================================================================
    // JPEG: TurboJPEG reads the header alone first, so the size is known before
    // any pixel buffer exists.
    struct TurboJpegDeleter
    {
        void operator() (void* handle) const noexcept { tjDestroy (handle); }
    };

    // JPEG has no alpha; these layouts give the opaque channel (0xFF) in the
    // place JUCE's PixelARGB keeps it, so TurboJPEG can write straight into the
    // picture's bitmap.
   #if JUCE_LITTLE_ENDIAN
    constexpr int jpegPixelFormat = TJPF_BGRA;
   #else
    constexpr int jpegPixelFormat = TJPF_ARGB;
   #endif

    /** A decompression ended well enough when it succeeded or only warned: a
        truncated or slightly damaged stream warns and comes out padded at its
        full declared size. */
    bool jpegDecodeUsable (tjhandle handle, int result) noexcept
    {
        return result == 0 || tjGetErrorCode (handle) == TJERR_WARNING;
    }

    /** The scans of a JPEG: its start-of-scan markers up to the end of the
        picture, each scan's entropy-coded data skipped up to the next marker.
        Counts at least what libjpeg would decode. */
    int countJpegScans (const Byte* bytes, size_t size) noexcept
    {
        int scans = 0;
        size_t i = 2; // past the start-of-image marker

        while (i + 1 < size)
        {
            if (bytes[i] != 0xff || bytes[i + 1] == 0xff)
            {
                ++i; // stray bytes, or fill before a marker
                continue;
            }

            const auto marker = bytes[i + 1];

            if (marker == 0xd9)
                break; // end of image

            // Markers without a length: start of image, restarts, TEM, and a
            // stuffed zero out of place.
            if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01 || marker == 0x00)
            {
                i += 2;
                continue;
            }

            if (i + 3 >= size)
                break;

            const auto length = ((size_t) bytes[i + 2] << 8) | bytes[i + 3];

            if (length < 2)
                break;

            i += 2 + length;

            if (marker != 0xda)
                continue;

            ++scans;

            // The scan's data runs to the next marker other than a stuffed
            // zero or a restart.
            while (i + 1 < size
                   && ! (bytes[i] == 0xff && bytes[i + 1] != 0x00 && bytes[i + 1] != 0xff
                         && ! (bytes[i + 1] >= 0xd0 && bytes[i + 1] <= 0xd7)))
                ++i;
        }

        return scans;
    }

    juce::Image decodeJpeg (const void* data, size_t size, juce::String& refusal)
    {
        std::unique_ptr<void, TurboJpegDeleter> decompressor (tjInitDecompress());

        if (decompressor == nullptr)
            return {};

        auto* handle = decompressor.get();
        const auto* jpegBytes = static_cast<const unsigned char*> (data);
        const auto jpegSize = (unsigned long) size;

        int width = 0, height = 0, subsampling = 0, colourSpace = 0;

        if (tjDecompressHeader3 (handle, jpegBytes, jpegSize, &width, &height, &subsampling, &colourSpace) != 0
            || ! isAcceptableSize (width, height, refusal))
            return {};

        // Each scan of a progressive file is a pass over the whole picture:
        // a few hundred bytes of scans can cost as much as hundreds of
        // pictures. TurboJPEG's own limit (LIMITSCANS, kept as a second
        // guard) lets 500 through.
        const auto scans = countJpegScans (jpegBytes, size);

        if (scans > PictureDecoder::maximumJpegScans)
        {
            refusal = "is a JPEG of " + juce::String (scans) + " scans, more than the "
                    + juce::String (PictureDecoder::maximumJpegScans) + " a picture may have";
            return {};
        }

        if ((juce::int64) scans * width * height > PictureDecoder::maximumJpegScanPixels)
        {
            refusal = "is a JPEG of " + juce::String (scans) + " scans over " + describeSize (width, height)
                    + ": more decoding work than a picture may take";
            return {};
        }

        const int flags = TJFLAG_LIMITSCANS;

        auto image = makeClearedImage (width, height, refusal);

        if (! image.isValid())
            return {};

        countPixelPasses (width, height, std::max (scans, 1));

        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        if (colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK)
        {
            // libjpeg cannot turn CMYK into RGB itself. Such files come almost
            // only from one family of editors, which stores the inks inverted,
            // so each channel is (inverted ink) x (inverted black).
            const auto rowBytes = (size_t) width * 4;
            juce::HeapBlock<Byte> cmyk;
            cmyk.allocate (rowBytes * (size_t) height, false);

            if (cmyk == nullptr)
            {
                refusal = outOfMemoryReason;
                return {};
            }

            const auto result = tjDecompress2 (handle, jpegBytes, jpegSize, cmyk.get(), width, (int) rowBytes, height, TJPF_CMYK, flags);

            if (! jpegDecodeUsable (handle, result))
                return {};

            for (int y = 0; y < height; ++y)
            {
                const auto* source = cmyk.get() + (size_t) y * rowBytes;

                for (int x = 0; x < width; ++x, source += 4)
                {
                    const auto k = (int) source[3];
                    setPixel (bitmap, x, y, 255,
                              (Byte) (source[0] * k / 255),
                              (Byte) (source[1] * k / 255),
                              (Byte) (source[2] * k / 255));
                }
            }

            return image;
        }

        const auto result = tjDecompress2 (handle, jpegBytes, jpegSize, bitmap.data, width, bitmap.lineStride, height, jpegPixelFormat, flags);
        return jpegDecodeUsable (handle, result) ? image : juce::Image();
    }

    //==========================================================================
    // GIF: the screen descriptor is read here before giflib sees the file, and
    // the first frame is decoded line by line into the picture, so nothing of
    // a declared size is allocated before that size has been checked.
    constexpr size_t gifHeaderSize = 6;
    constexpr size_t gifScreenDescriptorSize = 7;

    struct GifSource
    {
        const Byte* data;
        size_t size;
        size_t position;
    };

    int readGifBytes (GifFileType* gif, GifByteType* destination, int wanted)
    {
        auto& source = *static_cast<GifSource*> (gif->UserData);

        if (wanted <= 0)
            return 0;

        const auto count = juce::jmin ((size_t) wanted, source.size - source.position);
        std::memcpy (destination, source.data + source.position, count);
        source.position += count;
        return (int) count;
    }

    struct GifCloser
    {
        void operator() (GifFileType* gif) const noexcept
        {
            int error = 0;
            DGifCloseFile (gif, &error);
        }
    };

    int readLittleEndian16 (const Byte* bytes) noexcept
    {
        return (int) bytes[0] | ((int) bytes[1] << 8);
    }

    juce::Image decodeGif (const void* data, size_t size, juce::String& refusal)
    {
        if (size < gifHeaderSize + gifScreenDescriptorSize)
            return {};

        const auto* bytes = static_cast<const Byte*> (data);
        const auto screenWidth = readLittleEndian16 (bytes + gifHeaderSize);
        const auto screenHeight = readLittleEndian16 (bytes + gifHeaderSize + 2);

        if (! isAcceptableSize (screenWidth, screenHeight, refusal))
            return {};

        GifSource source { bytes, size, 0 };
        int error = 0;
        std::unique_ptr<GifFileType, GifCloser> gif (DGifOpen (&source, readGifBytes, &error));

        if (gif == nullptr || gif->SWidth != screenWidth || gif->SHeight != screenHeight)
            return {};

        int transparentIndex = NO_TRANSPARENT_COLOR;

        for (;;)
        {
            GifRecordType recordType = UNDEFINED_RECORD_TYPE;

            if (DGifGetRecordType (gif.get(), &recordType) != GIF_OK)
                return {};

            if (recordType == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* block = nullptr;

                if (DGifGetExtension (gif.get(), &code, &block) != GIF_OK)
                    return {};

                // The last graphics control block before a frame applies to it.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
                {
                    GraphicsControlBlock control {};

                    if (DGifExtensionToGCB (block[0], block + 1, &control) == GIF_OK)
                        transparentIndex = control.TransparentColor;
                }

                while (block != nullptr)
                    if (DGifGetExtensionNext (gif.get(), &block) != GIF_OK)
                        return {};

                continue;
            }

            if (recordType != IMAGE_DESC_RECORD_TYPE)
                return {}; // the file ends (or is damaged) before its first frame

            if (DGifGetImageDesc (gif.get()) != GIF_OK)
                return {};

            break;
        }

        const auto& frame = gif->Image;

        // Decoding work grows with the frame's own size, which may exceed the
        // screen's; the same bound holds for it.
        if (! isAcceptableSize (frame.Width, frame.Height, refusal))
            return {};

        const auto* colourMap = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

        if (colourMap == nullptr || colourMap->Colors == nullptr)
            return {};

        auto image = makeClearedImage (screenWidth, screenHeight, refusal);

        if (! image.isValid())
            return {};

        countPixelPasses (screenWidth, screenHeight, 1);

        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        juce::HeapBlock<GifPixelType> line ((size_t) frame.Width);

        const auto decodeRow = [&] (int row) -> bool
        {
            if (DGifGetLine (gif.get(), line.get(), frame.Width) != GIF_OK)
                return false;

            // Only the part of the frame inside the logical screen is kept.
            const auto y = frame.Top + row;

            if (y < 0 || y >= screenHeight)
                return true;

            for (int column = 0; column < frame.Width; ++column)
            {
                const auto x = frame.Left + column;
                const auto index = (int) line[column];

                // Indices past the colour table are left transparent.
                if (x >= screenWidth || index == transparentIndex || index >= colourMap->ColorCount)
                    continue;

                const auto& colour = colourMap->Colors[index];
                setPixel (bitmap, x, y, 255, colour.Red, colour.Green, colour.Blue);
            }

            return true;
        };

        if (frame.Interlace)
        {
            // The four interlace passes: first row and step of each.
            static constexpr int passStart[] = { 0, 4, 2, 1 };
            static constexpr int passStep[] = { 8, 8, 4, 2 };

            for (int pass = 0; pass < 4; ++pass)
                for (int row = passStart[pass]; row < frame.Height; row += passStep[pass])
                    if (! decodeRow (row))
                        return {};
        }
        else
        {
            // Rows below the screen would be decoded only to be dropped.
            const auto visibleRows = juce::jmin (frame.Height, screenHeight - frame.Top);

            for (int row = 0; row < visibleRows; ++row)
                if (! decodeRow (row))
                    return {};
        }

        return image;
    }
}

//==============================================================================
PictureDecoder::Format PictureDecoder::detectFormat (const void* data, size_t size) noexcept
{
    if (data == nullptr)
        return Format::unknown;

    const auto startsWith = [data, size] (const char* signature, size_t length)
    {
        return size >= length && std::memcmp (data, signature, length) == 0;
    };

    if (startsWith ("\x89PNG\r\n\x1a\n", 8))
        return Format::png;

    if (startsWith ("\xff\xd8\xff", 3))
        return Format::jpeg;

    if (startsWith ("GIF87a", 6) || startsWith ("GIF89a", 6))
        return Format::gif;

    return Format::unknown;
}

PictureDecoder::Outcome PictureDecoder::decodeWithReason (const void* data, size_t size)
{
    Outcome outcome;

    try
    {
        switch (detectFormat (data, size))
        {
            case Format::png:   outcome.image = decodePng (data, size, outcome.reason); break;
            case Format::jpeg:  outcome.image = decodeJpeg (data, size, outcome.reason); break;
            case Format::gif:   outcome.image = decodeGif (data, size, outcome.reason); break;
            case Format::unknown: break;
        }
    }
    catch (const std::bad_alloc&)
    {
        outcome.image = {};
        outcome.reason = outOfMemoryReason;
    }

    if (outcome.image.isValid())
    {
        outcome.verdict = Verdict::decoded;
        outcome.reason.clear();
    }
    else if (outcome.reason.isNotEmpty())
    {
        outcome.verdict = Verdict::refused;
        outcome.outOfMemory = outcome.reason == outOfMemoryReason;
    }
    else
    {
        outcome.verdict = Verdict::damaged;
        outcome.reason = "cannot be decoded";
    }

    return outcome;
}

juce::uint64 PictureDecoder::pixelPassesOnThisThread() noexcept
{
    return pixelPasses;
}

juce::Image PictureDecoder::decode (const void* data, size_t size)
{
    return decodeWithReason (data, size).image;
}

bool PictureDecoder::readPictureBytes (GuardedFileReader& reader, juce::MemoryBlock& bytes, Outcome& failure)
{
    const auto read = AllocationGuard::attempt ([&] { return reader.readAll (bytes, maximumFileSize); });

    if (read.wasOk() && ! bytes.isEmpty())
        return true;

    failure = {};

    if (read.wasOk())
    {
        failure.verdict = Verdict::damaged;   // an empty file
        failure.reason = "cannot be decoded";
    }
    else if (! reader.fileExists())
    {
        failure.verdict = Verdict::missing;
        failure.reason = "is missing";
    }
    else
    {
        failure.verdict = Verdict::refused;
        failure.outOfMemory = read.getErrorMessage() == AllocationGuard::outOfMemory;
        failure.reason = failure.outOfMemory ? juce::String (outOfMemoryReason)
                                             : (reader.wasTooLarge() ? "is " : "") + read.getErrorMessage();
    }

    return false;
}

PictureDecoder::Outcome PictureDecoder::decodeFileWithReason (const juce::File& file)
{
    GuardedFileReader reader (file);
    juce::MemoryBlock bytes;
    Outcome failure;

    if (! readPictureBytes (reader, bytes, failure))
        return failure;

    return decodeWithReason (bytes.getData(), bytes.getSize());
}

juce::Image PictureDecoder::decodeFile (const juce::File& file)
{
    return decodeFileWithReason (file).image;
}

juce::int64 PictureDecoder::declaredDecodedBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const Byte*> (data);
    juce::int64 width = 0, height = 0;

    switch (detectFormat (data, size))
    {
        case Format::png:
            // The IHDR chunk comes first: width and height big-endian after
            // the signature, the chunk's length and its type.
            if (size >= 24)
            {
                width = ((juce::int64) bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
                height = ((juce::int64) bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23];
            }
            break;

        case Format::jpeg:
        {
            std::unique_ptr<void, TurboJpegDeleter> decompressor (tjInitDecompress());
            int w = 0, h = 0, subsampling = 0, colourSpace = 0;

            if (decompressor != nullptr
                && tjDecompressHeader3 (decompressor.get(), bytes, (unsigned long) size, &w, &h, &subsampling, &colourSpace) == 0)
            {
                width = w;
                height = h;
            }
            break;
        }

        case Format::gif:
            if (size >= gifHeaderSize + gifScreenDescriptorSize)
            {
                width = readLittleEndian16 (bytes + gifHeaderSize);
                height = readLittleEndian16 (bytes + gifHeaderSize + 2);
            }
            break;

        case Format::unknown:
            break;
    }

    if (width <= 0 || height <= 0)
        return 0;

    // Sides of up to 32 bits, held to 31 so that their product fits; four
    // times it still may not.
    constexpr juce::int64 longestSide = 0x7fffffff;
    constexpr auto mostPixels = std::numeric_limits<juce::int64>::max() / 4;
    return juce::jmin (juce::jmin (width, longestSide) * juce::jmin (height, longestSide), mostPixels) * 4;
}

bool PictureDecoder::isOversized (const void* data, size_t size)
{
    return (juce::int64) size > maximumFileSize || declaredDecodedBytes (data, size) > maximumDecodedBytes;
}
