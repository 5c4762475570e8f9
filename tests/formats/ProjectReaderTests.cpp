/*
 * Checks how ProjectFile turns text, raw bytes and files into parts, and which error it gives when
 * it refuses them. Most tests build a tiny project with one "bones" array, hand it to
 * parseProject, parseProjectData or readProjectFile, and look at the parsed flag, the error text
 * or single fields of the parts. They go from the nesting limit through numbers and text decoding
 * to files on disk. Bytes matter for the decoding tests, so those go through readBytes, which
 * passes them on without making a juce::String first.
 */
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectReader.h"
#include "support/TestHome.h"

#include "support/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::String nested (int depth)
    {
        // nested (2) is "[[]]": as many levels as asked for, all closed again, so a refusal can
        // only come from the depth.
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }

    ProjectFile::LoadResult readBytes (const std::string& bytes)
    {
        return ProjectFile::parseProjectData (bytes.data(), bytes.size());
    }
}

TEST (ProjectReaderNesting, TextNestedBeyondTheLimitIsRefusedAndUpToItRead)
{
    // With the root object around it, 512 brackets make 513 levels, the smallest depth over the
    // limit. The large depths would exhaust the stack of a reader that recursed for each bracket
    // before checking, so a mistake there would show as a crash.
    for (int depth : { 512, 1000, 100000, 1000000 })
    {
        const auto loaded = ProjectFile::parseProject ("{\"bones\": " + nested (depth) + "}");
        EXPECT_FALSE (loaded.parsed) << depth;
        EXPECT_EQ (loaded.error, "not valid JSON: nested deeper than 512 levels") << depth;
    }

    // The root is the first level, "bones" the second: 510 more are allowed.
    EXPECT_TRUE (ProjectFile::parseProject ("{\"bones\": " + nested (511) + "}").parsed);
    // Root, array and bone are three levels, and 509 more make exactly 512. The name comes after
    // the deep member, so it is only found if the reader comes back up to the right level.
    const auto deepest = ProjectFile::parseProject ("{\"bones\": [{\"junk\": " + nested (509) + ", \"name\": \"deep\"}]}");
    ASSERT_TRUE (deepest.parsed) << deepest.error;
    ASSERT_EQ (deepest.parts.size(), 1);
    EXPECT_EQ (deepest.parts[0].name, "deep");

    // Unclosed, it is refused all the same, whatever the depth.
    EXPECT_FALSE (ProjectFile::parseProject ("{\"bones\": [" + juce::String::repeatedString ("{\"a\":", 100000)).parsed);
}

TEST (ProjectReaderNesting, BracketsInsideStringsAreText)
{
    // There are 200000 opening brackets inside one string, far over the limit of 512. Whatever
    // counts the levels has to know where strings begin and end, an escaped quote included, or
    // long names would be refused.
    const auto loaded = ProjectFile::parseProject ("{\"bones\": [{\"name\": \"" + juce::String::repeatedString ("[{", 100000) + "\"}]}");
    ASSERT_TRUE (loaded.parsed);
    EXPECT_EQ (loaded.parts[0].name.length(), 200000);
}

TEST (ProjectReaderNumbers, NumbersOfAnyLengthReadAsTheValueTheyWrite)
{
    // Each number is easy to get wrong when read piece by piece: exponents too large for a 32-bit
    // integer, an exponent padded with zeros, a zero with a huge exponent, and digits whose count
    // is offset by the exponent. pivotX, for one, is 1e39 written out and scaled by e-40, which is
    // 0.1.
    const auto part = ProjectFile::parseProject (R"({"bones": [{"x": 1e999999999999, "y": -1e400, "rot": 2e-00000099999999999,
        "L1": 0.1234567890123456789012345, "L2": 0e99999, "pivotX": 1000000000000000000000000000000000000000e-40,
        "pivotY": 0.00000000000000000000000000000000000000000000001e+46, "aRot": 17976931348623157e292}]})").parts[0];

    // Values too large become infinity with their sign kept, and values too small become zero;
    // neither makes the file unreadable.
    EXPECT_EQ (part.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.y, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (part.rot, 0.0f);
    EXPECT_EQ (part.L1, 0.12345679f);
    EXPECT_EQ (part.L2, 0.0f);
    EXPECT_EQ (part.pivotX, 0.1f);
    EXPECT_EQ (part.pivotY, 0.1f);
    EXPECT_EQ (part.aRot, std::numeric_limits<float>::infinity());   // DBL_MAX, beyond the float range
}

TEST (ProjectReaderNumbers, TheNearestDoubleIsTakenNotOneOfEighteenDigits)
{
    // Half a double's step above the midpoint between the floats 1 and the
    // next one, and a little more: read in full it is closer to the double
    // above, whose float is the next one; cut to the eighteen digits JUCE's
    // reader kept it fell to the midpoint, whose float is 1.
    const auto part = ProjectFile::parseProject (R"({"bones": [{"x": 1.000000059604644886412927462515654043, "y": 1.00000005960464488}]})").parts[0];
    EXPECT_EQ (part.x, std::nextafter (1.0f, 2.0f));
    // This is the number above cut to eighteen digits. It lies about 1.05e-16 above the midpoint,
    // less than half a double's step (1.11e-16), so the nearest double is the midpoint itself, and
    // the tie between the two floats goes to the even one, 1.
    EXPECT_EQ (part.y, 1.0f);
}

//==============================================================================
TEST (ProjectReaderText, SurrogatePairsAreOneCharacterAndLoneHalvesTheReplacementCharacter)
{
    const auto loaded = ProjectFile::parseProject (R"({"bones": [{"name": "\ud83d\ude00"}, {"name": "a\ud83d"}, {"name": "\ud83d\u0041"},
        {"name": "\ude00\ud83d"}, {"name": "\uD83D\uDE00\uDBFF\uDFFF"}]})");
    ASSERT_TRUE (loaded.parsed) << loaded.error;
    ASSERT_EQ (loaded.parts.size(), 5);
    EXPECT_EQ (loaded.parts[0].name, juce::String::fromUTF8 ("\xf0\x9f\x98\x80"));
    EXPECT_EQ (loaded.parts[1].name, juce::String::fromUTF8 ("a\xef\xbf\xbd"));
    // The escape after the lone half is not swallowed: the A survives. The literal is split
    // because "\xbdA" would be read as one longer hex escape.
    EXPECT_EQ (loaded.parts[2].name, juce::String::fromUTF8 ("\xef\xbf\xbd" "A"));
    EXPECT_EQ (loaded.parts[3].name, juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ (loaded.parts[4].name, juce::String::fromUTF8 ("\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"));
}

TEST (ProjectReaderText, ANameEscapedAsAPairFindsItsPictureAndIsSavedAsValidUtf8)
{
    kmtest::ScratchFolder scratch;
    kmtest::PictureFixtures::Png png;
    png.width = 2;
    png.height = 2;
    png.samples.assign (2 * 2 * 4, 200);
    const auto bytes = kmtest::PictureFixtures::makePng (png);
    // The file on disk has the character itself in its name while the project spells it as two
    // escapes, so the picture is found only if the halves are joined before the name is looked up.
    ASSERT_TRUE (scratch.get().getChildFile (juce::String::fromUTF8 ("\xf0\x9f\x98\x80.png")).replaceWithData (bytes.getData(), bytes.getSize()));

    const auto project = scratch.file ("smile.kmx");
    ASSERT_TRUE (project.replaceWithText (R"({"bones": [{"name": "\ud83d\ude00", "parent": "x\udead"}]})"));

    auto loaded = ProjectFile::readProjectFile (project);
    ASSERT_EQ (loaded.parts.size(), 1);
    ProjectFile::attachPictures (loaded.parts, scratch.get());
    EXPECT_TRUE (loaded.parts[0].image.isValid());

    const auto saved = ProjectFile::buildProjectJson (loaded.parts);
    // A half surrogate written out as it stands would not be valid UTF-8. The lone half in the
    // parent was replaced on reading, so the saved text holds U+FFFD there.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (saved.toRawUTF8(), (int) saved.getNumBytesAsUTF8()));
    EXPECT_TRUE (saved.contains (juce::String::fromUTF8 ("\"name\": \"\xf0\x9f\x98\x80\"")));
    EXPECT_TRUE (saved.contains (juce::String::fromUTF8 ("\"parent\": \"x\xef\xbf\xbd\"")));
}

TEST (ProjectReaderText, FilesReadAsTheirTextAlwaysWasDecoded)
{
    const std::string bone = R"({"bones": [{"name": "h)";
    const std::string end = R"(ros"}]})";

    // The same name in different encodings, put between the two halves of the project text. A lone
    // E9 cannot be UTF-8, so that file is read as Windows-1252. The surrogate halves and the
    // overlong form must not cause that fallback: they are joined or replaced in place, and the
    // rest stays UTF-8.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* name;   // UTF-8
    } cases[] =
    {
        { "UTF-8",                              bone + "\xc3\xa9" + end,                           "h\xc3\xa9ros" },
        { "UTF-8 after its mark",               "\xef\xbb\xbf" + bone + "\xc3\xa9" + end,          "h\xc3\xa9ros" },
        { "Windows-1252: not UTF-8",            bone + "\xe9" + end,                               "h\xc3\xa9ros" },
        { "a pair in halves, as older saves",   bone + "\xed\xa0\xbd\xed\xb8\x80" + end,           "h\xf0\x9f\x98\x80ros" },
        { "an overlong form JUCE let through",  bone + "\xc0\xaf" + end,                           "h\xef\xbf\xbdros" },
    };

    for (const auto& c : cases)
    {
        const auto loaded = readBytes (c.bytes);
        ASSERT_TRUE (loaded.parsed) << c.what << ": " << loaded.error;
        ASSERT_EQ (loaded.parts.size(), 1) << c.what;
        EXPECT_EQ (loaded.parts[0].name, juce::String::fromUTF8 (c.name)) << c.what;
    }

    // UTF-16 with its mark, both byte orders.
    const juce::String text (juce::CharPointer_UTF8 ("{\"bones\": [{\"name\": \"h\xc3\xa9ros\"}]}"));

    for (const bool bigEndian : { false, true })
    {
        std::string bytes (bigEndian ? "\xfe\xff" : "\xff\xfe");

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // One 16-bit unit per character is enough because the text has nothing above U+FFFF.
            // The accented letter E9 becomes 00 E9 in big-endian order and E9 00 in little-endian
            // order. The zero bytes this produces must not end the text, unlike those in the next
            // test.
            const auto c = (juce::uint16) *p;
            bytes += bigEndian ? (char) (c >> 8) : (char) (c & 0xff);
            bytes += bigEndian ? (char) (c & 0xff) : (char) (c >> 8);
        }

        const auto loaded = readBytes (bytes);
        ASSERT_EQ (loaded.parts.size(), 1) << (bigEndian ? "UTF-16BE" : "UTF-16LE");
        EXPECT_EQ (loaded.parts[0].name, juce::String::fromUTF8 ("h\xc3\xa9ros"));
    }
}

TEST (ProjectReaderText, TheTextEndsAtItsFirstNulByte)
{
    // The lengths are given because a std::string made from the literal alone would stop at the
    // NUL. Here the 13 bytes before it are a whole project, so what follows does not count; in the
    // next two the text is cut inside the array or before it starts.
    EXPECT_TRUE (readBytes (std::string ("{\"bones\": []}\0{[garbage", 22)).parsed);
    EXPECT_FALSE (readBytes (std::string ("{\"bones\": [\0]}", 14)).parsed);
    EXPECT_FALSE (readBytes (std::string ("\0{\"bones\": []}", 14)).parsed);
}

//==============================================================================
TEST (ProjectReaderFiles, AFileOverTheSizeCapIsRefusedBeforeItIsRead)
{
    kmtest::ScratchFolder scratch;

    // One byte over the cap tests the limit itself. 3 GiB does not fit a signed 32-bit integer,
    // where it would turn negative and seem small; the cast on the first factor keeps the product
    // in 64 bits.
    for (auto size : { ProjectFile::maximumFileSize + 1, (juce::int64) 3 * 1024 * 1024 * 1024 })
    {
        const auto file = scratch.file ("big.kmx");

        // A sparse file has its full size without using that much disk. Where one cannot be made
        // the test is skipped, not failed.
        if (! kmtest::growSparse (file, size))
            GTEST_SKIP() << "no sparse files here";

        const auto loaded = ProjectFile::readProjectFile (file);
        EXPECT_FALSE (loaded.parsed);
        EXPECT_TRUE (loaded.error.contains ("larger than 256 MB")) << loaded.error;
        // Removed so that the second size starts from a new file under the same name.
        file.deleteFile();
    }
}

TEST (ProjectReaderFiles, MissingFilesAndFoldersAreRefusedWithTheirReason)
{
    kmtest::ScratchFolder scratch;

    EXPECT_EQ (ProjectFile::readProjectFile (scratch.file ("none.kmx")).error, "does not exist");
    EXPECT_EQ (ProjectFile::readProjectFile (scratch.get()).error, "is a folder");

    const auto file = scratch.file ("ok.kmx");
    // An entry of "bones" that is not an object does not make the file unreadable.
    ASSERT_TRUE (file.replaceWithText ("{\"bones\": [[[]]]}"));
    EXPECT_TRUE (ProjectFile::readProjectFile (file).parsed);
}

TEST (ProjectReaderFiles, ErrorsSayWhereTheTextStopsBeingJson)
{
    EXPECT_EQ (ProjectFile::parseProject ("").error, "not valid JSON: empty");
    EXPECT_EQ (ProjectFile::parseProject (" \r\n ").error, "not valid JSON: empty");
    EXPECT_EQ (ProjectFile::parseProject ("[1]").error, "not a project: the top level is not an object");
    EXPECT_EQ (ProjectFile::parseProject ("42").error, "not a project: the top level is not an object");

    const auto broken = ProjectFile::parseProject ("{\"bones\": [1 2]}");
    EXPECT_TRUE (broken.error.startsWith ("not valid JSON: ")) << broken.error;
    // Positions count from 0: the bracket is byte 10, the 1 is byte 11, and the 2 that should have
    // been a comma or a bracket is byte 13.
    EXPECT_TRUE (broken.error.endsWith ("(at byte 13)")) << broken.error;
}
