#include "core/text/JsonReader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::String nested (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    }
}

TEST (JsonReaderNesting, DepthCountsBracketsAndBracesOutsideStringsOnly)
{
    const struct
    {
        const char* text;
        int depth;
    } cases[] =
    {
        { "", 0 },
        { "{}", 1 },
        { "[[], [[]], {}]", 3 },
        { "{\"a\": {\"b\": [1, {\"c\": []}]}}", 5 },
        { "[\"[[[[{{{{\"]", 1 },
        { "['[[[[']", 1 },                     // the parser takes single quotes too
        { "[\"'[[\", '\"[[']", 1 },            // each quote kind hides the other
        { "[\"\\\"[[[[\"]", 1 },              // an escaped quote does not end the string
        { "[\"\\\\\", [[]]]", 3 },             // an escaped backslash does not hide the quote
        { "]]]][[", 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonReader::nestingDepth (c.text, 512), c.depth) << "for " << c.text;
}

TEST (JsonReaderNesting, TheScanStopsOncePastTheLimit)
{
    EXPECT_EQ (JsonReader::nestingDepth (nested (100000), 512), 513);
    EXPECT_EQ (JsonReader::nestingDepth (nested (512), 512), 512);
    EXPECT_EQ (JsonReader::nestingDepth (nested (20), 5), 6);
}

TEST (JsonReaderNesting, TextDeeperThanTheLimitIsRefusedAsNotValidJson)
{
    juce::var result (42);

    for (int depth : { 513, 1000, 44000, 1000000 })
    {
        const auto parsed = JsonReader::parse (nested (depth), result);
        EXPECT_TRUE (parsed.failed()) << depth;
        EXPECT_TRUE (parsed.getErrorMessage().startsWith ("not valid JSON")) << depth;
        EXPECT_TRUE (result.isVoid());
    }

    EXPECT_TRUE (JsonReader::parse (nested (512), result).wasOk());
    EXPECT_TRUE (result.isArray());
}

TEST (JsonReaderNesting, BracketsInsideAStringDoNotCountTowardTheLimit)
{
    juce::var result;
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

TEST (JsonReaderParse, NumbersWithMoreDigitsThanTheParserGathersAreRefused)
{
    juce::var result;

    for (auto text : { "[1234567890123456789]", "[-1234567890123456789]", "[99999999999999999999.5]", "{\"a\": --1234567890123456789}",
                       "[1e9999999999]", "[1.5E+12345678901]", "[2e-00000099999999999]", "[0.5e1234567890]" })
        EXPECT_TRUE (JsonReader::parse (text, result).failed()) << text;

    for (auto text : { "[123456789012345678]", "[-123456789012345678]", "[1.2345678901234567890123]", "[1e-0000000000000000000005]",
                       "[1e999999999]", "[\"12345678901234567890123\"]", "[\"1e99999999999\"]", "[true, false, 1e5]" })
        EXPECT_TRUE (JsonReader::parse (text, result).wasOk()) << text;

    ASSERT_TRUE (JsonReader::parse ("[1e999999999, -1e-999999999]", result).wasOk());
    EXPECT_EQ (static_cast<double> (result[0]), std::numeric_limits<double>::infinity());
    EXPECT_EQ (static_cast<double> (result[1]), 0.0);
}

TEST (JsonReaderFiles, AFileOverTheSizeCapIsRefusedBeforeItIsRead)
{
    kmtest::ScratchFolder scratch;

    for (auto size : { JsonReader::maximumFileSize + 1, (juce::int64) 3 * 1024 * 1024 * 1024 })
    {
        const auto file = scratch.file ("big.kmx");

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

    ASSERT_TRUE (file.replaceWithText ("[" + nested (600) + "]"));
    EXPECT_TRUE (JsonReader::parseFile (file, result).failed());
}
