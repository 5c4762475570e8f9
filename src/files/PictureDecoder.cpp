#include "files/PictureDecoder.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace
{
    using Byte = juce::uint8;

    /** The one size rule of every format: both sides at least one pixel, neither
        over maximumSide, and the area not over maximumPixels. Checked on the
        declared size, before anything of that size is allocated. */
    bool isAcceptableSize (juce::int64 width, juce::int64 height) noexcept
    {
        return width > 0 && height > 0
            && width <= PictureDecoder::maximumSide
            && height <= PictureDecoder::maximumSide
            && width * height <= PictureDecoder::maximumPixels;
    }

    /** A cleared picture of an accepted size, or a null one when its pixels
        could not be allocated (JUCE leaves the data pointer null then). */
    juce::Image makeClearedImage (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
        return bitmap.data != nullptr ? image : juce::Image();
    }

    /** Writes one unpremultiplied colour into an ARGB bitmap, premultiplied as
        JUCE keeps it. */
    inline void setPixel (const juce::Image::BitmapData& bitmap, int x, int y, Byte alpha, Byte red, Byte green, Byte blue) noexcept
    {
        juce::PixelARGB pixel (alpha, red, green, blue);
        pixel.premultiply();
        *reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y)) = pixel;
    }

    /** One row of unpremultiplied RGBA8 samples into the picture. */
    void copyRgbaRow (const juce::Image::BitmapData& bitmap, int y, const Byte* source, int width) noexcept
    {
        // Every picture of a project load passes through here, so the row's
        // address is taken once and each pixel is stored as one word, JUCE's
        // native 0xAARRGGBB (PixelARGB::getNativeARGB on this little-endian
        // desktop); the premultiplication is PixelARGB::premultiply's.
        static_assert (sizeof (juce::PixelARGB) == sizeof (juce::uint32), "one word per pixel");
        auto* target = reinterpret_cast<juce::uint32*> (bitmap.getLinePointer (y));

        for (int x = 0; x < width; ++x, source += 4)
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

            target[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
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

    juce::Image decodePng (const void* data, size_t size)
    {
        std::unique_ptr<spng_ctx, SpngContextDeleter> context (spng_ctx_new (0));

        if (context == nullptr)
            return {};

        auto* ctx = context.get();

        if (spng_set_image_limits (ctx, (uint32_t) PictureDecoder::maximumSide, (uint32_t) PictureDecoder::maximumSide) != 0
            || spng_set_chunk_limits (ctx, pngChunkLimit, pngChunkCacheLimit) != 0
            || spng_set_png_buffer (ctx, data, size) != 0)
            return {};

        spng_ihdr header {};

        if (spng_get_ihdr (ctx, &header) != 0 || ! isAcceptableSize (header.width, header.height))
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

        if (header.interlace_method == SPNG_INTERLACE_NONE)
        {
            // Row by row into the picture, so no second full-size buffer.
            juce::HeapBlock<Byte> row (rowBytes);

            if (spng_decode_image (ctx, nullptr, 0, SPNG_FMT_RGBA8, flags | SPNG_DECODE_PROGRESSIVE) != 0)
                return {};

            auto image = makeClearedImage (width, height);

            if (! image.isValid())
                return {};

            const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
            {
                // The last row reports the end of the image instead of success.
                const auto result = spng_decode_row (ctx, row.get(), rowBytes);

                if (result != 0 && ! (result == SPNG_EOI && y == height - 1))
                    return {};

                copyRgbaRow (bitmap, y, row.get(), width);
            }

            return image;
        }

        // Adam7 passes revisit every row, so the whole picture is decoded first.
        juce::HeapBlock<Byte> rgba;
        rgba.allocate (decodedSize, false);

        if (rgba == nullptr || spng_decode_image (ctx, rgba.get(), decodedSize, SPNG_FMT_RGBA8, flags) != 0)
            return {};

        auto image = makeClearedImage (width, height);

        if (! image.isValid())
            return {};

        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            copyRgbaRow (bitmap, y, rgba.get() + (size_t) y * rowBytes, width);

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

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        std::unique_ptr<void, TurboJpegDeleter> decompressor (tjInitDecompress());

        if (decompressor == nullptr)
            return {};

        auto* handle = decompressor.get();
        const auto* jpegBytes = static_cast<const unsigned char*> (data);
        const auto jpegSize = (unsigned long) size;

        int width = 0, height = 0, subsampling = 0, colourSpace = 0;

        if (tjDecompressHeader3 (handle, jpegBytes, jpegSize, &width, &height, &subsampling, &colourSpace) != 0
            || ! isAcceptableSize (width, height))
            return {};

        // LIMITSCANS refuses progressive files with an absurd number of scans,
        // whose decoding time otherwise grows without bound in a small file.
        const int flags = TJFLAG_LIMITSCANS;

        auto image = makeClearedImage (width, height);

        if (! image.isValid())
            return {};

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
                return {};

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

    juce::Image decodeGif (const void* data, size_t size)
    {
        if (size < gifHeaderSize + gifScreenDescriptorSize)
            return {};

        const auto* bytes = static_cast<const Byte*> (data);
        const auto screenWidth = readLittleEndian16 (bytes + gifHeaderSize);
        const auto screenHeight = readLittleEndian16 (bytes + gifHeaderSize + 2);

        if (! isAcceptableSize (screenWidth, screenHeight))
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
        // screen's; the same caps bound it.
        if (! isAcceptableSize (frame.Width, frame.Height))
            return {};

        const auto* colourMap = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

        if (colourMap == nullptr || colourMap->Colors == nullptr)
            return {};

        auto image = makeClearedImage (screenWidth, screenHeight);

        if (! image.isValid())
            return {};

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

    /** True for an ordinary file: a pipe or a device would block or never end
        when read. */
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        struct stat info {};
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #else
        return file.existsAsFile();
       #endif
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

juce::Image PictureDecoder::decode (const void* data, size_t size)
{
    switch (detectFormat (data, size))
    {
        case Format::png:   return decodePng (data, size);
        case Format::jpeg:  return decodeJpeg (data, size);
        case Format::gif:   return decodeGif (data, size);
        case Format::unknown: break;
    }

    return {};
}

juce::Image PictureDecoder::decodeFile (const juce::File& file)
{
    if (! file.existsAsFile() || ! isRegularFile (file))
        return {};

    const auto fileSize = file.getSize();

    if (fileSize <= 0 || fileSize > maximumFileSize)
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // Read at most one byte past the cap, so a file that grew since its size
    // was taken is still refused rather than read whole.
    juce::MemoryBlock bytes;
    const auto bytesRead = stream.readIntoMemoryBlock (bytes, (ssize_t) maximumFileSize + 1);

    if (bytesRead == 0 || (juce::int64) bytesRead > maximumFileSize)
        return {};

    return decode (bytes.getData(), bytes.getSize());
}

bool PictureDecoder::isOversized (const void* data, size_t size)
{
    if ((juce::int64) size > maximumFileSize)
        return true;

    const auto* bytes = static_cast<const Byte*> (data);

    switch (detectFormat (data, size))
    {
        case Format::png:
        {
            // IHDR is the first chunk: its width and height follow the
            // signature (8 bytes), the length (4) and the type (4).
            if (size < 24)
                return false;

            const auto readBigEndian32 = [bytes] (size_t offset)
            {
                return ((juce::int64) bytes[offset] << 24) | ((juce::int64) bytes[offset + 1] << 16)
                     | ((juce::int64) bytes[offset + 2] << 8) | (juce::int64) bytes[offset + 3];
            };

            const auto width = readBigEndian32 (16), height = readBigEndian32 (20);
            return width > 0 && height > 0 && ! isAcceptableSize (width, height);
        }

        case Format::gif:
        {
            if (size < gifHeaderSize + 4)
                return false;

            const auto width = readLittleEndian16 (bytes + gifHeaderSize);
            const auto height = readLittleEndian16 (bytes + gifHeaderSize + 2);
            return width > 0 && height > 0 && ! isAcceptableSize (width, height);
        }

        case Format::jpeg:
        {
            std::unique_ptr<void, TurboJpegDeleter> decompressor (tjInitDecompress());
            int width = 0, height = 0, subsampling = 0, colourSpace = 0;

            return decompressor != nullptr
                && tjDecompressHeader3 (decompressor.get(), bytes, (unsigned long) size, &width, &height, &subsampling, &colourSpace) == 0
                && width > 0 && height > 0 && ! isAcceptableSize (width, height);
        }

        case Format::unknown:
            break;
    }

    return false;
}
