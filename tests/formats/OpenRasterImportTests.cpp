/*
 * Feeds small OpenRaster archives built in memory to the importer and checks the parts, notes,
 * names and errors that come back. A test writes a stack.xml text, packs it with solid-colour PNGs
 * through ZipFixtures, and hands the bytes to OpenRasterImport through importBytes. Results are
 * read bottom layer first, the reverse of the order in the XML, so expected lists run opposite to
 * the stack text. One test drives GuardedZipReader directly with small limits, and the last ones
 * also go through real files. The fixtures hold no shared state, so the tests can run in any
 * order.
 */
#include "core/text/GuardedZipReader.h"
#include "formats/exchange/OpenRasterImport.h"
#include "pictures/PictureDecoder.h"
#include "formats/project/ProjectFile.h"
#include "support/TestHome.h"

#include "support/PictureFixtures.h"
#include "support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
    using kmtest::ZipFixtures;

    /** A PNG of one colour, so every part shows which layer it came from. */
    juce::MemoryBlock solidPng (int width, int height, juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha = 255)
    {
        // Four samples are appended per pixel, so a 3 by 2 picture hands makePng 24 of them.
        kmtest::PictureFixtures::Png png;
        png.width = width;
        png.height = height;

        for (int i = 0; i < width * height; ++i)
            png.samples.insert (png.samples.end(), { red, green, blue, alpha });

        return kmtest::PictureFixtures::makePng (png);
    }

    // The default empty rig matters: the lowest layer can then be taken as the background. Tests
    // of clashes with existing part names pass a rig of their own.
    OpenRasterImport::Result importBytes (const juce::MemoryBlock& ora, const juce::Array<RigPart>& rig = {},
                                          ImportProgress* progress = nullptr)
    {
        return OpenRasterImport::importData (ora.getData(), ora.getSize(), rig, progress);
    }

    // A note matches when it contains the text anywhere, so callers can give just the telling
    // fragment. For an EXPECT_FALSE the fragment has to be short enough to catch differing
    // wordings.
    bool hasNote (const OpenRasterImport::Result& result, const juce::String& text)
    {
        for (const auto& note : result.notes)
            if (note.contains (text))
                return true;

        return false;
    }

    // Takes the length from the string, so no terminating null ends up in the block.
    juce::MemoryBlock asBlock (const std::string& text)
    {
        return { text.data(), text.size() };
    }

    // Reserving the full length first avoids repeated regrowth, as the refusal test asks for
    // 100000 copies. The cast to size_t means count must not be negative.
    std::string repeated (const std::string& text, int count)
    {
        std::string result;
        result.reserve (text.size() * (size_t) count);

        for (int i = 0; i < count; ++i)
            result += text;

        return result;
    }

    // Names data/one.png as its one picture, so an archive that uses this stack has to carry an
    // entry of that name to import.
    const char* const simpleStack = "<image w='10' h='10'><stack><layer name='one' src='data/one.png'/></stack></image>";

    /** An OpenRaster file of layers, given bottom first, that all name one picture. */
    juce::MemoryBlock layersNamed (const std::vector<std::string>& bottomFirst, const juce::MemoryBlock& png)
    {
        std::string layers;

        // Each layer goes in front of those before it, because the XML lists the top first: {
        // "a/b", "a_b" } writes a_b, then a/b. The ampersand has to be escaped before the
        // apostrophe, or the & of &apos; would itself be escaped and the name would arrive
        // changed.
        for (const auto& name : bottomFirst)
            layers = "<layer name='" + juce::String (name).replace ("&", "&amp;").replace ("'", "&apos;").toStdString()
                   + "' src='p.png'/>" + layers;

        return ZipFixtures::makeOra ("<image><stack>" + layers + "</stack></image>", { { "p.png", png } });
    }

    std::vector<juce::String> namesOf (const OpenRasterImport::Result& result)
    {
        // Keeps the order of result.parts, bottom first, which lets a whole import be compared
        // with one list.
        std::vector<juce::String> names;

        for (const auto& part : result.parts)
            names.push_back (part.name);

        return names;
    }

    /** Keeps every fraction reported and asks to stop at the given poll. */
    struct RecordingProgress final : ImportProgress
    {
        // The default of -1 can't equal polls, which starts at 0 and counts up, so a plain
        // RecordingProgress lets the import run to its end.
        int stopAtPoll = -1;
        int polls = 0;
        std::vector<double> fractions;

        void report (double fraction) override  { fractions.push_back (fraction); }
        // Compares before counting: with stopAtPoll 0 the very first question is answered yes and
        // polls becomes 1. A further question would be answered no again, so an importer that kept
        // asking after a stop would show in polls.
        bool shouldStop() override              { return polls++ == stopAtPoll; }
    };
}

//==============================================================================
TEST (OpenRasterImport, NestedGroupsOffsetsHiddenLayersAndAwkwardNames)
{
    // The four pictures differ in both size and colour, so a layer given the wrong picture fails
    // on its bounds as well as its pixels. Green is half transparent, to show that alpha comes
    // through.
    const auto bg = solidPng (8, 6, 10, 20, 30);
    const auto red = solidPng (3, 2, 255, 0, 0);
    const auto green = solidPng (2, 4, 0, 255, 0, 128);
    const auto blue = solidPng (1, 1, 0, 0, 255);

    // Top first, as stack.xml lists it.
    const std::string stack =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<image version='0.0.5' w='200' h='100'>\n"
        " <stack>\n"
        "  <layer name='top' src='data/red.png' x='5' y='6' opacity='0.5'/>\n"
        "  <stack name='body' x='10' y='20' composite-op='svg:multiply'>\n"
        "   <layer name='arm/left' src='data/green.png' x='1' y='2' composite-op='svg:screen'/>\n"
        "   <stack name='inner' x='100' y='200'>\n"
        "    <layer name='~home' src='data/blue.png' x='-3' y='4'/>\n"
        "    <layer name='hidden one' src='data/blue.png' visibility='hidden'/>\n"
        "   </stack>\n"
        "   <stack name='ghosts' visibility='hidden'><layer name='ghost' src='data/red.png'/></stack>\n"
        "  </stack>\n"
        "  <layer name='..' src='data/blue.png'/>\n"
        "  <layer name='.' src='data/blue.png' visibility='visible'/>\n"
        "  <layer name='tab&#9;and&#10;line' src='data/blue.png'/>\n"
        "  <layer name='' src='data/blue.png'/>\n"
        "  <layer name='dup' src='data/red.png' x='7'/>\n"
        "  <layer name='dup' src='data/green.png' x='8'/>\n"
        "  <layer name='back\\slash' src='data/bg.png' y='1.5'/>\n"
        " </stack>\n"
        "</image>\n";

    const auto ora = ZipFixtures::makeOra (stack, { { "data/bg.png", bg }, { "data/red.png", red },
                                                    { "data/green.png", green }, { "data/blue.png", blue } });

    const auto result = importBytes (ora);
    ASSERT_TRUE (result.succeeded()) << result.error;

    // Of the 12 layers in the stack 10 are expected, since "hidden one" and "ghost" are not shown.
    // The empty name, "." and ".." have nothing usable left and all become "layer", numbered from
    // the bottom up in that order.
    const struct
    {
        const char* name;
        float x, y;
        const juce::MemoryBlock* png;
    } expected[] =
    {
        { "back_slash", 0, 1.5f, &bg },
        { "dup", 8, 0, &green },          // the lower of the two keeps the name
        { "dup_2", 7, 0, &red },
        { "layer", 0, 0, &blue },
        { "tabandline", 0, 0, &blue },
        { "layer_2", 0, 0, &blue },       // "."
        { "layer_3", 0, 0, &blue },       // ".."
        { "_home", 107, 224, &blue },     // 10 + 100 - 3, 20 + 200 + 4
        { "arm_left", 11, 22, &green },
        { "top", 5, 6, &red },
    };

    // Both counts are asserted because the loop below uses one index for the parts, the picture
    // files and the expected table; a mismatch would read past an end.
    ASSERT_EQ (result.parts.size(), (int) std::size (expected));
    ASSERT_EQ (result.pictureFiles.size(), std::size (expected));

    for (int i = 0; i < result.parts.size(); ++i)
    {
        const auto& part = result.parts.getReference (i);
        const auto& want = expected[i];
        EXPECT_EQ (part.name, want.name) << "part " << i;
        EXPECT_EQ (part.x, want.x) << want.name;
        EXPECT_EQ (part.y, want.y) << want.name;
        EXPECT_EQ (part.parent, "");
        EXPECT_EQ (part.rot, 0.0f);
        EXPECT_EQ (part.pivotX, 0.0f);
        // Dereferences both sides to compare contents, as pictureFiles holds pointers to the
        // blocks.
        EXPECT_TRUE (*result.pictureFiles[(size_t) i] == *want.png) << want.name << ": the archive's PNG bytes, unchanged";

        // The reference pixels come from the same decoder, so this checks that the import passes a
        // picture on unaltered, not that the decoder itself is right. The bounds are asserted
        // first so that the pixel loop stays inside both images.
        const auto picture = PictureDecoder::decode (want.png->getData(), want.png->getSize());
        ASSERT_TRUE (part.image.isValid()) << want.name;
        ASSERT_EQ (part.image.getBounds(), picture.getBounds()) << want.name;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                ASSERT_EQ (part.image.getPixelAt (x, y).getARGB(), picture.getPixelAt (x, y).getARGB()) << want.name;
    }

    EXPECT_TRUE (result.bottomIsBackground);
    EXPECT_TRUE (hasNote (result, "\"back_slash\" is the background"));
    // Notes about skipped layers give the path of enclosing groups with the names as written in
    // the file, each in quotes and joined by " / ", so the user can find the layer in the painting
    // program.
    EXPECT_TRUE (hasNote (result, "layer \"body\" / \"inner\" / \"hidden one\" is hidden: skipped"));
    EXPECT_TRUE (hasNote (result, "group \"body\" / \"ghosts\" is hidden"));
    // Opacity and blend mode are reported but not applied: the pixel comparison above already
    // showed "top" with the same ARGB values as its PNG, despite its opacity of 0.5.
    EXPECT_TRUE (hasNote (result, "layer \"top\" has opacity 0.5: imported fully opaque"));
    EXPECT_TRUE (hasNote (result, "group \"body\" has blend mode svg:multiply: imported as normal"));
    EXPECT_TRUE (hasNote (result, "layer \"body\" / \"arm/left\" has blend mode svg:screen"));
    EXPECT_TRUE (hasNote (result, "layer \"arm/left\" is named \"arm_left\""));
    EXPECT_FALSE (hasNote (result, "ghost\" is named"));
}

TEST (OpenRasterImport, IntoARigWithPartsNamesStayUniqueAndNothingBecomesTheBackground)
{
    const auto png = solidPng (2, 2, 1, 2, 3);
    const auto ora = ZipFixtures::makeOra ("<image><stack><layer name='arm' src='a.png'/><layer name='body' src='a.png'/></stack></image>",
                                           { { "a.png", png } });
    // One existing part called "body" is enough for two effects: the imported "body" has to give
    // way and become "body_2", and the lowest layer is no longer treated as a background.
    juce::Array<RigPart> rig;
    rig.add (RigPart {});
    rig.getReference (0).name = "body";

    const auto result = importBytes (ora, rig);
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), 2);
    EXPECT_EQ (result.parts[0].name, "body_2");
    EXPECT_EQ (result.parts[1].name, "arm");
    // Compare the first test, where the rig is empty and the bottom layer does become the
    // background.
    EXPECT_FALSE (result.bottomIsBackground);
    EXPECT_FALSE (hasNote (result, "background"));
}

TEST (OpenRasterImport, ASafeNameIsKeptAndOnlyCleanedOrTakenNamesAreNumberedIgnoringCase)
{
    const auto png = solidPng (1, 1, 5, 6, 7);
    const auto longName = std::string (250, 'q');
    // The 250 letters are cut to 200 when the name stands alone, but to 192 before a number is
    // added, so the second copy ends up 194 bytes long.
    const auto cut = juce::String (std::string (192, 'q'));

    // Names that need no cleaning come first, wherever they lie in the stack. With a/b, a\b and
    // a_b_2, the first cleans to a_b and keeps it, the second also cleans to a_b, finds that taken
    // and a_b_2 reserved for the real layer above, and so becomes a_b_3. Comparison ignores case
    // but the spelling is kept, so BACKGROUND turns into BACKGROUND_3.
    const struct
    {
        const char* what;
        std::vector<std::string> rig, layers;     // layers bottom first
        std::vector<juce::String> expected;
    } cases[] =
    {
        { "a cleaned name below the real one", {}, { "a/b", "a_b" }, { "a_b_2", "a_b" } },
        { "a cleaned name above the real one", {}, { "a_b", "a/b" }, { "a_b", "a_b_2" } },
        { "a cleaned name that is free", {}, { "a/b" }, { "a_b" } },
        { "names that differ in case", {}, { "Background", "background", "BACKGROUND" }, { "Background", "background_2", "BACKGROUND_3" } },
        { "a rig part in other case", { "Arm" }, { "arm", "ARM" }, { "arm_2", "ARM_3" } },
        { "names that differ in the case of a letter beyond ASCII", {}, { "\xc3\x89lan", "\xc3\xa9lan" },
          { juce::String::fromUTF8 ("\xc3\x89lan"), juce::String::fromUTF8 ("\xc3\xa9lan_2") } },
        { "a long s and an s, which fold alike", {}, { "\xc5\xbfun", "sun" }, { juce::String::fromUTF8 ("\xc5\xbfun"), "sun_2" } },
        { "a real name of the number a copy would get", {}, { "x", "x", "x_2" }, { "x", "x_3", "x_2" } },
        { "two cleaned names and a real numbered one", {}, { "a/b", "a\\b", "a_b_2" }, { "a_b", "a_b_3", "a_b_2" } },
        { "one name many times", {}, { "dup", "dup", "dup", "dup" }, { "dup", "dup_2", "dup_3", "dup_4" } },
        { "a cut name numbered after its cut", {}, { longName, longName }, { juce::String (std::string (200, 'q')), cut + "_2" } },
    };

    for (const auto& c : cases)
    {
        // A new rig for each case, or names from one case would count as taken in the next.
        juce::Array<RigPart> rig;

        for (const auto& name : c.rig)
        {
            RigPart part;
            part.name = name;
            rig.add (part);
        }

        // Layers go in bottom first and parts come out bottom first, so expected lines up with
        // layers index by index.
        const auto result = importBytes (layersNamed (c.layers, png), rig);
        ASSERT_TRUE (result.succeeded()) << c.what << ": " << result.error;
        EXPECT_EQ (namesOf (result), c.expected) << c.what;
    }
}

TEST (OpenRasterImport, ALayerWhoseNameIsKeptIsNotListedAsRenamed)
{
    // The cleaned name lies below the real one here, so numbering strictly from the bottom up
    // would wrongly rename "a_b". Only the layer that gave way may be mentioned in the notes.
    const auto result = importBytes (layersNamed ({ "a/b", "a_b" }, solidPng (1, 1, 1, 1, 1)));
    ASSERT_TRUE (result.succeeded()) << result.error;
    EXPECT_TRUE (hasNote (result, "layer \"a/b\" is named \"a_b_2\""));
    EXPECT_FALSE (hasNote (result, "layer \"a_b\" is named"));
}

TEST (OpenRasterImport, APictureThatSeveralLayersNameIsDecodedOnceAndShared)
{
    const auto png = solidPng (16, 8, 40, 50, 60);
    auto damaged = png;
    // Changes one byte near the end and leaves the start alone, so the entry still passes as a PNG
    // and fails only when it is decoded.
    static_cast<char*> (damaged.getData())[damaged.getSize() - 20] ^= 0x55;

    const auto ora = ZipFixtures::makeOra ("<image><stack>"
                                           "<layer name='a' src='p.png'/><layer name='b' src='bad.png'/><layer name='c' src='p.png' x='3'/>"
                                           "<layer name='d' src='bad.png'/><layer name='e' src='p.png'/><layer name='f' src='q.png'/>"
                                           "</stack></image>",
                                           { { "p.png", png }, { "bad.png", damaged }, { "q.png", png } });
    const auto result = importBytes (ora);
    ASSERT_TRUE (result.succeeded()) << result.error;
    // The two layers of the damaged picture drop out and the rest come in reverse of the stack,
    // which makes part 1 e, part 2 c and part 3 a.
    ASSERT_EQ (namesOf (result), (std::vector<juce::String> { "f", "e", "c", "a" }));

    // e, c and a name p.png: one picture and one copy of its bytes between them.
    for (int i : { 2, 3 })
    {
        // Equal pixel data pointers prove one decoded picture is shared; equal colours would not,
        // since a second decode would give those too.
        EXPECT_EQ (result.parts[i].image.getPixelData(), result.parts[1].image.getPixelData()) << i;
        EXPECT_EQ (result.pictureFiles[(size_t) i], result.pictureFiles[1]) << i;
    }

    // q.png holds the same bytes but is another entry.
    EXPECT_NE (result.parts[0].image.getPixelData(), result.parts[1].image.getPixelData());
    // Sharing stops at the picture: c keeps its own offset of 3 although its pixels are those of e
    // and a.
    EXPECT_EQ (result.parts[2].x, 3.0f);
    EXPECT_EQ (result.parts[1].image.getPixelAt (15, 7).getGreen(), 50);

    // Every layer that names the damaged picture gets its own note, even though the picture is the
    // same one.
    for (const auto* name : { "b", "d" })
        EXPECT_TRUE (hasNote (result, "layer \"" + juce::String (name) + "\": its picture \"bad.png\" cannot be decoded: skipped")) << name;
}

TEST (OpenRasterImport, TheTotalOfPixelsCountsEachPictureOnce)
{
    // Three layers of one picture of 128 million pixels: one copy in memory,
    // within the bound of 256 million; a second such picture is not.
    const auto big = kmtest::PictureFixtures::withPngSize (solidPng (1, 1, 0, 0, 0), 16384, 8192);
    // Counted per layer this would be 384 million pixels and over the bound; counted per picture
    // it is 128. The check looks only for the absence of the pixel message, so the import may
    // still fail for another reason.
    const auto shared = ZipFixtures::makeOra ("<image><stack><layer name='a' src='big.png'/><layer name='b' src='big.png'/>"
                                              "<layer name='c' src='big.png'/></stack></image>", { { "big.png", big } });
    const auto result = importBytes (shared);
    EXPECT_FALSE (result.error.contains ("million pixels")) << result.error;

    // 16384 * 8192 is 134217728 and 16384 * 8193 is 134234112. Together they make 268451840, just
    // one row of 16384 pixels more than 256 * 1024 * 1024, so the second picture tips the total
    // over.
    const auto two = ZipFixtures::makeOra ("<image><stack><layer name='a' src='big.png'/><layer name='b' src='big2.png'/>"
                                           "<layer name='c' src='tiny.png'/></stack></image>",
                                           { { "big.png", big }, { "big2.png", kmtest::PictureFixtures::withPngSize (big, 16384, 8193) },
                                             { "tiny.png", solidPng (1, 1, 0, 0, 0) } });
    EXPECT_TRUE (importBytes (two).error.contains ("more than 256 million pixels in all")) << importBytes (two).error;
}

TEST (OpenRasterImport, ProgressRisesToOneAndAStopEndsTheImportWithNothing)
{
    const auto ora = ZipFixtures::makeOra ("<image><stack><layer name='a' src='a.png'/><layer name='b' src='b.png'/>"
                                           "<layer name='c' src='c.png'/><layer name='d' src='d.png'/><layer name='e' src='e.png'/>"
                                           "</stack></image>",
                                           { { "a.png", solidPng (2, 2, 1, 2, 3) }, { "b.png", solidPng (2, 2, 2, 2, 3) },
                                             { "c.png", solidPng (2, 2, 3, 2, 3) }, { "d.png", solidPng (2, 2, 4, 2, 3) },
                                             { "e.png", solidPng (2, 2, 5, 2, 3) } });

    // An uninterrupted run comes first, because its poll count sets how many stopping points the
    // loop below tries.
    RecordingProgress whole;
    const auto imported = importBytes (ora, {}, &whole);
    ASSERT_TRUE (imported.succeeded()) << imported.error;
    EXPECT_EQ (imported.parts.size(), 5);
    ASSERT_GE (whole.fractions.size(), 6u) << "a report at least per layer";
    EXPECT_EQ (whole.fractions.front(), 0.0);
    EXPECT_EQ (whole.fractions.back(), 1.0);
    // is_sorted accepts equal neighbours, so a fraction may be reported twice but may not fall
    // back.
    EXPECT_TRUE (std::is_sorted (whole.fractions.begin(), whole.fractions.end()));
    // Five layers with a question for the layer and another for its decode make at least 10.
    EXPECT_GE (whole.polls, 10) << "asked per layer and per picture decode";

    // Stopped at each of its questions in turn, it gives nothing each time.
    for (int stop = 0; stop < whole.polls; ++stop)
    {
        // A new object for each run, since polls has to start at 0 for stopAtPoll to mean the same
        // question.
        RecordingProgress stopping;
        stopping.stopAtPoll = stop;
        const auto result = importBytes (ora, {}, &stopping);
        EXPECT_TRUE (result.cancelled) << stop;
        EXPECT_EQ (result.error, OpenRasterImport::cancelledReason) << stop;
        // A stopped import must hand over nothing, even when it was stopped after some layers had
        // been decoded, so a caller can't add half a drawing to the rig.
        EXPECT_TRUE (result.parts.isEmpty() && result.pictureFiles.empty() && ! result.bottomIsBackground) << stop;
        EXPECT_EQ (stopping.polls, stop + 1) << "no question after the stop";
    }

    // The same stop through importFile, to show that the progress object is passed on when the
    // archive comes from disk.
    kmtest::ScratchFolder scratch;
    const auto file = scratch.file ("layers.ora");
    ASSERT_TRUE (file.replaceWithData (ora.getData(), ora.getSize()));
    RecordingProgress fromFile;
    fromFile.stopAtPoll = 0;
    EXPECT_TRUE (OpenRasterImport::importFile (file, {}, &fromFile).cancelled);
}

TEST (OpenRasterImport, ImportsOnSeveralThreadsAtOnceGiveWhatOneGives)
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> files;
    std::vector<std::string> names;

    // Width, red value, entry name and x offset all follow from i, so a layer mixed up with
    // another would show. Every third layer is called "shared/name", 14 of the 40, to put the
    // numbering under load.
    for (int i = 0; i < 40; ++i)
    {
        files.push_back ({ "p" + std::to_string (i) + ".png", solidPng (8 + i, 4, (juce::uint8) i, 9, 9) });
        names.push_back (i % 3 == 0 ? "shared/name" : "layer " + std::to_string (i));
    }

    std::string layers;

    for (size_t i = 0; i < names.size(); ++i)
        layers += "<layer name='" + names[i] + "' src='p" + std::to_string (i) + ".png' x='" + std::to_string (i) + "'/>";

    const auto ora = ZipFixtures::makeOra ("<image><stack>" + layers + "</stack></image>", files);
    juce::Array<RigPart> rig;
    rig.add (RigPart {});
    // "shared/name" cleans to exactly this name, so the rig already holds it and all the imported
    // copies need numbers.
    rig.getReference (0).name = "shared_name";

    // The reference is made on this thread before the others start, so it can't be affected by
    // them.
    const auto expected = importBytes (ora, rig);
    ASSERT_TRUE (expected.succeeded()) << expected.error;

    // Sized before the threads start, so no element moves while they run. Each thread assigns its
    // own element and merely reads ora and rig, which is why no lock is needed.
    std::vector<OpenRasterImport::Result> results (6);
    std::vector<std::thread> threads;

    for (auto& result : results)
        threads.emplace_back ([&] { result = importBytes (ora, rig); });

    // All threads have to be joined before the results are read below, and before the vectors they
    // refer to go out of scope.
    for (auto& thread : threads)
        thread.join();

    for (const auto& result : results)
    {
        ASSERT_TRUE (result.succeeded()) << result.error;
        EXPECT_EQ (namesOf (result), namesOf (expected));
        // Comparing the full lists also fixes the order of the notes, which must not depend on
        // timing.
        EXPECT_EQ (result.notes, expected.notes);

        for (int i = 0; i < result.parts.size(); ++i)
        {
            EXPECT_EQ (result.parts[i].x, expected.parts[i].x);
            // Pixel (3, 2) lies inside even the smallest picture, which is 8 by 4.
            EXPECT_EQ (result.parts[i].image.getPixelAt (3, 2), expected.parts[i].image.getPixelAt (3, 2));
        }
    }
}

TEST (OpenRasterImport, ANameLongerThanAFileNameMayBeIsShortened)
{
    const auto png = solidPng (1, 1, 9, 9, 9);
    // 300 one-byte letters and a two-byte one make 302 bytes in 301 characters. The limit is
    // measured in UTF-8 bytes, as the check below does.
    const auto longName = std::string (300, 'n') + "\xc3\xa9";
    const auto ora = ZipFixtures::makeOra ("<image><stack><layer name='" + longName + "' src='a.png'/><layer name='" + longName + "' src='a.png'/></stack></image>",
                                           { { "a.png", png } });

    const auto result = importBytes (ora);
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), 2);

    for (const auto& part : result.parts)
        EXPECT_LE (part.name.getNumBytesAsUTF8(), (size_t) OpenRasterImport::maximumNameBytes);

    // Both layers have the same long name, so after the cut they would be equal. The number that
    // tells them apart has to fit within the limit as well.
    EXPECT_NE (result.parts[0].name, result.parts[1].name);
}

//==============================================================================
TEST (OpenRasterImport, HostileArchivesAreRefusedClearly)
{
    const auto png = solidPng (2, 2, 1, 2, 3);
    // Builds an archive that is correct by itself and appends the extra entries, so a refusal can
    // only come from those entries or from the stack passed in. The mimetype entry comes first and
    // uncompressed, as OpenRaster requires.
    const auto layerZip = [&] (std::vector<ZipFixtures::Entry> extra, const std::string& stack = simpleStack)
    {
        std::vector<ZipFixtures::Entry> entries { ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false),
                                                  ZipFixtures::entry ("stack.xml", stack),
                                                  ZipFixtures::entry ("data/one.png", png) };
        entries.insert (entries.end(), extra.begin(), extra.end());
        return ZipFixtures::makeZip (entries);
    };

    // Lets a case alter the header fields of one entry before the archive is written, so that what
    // the zip declares no longer agrees with the data it holds.
    auto lying = [&] (const char* name, auto change)
    {
        std::vector<ZipFixtures::Entry> entries { ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false),
                                                  ZipFixtures::entry ("stack.xml", std::string (simpleStack)),
                                                  ZipFixtures::entry ("data/one.png", png) };

        for (auto& e : entries)
            if (e.name == name)
                change (e);

        return ZipFixtures::makeZip (entries);
    };

    // The layers all name one small picture, so the count of layers is the only thing out of
    // bounds and neither size nor pixel limits can be the cause.
    const auto manyLayers = "<image><stack>" + repeated ("<layer src='data/one.png'/>", 100000) + "</stack></image>";

    const auto wellFormed = layerZip ({});
    auto truncated = wellFormed;
    // A zip is found through the record at its very end, which takes 22 bytes without a comment.
    // Losing 30 removes it, so the file no longer counts as an archive at all.
    truncated.setSize (wellFormed.getSize() - 30);

    // Each message is a fragment of the expected error, so a refusal for the wrong reason fails
    // too. The two bombs merely declare their size: 300u << 20 is 314572800 bytes over a cap of
    // 256 MiB, while the real entry stays tiny. They must be refused from the header, before
    // anything is inflated.
    const struct
    {
        const char* what;
        juce::MemoryBlock archive;
        const char* message;
    } cases[] =
    {
        { "empty file", {}, "not a zip archive" },
        { "text", asBlock ("just some text, not an archive at all"), "not a zip archive" },
        { "cut short", truncated, "not a zip archive" },
        { "no mimetype", ZipFixtures::makeZip ({ ZipFixtures::entry ("stack.xml", std::string (simpleStack)) }), "not an OpenRaster file" },
        { "wrong mimetype", ZipFixtures::makeZip ({ ZipFixtures::entry ("mimetype", std::string ("image/png"), false) }), "not an OpenRaster file" },
        { "no stack.xml", ZipFixtures::makeZip ({ ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false) }), "no stack.xml" },
        { "stack.xml not XML", layerZip ({}, "not xml"), "stack.xml cannot be read" },
        { "stack.xml with a DOCTYPE", layerZip ({}, "<!DOCTYPE image [<!ENTITY a 'a'>]><image>&a;</image>"), "DOCTYPE" },
        { "stack.xml nested 100000 deep", layerZip ({}, "<image>" + repeated ("<stack>", 100000)), "nested deeper than 64" },
        { "stack.xml about something else", layerZip ({}, "<svg/>"), "does not describe an image" },
        { "100000 layers", layerZip ({}, manyLayers), "it has 100000 layers; at most 10000 can be imported" },
        { "a name going up", layerZip ({ ZipFixtures::entry ("../evil.png", png) }), "\"../evil.png\" would leave the archive" },
        { "a name going up inside", layerZip ({ ZipFixtures::entry ("data/../../evil.png", png) }), "would leave the archive" },
        { "an absolute name", layerZip ({ ZipFixtures::entry ("/tmp/evil.png", png) }), "would leave the archive" },
        { "a backslash name", layerZip ({ ZipFixtures::entry ("data\\..\\evil.png", png) }), "would leave the archive" },
        { "a drive name", layerZip ({ ZipFixtures::entry ("C:evil.png", png) }), "would leave the archive" },
        { "two entries of one name", layerZip ({ ZipFixtures::entry ("data/one.png", png) }), "two entries are called \"data/one.png\"" },
        { "encrypted entry", lying ("data/one.png", [] (auto& e) { e.flags = 1; }), "is encrypted" },
        { "bzip2 entry", lying ("data/one.png", [] (auto& e) { e.method = 12; }), "compression method 12" },
        { "zip bomb: a layer of 300 MiB", lying ("data/one.png", [] (auto& e) { e.declaredSize = 300u << 20; }), "more than 256.0 MiB" },
        { "zip bomb: a stack.xml of 17 MiB", lying ("stack.xml", [] (auto& e) { e.declaredSize = 17u << 20; }), "stack.xml: entry \"stack.xml\" inflates to 17.0 MiB, more than 16.0 MiB" },
        { "data past the directory", lying ("data/one.png", [] (auto& e) { e.declaredCompressedSize = 1u << 20; }), "runs past the end" },
        { "ZIP64 marker", lying ("data/one.png", [] (auto& e) { e.declaredSize = 0xffffffffu; }), "ZIP64" },
        { "stored entry of two sizes", lying ("mimetype", [] (auto& e) { e.declaredSize = 3; }), "has two sizes" },
        { "no visible layer", layerZip ({}, "<image><stack><layer name='x' src='data/one.png' visibility='hidden'/></stack></image>"), "no visible layer" },
    };

    for (const auto& c : cases)
    {
        // Refused before any layer is decoded, counted by the decoders.
        const auto decodedBefore = PictureDecoder::pixelPassesOnThisThread();
        const auto result = importBytes (c.archive);

        EXPECT_FALSE (result.succeeded()) << c.what;
        EXPECT_TRUE (result.error.contains (c.message)) << c.what << ": " << result.error;
        EXPECT_TRUE (result.parts.isEmpty()) << c.what;
        // An unchanged count shows that the refusal came before any pixel work on this thread,
        // which is what keeps a bad archive cheap.
        EXPECT_EQ (PictureDecoder::pixelPassesOnThisThread(), decodedBefore) << c.what << " must be refused, not worked through";
    }
}

TEST (OpenRasterImport, DamagedOrMissingLayersAreSkippedAndTheOthersImported)
{
    const auto png = solidPng (2, 2, 1, 2, 3);
    auto damagedPng = png;
    static_cast<char*> (damagedPng.getData())[damagedPng.getSize() - 20] ^= 0x55;

    // The layers fail at different stages: no entry, no source, wrong format, undecodable data,
    // wrong checksum and wrong size. Two are expected to survive, "good" and "far away", so one
    // bad layer must not end the import.
    const std::string stack =
        "<image><stack>"
        "<layer name='good' src='data/good.png'/>"
        "<layer name='missing' src='data/nowhere.png'/>"
        "<layer name='no source'/>"
        "<layer name='jpeg' src='data/photo.jpg'/>"
        "<layer name='text' src='data/notes.png'/>"
        "<layer name='broken' src='data/broken.png'/>"
        "<layer name='bad checksum' src='data/crc.png'/>"
        "<layer name='lying size' src='data/liar.png'/>"
        "<layer name='far away' src='data/good.png' x='1e300'/>"
        "<text name='caption'/>"
        "</stack></image>";

    // The PNG itself is intact; only the checksum in the zip entry is wrong. This separates damage
    // noticed by the zip reader from damage noticed by the picture decoder, as in "broken".
    auto crcEntry = ZipFixtures::entry ("data/crc.png", png);
    crcEntry.crc = 12345u;
    auto liar = ZipFixtures::entry ("data/liar.png", png);
    // Declares 10 bytes for a longer PNG, so the reader has to notice while inflating that more
    // data comes than was announced.
    liar.declaredSize = 10u;

    const auto jpeg = kmtest::PictureFixtures::makeJpeg (juce::Image (juce::Image::RGB, 4, 4, true));
    const auto ora = ZipFixtures::makeZip ({ ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false),
                                             ZipFixtures::entry ("stack.xml", stack),
                                             ZipFixtures::entry ("data/good.png", png),
                                             ZipFixtures::entry ("data/photo.jpg", jpeg),
                                             ZipFixtures::entry ("data/notes.png", std::string ("not a picture")),
                                             ZipFixtures::entry ("data/broken.png", damagedPng),
                                             crcEntry, liar });

    const auto result = importBytes (ora);
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), 2);
    EXPECT_EQ (result.parts[0].name, "far away");
    // An offset of 1e300 is far beyond what a float can hold. The layer is kept at 0 with a note,
    // not skipped like those with unusable pictures.
    EXPECT_EQ (result.parts[0].x, 0.0f);
    EXPECT_EQ (result.parts[1].name, "good");

    for (const auto* note : { "\"missing\": its picture \"data/nowhere.png\" is not in the archive",
                              "\"no source\": its picture \"\" is not in the archive",
                              "\"jpeg\": its picture \"data/photo.jpg\" is not a PNG",
                              "\"text\": its picture \"data/notes.png\" is not a PNG",
                              "\"broken\": its picture \"data/broken.png\" cannot be decoded",
                              "\"bad checksum\": entry \"data/crc.png\" is damaged (its checksum differs)",
                              "\"lying size\": entry \"data/liar.png\" is damaged (it holds more than its declared size)",
                              "x \"1e300\" is not a usable offset",
                              "<text> in the stack is not a layer" })
        EXPECT_TRUE (hasNote (result, note)) << note << "\n" << result.notes.joinIntoString ("\n");
}

TEST (OpenRasterImport, TheWholeArchiveMayInflateOnlySoFar)
{
    // The caps of the reader itself, small enough to reach honestly.
    juce::MemoryBlock chunk (300 * 1024, true);
    const auto archive = ZipFixtures::makeZip ({ ZipFixtures::entry ("a", chunk), ZipFixtures::entry ("b", chunk),
                                                 ZipFixtures::entry ("c", chunk), ZipFixtures::entry ("d", chunk) });

    // The entry limit of 400 KiB is above the 300 KiB of each chunk, so only the total can stop a
    // read. Three reads use 900 KiB of 1024, leaving 124, and the fourth needs 300.
    GuardedZipReader::Limits limits;
    limits.maximumEntrySize = 400 * 1024;
    limits.maximumTotalSize = 1024 * 1024;
    GuardedZipReader reader (limits);

    // The stream reads straight from archive without a copy, so archive has to outlive the reader.
    // It does, being declared first.
    ASSERT_TRUE (reader.open (std::make_unique<juce::MemoryInputStream> (archive, false)).wasOk());
    ASSERT_EQ (reader.getNumEntries(), 4);

    juce::MemoryBlock bytes;

    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (reader.read (i, bytes).wasOk()) << i;
        // The same block is reused for every read, so equality also shows that a read replaces the
        // old contents and does not append.
        EXPECT_TRUE (bytes == chunk);
    }

    const auto fourth = reader.read (3, bytes);
    EXPECT_TRUE (fourth.failed());
    EXPECT_TRUE (fourth.getErrorMessage().contains ("more than is left of the 1 MiB the whole archive may inflate to")) << fourth.getErrorMessage();
    EXPECT_TRUE (reader.sizeCapReached());
    // The block still held the third chunk before this call; a failed read has to leave it empty
    // so that old bytes can't pass for the new entry.
    EXPECT_EQ (bytes.getSize(), 0u);
}

TEST (OpenRasterImport, AnArchiveWrittenByJuceItselfReads)
{
    // An independent writer: data descriptors aside, what other tools write.
    const auto png = solidPng (3, 3, 200, 100, 50);
    // A date after 1980: JUCE's writer shifts a negative year count for earlier ones.
    const juce::Time when (2024, 4, 1, 12, 0);
    juce::ZipFile::Builder builder;
    // The builder takes ownership of the streams. 16 is the length of "image/openraster", which
    // leaves out the terminating null, and level 0 stores the entry uncompressed, while the others
    // use level 9.
    builder.addEntry (new juce::MemoryInputStream ("image/openraster", 16, true), 0, "mimetype", when);
    const std::string stack = "<image><stack><layer name='only' src='data/only.png' x='-4' y='9'/></stack></image>";
    builder.addEntry (new juce::MemoryInputStream (stack.data(), stack.size(), true), 9, "stack.xml", when);
    builder.addEntry (new juce::MemoryInputStream (png, true), 9, "data/only.png", when);

    juce::MemoryOutputStream out;
    ASSERT_TRUE (builder.writeToStream (out, nullptr));

    kmtest::ScratchFolder scratch;
    // The extension is in capitals on purpose: isOpenRasterFile must accept it whatever its case.
    const auto file = scratch.file ("drawing.ORA");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    EXPECT_TRUE (OpenRasterImport::isOpenRasterFile (file));
    EXPECT_FALSE (OpenRasterImport::isOpenRasterFile (scratch.file ("drawing.png")));

    const auto result = OpenRasterImport::importFile (file, {});
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), 1);
    EXPECT_EQ (result.parts[0].name, "only");
    EXPECT_EQ (result.parts[0].x, -4.0f);
    EXPECT_EQ (result.parts[0].y, 9.0f);
    EXPECT_EQ (result.parts[0].image.getPixelAt (1, 1).getRed(), 200);

    // A missing file and a folder both have to come back as failed results.
    EXPECT_FALSE (OpenRasterImport::importFile (scratch.file ("missing.ora"), {}).succeeded());
    EXPECT_FALSE (OpenRasterImport::importFile (scratch.get(), {}).succeeded());
}

TEST (OpenRasterImport, TheExampleCharactersLayersAreItsParts)
{
    // examples/hero/Hero.ora holds the hero's pictures as a painter would
    // save them; imported, they are the rig's parts where the rig has them.
    const auto folder = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero");
    auto rig = ProjectFile::readProjectFile (folder.getChildFile ("Hero.kmx"));
    // The project is read first and its pictures are attached afterwards from the same folder;
    // without this step the parts would have no images to compare below.
    ProjectFile::attachPictures (rig.parts, folder);

    // Imported into an empty rig and not into the hero's own, where every name would be taken and
    // come back numbered.
    const auto result = OpenRasterImport::importFile (folder.getChildFile ("Hero.ora"), {});
    ASSERT_TRUE (result.succeeded()) << result.error;
    ASSERT_EQ (result.parts.size(), rig.parts.size());
    // The whole list is compared, so a single unexpected note, such as a renamed or skipped layer,
    // fails the test.
    EXPECT_EQ (result.notes, juce::StringArray ({ "layer \"sketch\" is hidden: skipped", "layer \"background\" is the background" }));

    for (int i = 0; i < rig.parts.size(); ++i)
    {
        const auto& want = rig.parts.getReference (i);
        const auto& got = result.parts.getReference (i);
        EXPECT_EQ (got.name, want.name);
        EXPECT_EQ (got.x, want.x) << want.name;
        EXPECT_EQ (got.y, want.y) << want.name;
        // Asserted before the pixels, since the loops run over the size of the wanted image and
        // index both.
        ASSERT_EQ (got.image.getBounds(), want.image.getBounds()) << want.name;

        for (int y = 0; y < want.image.getHeight(); ++y)
            for (int x = 0; x < want.image.getWidth(); ++x)
                ASSERT_EQ (got.image.getPixelAt (x, y).getARGB(), want.image.getPixelAt (x, y).getARGB()) << want.name;
    }
}
