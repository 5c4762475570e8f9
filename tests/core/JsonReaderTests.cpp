/*
 * Checks the reading of JSON into a juce::var tree, first from strings and then from files on
 * disk. Accepted text is compared with the tree juce::JSON builds from it, and the types of its
 * numbers are looked at directly. Text refused for its syntax or its depth has to fail with a
 * message starting "not valid JSON" and leave a void result. The file tests work in a scratch
 * folder and show that size, missing paths, folders and nesting are dealt with on that route as
 * well.
 */
#include "core/text/JsonReader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Opens depth arrays and closes them again, so nested (2) is "[[]]". The text is well formed
    // at any depth from 1 up, which leaves depth as the one reason to refuse it.
    juce::String nested (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }
}

TEST (JsonReaderValues, PlainTextReadsAsTheFrameworksOwnParserReadsIt)
{
    // What our writers print: the tree must be the one juce::JSON built, so
    // that files written before still read back the same.
    for (auto text : { "{}", "[]", "{\"a\": 1, \"b\": [true, false, null], \"c\": {\"d\": \"x\\ny\\\"z\"}}",
                       "[0, -0, 7, -2147483648, 2147483647, 2147483648, -2147483649, 9223372036854775807]",
                       "[1.5, -0.25, 1e5, 2E-3, 1.0, 3.4028234663852886e38]",
                       "{\"name\": \"Gr\u00fc\u00dfe \u00e9\", \"raw\": \"\u00e9\u4e2d\"}",
                       " \n{ \"spaced\" : [ 1 , 2 ] }\n", "{\"a\": 1, \"a\": 2}" })
    {
        juce::var ours, theirs;
        ASSERT_TRUE (JsonReader::parse (text, ours).wasOk()) << text;
        ASSERT_TRUE (juce::JSON::parse (text, theirs).wasOk()) << text;
        // One function prints both trees on a single line, so member order, escapes and number
        // forms have to agree as well as the values.
        EXPECT_EQ (juce::JSON::toString (ours, true), juce::JSON::toString (theirs, true)) << text;
    }

    // An int and an int64 of the same value print alike, so the comparison above cannot tell them
    // apart. 2147483648 is one past the largest int and has to become an int64, while 1.0 and 1e5
    // stay doubles although they are whole.
    juce::var result;
    ASSERT_TRUE (JsonReader::parse ("[7, 2147483648, 1.0, 1e5]", result).wasOk());
    EXPECT_TRUE (result[0].isInt());
    EXPECT_TRUE (result[1].isInt64());
    EXPECT_EQ ((juce::int64) result[1], (juce::int64) 2147483648);
    EXPECT_TRUE (result[2].isDouble());
    EXPECT_TRUE (result[3].isDouble());
}

TEST (JsonReaderValues, SurrogatePairsAndRealUtf8BecomeTheirCharacters)
{
    juce::var result;
    // The first string holds two six-character escapes, the second the four raw bytes of the same
    // character. D83D gives 0x3D and DE00 gives 0x200, so the pair is 0x10000 + 0x3D * 0x400 +
    // 0x200 = U+1F600.
    const juce::String text (juce::CharPointer_UTF8 ("[\"\\ud83d\\ude00\", \"\xf0\x9f\x98\x80\"]"));
    ASSERT_TRUE (JsonReader::parse (text, result).wasOk());
    EXPECT_EQ (result[0].toString(), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80")));
    EXPECT_EQ (result[0].toString(), result[1].toString());

    // A lone half of a pair has no character to stand for.
    EXPECT_TRUE (JsonReader::parse ("[\"\\ud83d\"]", result).failed());
}

TEST (JsonReaderValues, TextThatIsNotStrictJsonIsRefused)
{
    // Starts with a value in it, so the void check shows that a refusal clears what the caller
    // passed in.
    juce::var result (42);

    for (auto text : { "", "   ", "['single']", "{a: 1}", "[1,]", "[1] x", "[01]", "[NaN]", "{\"a\" 1}", "[\"open" })
    {
        const auto parsed = JsonReader::parse (text, result);
        EXPECT_TRUE (parsed.failed()) << text;
        EXPECT_TRUE (parsed.getErrorMessage().startsWith ("not valid JSON")) << text;
        EXPECT_TRUE (result.isVoid()) << text;
    }
}

TEST (JsonReaderNesting, TextDeeperThanTheLimitIsRefusedAsNotValidJson)
{
    juce::var result (42);

    // 513 is the first depth past the limit. The larger ones would use up the call stack of a
    // parser that recursed once per bracket without a bound.
    for (int depth : { 513, 1000, 44000, 1000000 })
    {
        const auto parsed = JsonReader::parse (nested (depth), result);
        EXPECT_TRUE (parsed.failed()) << depth;
        EXPECT_TRUE (parsed.getErrorMessage().startsWith ("not valid JSON")) << depth;
        EXPECT_TRUE (result.isVoid());
    }

    // The limit itself is still allowed: 512 levels pass, 513 do not.
    EXPECT_TRUE (JsonReader::parse (nested (512), result).wasOk());
    EXPECT_TRUE (result.isArray());
}

TEST (JsonReaderNesting, BracketsInsideAStringDoNotCountTowardTheLimit)
{
    juce::var result;
    // 100000 copies of "[{" make the 200000 characters checked below. A count of brackets that
    // ignored quotes would refuse this text, whose real depth is 1.
    const auto text = "{\"s\": \"" + juce::String::repeatedString ("[{", 100000) + "\"}";
    ASSERT_TRUE (JsonReader::parse (text, result).wasOk());
    EXPECT_EQ (result.getProperty ("s", {}).toString().length(), 200000);
}

TEST (JsonReaderParse, InvalidTextFailsAndLeavesAVoidResult)
{
    juce::var result (42);
    const auto parsed = JsonReader::parse ("{\"a\": }", result);
    EXPECT_TRUE (parsed.failed());
    EXPECT_TRUE (parsed.getErrorMessage().startsWith ("not valid JSON"));
    EXPECT_TRUE (result.isVoid());
}

TEST (JsonReaderParse, LongNumbersAreReadAtTheirValueAndNumbersPastADoubleAreRefused)
{
    // No run of digits wraps: an integer too long for an int64 is read as
    // the nearest double; one past what a double holds is refused.
    juce::var result;

    // The first number is below the int64 maximum of 9223372036854775807 and keeps all its digits.
    // The second is past the minimum and becomes a double. Leading zeros in an exponent add
    // nothing, so the fifth is 1e-5, and the last two are too small for a double and become zero.
    ASSERT_TRUE (JsonReader::parse ("[1234567890123456789, -12345678901234567890, 99999999999999999999.5, 1.2345678901234567890123,"
                                    " 1e-0000000000000000000005, 2e-00000099999999999, -1e-999999999]", result).wasOk());
    EXPECT_TRUE (result[0].isInt64());
    EXPECT_EQ ((juce::int64) result[0], (juce::int64) 1234567890123456789);
    EXPECT_DOUBLE_EQ ((double) result[1], -12345678901234567890.0);
    EXPECT_DOUBLE_EQ ((double) result[2], 1e20);
    EXPECT_DOUBLE_EQ ((double) result[3], 1.2345678901234568);
    EXPECT_DOUBLE_EQ ((double) result[4], 1e-5);
    EXPECT_EQ ((double) result[5], 0.0);
    EXPECT_EQ ((double) result[6], 0.0);

    // The exponents here go past a double's largest, about 1.8e308, even where the mantissa is
    // 0.5. The last text fails for its doubled minus sign instead.
    for (auto text : { "[1e999999999]", "[1e9999999999]", "[1.5E+12345678901]", "[0.5e1234567890]", "{\"a\": --1}" })
        EXPECT_TRUE (JsonReader::parse (text, result).failed()) << text;

    // Digits inside a string are not a number, so their length and exponent do not matter.
    for (auto text : { "[\"12345678901234567890123\"]", "[\"1e99999999999\"]", "[true, false, 1e5]" })
        EXPECT_TRUE (JsonReader::parse (text, result).wasOk()) << text;
}

TEST (JsonReaderFiles, AFileOverTheSizeCapIsRefusedBeforeItIsRead)
{
    kmtest::ScratchFolder scratch;

    // One byte over the cap tests the edge. 3 GB is 3221225472 bytes, more than a 32-bit int can
    // hold, so a size cut down to an int would come out wrong.
    for (auto size : { JsonReader::maximumFileSize + 1, (juce::int64) 3 * 1024 * 1024 * 1024 })
    {
        const auto file = scratch.file ("big.kmx");

        // A sparse file has the size without the disk blocks. Where it cannot be made, the test is
        // skipped rather than failed.
        if (! kmtest::growSparse (file, size))
            GTEST_SKIP() << "no sparse files here";

        juce::var result;
        const auto parsed = JsonReader::parseFile (file, result);
        EXPECT_TRUE (parsed.failed());
        EXPECT_TRUE (parsed.getErrorMessage().contains ("larger than 256 MB")) << parsed.getErrorMessage();
        file.deleteFile();
    }
}

TEST (JsonReaderFiles, MissingFilesAndFoldersAreRefusedWithTheirReason)
{
    kmtest::ScratchFolder scratch;
    juce::var result;

    EXPECT_EQ (JsonReader::parseFile (scratch.file ("none.kmx"), result).getErrorMessage(), "does not exist");
    EXPECT_EQ (JsonReader::parseFile (scratch.get(), result).getErrorMessage(), "is a folder");

    const auto file = scratch.file ("ok.kmx");
    ASSERT_TRUE (file.replaceWithText ("{\"bones\": [[[]]]}"));
    EXPECT_TRUE (JsonReader::parseFile (file, result).wasOk());
    EXPECT_TRUE (result.getProperty ("bones", {}).isArray());

    // 600 levels inside one more array make 601, past the 512 allowed, so reading from a file
    // keeps the same limit as reading from a string.
    ASSERT_TRUE (file.replaceWithText ("[" + nested (600) + "]"));
    EXPECT_TRUE (JsonReader::parseFile (file, result).failed());
}
