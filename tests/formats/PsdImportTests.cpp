/*
 * Checks the importer that turns PSD and PSB documents into positioned, named pictures. Two tests
 * read documents saved by painting programs and compare the parts with those programs' own PNG
 * exports or with the OpenRaster import of the same drawing. Most of the others build a small
 * document with PsdFixtures, change one thing in it, turn it into bytes and pass those to the
 * importer, then look at the parts, the notes or the error. Fixture layers are listed bottom to
 * top, so a group's end marker comes before its content and its start marker after it. A refused
 * or stopped import is expected to carry a reason and no parts.
 */
#include "formats/exchange/OpenRasterImport.h"
#include "formats/exchange/PsdImport.h"
#include "pictures/PictureDecoder.h"

#include "support/PsdFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
    using kmtest::PsdFixtures;

    // Built from the source directory given at compile time, so the tests find their data whatever
    // directory they are started from.
    const juce::File psdData { juce::String (KINEMORPHICA_SOURCE_DIR) + "/tests/data/psd" };

    LayeredImport::Result importBytes (const juce::MemoryBlock& psd, ImportProgress* progress = nullptr)
    {
        return PsdImport::importData (psd.getData(), psd.getSize(), {}, progress);
    }

    // Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
    // returns a value. A file that cannot be read is therefore reported with its path, and the
    // decode still runs on whatever was loaded.
    juce::Image decodedPng (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return PictureDecoder::decodeWithReason (bytes.getData(), bytes.getSize()).image;
    }

    /** The first pixel where two pictures differ, or empty when they agree. */
    juce::String firstDifference (const juce::Image& got, const juce::Image& expected)
    {
        // Sizes are compared first because the loop below walks the bounds of the first picture
        // and reads the second at the same coordinates.
        if (got.getWidth() != expected.getWidth() || got.getHeight() != expected.getHeight())
            return "size " + juce::String (got.getWidth()) + "x" + juce::String (got.getHeight()) + " instead of "
                   + juce::String (expected.getWidth()) + "x" + juce::String (expected.getHeight());

        for (int y = 0; y < got.getHeight(); ++y)
            for (int x = 0; x < got.getWidth(); ++x)
                if (got.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).getARGB())
                    return "pixel " + juce::String (x) + "," + juce::String (y) + " is " + got.getPixelAt (x, y).toString()
                           + " instead of " + expected.getPixelAt (x, y).toString();

        return {};
    }

    // Finds the text anywhere inside a note, so callers may give only a fragment. The notes are
    // joined with line breaks, which keeps a fragment without one from matching across two
    // neighbouring notes.
    bool hasNote (const LayeredImport::Result& result, const juce::String& text)
    {
        return result.notes.joinIntoString ("\n").contains (text);
    }

    /** Two layers inside a group, the shape every case below varies. */
    PsdFixtures::Document twoLayers()
    {
        PsdFixtures::Document document;
        document.layers = { PsdFixtures::solid ("bottom", 0, 0, 4, 3, 10, 20, 30),
                            PsdFixtures::groupEnd(),
                            PsdFixtures::solid ("top", -2, 5, 3, 2, 200, 100, 50, 128),
                            PsdFixtures::groupStart ("g") };
        // Layer opacity is separate from the alpha of 128 in the pixels above. The importer only
        // notes the opacity, so the picture must keep alpha 128; multiplying the two would give
        // about 64.
        document.layers[2].opacity = 128;
        return document;
    }
}

// Each shown pixel layer as the program's own PNG export of it shows it, at
// the bounds the program gives it: written by Krita 5.1 and GIMP 2.10
// (scripts/make-psd-fixtures.sh), in 8 and 16 bits.
TEST (PsdImport, FilesWrittenByPaintingProgramsGiveEveryShownLayerAsTheProgramExportsIt)
{
    for (const auto* name : { "krita-8", "krita-16", "gimp-8", "gimp-16" })
    {
        SCOPED_TRACE (name);
        const auto result = PsdImport::importFile (psdData.getChildFile (juce::String (name) + ".psd"), {});
        ASSERT_TRUE (result.succeeded()) << result.error;

        juce::StringArray expected;
        // Each line of the list describes one expected part, in the importer's order, with fields
        // split by a bar: field 0 is the PNG's file name, fields 2 and 3 are x and y. Field 1 is
        // not read here.
        expected.addLines (psdData.getChildFile (juce::String (name) + "-layers.txt").loadFileAsString());
        expected.removeEmptyStrings();
        // Must be an ASSERT: the loop below uses the list's index to reach into the parts, so a
        // shorter result would be read out of range.
        ASSERT_EQ (result.parts.size(), expected.size()) << result.notes.joinIntoString ("\n");

        for (int i = 0; i < expected.size(); ++i)
        {
            const auto fields = juce::StringArray::fromTokens (expected[i], "|", "");
            const auto& part = result.parts.getReference (i);
            SCOPED_TRACE (expected[i]);

            EXPECT_FLOAT_EQ (part.x, fields[2].getFloatValue());
            EXPECT_FLOAT_EQ (part.y, fields[3].getFloatValue());

            // An empty layer has no export: it is one clear pixel.
            const auto picture = fields[0].isEmpty() ? juce::Image (juce::Image::ARGB, 1, 1, true)
                                                     : decodedPng (psdData.getChildFile (fields[0]));
            EXPECT_EQ (firstDifference (part.image, picture), juce::String());
            // The encoded pictures run parallel to the parts, one per index. The pointer is
            // checked with ASSERT because the next line dereferences it.
            ASSERT_NE (result.pictureFiles[(size_t) i], nullptr);
            const auto& png = *result.pictureFiles[(size_t) i];
            // Decodes the PNG the importer made for this part and holds it to the same picture, so
            // a loss in encoding shows even when the image in memory is right.
            EXPECT_EQ (firstDifference (PictureDecoder::decodeWithReason (png.getData(), png.getSize()).image, picture), juce::String());
        }

        // What the document holds that the parts cannot show is listed.
        EXPECT_TRUE (hasNote (result, "group \"ghosts\" is hidden: its layers are skipped"));
        // The literal is split after some escapes because a hex escape takes in every hex digit
        // that follows: without the break, the letter c after \xaf would be read as part of the
        // escape. The same goes for the d after \xb8.
        EXPECT_TRUE (hasNote (result, juce::CharPointer_UTF8 ("layer \"body\" / \"inner\" / \"\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe6\x89\x8b\" has opacity 0.5: imported fully opaque")));
        EXPECT_TRUE (hasNote (result, "has blend mode svg:multiply: imported as normal"));
        EXPECT_TRUE (hasNote (result, "has blend mode svg:screen: imported as normal"));
        EXPECT_TRUE (hasNote (result, "layer \"hand/finger\" is named \"hand_finger\""));
        EXPECT_TRUE (hasNote (result, "layer \"background\" is the background"));
        // The closing quote right after "ghost" matters: the note about the group has "ghosts"
        // before its quote, so it does not match, while a note on a single layer whose name ends
        // in "ghost" would.
        EXPECT_FALSE (hasNote (result, "ghost\" is")) << "a hidden group's layers are not listed one by one";

        juce::StringArray names;

        for (const auto& part : result.parts)
            names.add (part.name);

        // The Unicode name whole, without the NUL Krita ends it with.
        EXPECT_TRUE (names.contains (juce::CharPointer_UTF8 ("\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe6\x89\x8b")))
            << names.joinIntoString (", ");
        EXPECT_TRUE (names.contains ("arm left"));
        EXPECT_FALSE (names.contains ("hidden one"));
    }
}

// Two importers for different formats act as a check on each other. Parts are paired by index, so
// their order has to agree as well as their names, positions and pixels.
TEST (PsdImport, ThePsdAndTheOpenRasterFileKritaWritesOfOneDocumentGiveTheSameParts)
{
    for (const auto* name : { "krita-8", "krita-16" })
    {
        SCOPED_TRACE (name);
        const auto psd = PsdImport::importFile (psdData.getChildFile (juce::String (name) + ".psd"), {});
        const auto ora = OpenRasterImport::importFile (psdData.getChildFile (juce::String (name) + ".ora"), {});
        ASSERT_TRUE (psd.succeeded()) << psd.error;
        ASSERT_TRUE (ora.succeeded()) << ora.error;
        ASSERT_EQ (psd.parts.size(), ora.parts.size());

        for (int i = 0; i < psd.parts.size(); ++i)
        {
            const auto& a = psd.parts.getReference (i);
            const auto& b = ora.parts.getReference (i);
            SCOPED_TRACE (b.name);
            EXPECT_EQ (a.name, b.name);
            EXPECT_EQ (a.x, b.x);
            EXPECT_EQ (a.y, b.y);
            EXPECT_EQ (firstDifference (a.image, b.image), juce::String());
        }
    }
}

// The ways writers differ, each read to the same two parts.
TEST (PsdImport, WhatEachWriterDoesDifferentlyReadsToTheSameParts)
{
    struct Case
    {
        const char* what;
        std::function<void (PsdFixtures::Document&)> change;
    };

    // Every change is applied to its own fresh copy of the two-layer document, and all of them
    // must lead to the same expectations below. The first case changes nothing and so tests the
    // fixture's defaults.
    const Case cases[] = {
        { "PackBits channels",            [] (PsdFixtures::Document&) {} },
        { "raw channels",                 [] (PsdFixtures::Document& d) { for (auto& l : d.layers) l.packBits = false; } },
        { "a negative layer count",       [] (PsdFixtures::Document& d) { d.negativeCount = true; } },
        { "no global-mask length",        [] (PsdFixtures::Document& d) { d.gimpSection = true; } },
        { "a large-document file",        [] (PsdFixtures::Document& d) { d.version = 2; } },
        { "Unicode names ending in NUL",  [] (PsdFixtures::Document& d) {
              for (auto& l : d.layers)
              {
                  // Copies the name character by character into 16-bit units, which is enough for
                  // the plain ASCII names used here. The group markers are changed too, so the
                  // note checked below also needs the group's Unicode name.
                  l.unicodeName = std::u16string (l.name.begin(), l.name.end());
                  // A decoy: if the importer took the short name instead of the Unicode one, both
                  // parts would be called "pascal" and the name checks would fail.
                  l.name = "pascal";
                  l.trailingNul = true;
              } } },
        { "16 bits",                      [] (PsdFixtures::Document& d) {
              d.depth = 16;
              for (auto& l : d.layers)
                  for (auto& [id, samples] : l.channels)
                  {
                      std::vector<juce::uint8> wide;
                      // Doubling the byte makes the 16-bit value exact after scaling down: 200
                      // becomes 0xc8c8, which is 51400, and 51400 / 257 is 200 again. Both bytes
                      // are equal, so this case says nothing about byte order; the rounding test
                      // below does.
                      for (auto s : samples)
                          wide.insert (wide.end(), { s, s });   // s * 257: exactly s again
                      samples = wide;
                  } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto document = twoLayers();
        c.change (document);
        const auto result = importBytes (PsdFixtures::make (document));
        ASSERT_TRUE (result.succeeded()) << result.error;
        ASSERT_EQ (result.parts.size(), 2);

        const auto& bottom = result.parts.getReference (0);
        const auto& top = result.parts.getReference (1);
        EXPECT_EQ (bottom.name, "bottom");
        EXPECT_EQ (top.name, "top");
        EXPECT_EQ (bottom.image.getWidth(), 4);
        EXPECT_EQ (bottom.image.getHeight(), 3);
        EXPECT_EQ (top.x, -2.0f);
        EXPECT_EQ (top.y, 5.0f);
        // The last pixel of the 4 x 3 layer, so a row read short or out of step would show here.
        EXPECT_EQ (bottom.image.getPixelAt (3, 2), juce::Colour (10, 20, 30));
        // PixelARGB takes alpha first, unlike the Colour above. Premultiplying loses precision:
        // red 200 at alpha 128 is kept as about 100 and comes back as about 199, so the expected
        // colour has to go through the same two steps instead of being written as 200, 100, 50.
        juce::PixelARGB expected (128, 200, 100, 50);
        expected.premultiply();   // stored as JUCE keeps it, read back unpremultiplied
        expected.unpremultiply();
        EXPECT_EQ (top.image.getPixelAt (0, 0), juce::Colour (expected));
        // 128 / 255 is 0.502, which the note shows as 0.5. The path also proves that the layer was
        // read as a child of the group.
        EXPECT_TRUE (hasNote (result, "layer \"g\" / \"top\" has opacity 0.5: imported fully opaque"));
    }
}

// Going from 16 to 8 bits means dividing by 257 and rounding, not dropping the low byte. The
// samples sit just either side of a half, where the two methods part.
TEST (PsdImport, SixteenBitSamplesRoundToTheNearestEightBitValue)
{
    PsdFixtures::Document document;
    document.depth = 16;
    auto layer = PsdFixtures::solid ("ramp", 0, 0, 4, 1, 0, 0, 0);
    // 0x8100 is 128.498 in 8 bits (a shift gives 129), 0x8101 is 128.502,
    // 0xffff is 255, 0x0080 is 0.498.
    const std::vector<juce::uint8> samples { 0x81, 0x00, 0x81, 0x01, 0xff, 0xff, 0x00, 0x80 };
    // Channels 0, 1 and 2 are the colours and -1 is alpha; samples are two bytes each, high byte
    // first, so these eight bytes fill the four pixels of the row.
    layer.channels[0] = samples;
    layer.channels[1] = samples;
    layer.channels[2] = samples;
    // Full alpha keeps premultiplication from altering the colours, so the red values read below
    // show the rounding alone.
    layer.channels[-1] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    document.layers = { layer };

    const auto result = importBytes (PsdFixtures::make (document));
    ASSERT_TRUE (result.succeeded()) << result.error;
    const auto& image = result.parts.getReference (0).image;
    EXPECT_EQ (image.getPixelAt (0, 0).getRed(), 128);
    EXPECT_EQ (image.getPixelAt (1, 0).getRed(), 129);
    EXPECT_EQ (image.getPixelAt (2, 0).getRed(), 255);
    EXPECT_EQ (image.getPixelAt (3, 0).getRed(), 0);

    // Alpha is rounded the same way: 0x8100 is 128, not 129 as a shift gives.
    document.layers[0].channels[-1] = { 0x81, 0x00, 0x81, 0x00, 0x81, 0x00, 0x81, 0x00 };
    const auto translucent = importBytes (PsdFixtures::make (document));
    ASSERT_TRUE (translucent.succeeded()) << translucent.error;
    EXPECT_EQ (translucent.parts.getReference (0).image.getPixelAt (2, 0).getAlpha(), 128);
}

TEST (PsdImport, HiddenLayersHiddenGroupsMasksAndEmptyLayersAreListed)
{
    PsdFixtures::Document document;
    auto masked = PsdFixtures::solid ("masked", 0, 0, 2, 2, 1, 2, 3);
    masked.withMask = true;
    auto hidden = PsdFixtures::solid ("hidden", 0, 0, 2, 2, 1, 2, 3);
    hidden.hidden = true;
    auto empty = PsdFixtures::solid ("empty", 0, 0, 0, 0, 0, 0, 0);
    // From bottom to top: a masked layer, then the hidden group "shut" holding "inside" and the
    // group "inner" with "deeper" in it, then a hidden layer and an empty one. "inner" is not
    // hidden itself, so "deeper" is left out only if hiding passes down from the outer group.
    document.layers = { masked,
                        PsdFixtures::groupEnd(), PsdFixtures::solid ("inside", 0, 0, 2, 2, 1, 2, 3),
                        PsdFixtures::groupEnd(), PsdFixtures::solid ("deeper", 0, 0, 2, 2, 1, 2, 3), PsdFixtures::groupStart ("inner"),
                        PsdFixtures::groupStart ("shut", true),
                        hidden, empty };

    const auto result = importBytes (PsdFixtures::make (document));
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), 2) << result.notes.joinIntoString ("\n");
    EXPECT_EQ (result.parts.getReference (0).name, "masked");
    EXPECT_EQ (result.parts.getReference (1).name, "empty");
    // A layer with no area still becomes a part, as a single clear pixel, so its name is not lost.
    EXPECT_EQ (result.parts.getReference (1).image.getWidth(), 1);
    EXPECT_EQ (result.parts.getReference (1).image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (hasNote (result, "layer \"masked\" has a layer mask: imported without it"));
    EXPECT_TRUE (hasNote (result, "layer \"hidden\" is hidden: skipped"));
    EXPECT_TRUE (hasNote (result, "group \"shut\" is hidden: its layers are skipped"));
    // The note on the outermost hidden group stands for all that is inside it; nested layers get
    // none of their own.
    EXPECT_FALSE (hasNote (result, "deeper"));
}

TEST (PsdImport, DocumentsOfOtherKindsAreRefusedWithTheReason)
{
    struct Case
    {
        int mode, depth;
        const char* reason;
    };

    // The bitmap case has an unsupported depth too, yet the reason must name the kind of document.
    // The last case is RGB, so its depth alone is the ground for refusal.
    const Case cases[] = {
        { 4, 8,  "it is a CMYK document; only RGB and greyscale can be imported" },
        { 9, 8,  "it is a Lab document" },
        { 2, 8,  "it is an indexed-colour document" },
        { 0, 1,  "it is a bitmap document" },
        { 3, 32, "it has 32 bits a channel; only 8 and 16 can be imported" },
    };

    for (const auto& c : cases)
    {
        auto document = twoLayers();
        document.mode = c.mode;
        document.depth = c.depth;
        const auto result = importBytes (PsdFixtures::make (document));
        // Compares only the beginning, so a reason may go on with more detail after the tested
        // words.
        EXPECT_TRUE (result.error.startsWith (c.reason)) << result.error;
        EXPECT_TRUE (result.parts.isEmpty());
    }
}

TEST (PsdImport, HostileFilesAreRefusedBeforeAnythingIsMade)
{
    const auto good = PsdFixtures::make (twoLayers());

    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> make;
        const char* reason;
    };

    // This case makes a single cut, at half the length; the loop at the end of the test goes
    // through every shorter length.
    const Case cases[] = {
        { "cut short at every length", [&] { return juce::MemoryBlock (good.getData(), good.getSize() / 2); }, "it is cut short" },
        { "300000 x 300000 declared", [] {
              auto d = twoLayers(); d.width = d.height = 300000; return PsdFixtures::make (d); },
          "it declares a size of 300000 x 300000; at most 30000 x 30000 is valid" },
        { "100,000 layers", [] {
              PsdFixtures::Document d;
              d.layers.assign (100000, PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0));
              return PsdFixtures::make (d); },
          // The count is 16 bits: 100,000 reads as 31,072 (its sign dropped).
          "it has 31072 layers; at most 10000 can be imported" },
        { "a layer count beyond its bytes", [] {
              PsdFixtures::Document d;
              d.layers = { PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0) };
              auto bytes = PsdFixtures::make (d);
              // Skips the 26-byte header and four 4-byte lengths (colour mode data, image
              // resources, the layer and mask section, the layer info) to reach offset 42, the
              // high byte of the layer count. The count 0x0001 becomes 0x2701, or 9985: just under
              // the limit of 10000, so the refusal has to come from comparing the count with the
              // bytes present.
              static_cast<juce::uint8*> (bytes.getData())[26 + 4 + 4 + 4 + 4] = 0x27;   // 9985 layers
              return bytes; },
          "more than its bytes can hold" },
        { "a group that never ends", [] {
              PsdFixtures::Document d;
              // A start marker with no end marker below it in the list.
              d.layers = { PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0), PsdFixtures::groupStart ("open") };
              return PsdFixtures::make (d); },
          "its group \"open\" never ends" },
        { "an end of a group that never began", [] {
              PsdFixtures::Document d;
              // The reverse: an end marker with no start marker after it.
              d.layers = { PsdFixtures::groupEnd(), PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0) };
              return PsdFixtures::make (d); },
          "a group ends that never began" },
        { "groups nested 100 deep", [] {
              PsdFixtures::Document d;
              d.layers.push_back (PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0));
              // Puts 100 end markers below the layer, and the next loop puts 100 start markers
              // above it. The groups balance, so depth is the only thing wrong.
              for (int i = 0; i < 100; ++i)
                  d.layers.insert (d.layers.begin(), PsdFixtures::groupEnd());
              for (int i = 0; i < 100; ++i)
                  d.layers.push_back (PsdFixtures::groupStart ("g"));
              return PsdFixtures::make (d); },
          "its groups nest more than 64 deep" },
        { "a layer of 60000 x 60000 declared", [] {
              PsdFixtures::Document d;
              auto layer = PsdFixtures::solid ("x", 0, 0, 1, 1, 0, 0, 0);
              // Declares 3.6 billion pixels, far above the limit of 256 million, in a file of very
              // few bytes. The refusal must rest on the declared bounds, before memory is set
              // aside for them.
              layer.right = layer.bottom = 60000;
              layer.packBits = false;
              for (auto& channel : layer.channels)
                  channel.second.clear();   // the lie: no pixels behind the bounds
              d.layers = { layer };
              return PsdFixtures::make (d); },
          "its layers hold more than 256 million pixels in all" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = importBytes (c.make());
        EXPECT_TRUE (result.error.contains (c.reason)) << result.error;
        EXPECT_TRUE (result.parts.isEmpty());
    }

    // Every cut of a good file is refused or read, never more.
    for (size_t size = 0; size < good.getSize(); ++size)
    {
        const auto result = PsdImport::importData (good.getData(), size, {});
        EXPECT_FALSE (result.succeeded() && result.parts.isEmpty()) << size;
    }
}

TEST (PsdImport, PackBitsThatDoesNotFitItsRowIsRefused)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> row;
        // Added to the stored length of the first row while the row's bytes stay as they are; 0
        // leaves the length true.
        int lie;
        const char* reason;
    };

    // The layer is 4 pixels wide and 2 high: each row must unpack to exactly 4 bytes.
    const Case cases[] = {
        { "a run past the row",          { 0xfb, 0x07 },             0, "a PackBits row runs past its end" },
        { "a literal past the row",      { 0x05, 1, 2, 3, 4, 5, 6 }, 0, "a PackBits row runs past its end" },
        { "a literal past its bytes",    { 0x03, 1, 2 },             0, "a PackBits row runs past its end" },
        { "a run without its byte",      { 0x02, 1, 2, 3, 0xff },    0, "a PackBits row runs past its end" },
        { "a row stopping short",        { 0x01, 1, 2 },             0, "a PackBits row is shorter than the layer" },
        { "row lengths past the pixels", { 0xfd, 0x07 },         60000, "its row lengths add up to more than its pixels" },
        { "a row length that is short",  { 0x00, 1, 0xfe, 2 },      -2, "a PackBits row is shorter than the layer" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PsdFixtures::Document document;
        auto layer = PsdFixtures::solid ("row", 0, 0, 4, 2, 9, 9, 9);
        // Replaces the green channel's rows with hand-packed ones. The second row is valid, 0xfd
        // being 4 copies of 7, so the first row is what gets the layer refused.
        layer.packedRows[1] = { c.row, { 0xfd, 0x07 } };
        layer.firstRowLengthLie = c.lie;
        document.layers = { layer };
        const auto result = importBytes (PsdFixtures::make (document));
        EXPECT_TRUE (result.error.contains (c.reason)) << result.error;
        EXPECT_TRUE (result.parts.isEmpty());
    }

    // The same layer with fitting rows reads.
    PsdFixtures::Document document;
    auto layer = PsdFixtures::solid ("row", 0, 0, 4, 2, 9, 9, 9);
    // Unpacks to 5, 6, 6, 6 and then four 7s: one literal and a run of three fill the first row
    // exactly. This guards against row checks so strict that they refuse a row ending right at its
    // edge.
    layer.packedRows[1] = { { 0x00, 5, 0xfe, 6 }, { 0xfd, 0x07 } };
    document.layers = { layer };
    const auto result = importBytes (PsdFixtures::make (document));
    ASSERT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.parts.getReference (0).image.getPixelAt (0, 0).getGreen(), 5);
    EXPECT_EQ (result.parts.getReference (0).image.getPixelAt (3, 0).getGreen(), 6);
    EXPECT_EQ (result.parts.getReference (0).image.getPixelAt (2, 1).getGreen(), 7);
}

TEST (PsdImport, ProgressRisesToOneAndAStopEndsTheImportWithNothing)
{
    struct Recorder final : ImportProgress
    {
        std::vector<double> seen;
        int stopAfter = -1;
        int asked = 0;

        void report (double fraction) override { seen.push_back (fraction); }
        // With the default of -1 it never stops and does not count. Otherwise it lets stopAfter
        // questions pass and answers yes from the next one on.
        bool shouldStop() override             { return stopAfter >= 0 && ++asked > stopAfter; }
    };

    const auto psd = PsdFixtures::make (twoLayers());
    Recorder all;
    ASSERT_TRUE (importBytes (psd, &all).succeeded());
    ASSERT_FALSE (all.seen.empty());
    // Equal neighbours are allowed: progress may stand still but must not fall back.
    EXPECT_TRUE (std::is_sorted (all.seen.begin(), all.seen.end()));
    EXPECT_EQ (all.seen.back(), 1.0);

    Recorder stopping;
    // The first question is answered no and the second yes, so the import is stopped after it has
    // begun, and it has to ask at least twice for this document.
    stopping.stopAfter = 1;
    const auto stopped = importBytes (psd, &stopping);
    EXPECT_TRUE (stopped.cancelled);
    EXPECT_EQ (stopped.error, LayeredImport::cancelledReason);
    // Even if some layers were already read when the stop came, none of them may be handed out.
    EXPECT_TRUE (stopped.parts.isEmpty());
}

// The final extension decides, in upper or lower case, so "Hero.psd.png" counts as a PNG.
TEST (PsdImport, OnlyPsdAndPsbNamesAreTakenForPsd)
{
    EXPECT_TRUE (PsdImport::isPsdFile (juce::File ("/a/Hero.psd")));
    EXPECT_TRUE (PsdImport::isPsdFile (juce::File ("/a/Hero.PSB")));
    EXPECT_FALSE (PsdImport::isPsdFile (juce::File ("/a/Hero.psd.png")));
    EXPECT_FALSE (PsdImport::isPsdFile (juce::File ("/a/Hero.ora")));
}
