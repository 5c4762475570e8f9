/*
 * Checks PictureDecoder with PNG, JPEG and GIF files that PictureFixtures builds in memory, so
 * that a test can work out beforehand what has to come back. Small helpers describe a picture as a
 * list of colours, row by row, turn it into a file and compare the decoded image with the same
 * list. The damaged-file tests run over tables of cases in which a refusal is accepted and a
 * decoded image must have the size the file declares. The oversized cases form a table of their
 * own, because they are decoded a second time in a child process with little address space. The
 * last tests write real files to a scratch folder, to cover names, permissions, the size cap and
 * pipes.
 */
#include "pictures/PictureDecoder.h"

#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using kmtest::PictureFixtures;
    using Bytes = std::vector<juce::uint8>;

    // Shorthand for the tests that only care whether an image comes back and what it holds; those
    // that check the verdict or the reason call decodeWithReason themselves.
    juce::Image decodeBlock (const juce::MemoryBlock& file)
    {
        return PictureDecoder::decode (file.getData(), file.getSize());
    }

    // Takes ints so that characters and values above 127, such as 0x89, can stand in one list
    // without narrowing errors. Each is cut to a single byte.
    juce::MemoryBlock blockOf (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;

        for (auto b : bytes)
        {
            const auto byte = (char) b;
            block.append (&byte, 1);
        }

        return block;
    }

    // The same seed gives the same bytes on each run, so a case that fails can be repeated from
    // the seed in its name. The start is copied and the caller's block stays as it was.
    juce::MemoryBlock withRandomTail (const juce::MemoryBlock& start, int tailLength, juce::int64 seed)
    {
        juce::Random random (seed);
        auto block = start;

        for (int i = 0; i < tailLength; ++i)
        {
            const auto b = (char) random.nextInt (256);
            block.append (&b, 1);
        }

        return block;
    }

    /** The colour JUCE would report for a stored pixel: unpremultiplied. */
    std::string describe (juce::Colour c)
    {
        return "ARGB(" + std::to_string (c.getAlpha()) + ", " + std::to_string (c.getRed()) + ", "
             + std::to_string (c.getGreen()) + ", " + std::to_string (c.getBlue()) + ")";
    }

    /** Compares every pixel. Alpha must match exactly; colour channels within
        the tolerance (premultiplying loses precision at low alpha, so partly
        transparent pixels get a slightly wider margin); colour is not compared
        where the pixel is fully transparent. */
    void expectPixels (const juce::Image& image, int width, int height, const std::vector<juce::Colour>& expected, int tolerance)
    {
        // A failing ASSERT leaves this function only, not the test that called it, so a loop over
        // cases goes on with its next one.
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getFormat(), juce::Image::ARGB);
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);
        // Guards the indexing below: a list of the wrong length is reported here and not read past
        // its end.
        ASSERT_EQ (expected.size(), (size_t) (width * height));

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // Row by row from the top left, the order in which makePicture and the
                // hand-written lists put their colours.
                const auto want = expected[(size_t) (y * width + x)];
                const auto got = image.getPixelAt (x, y);
                const auto where = "pixel (" + std::to_string (x) + ", " + std::to_string (y) + "): got " + describe (got)
                                 + ", want " + describe (want);

                // The calls here pass a tolerance of 0, so alpha has to be equal.
                EXPECT_NEAR (got.getAlpha(), want.getAlpha(), tolerance > 0 ? tolerance : 0) << where;

                // Premultiplying by an alpha of 0 wipes out the colour, so there is nothing left
                // to compare.
                if (want.getAlpha() == 0)
                    continue;

                // One step in a premultiplied channel is worth about 255 / alpha steps once
                // divided out again. With tolerance 0 the margin is 0 for an opaque pixel, 255 /
                // 128 + 1 = 2 at alpha 128 and 255 / 64 + 1 = 4 at alpha 64.
                const auto margin = tolerance + (want.getAlpha() < 255 ? 255 / want.getAlpha() + 1 : 0);
                EXPECT_NEAR (got.getRed(), want.getRed(), margin) << where;
                EXPECT_NEAR (got.getGreen(), want.getGreen(), margin) << where;
                EXPECT_NEAR (got.getBlue(), want.getBlue(), margin) << where;
            }
        }
    }

    // Alpha comes first here, while the Colour constructor takes it last. The casts keep the low
    // eight bits, so a value over 255 wraps round.
    juce::Colour argb (int a, int r, int g, int b)
    {
        return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, (juce::uint8) a);
    }

    //==========================================================================
    /** A picture given as colours, stored as 8-bit RGBA samples. */
    struct Picture
    {
        // colours holds width * height entries, row by row.
        int width, height;
        std::vector<juce::Colour> colours;
    };

    // y is the outer loop, which gives the row order that rgbaPng and expectPixels count on.
    Picture makePicture (int width, int height, const std::function<juce::Colour (int, int)>& colourAt)
    {
        Picture picture { width, height, {} };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.colours.push_back (colourAt (x, y));

        return picture;
    }

    /** Distinct colours and alphas all over, so a misplaced pixel shows. */
    Picture patternPicture (int width, int height)
    {
        // Alpha falls by 9 with each column, so it stays above 0 for pictures up to 29 wide; only
        // the corner (0, 0) is made fully transparent. Pixel (2, 1) becomes alpha 237, red 37,
        // green 28, blue 35.
        return makePicture (width, height, [] (int x, int y)
                            { return argb (x == 0 && y == 0 ? 0 : 255 - 9 * x, 17 * x + 3, 23 * y + 5, (11 * x + 13 * y) % 256); });
    }

    // Turns the list of colours into the fixture's flat samples. The colours are not
    // premultiplied, which is how PNG stores them too, so they can be copied straight across.
    PictureFixtures::Png rgbaPng (const Picture& picture, bool interlaced = false)
    {
        PictureFixtures::Png png;
        png.width = picture.width;
        png.height = picture.height;
        png.colourType = PictureFixtures::rgba;
        png.interlaced = interlaced;

        for (auto c : picture.colours)
            png.samples.insert (png.samples.end(), { c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() });

        return png;
    }

    // Four flat areas, so that a probe in the middle of one is far from the edges, where JPEG
    // blurs colours together. The image has no alpha channel, as JPEG has none.
    juce::Image solidQuadrants (int size)
    {
        juce::Image image (juce::Image::RGB, size, size, true);
        juce::Graphics g (image);
        const auto half = (float) size / 2.0f;
        g.setColour (juce::Colour (230, 20, 20));
        g.fillRect (0.0f, 0.0f, half, half);
        g.setColour (juce::Colour (20, 200, 30));
        g.fillRect (half, 0.0f, half, half);
        g.setColour (juce::Colour (30, 40, 220));
        g.fillRect (0.0f, half, half, half);
        g.setColour (juce::Colour (250, 250, 250));
        g.fillRect (half, half, half, half);
        return image;
    }
}

//==============================================================================
TEST (PictureDecoderFormat, IsRecognisedByTheLeadingBytesAlone)
{
    // Each format appears with a good start and with near misses: one byte wrong, one byte short,
    // or a version that does not exist.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        PictureDecoder::Format expected;
    } cases[] = {
        { "PNG signature", blockOf ({ 0x89, 'P', 'N', 'G', 13, 10, 26, 10 }), PictureDecoder::Format::png },
        { "PNG signature with a wrong last byte", blockOf ({ 0x89, 'P', 'N', 'G', 13, 10, 26, 0 }), PictureDecoder::Format::unknown },
        { "seven bytes of a PNG signature", blockOf ({ 0x89, 'P', 'N', 'G', 13, 10, 26 }), PictureDecoder::Format::unknown },
        { "JPEG start of image and a marker", blockOf ({ 0xff, 0xd8, 0xff }), PictureDecoder::Format::jpeg },
        { "JPEG start of image alone", blockOf ({ 0xff, 0xd8 }), PictureDecoder::Format::unknown },
        { "GIF87a", blockOf ({ 'G', 'I', 'F', '8', '7', 'a' }), PictureDecoder::Format::gif },
        { "GIF89a", blockOf ({ 'G', 'I', 'F', '8', '9', 'a' }), PictureDecoder::Format::gif },
        { "GIF88a", blockOf ({ 'G', 'I', 'F', '8', '8', 'a' }), PictureDecoder::Format::unknown },
        { "a bitmap file", blockOf ({ 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0 }), PictureDecoder::Format::unknown },
        { "text", juce::MemoryBlock ("PNG image", 9), PictureDecoder::Format::unknown },
        { "nothing", juce::MemoryBlock(), PictureDecoder::Format::unknown },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PictureDecoder::detectFormat (c.bytes.getData(), c.bytes.getSize()), c.expected) << c.name;

    // A null pointer must be turned down even when the size claims eight bytes, before the first
    // byte is read.
    EXPECT_EQ (PictureDecoder::detectFormat (nullptr, 8), PictureDecoder::Format::unknown);
    EXPECT_FALSE (PictureDecoder::decode (nullptr, 0).isValid());
}

//==============================================================================
TEST (PictureDecoderPng, EveryColourTypeDepthAndInterlacingGivesItsPixels)
{
    // The name is shown when a check fails; expected holds the finished pixels, row by row,
    // whatever form the samples have in the file.
    struct Case
    {
        std::string name;
        PictureFixtures::Png png;
        std::vector<juce::Colour> expected;
    };

    std::vector<Case> cases;

    {
        const auto picture = makePicture (3, 2, [] (int x, int y)
                                          {
                                              // Six colours for 3 x 2 pixels, picked below by y *
                                              // 3 + x, so the 3 must stay equal to the width. They
                                              // include a transparent pixel and two partly
                                              // transparent ones.
                                              const juce::Colour colours[] = { argb (255, 255, 0, 0), argb (128, 0, 255, 0), argb (0, 0, 0, 255),
                                                                               argb (255, 10, 20, 30), argb (64, 200, 100, 50), argb (255, 255, 255, 255) };
                                              return colours[y * 3 + x];
                                          });
        cases.push_back ({ "RGBA 8-bit", rgbaPng (picture), picture.colours });
    }

    {
        // For the seven Adam7 passes to hold at least one pixel each, the picture must be wider
        // and higher than 4, because pass 2 starts at column 4 and pass 3 at row 4.
        const auto picture = patternPicture (13, 11);
        cases.push_back ({ "RGBA 8-bit interlaced, every pass non-empty", rgbaPng (picture, true), picture.colours });

        // At 3 x 2 the passes 2, 3 and 5 hold no pixels and have no rows in the file. A decoder
        // that expected rows for them would read the next pass in the wrong place.
        const auto tiny = patternPicture (3, 2);
        cases.push_back ({ "RGBA 8-bit interlaced, smaller than one pass block", rgbaPng (tiny, true), tiny.colours });
    }

    {
        Case c { "RGB 8-bit", {}, {} };
        c.png.width = 4;
        c.png.height = 1;
        c.png.colourType = PictureFixtures::rgb;
        // Four pixels of three samples each; the missing alpha has to come out as 255.
        c.png.samples = { 1, 2, 3, 40, 50, 60, 255, 128, 0, 0, 0, 0 };
        c.expected = { argb (255, 1, 2, 3), argb (255, 40, 50, 60), argb (255, 255, 128, 0), argb (255, 0, 0, 0) };
        cases.push_back (c);
    }

    {
        // Four entries, two of them with alpha in tRNS; the rest stay opaque.
        Case c { "palette 2-bit with tRNS", {}, {} };
        // Five pixels of two bits take ten bits, so each row fills one byte and a quarter of the
        // next, and the following row starts on a new byte.
        c.png.width = 5;
        c.png.height = 2;
        c.png.colourType = PictureFixtures::palette;
        c.png.bitDepth = 2;
        c.png.paletteEntries = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
        c.png.transparency = { 0, 128 };
        c.png.samples = { 0, 1, 2, 3, 2, 3, 3, 1, 0, 2 };
        // The palette as it should look once the two alphas from tRNS are applied. Entry 0 is
        // fully transparent, so only its alpha is compared.
        const juce::Colour entries[] = { argb (0, 255, 0, 0), argb (128, 0, 255, 0), argb (255, 0, 0, 255), argb (255, 255, 255, 255) };

        for (auto index : c.png.samples)
            c.expected.push_back (entries[index]);

        cases.push_back (c);
    }

    {
        Case c { "palette 8-bit interlaced", {}, {} };
        // 9 x 9 pixels are 81, the same as the number of palette entries.
        c.png.width = 9;
        c.png.height = 9;
        c.png.colourType = PictureFixtures::palette;
        c.png.interlaced = true;

        for (int i = 0; i < 81; ++i)
            c.png.paletteEntries.insert (c.png.paletteEntries.end(), { (juce::uint8) (i * 3), (juce::uint8) (255 - i), (juce::uint8) (i * 7 % 256) });

        for (int i = 0; i < 81; ++i)
        {
            // 37 and 81 have no common factor, so each entry is used exactly once, in mixed order:
            // 0, 37, 74, 30 and so on. A swapped pixel or a wrong entry therefore shows.
            const auto index = (i * 37) % 81;
            c.png.samples.push_back (index);
            // The same formulas as in the palette above, with the index in place of i.
            c.expected.push_back (argb (255, index * 3, 255 - index, index * 7 % 256));
        }

        cases.push_back (c);
    }

    {
        Case c { "grey 1-bit, a row not filling its last byte", {}, {} };
        // Eleven pixels of one bit leave five unused bits in the second byte. Taking them for
        // pixels would shift the second row.
        c.png.width = 11;
        c.png.height = 2;
        c.png.colourType = PictureFixtures::grey;
        c.png.bitDepth = 1;

        for (int i = 0; i < 22; ++i)
        {
            // The pattern repeats after three pixels and a row has eleven, so the second row
            // starts at another point of it and cannot pass for a copy of the first.
            const auto bit = (i % 3 == 0) ? 1 : 0;
            c.png.samples.push_back (bit);
            // A one-bit grey sample has to be stretched to the full range: 1 becomes 255 and not
            // 1.
            c.expected.push_back (bit ? argb (255, 255, 255, 255) : argb (255, 0, 0, 0));
        }

        cases.push_back (c);
    }

    {
        Case c { "grey 8-bit", {}, {} };
        c.png.width = 3;
        c.png.height = 1;
        c.png.colourType = PictureFixtures::grey;
        c.png.samples = { 0, 77, 255 };
        c.expected = { argb (255, 0, 0, 0), argb (255, 77, 77, 77), argb (255, 255, 255, 255) };
        cases.push_back (c);
    }

    {
        Case c { "grey 8-bit with tRNS grey key", {}, {} };
        c.png.width = 3;
        c.png.height = 1;
        c.png.colourType = PictureFixtures::grey;
        c.png.samples = { 0, 77, 255 };
        // For grey pictures tRNS holds a single value of two bytes, high byte first, so 0, 77
        // names the grey 77. Only the middle pixel matches it and turns transparent.
        c.png.transparency = { 0, 77 };
        c.expected = { argb (255, 0, 0, 0), argb (0, 0, 0, 0), argb (255, 255, 255, 255) };
        cases.push_back (c);
    }

    {
        Case c { "grey + alpha 8-bit", {}, {} };
        c.png.width = 3;
        c.png.height = 1;
        c.png.colourType = PictureFixtures::greyAlpha;
        // Pairs of grey and alpha: 10 opaque, 200 at alpha 100, and 90 at alpha 0, whose grey is
        // lost.
        c.png.samples = { 10, 255, 200, 100, 90, 0 };
        c.expected = { argb (255, 10, 10, 10), argb (100, 200, 200, 200), argb (0, 0, 0, 0) };
        cases.push_back (c);
    }

    {
        // Samples that are whole multiples of 257 come out as one exact 8-bit value.
        Case c { "RGBA 16-bit", {}, {} };
        c.png.width = 2;
        c.png.height = 2;
        c.png.colourType = PictureFixtures::rgba;
        c.png.bitDepth = 16;
        // n * 257 has n in both of its bytes: 18 * 257 is 0x1212. Dropping the low byte and
        // rounding give the same 18, so this case checks order and byte position and leaves the
        // rounding to a later test.
        c.png.samples = { 255 * 257, 0, 0, 255 * 257, 0, 18 * 257, 0, 255 * 257,
                          0, 0, 250 * 257, 128 * 257, 7 * 257, 8 * 257, 9 * 257, 0 };
        c.expected = { argb (255, 255, 0, 0), argb (255, 0, 18, 0), argb (128, 0, 0, 250), argb (0, 0, 0, 0) };
        cases.push_back (c);
    }

    {
        Case c { "RGB 16-bit interlaced with a tRNS colour key", {}, {} };
        c.png.width = 5;
        c.png.height = 5;
        c.png.colourType = PictureFixtures::rgb;
        c.png.bitDepth = 16;
        c.png.interlaced = true;
        // Three values of two bytes each: 0x1234, 0x5678 and 0x9abc, which are compared at full
        // depth.
        c.png.transparency = { 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc };

        for (int i = 0; i < 25; ++i)
        {
            // The pixel in the middle, row 2 and column 2, carries the key's exact colour and is
            // the one that has to vanish.
            if (i == 12)
            {
                c.png.samples.insert (c.png.samples.end(), { 0x1234, 0x5678, 0x9abc });
                c.expected.push_back (argb (0, 0, 0, 0));
                continue;
            }

            // Blue is 7 * 257 = 0x0707 in each of these pixels and the key has 0x9abc, so none of
            // them can match by accident.
            c.png.samples.insert (c.png.samples.end(), { i * 10 * 257, (250 - i) * 257, 7 * 257 });
            c.expected.push_back (argb (255, i * 10, 250 - i, 7));
        }

        cases.push_back (c);
    }

    {
        Case c { "grey 16-bit", {}, {} };
        c.png.width = 2;
        c.png.height = 1;
        c.png.colourType = PictureFixtures::grey;
        c.png.bitDepth = 16;
        // 65535 is 255 * 257, so this is the top of the range next to one value in between.
        c.png.samples = { 65535, 99 * 257 };
        c.expected = { argb (255, 255, 255, 255), argb (255, 99, 99, 99) };
        cases.push_back (c);
    }

    for (const auto& c : cases)
    {
        // Adds the case's name to each failure reported below, expectPixels included.
        SCOPED_TRACE (c.name);
        const auto file = PictureFixtures::makePng (c.png);
        // Checked first so that a file the fixture built wrongly is told apart from one the
        // decoder got wrong.
        ASSERT_EQ (PictureDecoder::detectFormat (file.getData(), file.getSize()), PictureDecoder::Format::png);
        expectPixels (decodeBlock (file), c.png.width, c.png.height, c.expected, 0);
    }
}

TEST (PictureDecoderPng, PixelsAreStoredPremultipliedAsJuceKeepsThem)
{
    // One partly transparent pixel and one that is fully transparent but white in the file.
    const auto picture = makePicture (2, 1, [] (int x, int) { return x == 0 ? argb (64, 200, 100, 40) : argb (0, 255, 255, 255); });
    const auto image = decodeBlock (PictureFixtures::makePng (rgbaPng (picture)));
    ASSERT_TRUE (image.isValid());

    // Reads the stored bytes. getPixelAt would divide by alpha again and hide how the pixel is
    // kept.
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    const auto* partly = reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (0, 0));
    EXPECT_EQ (partly->getAlpha(), 64);
    // The expected values are 50, 25 and 10; the margin of 1 leaves room for either way of
    // rounding.
    EXPECT_NEAR (partly->getRed(), 200 * 64 / 255, 1);
    EXPECT_NEAR (partly->getGreen(), 100 * 64 / 255, 1);
    EXPECT_NEAR (partly->getBlue(), 40 * 64 / 255, 1);

    // A fully transparent pixel holds no colour at all, whatever the file said.
    const auto* clear = reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (1, 0));
    // The colour must really be stored as zero: leftover white under alpha 0 would be added to the
    // background when the picture is drawn as premultiplied.
    EXPECT_EQ (clear->getNativeARGB(), 0u);
}

TEST (PictureDecoderPng, EveryAlphaWithEveryColourIsPremultipliedBitForBitAsJuceDoes)
{
    // Each row is one alpha and its pixels run through every colour value, so
    // every (alpha, sample) pair meets every channel; widths that are not a
    // multiple of four, and one narrower than four, reach the row's tail.
    struct Rgba
    {
        // Plain ints, so that the 16-bit samples can be computed from them without overflow.
        int r, g, b, a;
    };

    const auto sampleAt = [] (int x, int y) -> Rgba
    {
        // Alpha is the row. Along a row red, green and blue each run through the 256 values in a
        // different order, which works for blue because 7 and 256 have no common factor. At (1, 2)
        // this gives red 1, green 0, blue 13, alpha 2.
        return { x % 256, (255 - x % 256 + y) % 256, (x * 7 + y * 3) % 256, y % 256 };
    };

    struct Case
    {
        // Lets one loop build the file in its different forms; the expected pixels are worked out
        // beside the samples.
        std::string name;
        int width, height, colourType, bitDepth;
        bool interlaced;
    };

    // The widths leave 3, 2, 3, 1, 1 and 0 pixels after the last full group of four, so each
    // length of tail occurs. All cases are 256 high to reach each alpha once.
    const Case cases[] = {
        { "RGBA 8-bit, 259 wide", 259, 256, PictureFixtures::rgba, 8, false },
        { "RGBA 8-bit interlaced, 258 wide", 258, 256, PictureFixtures::rgba, 8, true },
        { "RGBA 8-bit, 3 wide", 3, 256, PictureFixtures::rgba, 8, false },
        { "RGBA 16-bit, 257 wide", 257, 256, PictureFixtures::rgba, 16, false },
        { "grey + alpha 8-bit, 261 wide", 261, 256, PictureFixtures::greyAlpha, 8, false },
        { "palette 8-bit with a tRNS alpha for every entry", 256, 256, PictureFixtures::palette, 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PictureFixtures::Png png;
        png.width = c.width;
        png.height = c.height;
        png.colourType = c.colourType;
        png.bitDepth = c.bitDepth;
        png.interlaced = c.interlaced;
        std::vector<juce::uint32> expected;

        // The palette has to be filled before the pixels, which only hold indices into it.
        if (c.colourType == PictureFixtures::palette)
        {
            // Entry i has alpha i; the row picks the entries in another order each time.
            for (int i = 0; i < 256; ++i)
            {
                // Entry i has red i, green 255 - i and blue 7 * i % 256.
                const auto colour = sampleAt (i, 0);
                png.paletteEntries.insert (png.paletteEntries.end(), { (juce::uint8) colour.r, (juce::uint8) colour.g, (juce::uint8) colour.b });
                png.transparency.push_back ((juce::uint8) i);
            }
        }

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                auto want = sampleAt (x, y);

                // The high byte is the value wanted and the low byte is filled with something
                // else. For green 10 the sample is 10 * 256 + 255 = 2815; rounding to the nearest
                // would give 11, so the case passes only if the low byte is dropped.
                if (c.colourType == PictureFixtures::rgba && c.bitDepth == 16)
                {
                    // The low byte must not matter.
                    png.samples.insert (png.samples.end(), { want.r * 256 + (x & 0xff), want.g * 256 + 0xff, want.b * 256 + 0x80, want.a * 256 + (y & 0xff) });
                }
                else if (c.colourType == PictureFixtures::rgba)
                {
                    png.samples.insert (png.samples.end(), { want.r, want.g, want.b, want.a });
                }
                else if (c.colourType == PictureFixtures::greyAlpha)
                {
                    // The file has one grey and one alpha for the pixel. The next line copies the
                    // grey into the other two channels, as the decoder must.
                    png.samples.insert (png.samples.end(), { want.r, want.a });
                    want.g = want.b = want.r;
                }
                else
                {
                    // 31 and 256 have no common factor, so 256 pixels in a row use each index
                    // once, and y shifts the order from row to row.
                    const auto index = (x * 31 + y) % 256;
                    png.samples.push_back (index);
                    want = sampleAt (index, 0);
                    // sampleAt gives alpha 0 for row 0, so the alpha from tRNS, which equals the
                    // index, has to be put in by hand.
                    want.a = index;
                }

                // JUCE's own premultiply supplies the expected value, so the test follows its
                // rounding exactly. This constructor takes alpha first.
                juce::PixelARGB pixel ((juce::uint8) want.a, (juce::uint8) want.r, (juce::uint8) want.g, (juce::uint8) want.b);
                pixel.premultiply();
                expected.push_back (pixel.getNativeARGB());
            }
        }

        const auto image = decodeBlock (PictureFixtures::makePng (png));
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), c.width);
        ASSERT_EQ (image.getHeight(), c.height);

        // The raw pixels are compared, with no margin.
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
        int wrong = 0;

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                const auto got = reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (x, y))->getNativeARGB();
                const auto want = expected[(size_t) (y * c.width + x)];

                // The counter goes up only for a pixel that differs, because && stops before it
                // otherwise. The first five are printed, which keeps a wholly wrong picture from
                // filling the log with tens of thousands of lines, and the total is checked below.
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x" << want;
            }
        }

        EXPECT_EQ (wrong, 0);
    }
}

TEST (PictureDecoderPng, AnImageDataChunkOverTheChunkLimitStillDecodes)
{
    // Noise does not compress, so the single IDAT is larger than the limit
    // set on ancillary chunks; the pixel data must not fall under it.
    constexpr int side = 2200;
    // 2200 x 2200 pixels of four bytes are 19,360,000 bytes, above the 17 MiB (17,825,792)
    // asserted below even before PNG adds anything.
    PictureFixtures::Png png;
    png.width = side;
    png.height = side;
    png.colourType = PictureFixtures::rgba;
    // A fixed seed, so the file is the same on each run.
    juce::Random random (42);
    png.samples.resize ((size_t) side * side * 4);

    for (auto& s : png.samples)
        s = random.nextInt (256);

    const auto file = PictureFixtures::makePng (png);
    // Makes sure the file is as large as the test needs; if the noise were ever packed smaller,
    // the rest would prove nothing.
    ASSERT_GT (file.getSize(), (size_t) 17 * 1024 * 1024);

    const auto image = decodeBlock (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), side);
    EXPECT_EQ (image.getHeight(), side);

    // The start of the last pixel's four samples; its alpha is the fourth. That pixel is at the
    // very end of the data, so it is right only if the whole stream was read. Its colour is left
    // out, because premultiplying changes it.
    const auto last = png.samples.size() - 4;
    const auto corner = image.getPixelAt (side - 1, side - 1);
    EXPECT_EQ (corner.getAlpha(), png.samples[last + 3]);
}

//==============================================================================
TEST (PictureDecoderJpeg, AJpegDecodesOpaqueWithNearlyItsColours)
{
    // 32 x 32 gives quadrants of 16 x 16, and the probes below are at their centres, eight pixels
    // from the nearest edge.
    const auto file = PictureFixtures::makeJpeg (solidQuadrants (32));
    ASSERT_EQ (PictureDecoder::detectFormat (file.getData(), file.getSize()), PictureDecoder::Format::jpeg);

    const auto image = decodeBlock (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getWidth(), 32);
    EXPECT_EQ (image.getHeight(), 32);

    const struct
    {
        int x, y;
        juce::Colour colour;
    } probes[] = { { 8, 8, juce::Colour (230, 20, 20) }, { 24, 8, juce::Colour (20, 200, 30) },
                   { 8, 24, juce::Colour (30, 40, 220) }, { 24, 24, juce::Colour (250, 250, 250) } };

    for (const auto& p : probes)
    {
        const auto got = image.getPixelAt (p.x, p.y);
        SCOPED_TRACE (describe (got));
        // JPEG has no alpha, so the decoder has to fill it in.
        EXPECT_EQ (got.getAlpha(), 255);
        // JPEG loses some colour even in flat areas. The margin of 12 allows for that and is still
        // far smaller than the gap between the quadrants' colours.
        EXPECT_NEAR (got.getRed(), p.colour.getRed(), 12);
        EXPECT_NEAR (got.getGreen(), p.colour.getGreen(), 12);
        EXPECT_NEAR (got.getBlue(), p.colour.getBlue(), 12);
    }
}

TEST (PictureDecoderJpeg, ProgressiveScansAreBoundedAndTheRefusalSaysWhy)
{
    // The usual progression and a generous one decode; a file of hundreds of
    // scans (each a pass over the whole picture) is refused before decoding.
    const struct
    {
        // The number asked of the fixture. The file may hold a few more, which is why the case
        // below the limit keeps ten scans of distance.
        int scans;
        bool decodes;
    } cases[] = { { 6, true }, { PictureDecoder::maximumJpegScans - 10, true }, { PictureDecoder::maximumJpegScans + 1, false }, { 451, false } };

    for (const auto& c : cases)
    {
        const auto file = PictureFixtures::makeProgressiveJpeg (64, 48, c.scans);
        // Counts what is really in the file, because the message checked below must name that
        // number and not the one asked for.
        const auto scans = PictureFixtures::countJpegScans (file);
        ASSERT_GE (scans, c.scans);
        // Checks the fixture and not the decoder: the file must lie on the side of the limit that
        // its case is meant for.
        ASSERT_TRUE (c.decodes == (scans <= PictureDecoder::maximumJpegScans)) << scans << " scans";

        const auto outcome = PictureDecoder::decodeWithReason (file.getData(), file.getSize());
        EXPECT_EQ (outcome.wasDecoded(), c.decodes) << scans << " scans";

        if (c.decodes)
        {
            EXPECT_EQ (outcome.image.getWidth(), 64);
            EXPECT_EQ (outcome.image.getHeight(), 48);
        }
        else
        {
            EXPECT_EQ (outcome.verdict, PictureDecoder::Verdict::refused);
            // The refusal has to say how many scans there were, not merely that there were too
            // many.
            EXPECT_TRUE (outcome.reason.contains (juce::String (scans) + " scans")) << outcome.reason;
        }
    }

    // Fewer scans over a large picture: the work, scans times pixels, is
    // bounded as well (the header is patched; nothing of that size exists).
    auto wide = PictureFixtures::makeProgressiveJpeg (64, 48, 90);
    const auto scans = PictureFixtures::countJpegScans (wide);
    // Under the limit on scans, so the refusal below can only come from the bound on the work.
    ASSERT_LE (scans, PictureDecoder::maximumJpegScans);
    const auto frame = PictureFixtures::findJpegFrameHeader (wide);
    ASSERT_GE (frame, 0);
    // Only the header changes: height at +5 and width at +7, two bytes each. The data still
    // belongs to 64 x 48 pixels.
    PictureFixtures::writeBigEndian16 (wide, (size_t) frame + 5, 6000);
    PictureFixtures::writeBigEndian16 (wide, (size_t) frame + 7, 16384);
    // At 90 scans this is 90 * 16384 * 6000 = 8,847,360,000, too much for 32 bits, hence the cast
    // before the first multiplication.
    ASSERT_GT ((juce::int64) scans * 16384 * 6000, PictureDecoder::maximumJpegScanPixels);

    const auto outcome = PictureDecoder::decodeWithReason (wide.getData(), wide.getSize());
    EXPECT_EQ (outcome.verdict, PictureDecoder::Verdict::refused);
    // Tells this refusal apart from the one for the number of scans, which has the same verdict.
    EXPECT_TRUE (outcome.reason.contains ("decoding work")) << outcome.reason;
}

TEST (PictureDecoderJpeg, ACmykJpegIsTurnedIntoItsRgbColours)
{
    // Inverted inks: 255 means none, 0 full ink. The left half is magenta and
    // yellow ink (red), the right half no colour ink and half black.
    constexpr int width = 16, height = 8;
    // Four samples a pixel, in the order cyan, magenta, yellow, black.
    Bytes cmyk;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            if (x < width / 2)
                cmyk.insert (cmyk.end(), { 255, 0, 0, 255 });
            else
                cmyk.insert (cmyk.end(), { 255, 255, 255, 128 });
        }
    }

    const auto file = PictureFixtures::makeCmykJpeg (width, height, cmyk);
    // An empty block would mean that the fixture could not write the file.
    ASSERT_GT (file.getSize(), 0u);

    const auto image = decodeBlock (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);

    // With inverted inks a colour is its ink times black divided by 255: red is 255 * 255 / 255 =
    // 255, green and blue are 0. The probe is well inside the left half, away from the edge at x =
    // 8.
    const auto red = image.getPixelAt (3, 4);
    EXPECT_EQ (red.getAlpha(), 255);
    EXPECT_NEAR (red.getRed(), 255, 8);
    EXPECT_NEAR (red.getGreen(), 0, 8);
    EXPECT_NEAR (red.getBlue(), 0, 8);

    // No colour ink and half black: 255 * 128 / 255 = 128 in each channel. If the inks were not
    // taken as inverted, both probes would come out wrong.
    const auto grey = image.getPixelAt (12, 4);
    EXPECT_NEAR (grey.getRed(), 128, 8);
    EXPECT_NEAR (grey.getGreen(), 128, 8);
    EXPECT_NEAR (grey.getBlue(), 128, 8);
}

//==============================================================================
TEST (PictureDecoderGif, TheFirstFrameIsPlacedOnTheScreenWithItsTransparency)
{
    // The first three names are entries 0 to 2 of the table below; clear is what the screen shows
    // where nothing is drawn.
    const auto black = argb (255, 0, 0, 0);
    const auto red = argb (255, 250, 10, 20);
    const auto green = argb (255, 30, 240, 40);
    const auto clear = argb (0, 0, 0, 0);
    // Four entries of three bytes each. The last, (1, 2, 3), is nearly black but not equal to
    // entry 0, so mixing the two up shows.
    const std::vector<juce::uint8> colours = { 0, 0, 0, 250, 10, 20, 30, 240, 40, 1, 2, 3 };

    struct Case
    {
        // expected covers the whole screen and not just the frame.
        std::string name;
        PictureFixtures::Gif gif;
        std::vector<juce::Colour> expected;
    };

    std::vector<Case> cases;

    {
        // Screen 5 x 4, frame 3 x 2 at (1, 1); index 3 is transparent.
        Case c { "frame inside the screen, one index transparent", {}, {} };
        c.gif.screenWidth = 5;
        c.gif.screenHeight = 4;
        c.gif.frameLeft = 1;
        c.gif.frameTop = 1;
        c.gif.frameWidth = 3;
        c.gif.frameHeight = 2;
        c.gif.colours = colours;
        c.gif.transparentIndex = 3;
        // The first frame row 1, 3, 2 gives red, clear, green at y = 1, the second row 0, 2, 3
        // gives black, green, clear at y = 2, both starting at x = 1.
        c.gif.indices = { 1, 3, 2, 0, 2, 3 };
        c.expected = { clear, clear, clear, clear, clear,
                       clear, red, clear, green, clear,
                       clear, black, green, clear, clear,
                       clear, clear, clear, clear, clear };
        cases.push_back (c);
    }

    {
        Case c { "local colour table, no transparency", {}, {} };
        c.gif.screenWidth = 2;
        c.gif.screenHeight = 2;
        c.gif.frameWidth = 2;
        c.gif.frameHeight = 2;
        c.gif.colours = colours;
        // The colours come from the frame's own table here. Without a transparent index each of
        // the four entries must be opaque.
        c.gif.localColourTable = true;
        c.gif.indices = { 0, 1, 2, 3 };
        c.expected = { black, red, green, argb (255, 1, 2, 3) };
        cases.push_back (c);
    }

    {
        // Rows 0 to 9 come in the order 0 8 | 4 | 2 6 | 1 3 5 7 9.
        Case c { "interlaced frame", {}, {} };
        // One pixel wide, so each row is a single index and only the order of the rows is tested.
        c.gif.screenWidth = 1;
        c.gif.screenHeight = 10;
        c.gif.frameWidth = 1;
        c.gif.frameHeight = 10;
        c.gif.interlaced = true;

        for (int row = 0; row < 10; ++row)
        {
            // Each row has its own colour, so a row put in the wrong place is seen. Indices and
            // expected colours are both listed from top to bottom; the interlaced order exists
            // only in the file.
            c.gif.colours.insert (c.gif.colours.end(), { (juce::uint8) (row * 20), (juce::uint8) (200 - row * 10), 5 });
            c.gif.indices.push_back ((juce::uint8) row);
            c.expected.push_back (argb (255, row * 20, 200 - row * 10, 5));
        }

        cases.push_back (c);
    }

    {
        Case c { "frame reaching past the screen is cut at its edge", {}, {} };
        c.gif.screenWidth = 3;
        c.gif.screenHeight = 2;
        c.gif.frameLeft = 1;
        c.gif.frameTop = 1;
        c.gif.frameWidth = 4;
        c.gif.frameHeight = 3;
        c.gif.colours = colours;
        // Of these twelve pixels only the first two of the first row fall on the 3 x 2 screen, at
        // (1, 1) and (2, 1). The decoder still has to step over the other two in that row and not
        // carry them into the next.
        c.gif.indices = { 1, 2, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1 };
        c.expected = { clear, clear, clear,
                       clear, red, green };
        cases.push_back (c);
    }

    {
        Case c { "frame wholly outside the screen leaves it clear", {}, {} };
        c.gif.screenWidth = 2;
        c.gif.screenHeight = 1;
        // The frame starts at (7, 3) on a screen of 2 x 1. The file still decodes, to a clear
        // picture of the screen's size, and nothing may be written outside it.
        c.gif.frameLeft = 7;
        c.gif.frameTop = 3;
        c.gif.frameWidth = 2;
        c.gif.frameHeight = 1;
        c.gif.colours = colours;
        c.gif.indices = { 1, 2 };
        c.expected = { clear, clear };
        cases.push_back (c);
    }

    {
        // A two-entry table, yet the data holds indices up to 200.
        Case c { "indices past the colour table are left clear", {}, {} };
        c.gif.screenWidth = 3;
        c.gif.screenHeight = 1;
        c.gif.frameWidth = 3;
        c.gif.frameHeight = 1;
        c.gif.colours = { 250, 10, 20, 30, 240, 40 };
        // Index 1 is the second entry, green, and 0 the first, red. 200 has no colour in the
        // table, so it must be left clear and not read from beyond the end.
        c.gif.indices = { 1, 200, 0 };
        c.expected = { green, clear, red };
        cases.push_back (c);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = PictureFixtures::makeGif (c.gif);
        ASSERT_EQ (PictureDecoder::detectFormat (file.getData(), file.getSize()), PictureDecoder::Format::gif);
        // The image has to be as large as the screen, even where the frame is smaller or larger.
        expectPixels (decodeBlock (file), c.gif.screenWidth, c.gif.screenHeight, c.expected, 0);
    }
}

TEST (PictureDecoderGif, AFrameOfManyClearCodesDecodes)
{
    // Long enough to need many clear codes and several data sub-blocks.
    PictureFixtures::Gif gif;
    // 100 x 30 gives the 3000 indices filled in below.
    gif.screenWidth = gif.frameWidth = 100;
    gif.screenHeight = gif.frameHeight = 30;

    // A full table of 256 colours, so the indices use the whole range of a byte.
    for (int i = 0; i < 256; ++i)
        gif.colours.insert (gif.colours.end(), { (juce::uint8) i, (juce::uint8) (255 - i), (juce::uint8) (i / 2) });

    std::vector<juce::Colour> expected;

    for (int i = 0; i < 3000; ++i)
    {
        // Steps of 7 visit all 256 indices before repeating, so neighbouring pixels differ and a
        // lost or doubled code moves the rest of the picture visibly.
        const auto index = (i * 7) % 256;
        gif.indices.push_back ((juce::uint8) index);
        expected.push_back (argb (255, index, 255 - index, index / 2));
    }

    expectPixels (decodeBlock (PictureFixtures::makeGif (gif)), 100, 30, expected, 0);
}

//==============================================================================
namespace
{
    /** A damaged or lying file: the decoder may refuse it, or decode it to the
        size it declares; over the caps it must refuse. */
    struct DamagedCase
    {
        // Used as the failure message, so it names the damage together with its length, offset or
        // seed.
        std::string name;
        juce::MemoryBlock bytes;
        // Compared only when the file decodes. Where both are 0 and refusal is not demanded, as
        // with random bytes, a decoded image would fail all the same, since a valid image has a
        // side of at least 1.
        int declaredWidth = 0, declaredHeight = 0;
        // Set where no picture of the declared size may come out: a zero side, a size over the
        // cap, or a header that makes no sense.
        bool mustRefuse = false;
    };

    // The basis of most PNG cases: 8 x 6 pixels with differing colours and alphas, not interlaced.
    PictureFixtures::Png smallRgbaPng()
    {
        return rgbaPng (patternPicture (8, 6));
    }

    PictureFixtures::Gif smallGif()
    {
        // The frame fills the whole 6 x 4 screen. Four colours make a table of 12 bytes, and the
        // random-tail cases below count on that length.
        PictureFixtures::Gif gif;
        gif.screenWidth = gif.frameWidth = 6;
        gif.screenHeight = gif.frameHeight = 4;
        gif.colours = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
        gif.transparentIndex = 0;

        for (int i = 0; i < 24; ++i)
            gif.indices.push_back ((juce::uint8) (i % 4));

        return gif;
    }

    // For offsets known to lie inside the file, as there is no range check here. XOR with 0x5a
    // changes the byte whatever it was.
    juce::MemoryBlock flipByte (const juce::MemoryBlock& file, size_t offset)
    {
        auto damaged = file;
        damaged[(int) offset] = (char) (damaged[(int) offset] ^ 0x5a);
        return damaged;
    }

    // Rewrites only the two size fields of the frame header and leaves the data alone, so the file
    // claims one size and holds another.
    juce::MemoryBlock withJpegSize (const juce::MemoryBlock& file, int width, int height)
    {
        auto patched = file;
        const auto frame = PictureFixtures::findJpegFrameHeader (patched);

        // Without a frame header the copy goes back unpatched.
        if (frame >= 0)
        {
            // Behind the two marker bytes come two of length and one of precision, so the height
            // is at +5. JPEG puts it before the width.
            PictureFixtures::writeBigEndian16 (patched, (size_t) frame + 5, height);
            PictureFixtures::writeBigEndian16 (patched, (size_t) frame + 7, width);
        }

        return patched;
    }

    // The screen's size stands right after the six signature bytes, width first, low byte first.
    // The frame keeps its own size.
    juce::MemoryBlock withGifScreen (const juce::MemoryBlock& file, int width, int height)
    {
        auto patched = file;
        PictureFixtures::writeLittleEndian16 (patched, 6, width);
        PictureFixtures::writeLittleEndian16 (patched, 8, height);
        return patched;
    }

    // Each case here sets mustRefuse. The list stands apart from damagedCases because the
    // allocation test needs exactly these files.
    std::vector<DamagedCase> overTheCapCases()
    {
        const auto png = PictureFixtures::makePng (smallRgbaPng());
        const auto jpeg = PictureFixtures::makeJpeg (solidQuadrants (16));
        const auto gif = PictureFixtures::makeGif (smallGif());

        std::vector<DamagedCase> cases;

        // The cap is 16384 * 16384 = 268,435,456 pixels, 1 GiB at four bytes each. 16385 x 16384
        // is one column over it and 268435457 x 1 a single pixel. With both sides at 0xffffffff
        // the product does not even fit a signed 64-bit number, so a careless multiplication could
        // wrap to something small.
        const struct
        {
            juce::uint32 width, height;
        } pngSizes[] = { { 30000, 30000 }, { 16385, 16384 }, { 268435457, 1 }, { 1, 268435457 }, { 0xffffffffu, 0xffffffffu },
                         { 0x7fffffffu, 1 } };

        for (const auto& s : pngSizes)
            cases.push_back ({ "PNG declaring " + std::to_string (s.width) + " x " + std::to_string (s.height),
                               PictureFixtures::withPngSize (png, s.width, s.height), 0, 0, true });

        // JPEG stores sides in 16 bits, so 65535 is the longest. 65535 x 4097 is 268,496,895
        // pixels and over the cap, while 4096 rows would be 268,431,360 and still under it.
        const struct
        {
            int width, height;
        } jpegSizes[] = { { 30000, 30000 }, { 16385, 16385 }, { 65535, 4097 }, { 4097, 65535 }, { 65535, 65535 } };

        for (const auto& s : jpegSizes)
            cases.push_back ({ "JPEG declaring " + std::to_string (s.width) + " x " + std::to_string (s.height),
                               withJpegSize (jpeg, s.width, s.height), 0, 0, true });

        cases.push_back ({ "GIF screen 65535 x 65535", withGifScreen (gif, 65535, 65535), 0, 0, true });
        cases.push_back ({ "GIF screen 65535 x 4097", withGifScreen (gif, 65535, 4097), 0, 0, true });
        cases.push_back ({ "GIF screen 16385 x 16385", withGifScreen (gif, 16385, 16385), 0, 0, true });

        {
            // Some forty bytes: header, a 65535 x 65535 screen, a two-colour
            // table, one 1 x 1 frame.
            PictureFixtures::Gif tiny;
            // Only the colours and the single index are set; the sizes stay at the fixture's
            // defaults until the screen is patched.
            tiny.colours = { 0, 0, 0, 255, 255, 255 };
            tiny.indices = { 1 };
            tiny.transparentIndex = 0;
            // The claim is patched in after the file is built, so no picture of that size has to
            // exist here either.
            auto bytes = withGifScreen (PictureFixtures::makeGif (tiny), 65535, 65535);
            cases.push_back ({ "a " + std::to_string (bytes.getSize()) + "-byte GIF claiming a 65535 x 65535 screen", bytes, 0, 0, true });
        }

        // 24 bytes: header, a 1 x 1 screen without colours, a frame descriptor
        // claiming 65535 x 65535, the code size and nothing after it.
        cases.push_back ({ "a 24-byte GIF with a 65535 x 65535 frame",
                           blockOf ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                      0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 8 }),
                           0, 0, true });

        {
            // A frame descriptor can declare a frame whose decoding would take
            // far more than its small screen.
            auto wide = gif;
            const auto* bytes = static_cast<const juce::uint8*> (gif.getData());

            // Starts behind the signature (6 bytes) and the screen descriptor (7). The colour
            // table holds only 0 and 255, so it cannot be mistaken for the 0x2c that opens a
            // frame. The i + 9 keeps the whole descriptor inside the file.
            for (size_t i = 13; i + 9 < gif.getSize(); ++i)
            {
                if (bytes[i] == 0x2c)
                {
                    // After the 0x2c come left and top with two bytes each, so the width is at +5
                    // and the height at +7.
                    PictureFixtures::writeLittleEndian16 (wide, i + 5, 65535);
                    PictureFixtures::writeLittleEndian16 (wide, i + 7, 4097);
                    break;
                }
            }

            cases.push_back ({ "GIF frame 65535 x 4097 on a small screen", wide, 0, 0, true });
        }

        return cases;
    }

    // Builds the full table, format by format: cuts at each length, changed fields, random tails,
    // and at the end the oversized files. Cases that give no fourth value leave mustRefuse false,
    // so they may be refused or decoded to the size given.
    std::vector<DamagedCase> damagedCases()
    {
        std::vector<DamagedCase> cases;

        //----------------------------------------------------------------------
        const auto png = PictureFixtures::makePng (smallRgbaPng());
        // Offsets of the chunks' length fields; a chunk's data starts 8 bytes later.
        const auto ihdr = (size_t) PictureFixtures::findPngChunk (png, "IHDR");
        const auto idat = (size_t) PictureFixtures::findPngChunk (png, "IDAT");
        const auto iend = (size_t) PictureFixtures::findPngChunk (png, "IEND");

        // Runs from no bytes at all to one byte short of the whole, so the undamaged file is not
        // among the cases.
        for (size_t length = 0; length < png.getSize(); ++length)
            cases.push_back ({ "PNG truncated to " + std::to_string (length) + " bytes", PictureFixtures::prefix (png, length), 8, 6 });

        {
            // Cut separately, because an interlaced picture may break off between two passes or
            // inside one.
            const auto interlaced = PictureFixtures::makePng (rgbaPng (patternPicture (8, 6), true));

            for (size_t length = 0; length < interlaced.getSize(); ++length)
                cases.push_back ({ "interlaced PNG truncated to " + std::to_string (length) + " bytes", PictureFixtures::prefix (interlaced, length), 8, 6 });
        }

        // The IHDR data is 13 bytes long, so this is the first byte of its checksum. At +9, in the
        // next case, is the colour type.
        cases.push_back ({ "PNG with a bad IHDR CRC", flipByte (png, ihdr + 8 + 13), 8, 6 });
        cases.push_back ({ "PNG with a changed IHDR byte", flipByte (png, ihdr + 8 + 9), 8, 6 });
        // The byte before IEND begins is the last one of the IDAT checksum.
        cases.push_back ({ "PNG with a bad IDAT CRC", flipByte (png, iend - 1), 8, 6 });
        cases.push_back ({ "PNG with a changed IDAT byte", flipByte (png, idat + 8 + 10), 8, 6 });
        // IEND has no data, so its checksum follows straight after length and type.
        cases.push_back ({ "PNG with a bad IEND CRC", flipByte (png, iend + 8), 8, 6 });
        cases.push_back ({ "PNG with zero width", PictureFixtures::withPngSize (png, 0, 6), 0, 0, true });
        cases.push_back ({ "PNG with zero height", PictureFixtures::withPngSize (png, 8, 0), 0, 0, true });
        // 600 rows are declared and 6 are stored. If the decoder keeps what it has, the picture
        // must still be 8 x 600.
        cases.push_back ({ "PNG declaring more rows than its data holds", PictureFixtures::withPngSize (png, 8, 600), 8, 600 });
        cases.push_back ({ "PNG declaring the widest side allowed with little data", PictureFixtures::withPngSize (png, 16384, 1), 16384, 1 });
        // Eight bytes are enough for the format to be recognised, but there is no header to take a
        // size from.
        cases.push_back ({ "PNG signature alone", PictureFixtures::prefix (png, 8), 0, 0, true });

        {
            auto noPalette = smallRgbaPng();
            noPalette.colourType = PictureFixtures::palette;
            // A palette pixel is one sample where RGBA had four, so the list is cut to the 48 that
            // 8 x 6 pixels need.
            noPalette.samples.resize (8 * 6);
            cases.push_back ({ "palette PNG without PLTE", PictureFixtures::makePng (noPalette), 8, 6 });
        }

        {
            auto badDepth = PictureFixtures::makePng (smallRgbaPng());
            // Byte 8 of the IHDR data is the bit depth, behind four bytes of width and four of
            // height.
            badDepth[(int) ihdr + 8 + 8] = 3; // RGBA cannot be 3 bits
            cases.push_back ({ "PNG with an invalid bit depth", PictureFixtures::withPngSize (badDepth, 8, 6), 0, 0, true });
        }

        {
            // A chunk length that runs far past the end of the file.
            auto longChunk = png;
            // Writes over the length field with more than two billion. Trusting it would mean
            // reading, or setting aside memory for, data that is not there.
            PictureFixtures::writeBigEndian32 (longChunk, idat, 0x7ffffff0u);
            cases.push_back ({ "PNG whose IDAT length runs past the file", longChunk, 8, 6 });
        }

        {
            // Keeps the IDAT chunk's length and type, so the random bytes are taken for its
            // compressed data.
            auto garbage = PictureFixtures::prefix (png, idat + 8);
            garbage = withRandomTail (garbage, 64, 7);
            cases.push_back ({ "PNG whose IDAT holds random bytes", garbage, 8, 6 });
        }

        // The tails grow with the seed, from 16 to 320 bytes. Behind the signature there is no
        // valid header, hence the size 0 x 0.
        for (int seed = 1; seed <= 20; ++seed)
            cases.push_back ({ "random bytes after a PNG signature, seed " + std::to_string (seed),
                               withRandomTail (PictureFixtures::prefix (png, 8), 16 * seed, seed), 0, 0 });

        //----------------------------------------------------------------------
        const auto jpeg = PictureFixtures::makeJpeg (solidQuadrants (16), 0.8f);

        for (size_t length = 0; length < jpeg.getSize(); ++length)
            cases.push_back ({ "JPEG truncated to " + std::to_string (length) + " bytes", PictureFixtures::prefix (jpeg, length), 16, 16 });

        cases.push_back ({ "JPEG with zero width", withJpegSize (jpeg, 0, 16), 0, 0, true });
        cases.push_back ({ "JPEG with zero height", withJpegSize (jpeg, 16, 0), 0, 0, true });
        // Ten times the width and more than seven times the height of what the data holds; still
        // well under the cap, so decoding it to 160 x 120 is allowed.
        cases.push_back ({ "JPEG declaring more than its data holds", withJpegSize (jpeg, 160, 120), 160, 120 });

        for (size_t offset = jpeg.getSize() / 2; offset < jpeg.getSize(); offset += 7)
            cases.push_back ({ "JPEG with a changed byte at " + std::to_string (offset), flipByte (jpeg, offset), 16, 16 });

        // The first three bytes are what the format check looks for, so the random part goes to
        // the JPEG decoder and is not turned away as unknown.
        for (int seed = 1; seed <= 20; ++seed)
            cases.push_back ({ "random bytes after a JPEG start, seed " + std::to_string (seed),
                               withRandomTail (PictureFixtures::prefix (jpeg, 3), 16 * seed, seed), 0, 0 });

        //----------------------------------------------------------------------
        const auto gif = PictureFixtures::makeGif (smallGif());

        for (size_t length = 0; length < gif.getSize(); ++length)
            cases.push_back ({ "GIF truncated to " + std::to_string (length) + " bytes", PictureFixtures::prefix (gif, length), 6, 4 });

        cases.push_back ({ "GIF with a zero-width screen", withGifScreen (gif, 0, 4), 0, 0, true });
        cases.push_back ({ "GIF with a zero-height screen", withGifScreen (gif, 6, 0), 0, 0, true });

        {
            auto noColours = smallGif();
            // Without a table no index has a colour. Refusing the file is fine, and so is a
            // picture of the screen's size.
            noColours.noColourTable = true;
            cases.push_back ({ "GIF without any colour table", PictureFixtures::makeGif (noColours), 6, 4 });
        }

        {
            // A frame wider than its screen decodes (the part inside the screen).
            auto wide = smallGif();
            wide.frameWidth = 20000;
            wide.frameHeight = 1;
            // One index for each of the 20000 pixels, so the frame's data is complete and only six
            // of them fall on the screen.
            wide.indices.assign (20000, 1);
            cases.push_back ({ "GIF frame 20000 wide on a small screen", PictureFixtures::makeGif (wide), 6, 4 });
        }

        {
            auto zeroFrame = smallGif();
            zeroFrame.frameWidth = 0;
            // A frame of width 0 has no pixels, so its list must be empty as well.
            zeroFrame.indices.clear();
            cases.push_back ({ "GIF with a zero-width frame", PictureFixtures::makeGif (zeroFrame), 6, 4 });
        }

        {
            // The LZW code size byte follows the frame descriptor; 12 is past
            // what GIF allows.
            auto badCodeSize = gif;
            const auto* bytes = static_cast<const juce::uint8*> (gif.getData());

            // The same search as for the oversized frame: the first 0x2c after the screen
            // descriptor is the frame's start.
            for (size_t i = 13; i < gif.getSize(); ++i)
            {
                if (bytes[i] == 0x2c)
                {
                    // The descriptor is ten bytes long and this frame has no colour table of its
                    // own, so the code size is the next byte. GIF pictures use 2 to 8 there.
                    badCodeSize[(int) i + 10] = 12;
                    break;
                }
            }

            cases.push_back ({ "GIF with an LZW code size of 12", badCodeSize, 6, 4 });
        }

        for (int seed = 1; seed <= 20; ++seed)
            cases.push_back ({ "random bytes after a GIF header, seed " + std::to_string (seed),
                               withRandomTail (PictureFixtures::prefix (gif, 6), 16 * seed, seed), 0, 0 });

        // 13 bytes of signature and screen descriptor and 12 of colour table are kept, so the
        // random bytes stand where blocks are expected. The screen is intact, which is why the
        // declared size is 6 x 4 here.
        for (int seed = 1; seed <= 10; ++seed)
            cases.push_back ({ "random bytes after a valid GIF screen, seed " + std::to_string (seed),
                               withRandomTail (PictureFixtures::prefix (gif, 13 + 12), 16 * seed, seed), 6, 4 });

        //----------------------------------------------------------------------
        for (auto& c : overTheCapCases())
            cases.push_back (std::move (c));

        return cases;
    }
}

TEST (PictureDecoderDamaged, EveryDamagedFileIsRefusedOrDecodedToItsDeclaredSize)
{
    for (const auto& c : damagedCases())
    {
        const auto image = decodeBlock (c.bytes);

        // A refusal is a good answer to each of these files, so only decoded ones are looked at
        // further. That the test gets to the end at all also shows that no file crashed the
        // decoder or hung it.
        if (! image.isValid())
            continue;

        EXPECT_FALSE (c.mustRefuse) << c.name << " was decoded";
        EXPECT_EQ (image.getWidth(), c.declaredWidth) << c.name;
        EXPECT_EQ (image.getHeight(), c.declaredHeight) << c.name;
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB) << c.name;
    }
}

TEST (PictureDecoderDamaged, AChangedHeaderOrChangedImageDataIsRefused)
{
    // The header's CRC is checked before its size is believed, and a damaged
    // deflate stream fails to inflate. (Once every row is inflated, the
    // stream's Adler-32 and the last IDAT's CRC are not read, so a bad one of
    // those may pass: the rows themselves decoded whole.)
    const auto png = PictureFixtures::makePng (smallRgbaPng());
    // The undamaged file has to decode first; otherwise the refusals below would say nothing about
    // the damage.
    ASSERT_TRUE (decodeBlock (png).isValid());

    const auto header = (size_t) PictureFixtures::findPngChunk (png, "IHDR");
    const auto data = (size_t) PictureFixtures::findPngChunk (png, "IDAT");

    // Each row changes one byte. The width's low byte goes from 8 to 8 ^ 0x5a = 82, a size that
    // would be quite acceptable, so only the checksum can give it away. The last two offsets hit
    // the start of the compressed data and a place just behind its two-byte zlib header.
    const struct
    {
        const char* name;
        size_t offset;
    } cases[] = { { "IHDR CRC", header + 8 + 13 }, { "IHDR width", header + 8 + 3 }, { "IHDR colour type", header + 8 + 9 },
                  { "zlib header", data + 8 }, { "deflate data", data + 8 + 4 } };

    for (const auto& c : cases)
        EXPECT_FALSE (decodeBlock (flipByte (png, c.offset)).isValid()) << c.name;
}

#if JUCE_LINUX && ! defined(__SANITIZE_ADDRESS__)
namespace
{
    /** Caps this process's address space at what it uses now plus 48 MiB, then
        decodes every case. Returns how many were decoded or made an allocation
        fail on the way (glibc's malloc leaves ENOMEM in errno then, even where
        the caller copes with the null), or 100 when the cap could not be set.
        Meant for a child process. */
    int countFailuresUnderAddressLimit (const std::vector<DamagedCase>& cases)
    {
        // The first number in statm is the size of the address space in pages. It stays 0 if the
        // file cannot be opened or read, and the function then returns 100.
        long pages = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld", &pages) != 1)
                pages = 0;

            std::fclose (statm);
        }

        // The room is counted from what is in use now: 50,000 pages of 4096 bytes would give
        // 204,800,000 + 50,331,648 bytes.
        const auto limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (rlim_t) 48 * 1024 * 1024;
        // Both the soft and the hard limit are set, so an ordinary process cannot raise it again.
        const rlimit addressSpace { limit, limit };

        // 100 cannot be confused with a count of failures, since the list that is passed in has 17
        // cases.
        if (pages == 0 || setrlimit (RLIMIT_AS, &addressSpace) != 0)
            return 100;

        int failures = 0;

        for (const auto& c : cases)
        {
            // errno keeps its value until something sets it again, so without this reset one
            // failed allocation would be counted against the cases after it.
            errno = 0;
            const auto decoded = decodeBlock (c.bytes).isValid();

            // Decoding counts as a failure as well, because each file passed in claims more than
            // the cap allows.
            if (decoded || errno == ENOMEM)
            {
                // Goes to stderr, since the child's exit code tells only how many cases failed and
                // not which.
                std::fprintf (stderr, "%s: %s\n", c.name.c_str(), decoded ? "decoded" : "an allocation failed");
                ++failures;
            }
        }

        return failures;
    }
}
#endif

TEST (PictureDecoderSize, TheBoundIsOnTheDecodedSizeNotOnEitherSide)
{
    // Strips longer than any square picture may be decode in every format;
    // the refusal of a picture over the bound gives its size and the bound.
    kmtest::PictureFixtures::Png strip;
    // One pixel longer than the side of the largest square, yet only 16385 * 4 = 65,540 bytes when
    // decoded.
    strip.width = 16385;
    strip.height = 1;
    strip.samples.assign ((size_t) strip.width * 4, 200);

    // The same samples turned upright: the number of pixels is equal, so only the two sides change
    // places.
    kmtest::PictureFixtures::Png column = strip;
    column.width = 1;
    column.height = 16385;

    // Eight rows are one full JPEG block in height.
    juce::Image jpegStrip (juce::Image::RGB, 16385, 8, true);
    jpegStrip.clear (jpegStrip.getBounds(), juce::Colours::orange);

    auto gifStrip = smallGif();
    gifStrip.screenWidth = gifStrip.frameWidth = 16385;
    gifStrip.screenHeight = gifStrip.frameHeight = 1;
    // Index 1 throughout, as index 0 is the transparent one in smallGif.
    gifStrip.indices.assign (16385, 1);

    const struct
    {
        const char* name;
        juce::MemoryBlock file;
        int width, height;
    } strips[] = {
        { "PNG 16385 x 1", PictureFixtures::makePng (strip), 16385, 1 },
        { "PNG 1 x 16385", PictureFixtures::makePng (column), 1, 16385 },
        { "JPEG 16385 x 8", PictureFixtures::makeJpeg (jpegStrip), 16385, 8 },
        { "GIF 16385 x 1", PictureFixtures::makeGif (gifStrip), 16385, 1 },
    };

    for (const auto& c : strips)
    {
        const auto outcome = PictureDecoder::decodeWithReason (c.file.getData(), c.file.getSize());
        // The decoder's own reason is printed on failure, which tells a size refusal from a fault
        // in the file.
        ASSERT_TRUE (outcome.wasDecoded()) << c.name << ": " << outcome.reason;
        EXPECT_EQ (outcome.image.getWidth(), c.width) << c.name;
        EXPECT_EQ (outcome.image.getHeight(), c.height) << c.name;
    }

    // 16384 * 16385 pixels take 1,073,807,360 bytes, 65,536 more than 1 GiB. Each side alone
    // passes in the strips above or is shorter, so only the product can be the ground for refusal.
    const auto over = PictureFixtures::withPngSize (PictureFixtures::makePng (strip), 16384, 16385);
    const auto refused = PictureDecoder::decodeWithReason (over.getData(), over.getSize());
    EXPECT_EQ (refused.verdict, PictureDecoder::Verdict::refused);
    // The message must give the size the file declares and, in the next check, the bound it
    // breaks.
    EXPECT_TRUE (refused.reason.contains ("16384 x 16385 pixels")) << refused.reason;
    EXPECT_TRUE (refused.reason.contains ("1024 MB")) << refused.reason;
    // The size is still reported for a file that will not be decoded. The cast comes first because
    // the product does not fit a 32-bit int.
    EXPECT_EQ (PictureDecoder::declaredDecodedBytes (over.getData(), over.getSize()), (juce::int64) 16384 * 16385 * 4);
}

TEST (PictureDecoderDamaged, OversizedFilesAreRefusedBeforeAnyLargeAllocation)
{
    // Built before the child sets its limit, so the files themselves do not use up the 48 MiB.
    const auto cases = overTheCapCases();

    // Runs here first, on each platform, with a name for each failure. The skips below come after
    // it and leave out only the memory check.
    for (const auto& c : cases)
        EXPECT_FALSE (decodeBlock (c.bytes).isValid()) << c.name;

#if ! JUCE_LINUX
    GTEST_SKIP() << "the allocation check needs RLIMIT_AS";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the allocation check allows";
#else
    // In a child whose address space may grow by 48 MiB only, every refusal
    // must still happen without a failed allocation: a decoder that first
    // allocated the declared size (hundreds of megabytes at least) is caught
    // even when it copes with the null.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The exit code is the number of failures, so 0 means that each file was refused without a
    // failed allocation. _Exit ends the child at once, without running exit handlers under the
    // tight limit. In the "threadsafe" style the child starts the test program anew and runs this
    // test up to here.
    EXPECT_EXIT (std::_Exit (countFailuresUnderAddressLimit (cases)), ::testing::ExitedWithCode (0), "");
#endif
}

//==============================================================================
TEST (PictureDecoderFile, FilesAreDecodedByTheirContentNotTheirName)
{
    // The files below live in this folder and not beside real data.
    kmtest::ScratchFolder folder;

    const auto jpegAsPng = folder.file ("photo.png");
    const auto jpeg = PictureFixtures::makeJpeg (solidQuadrants (16));
    ASSERT_TRUE (jpegAsPng.replaceWithData (jpeg.getData(), jpeg.getSize()));

    const auto pngAsGif = folder.file ("arm.gif");
    const auto png = PictureFixtures::makePng (smallRgbaPng());
    ASSERT_TRUE (pngAsGif.replaceWithData (png.getData(), png.getSize()));

    // A name without an ending gives no hint whatever, so the content has to decide.
    const auto noExtension = folder.file ("hand");
    const auto gif = PictureFixtures::makeGif (smallGif());
    ASSERT_TRUE (noExtension.replaceWithData (gif.getData(), gif.getSize()));

    // The three pictures differ in size, so the size alone shows that the right file was read and
    // decoded.
    const struct
    {
        juce::File file;
        int width, height;
    } cases[] = { { jpegAsPng, 16, 16 }, { pngAsGif, 8, 6 }, { noExtension, 6, 4 } };

    for (const auto& c : cases)
    {
        const auto image = PictureDecoder::decodeFile (c.file);
        ASSERT_TRUE (image.isValid()) << c.file.getFileName();
        EXPECT_EQ (image.getWidth(), c.width) << c.file.getFileName();
        EXPECT_EQ (image.getHeight(), c.height) << c.file.getFileName();
    }
}

TEST (PictureDecoderFile, WhatIsNotAReadablePictureFileGivesANullImage)
{
    kmtest::ScratchFolder folder;

    const auto text = folder.file ("notes.png");
    ASSERT_TRUE (text.replaceWithText ("this is not a picture"));

    const auto empty = folder.file ("empty.png");
    // A file that exists but has no bytes, unlike the missing one in the list below.
    ASSERT_TRUE (empty.create().wasOk());

    const auto subFolder = folder.file ("pictures.png");
    // A folder with the name of a picture; it exists, but there is no content to read.
    ASSERT_TRUE (subFolder.createDirectory().wasOk());

    const auto unreadable = folder.file ("locked.png");
    const auto png = PictureFixtures::makePng (smallRgbaPng());
    // The content is a good picture, so a refusal can only come from the missing permission.
    ASSERT_TRUE (unreadable.replaceWithData (png.getData(), png.getSize()));
    ASSERT_TRUE (unreadable.setReadOnly (true));
#if JUCE_LINUX
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    // Asks the system instead of trusting the mode: for root the file stays readable even with
    // mode 0, and the check below is then left out.
    const bool cannotRead = ::access (unreadable.getFullPathName().toRawUTF8(), R_OK) != 0;
#else
    const bool cannotRead = false;
#endif

    // The last two are a path that does not exist and a File with no path at all.
    for (const auto& file : { text, empty, subFolder, folder.file ("missing.png"), juce::File() })
        EXPECT_FALSE (PictureDecoder::decodeFile (file).isValid()) << file.getFullPathName();

    if (cannotRead) // root reads everything
    {
        EXPECT_FALSE (PictureDecoder::decodeFile (unreadable).isValid());
    }

#if JUCE_LINUX
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0600);
#endif
}

TEST (PictureDecoderFile, AFileOverTheSizeCapIsRefusedEvenWhenItStartsWithAPicture)
{
    kmtest::ScratchFolder folder;
    const auto file = folder.file ("huge.png");
    const auto png = PictureFixtures::makePng (smallRgbaPng());

    {
        // Sparse: the bytes past the picture are a hole, not written data.
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        stream.write (png.getData(), png.getSize());
        // Moving to the cap and writing one byte there makes the file exactly one byte too long,
        // the smallest size that must be refused.
        ASSERT_TRUE (stream.setPosition (PictureDecoder::maximumFileSize));
        stream.writeByte (0);
    }

    // The stream is closed by now, so the size on disk is final. If the file system had not made
    // the file this long, the refusal would prove nothing.
    ASSERT_GT (file.getSize(), PictureDecoder::maximumFileSize);
    EXPECT_FALSE (PictureDecoder::decodeFile (file).isValid());

    // The same picture under the cap is fine: the refusal is for the size.
    const auto small = folder.file ("small.png");
    ASSERT_TRUE (small.replaceWithData (png.getData(), png.getSize()));
    EXPECT_TRUE (PictureDecoder::decodeFile (small).isValid());
}

#if JUCE_LINUX
TEST (PictureDecoderFile, APipeNamedLikeAPictureIsRefusedWithoutWaitingForAWriter)
{
    kmtest::ScratchFolder folder;
    const auto pipe = folder.file ("pipe.png");
    // The pipe has no writer and will not get one during this test.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Opening a pipe for reading blocks until someone writes; a decoder that
    // tried would never return here.
    EXPECT_FALSE (PictureDecoder::decodeFile (pipe).isValid());

    const auto outcome = PictureDecoder::decodeFileWithReason (pipe);
    EXPECT_EQ (outcome.verdict, PictureDecoder::Verdict::refused);
    // The whole text is compared, not just a part, so changing the wording in the decoder means
    // changing it here.
    EXPECT_EQ (outcome.reason, "is a pipe, not a file");
    // A path with nothing there has a verdict of its own, so callers can tell a missing file from
    // one that was refused.
    EXPECT_EQ (PictureDecoder::decodeFileWithReason (folder.file ("none.png")).verdict, PictureDecoder::Verdict::missing);
}
#endif
