/*
 * Builds small PNG, GIF and JPEG files in memory, with control over details an ordinary encoder
 * hides, and offers helpers to find and overwrite fields in them. PNG and GIF are assembled byte
 * by byte, with zlib supplying only compression and checksums; the JPEGs come from JUCE, TurboJPEG
 * or libjpeg. For a PNG, samples become filtered scanlines, then one deflated stream, then chunks.
 * The finders return byte offsets that the in-place writers can use, and a PNG header patched this
 * way also needs its checksum renewed.
 */
#include "support/PictureFixtures.h"

#include <turbojpeg.h>

#include <cstdio>   // jpeglib.h needs FILE
#include <jpeglib.h>
#include <zlib.h>

namespace kmtest
{
    namespace
    {
        using Bytes = std::vector<juce::uint8>;

        // Samples per pixel, which sets the stride through the sample array. A palette picture has
        // one, the index; an unknown colour type also counts as one, so a deliberately odd header
        // can still be given image data.
        int channelsOf (int colourType)
        {
            switch (colourType)
            {
                case PictureFixtures::grey:      return 1;
                case PictureFixtures::rgb:       return 3;
                case PictureFixtures::palette:   return 1;
                case PictureFixtures::greyAlpha: return 2;
                case PictureFixtures::rgba:      return 4;
                default:                         return 1;
            }
        }

        void appendBigEndian32 (Bytes& out, juce::uint32 value)
        {
            out.push_back ((juce::uint8) (value >> 24));
            out.push_back ((juce::uint8) (value >> 16));
            out.push_back ((juce::uint8) (value >> 8));
            out.push_back ((juce::uint8) value);
        }

        void append (juce::MemoryBlock& file, const juce::MemoryBlock& more)
        {
            file.append (more.getData(), more.getSize());
        }

        const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        // The result is 13 bytes: four each for width and height, then five single bytes.
        // withPngSize relies on this length to find the checksum. Values are written unchecked, so
        // impossible sizes and depths pass through as given.
        Bytes ihdrData (juce::uint32 width, juce::uint32 height, int colourType, int bitDepth, bool interlaced)
        {
            Bytes data;
            appendBigEndian32 (data, width);
            appendBigEndian32 (data, height);
            data.push_back ((juce::uint8) bitDepth);
            data.push_back ((juce::uint8) colourType);
            data.push_back (0); // deflate
            data.push_back (0); // adaptive filtering
            data.push_back (interlaced ? 1 : 0);
            return data;
        }

        /** One scanline of the given pixels of a row: filter byte 0, then the
            samples packed most significant bit first (16-bit ones big-endian). */
        void appendScanline (Bytes& out, const PictureFixtures::Png& png, int y, int xStart, int xStep)
        {
            const auto channels = channelsOf (png.colourType);
            out.push_back (0);

            // Both start at zero for each scanline because PNG rows begin on a byte boundary; bits
            // left from one row must not run into the next.
            int bitBuffer = 0, bitCount = 0;

            for (int x = xStart; x < png.width; x += xStep)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto sample = png.samples[(size_t) ((y * png.width + x) * channels + c)];

                    if (png.bitDepth == 16)
                    {
                        out.push_back ((juce::uint8) (sample >> 8));
                        out.push_back ((juce::uint8) sample);
                    }
                    else if (png.bitDepth == 8)
                    {
                        out.push_back ((juce::uint8) sample);
                    }
                    else
                    {
                        // The mask drops bits above the depth so that a large sample cannot spill
                        // into its neighbour. Depths 1, 2 and 4 divide 8, so the count meets 8
                        // exactly and the equality test below suffices.
                        bitBuffer = (bitBuffer << png.bitDepth) | (sample & ((1 << png.bitDepth) - 1));
                        bitCount += png.bitDepth;

                        if (bitCount == 8)
                        {
                            out.push_back ((juce::uint8) bitBuffer);
                            bitBuffer = 0;
                            bitCount = 0;
                        }
                    }
                }
            }

            // Pads a partial last byte with zeros on the right. Three 1-bit samples 1, 0, 1 leave
            // 5 in the buffer with a count of 3, and 5 << 5 gives 0xa0.
            if (bitCount > 0)
                out.push_back ((juce::uint8) (bitBuffer << (8 - bitCount)));
        }

        Bytes filteredImageData (const PictureFixtures::Png& png)
        {
            Bytes out;

            if (! png.interlaced)
            {
                for (int y = 0; y < png.height; ++y)
                    appendScanline (out, png, y, 0, 1);

                return out;
            }

            // Adam7: first column, first row, column step, row step of each pass.
            static constexpr int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                                  { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };

            // In a 3 by 3 picture the second pass starts at column 4 and the third at row 4, so
            // both are skipped; the others carry 1, 1, 2, 2 and 3 pixels, nine in all. Without the
            // column test, the second pass would still emit a filter byte for row 0 and shift
            // everything after it.
            for (const auto& pass : passes)
            {
                // A pass with no pixels has no scanlines at all.
                if (pass[0] >= png.width || pass[1] >= png.height)
                    continue;

                for (int y = pass[1]; y < png.height; y += pass[3])
                    appendScanline (out, png, y, pass[0], pass[2]);
            }

            return out;
        }

        Bytes deflate (const Bytes& raw)
        {
            // compressBound gives the worst-case size, so the buffer cannot be too small.
            // compress2 then overwrites capacity with the size really used, which is why the
            // vector is resized afterwards. On failure the result is empty.
            auto capacity = compressBound ((uLong) raw.size());
            Bytes out (capacity);

            if (compress2 (out.data(), &capacity, raw.data(), (uLong) raw.size(), 6) != Z_OK)
                return {};

            out.resize (capacity);
            return out;
        }

        //======================================================================
        /** Packs variable codes least significant bit first, as GIF's LZW does. */
        struct GifCodeWriter
        {
            Bytes bytes;
            juce::uint32 buffer = 0;
            int bitCount = 0;

            // At most 7 bits wait between calls, so a 9-bit code always fits the 32-bit buffer.
            // Writing 256 and then 5, both 9 bits wide, emits 0x00 and keeps a single 1 bit; the 5
            // lands above it, making 11, so the next byte is 0x0b and two zero bits wait.
            void write (int code, int width)
            {
                buffer |= (juce::uint32) code << bitCount;
                bitCount += width;

                while (bitCount >= 8)
                {
                    bytes.push_back ((juce::uint8) buffer);
                    buffer >>= 8;
                    bitCount -= 8;
                }
            }

            // Writes the waiting bits as a last byte, its unused high bits zero. Needed after the
            // last code, or the end of the stream would be lost.
            void flush()
            {
                if (bitCount > 0)
                    bytes.push_back ((juce::uint8) buffer);

                buffer = 0;
                bitCount = 0;
            }
        };

        void appendLittleEndian16 (Bytes& out, int value)
        {
            out.push_back ((juce::uint8) value);
            out.push_back ((juce::uint8) (value >> 8));
        }
    }

    //==========================================================================
    juce::MemoryBlock PictureFixtures::pngChunk (const char* type, const void* data, size_t size)
    {
        Bytes chunk;
        appendBigEndian32 (chunk, (juce::uint32) size);
        chunk.insert (chunk.end(), type, type + 4);

        const auto* bytes = static_cast<const juce::uint8*> (data);

        // IEND passes a null pointer with size 0, so the pointer is left alone when there is
        // nothing to copy.
        if (size > 0)
            chunk.insert (chunk.end(), bytes, bytes + size);

        // The checksum covers the four type bytes and the data but not the length, hence the start
        // at 4 and the size plus 4.
        const auto crc = crc32 (0, chunk.data() + 4, (uInt) (size + 4));
        appendBigEndian32 (chunk, (juce::uint32) crc);
        return { chunk.data(), chunk.size() };
    }

    // Signature and IHDR only, with no image data, so a large size can be declared without
    // allocating any pixels.
    juce::MemoryBlock PictureFixtures::pngHeaderOnly (juce::uint32 width, juce::uint32 height, int colourType, int bitDepth)
    {
        juce::MemoryBlock file (pngSignature, sizeof (pngSignature));
        const auto header = ihdrData (width, height, colourType, bitDepth, false);
        append (file, pngChunk ("IHDR", header.data(), header.size()));
        return file;
    }

    juce::MemoryBlock PictureFixtures::makePng (const Png& png)
    {
        juce::MemoryBlock file (pngSignature, sizeof (pngSignature));

        const auto header = ihdrData ((juce::uint32) png.width, (juce::uint32) png.height, png.colourType, png.bitDepth, png.interlaced);
        append (file, pngChunk ("IHDR", header.data(), header.size()));

        // The order matters to PNG readers: the palette comes before the transparency that refers
        // to it, and both before the image data. Either chunk is left out when its list is empty.
        if (! png.paletteEntries.empty())
            append (file, pngChunk ("PLTE", png.paletteEntries.data(), png.paletteEntries.size()));

        if (! png.transparency.empty())
            append (file, pngChunk ("tRNS", png.transparency.data(), png.transparency.size()));

        const auto compressed = deflate (filteredImageData (png));
        append (file, pngChunk ("IDAT", compressed.data(), compressed.size()));
        append (file, pngChunk ("IEND", nullptr, 0));
        return file;
    }

    // Returns the offset of the chunk's length field, not of its type or data, or -1 when the
    // chunk is not found. The data therefore begins 8 bytes after the result.
    int PictureFixtures::findPngChunk (const juce::MemoryBlock& file, const char* type)
    {
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        size_t offset = sizeof (pngSignature);

        while (offset + 8 <= file.getSize())
        {
            const auto length = ((juce::uint32) bytes[offset] << 24) | ((juce::uint32) bytes[offset + 1] << 16)
                              | ((juce::uint32) bytes[offset + 2] << 8) | (juce::uint32) bytes[offset + 3];

            if (std::memcmp (bytes + offset + 4, type, 4) == 0)
                return (int) offset;

            // Steps over length, type and checksum, 12 bytes, plus the data. From IHDR at offset 8
            // with 13 data bytes the next chunk is at 33.
            offset += 12 + (size_t) length;
        }

        return -1;
    }

    juce::MemoryBlock PictureFixtures::withPngSize (const juce::MemoryBlock& file, juce::uint32 width, juce::uint32 height)
    {
        auto patched = file;
        const auto header = findPngChunk (patched, "IHDR");

        if (header < 0)
            return patched;

        // With IHDR at offset 8, width sits at 16, height at 20 and the checksum at 29. Both sizes
        // must be written before the checksum is computed over type and data, 17 bytes. A file
        // without IHDR comes back unchanged.
        writeBigEndian32 (patched, (size_t) header + 8, width);
        writeBigEndian32 (patched, (size_t) header + 12, height);

        const auto* bytes = static_cast<const juce::uint8*> (patched.getData());
        writeBigEndian32 (patched, (size_t) header + 8 + 13, (juce::uint32) crc32 (0, bytes + header + 4, 4 + 13));
        return patched;
    }

    //==========================================================================
    juce::MemoryBlock PictureFixtures::makeGif (const Gif& gif)
    {
        int tableBits = 1;

        // Finds the smallest power of two that holds the colours, three bytes each, up to 256.
        // Five colours are 15 bytes: 6 and 12 are too few, 24 is enough, so tableBits becomes 3
        // and the table is padded with zeros to 24 bytes.
        while ((1 << tableBits) * 3 < (int) gif.colours.size() && tableBits < 8)
            ++tableBits;

        Bytes table (gif.colours);
        table.resize ((size_t) (3 << tableBits), 0);

        // The top bit says a table follows, and the low three bits hold its size as the exponent
        // minus one, so 8 entries are stored as 2. noColourTable wins over localColourTable:
        // neither table is then written.
        const auto tableFlags = (juce::uint8) (0x80 | (tableBits - 1));
        const bool globalTable = ! gif.noColourTable && ! gif.localColourTable;

        Bytes out { 'G', 'I', 'F', '8', '9', 'a' };
        appendLittleEndian16 (out, gif.screenWidth);
        appendLittleEndian16 (out, gif.screenHeight);
        out.push_back (globalTable ? (juce::uint8) (tableFlags | 0x70) : 0);
        out.push_back (0); // background index
        out.push_back (0); // aspect ratio

        if (globalTable)
            out.insert (out.end(), table.begin(), table.end());

        if (gif.transparentIndex >= 0)
        {
            // A graphic control extension: four data bytes, of which the first has only the
            // transparency flag set and the last is the transparent index. It must come before the
            // image descriptor it applies to.
            const juce::uint8 control[] = { 0x21, 0xf9, 4, 0x01, 0, 0, (juce::uint8) gif.transparentIndex, 0 };
            out.insert (out.end(), std::begin (control), std::end (control));
        }

        out.push_back (0x2c);
        appendLittleEndian16 (out, gif.frameLeft);
        appendLittleEndian16 (out, gif.frameTop);
        appendLittleEndian16 (out, gif.frameWidth);
        appendLittleEndian16 (out, gif.frameHeight);

        const bool localTable = gif.localColourTable && ! gif.noColourTable;
        out.push_back ((juce::uint8) ((localTable ? tableFlags : 0) | (gif.interlaced ? 0x40 : 0)));

        if (localTable)
            out.insert (out.end(), table.begin(), table.end());

        // Rows in the order they are stored: the four interlace passes, or top down.
        std::vector<int> rowOrder;

        if (gif.interlaced)
        {
            static constexpr int passes[4][2] = { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } };

            // For a height of 5 the stored order is 0, 4, 2, 1, 3.
            for (const auto& pass : passes)
                for (int row = pass[0]; row < gif.frameHeight; row += pass[1])
                    rowOrder.push_back (row);
        }
        else
        {
            for (int row = 0; row < gif.frameHeight; ++row)
                rowOrder.push_back (row);
        }

        // Minimum code size 8: clear is 256, end 257, codes 9 bits wide as long
        // as a clear comes before the table would reach 512 entries.
        constexpr int clearCode = 256, endCode = 257, codeWidth = 9, literalsPerClear = 250;
        GifCodeWriter codes;
        // Starting at the limit makes the first pixel write a clear code, as a GIF decoder
        // expects. After each clear, 250 literals add at most 249 entries, 258 to 506, so the code
        // width stays at 9 bits.
        int sinceClear = literalsPerClear;

        for (const auto row : rowOrder)
        {
            for (int column = 0; column < gif.frameWidth; ++column)
            {
                if (sinceClear == literalsPerClear)
                {
                    codes.write (clearCode, codeWidth);
                    sinceClear = 0;
                }

                // Indices are addressed by the frame's width, not the screen's, and indices must
                // hold frameWidth * frameHeight values. Each should be below 256, since 256 and
                // 257 are control codes here.
                codes.write (gif.indices[(size_t) (row * gif.frameWidth + column)], codeWidth);
                ++sinceClear;
            }
        }

        codes.write (endCode, codeWidth);
        codes.flush();

        out.push_back (8);

        // GIF data travels in sub-blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero byte after the loop ends the list, and 0x3b ends the
        // file.
        for (size_t start = 0; start < codes.bytes.size(); start += 255)
        {
            const auto count = juce::jmin ((size_t) 255, codes.bytes.size() - start);
            out.push_back ((juce::uint8) count);
            out.insert (out.end(), codes.bytes.begin() + (std::ptrdiff_t) start, codes.bytes.begin() + (std::ptrdiff_t) (start + count));
        }

        out.push_back (0);
        out.push_back (0x3b);
        return { out.data(), out.size() };
    }

    //==========================================================================
    juce::MemoryBlock PictureFixtures::makeJpeg (const juce::Image& picture, float quality)
    {
        juce::MemoryBlock file;
        juce::MemoryOutputStream stream (file, false);
        juce::JPEGImageFormat format;
        format.setQuality (quality);
        format.writeImageToStream (picture, stream);
        // The stream may grow the block beyond what was written; flushing trims it to the real
        // size before it is returned.
        stream.flush();
        return file;
    }

    // Expects four bytes per pixel, rows packed without padding. The block stays empty if the
    // compressor cannot be created or the compression fails.
    juce::MemoryBlock PictureFixtures::makeCmykJpeg (int width, int height, const std::vector<juce::uint8>& cmyk)
    {
        juce::MemoryBlock file;
        auto* compressor = tjInitCompress();

        if (compressor == nullptr)
            return file;

        // A null pointer makes TurboJPEG allocate the output itself, so it has to be released with
        // tjFree once the bytes are copied.
        unsigned char* jpeg = nullptr;
        unsigned long jpegSize = 0;

        if (tjCompress2 (compressor, cmyk.data(), width, width * 4, height, TJPF_CMYK, &jpeg, &jpegSize, TJSAMP_444, 100, 0) == 0)
            file.append (jpeg, jpegSize);

        tjFree (jpeg);
        tjDestroy (compressor);
        return file;
    }

    juce::MemoryBlock PictureFixtures::makeProgressiveJpeg (int width, int height, int scans)
    {
        jpeg_compress_struct compressor {};
        jpeg_error_mgr errors {};
        // The handler struct must live as long as the compressor that points to it. libjpeg's
        // standard handler exits the process on a fatal error, so a failure here does not return
        // an empty block.
        compressor.err = jpeg_std_error (&errors);
        jpeg_create_compress (&compressor);

        unsigned char* buffer = nullptr;
        unsigned long bufferSize = 0;
        jpeg_mem_dest (&compressor, &buffer, &bufferSize);

        compressor.image_width = (JDIMENSION) width;
        compressor.image_height = (JDIMENSION) height;
        compressor.input_components = 1;
        compressor.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults (&compressor);
        jpeg_set_quality (&compressor, 90, TRUE);

        // The DC coefficient in ten scans (first, then bit by bit), then each
        // of the 63 AC bands alone in seven: its first scan, then a refinement
        // per bit. Bands are added until the count is reached.
        std::vector<jpeg_scan_info> script;

        const auto add = [&script] (int ss, int se, int ah, int al)
        {
            jpeg_scan_info scan {};
            scan.comps_in_scan = 1;
            scan.component_index[0] = 0;
            scan.Ss = ss;
            scan.Se = se;
            scan.Ah = ah;
            scan.Al = al;
            script.push_back (scan);
        };

        // Below 7 scans, libjpeg's own progression is used and the number asked for has no further
        // effect. Otherwise the script has at least 11 scans, ten for DC and one for the remaining
        // bands.
        if (scans < 7)
        {
            jpeg_simple_progression (&compressor);
        }
        else
        {
            add (0, 0, 0, 9);

            for (int bit = 9; bit > 0; --bit)
                add (0, 0, bit, bit - 1);

            // One scan for the bands not split bit by bit, so every band is sent.
            int band = 1;

            // Bands are added whole, so the total may pass the request. For 30 scans the script
            // grows from 10 to 17, 24 and 31, then one scan for bands 4 to 63 makes 32. With all
            // 63 bands split it ends at 451.
            for (; band <= 63 && (int) script.size() < scans - 1; ++band)
            {
                add (band, band, 0, 6);

                for (int bit = 6; bit > 0; --bit)
                    add (band, band, bit, bit - 1);
            }

            if (band <= 63)
                add (band, 63, 0, 0);

            // libjpeg keeps this pointer rather than a copy, so the script is declared outside the
            // branch and must not grow again before compression finishes.
            compressor.scan_info = script.data();
            compressor.num_scans = (int) script.size();
        }

        jpeg_start_compress (&compressor, TRUE);
        std::vector<JSAMPLE> row ((size_t) width);
        // The seed depends only on the size, so the same size gives the same picture on each run.
        // The pattern reaches 127 and the noise 63, so their sum of at most 190 fits a sample.
        juce::Random random (width * 7919 + height);

        while (compressor.next_scanline < compressor.image_height)
        {
            const auto y = (int) compressor.next_scanline;

            for (int x = 0; x < width; ++x)
                row[(size_t) x] = (JSAMPLE) (((x ^ y) & 0x7f) + random.nextInt (64));

            JSAMPROW rows[] = { row.data() };
            jpeg_write_scanlines (&compressor, rows, 1);
        }

        jpeg_finish_compress (&compressor);
        jpeg_destroy_compress (&compressor);

        // Buffer and size are final only after jpeg_finish_compress. Destroying the compressor
        // does not release memory allocated by jpeg_mem_dest, so it is copied here and then freed.
        juce::MemoryBlock file (buffer, bufferSize);
        std::free (buffer);
        return file;
    }

    int PictureFixtures::countJpegScans (const juce::MemoryBlock& file)
    {
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        int scans = 0;

        // Counts start-of-scan markers. Inside compressed data a 0xff byte is followed by a
        // stuffed zero or a restart marker, so picture data does not add to the count. The bound
        // also covers an empty file.
        for (size_t i = 0; i + 1 < file.getSize(); ++i)
            if (bytes[i] == 0xff && bytes[i + 1] == 0xda)
                ++scans;

        return scans;
    }

    // Starts after the two-byte start marker and hops from segment to segment until a baseline,
    // extended or progressive frame header. Returns the offset of its 0xff byte, or -1 if the
    // chain breaks or the file ends first.
    int PictureFixtures::findJpegFrameHeader (const juce::MemoryBlock& file)
    {
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        size_t offset = 2;

        while (offset + 4 <= file.getSize() && bytes[offset] == 0xff)
        {
            const auto marker = bytes[offset + 1];

            if (marker >= 0xc0 && marker <= 0xc2)
                return (int) offset;

            // The stored length counts its own two bytes but not the marker, hence the extra 2: a
            // segment at offset 2 with length 16 is followed by one at 20.
            offset += 2 + (((size_t) bytes[offset + 2] << 8) | bytes[offset + 3]);
        }

        return -1;
    }

    //==========================================================================
    juce::MemoryBlock PictureFixtures::prefix (const juce::MemoryBlock& file, size_t length)
    {
        // The length is clamped, so asking for more than the file holds returns a full copy.
        return { file.getData(), juce::jmin (length, file.getSize()) };
    }

    // Overwrites two bytes in place without growing the block, so offset + 1 must lie inside it.
    // 320 is stored as 0x01, 0x40.
    void PictureFixtures::writeBigEndian16 (juce::MemoryBlock& file, size_t offset, int value)
    {
        file[(int) offset] = (char) (value >> 8);
        file[(int) offset + 1] = (char) value;
    }

    void PictureFixtures::writeBigEndian32 (juce::MemoryBlock& file, size_t offset, juce::uint32 value)
    {
        // The shift runs 24, 16, 8, 0, so the highest byte goes first. All four bytes must already
        // exist.
        for (int i = 0; i < 4; ++i)
            file[(int) offset + i] = (char) (value >> (24 - 8 * i));
    }

    // Low byte first, as in GIF's size fields: 320 is stored as 0x40, 0x01.
    void PictureFixtures::writeLittleEndian16 (juce::MemoryBlock& file, size_t offset, int value)
    {
        file[(int) offset] = (char) value;
        file[(int) offset + 1] = (char) (value >> 8);
    }
}
