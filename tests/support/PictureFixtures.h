#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kmtest
{
    /** Builds small picture files byte by byte, so a test can make every kind
        a decoder meets (each PNG colour type and depth, interlacing, GIF frames
        off the screen) and then damage them precisely. */
    class PictureFixtures final
    {
    public:
        //======================================================================
        /** PNG colour types as stored in IHDR. */
        enum PngColourType
        {
            grey = 0,
            rgb = 2,
            palette = 3,
            greyAlpha = 4,
            rgba = 6
        };

        struct Png
        {
            int width = 1, height = 1;
            int colourType = rgba;
            int bitDepth = 8;
            bool interlaced = false;

            /** Samples row by row, channels per pixel as the colour type has
                them, each in the range of bitDepth (0..65535 for 16 bits). */
            std::vector<int> samples;

            /** RGB triples, for palette pictures. */
            std::vector<juce::uint8> paletteEntries;

            /** The tRNS chunk's content as it is stored; empty means none. */
            std::vector<juce::uint8> transparency;
        };

        /** A whole PNG file with one IDAT holding the filtered (filter 0) rows,
            Adam7 passes when interlaced. */
        static juce::MemoryBlock makePng (const Png& png);

        /** The eight signature bytes, then an IHDR with any size: the start of
            a file that lies about its size. */
        static juce::MemoryBlock pngHeaderOnly (juce::uint32 width, juce::uint32 height, int colourType = rgba, int bitDepth = 8);

        /** One chunk: length, type, data, CRC. */
        static juce::MemoryBlock pngChunk (const char* type, const void* data, size_t size);

        /** Offset of the first chunk of the given type, or -1. */
        static int findPngChunk (const juce::MemoryBlock& file, const char* type);

        /** The same file with another size in its IHDR, the CRC made to match,
            so only the size lies. */
        static juce::MemoryBlock withPngSize (const juce::MemoryBlock& file, juce::uint32 width, juce::uint32 height);

        //======================================================================
        struct Gif
        {
            int screenWidth = 1, screenHeight = 1;
            int frameLeft = 0, frameTop = 0, frameWidth = 1, frameHeight = 1;
            bool interlaced = false;

            /** RGB triples; padded with black to a power of two. */
            std::vector<juce::uint8> colours;
            bool localColourTable = false;
            bool noColourTable = false;

            /** -1 for none; otherwise a graphics control extension marks this
                index transparent. */
            int transparentIndex = -1;

            /** The frame's colour indices, row by row, in display order. */
            std::vector<juce::uint8> indices;
        };

        /** A GIF89a file with one frame, its pixels LZW-coded with 9-bit codes
            (a clear code often enough that the width never grows). */
        static juce::MemoryBlock makeGif (const Gif& gif);

        //======================================================================
        /** A baseline JPEG of the picture, written by JUCE's encoder. */
        static juce::MemoryBlock makeJpeg (const juce::Image& picture, float quality = 1.0f);

        /** Offset of the first baseline or progressive frame header (SOF0 to
            SOF2 marker), or -1. Height follows at +5, width at +7, big-endian. */
        static int findJpegFrameHeader (const juce::MemoryBlock& file);

        /** A JPEG of CMYK samples (stored inverted, as the editors that write
            CMYK do), compressed by TurboJPEG without subsampling. */
        static juce::MemoryBlock makeCmykJpeg (int width, int height, const std::vector<juce::uint8>& cmyk);

        /** A progressive grey JPEG of a noisy pattern with at least the given
            number of scans (up to 451): libjpeg's own encoder with a scan
            script that sends each coefficient band bit by bit. Fewer than 7
            scans gives libjpeg's usual progression of 6. */
        static juce::MemoryBlock makeProgressiveJpeg (int width, int height, int scans);

        /** The number of start-of-scan markers in a JPEG file. */
        static int countJpegScans (const juce::MemoryBlock& file);

        //======================================================================
        static juce::MemoryBlock prefix (const juce::MemoryBlock& file, size_t length);
        static void writeBigEndian16 (juce::MemoryBlock& file, size_t offset, int value);
        static void writeBigEndian32 (juce::MemoryBlock& file, size_t offset, juce::uint32 value);
        static void writeLittleEndian16 (juce::MemoryBlock& file, size_t offset, int value);
    };
}
