#include "core/text/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    std::string repaired (const std::string& bytes)
    {
        std::string out;
        Utf8Text::appendRepaired (out, bytes.data(), bytes.size());
        return out;
    }

    const std::string replacement = "\xef\xbf\xbd";
}

TEST (Utf8Text, ValidTextIsCleanAndStaysAsItIs)
{
    for (const std::string text : { "", "plain ascii words, long enough for the eight-byte steps", "h\xc3\xa9ros",
                                    "\xe8\x85\x95\xe6\x97\xa5", "\xf0\x9f\x8e\xbb\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80", "\x7f" })
    {
        EXPECT_TRUE (Utf8Text::isClean (text.data(), text.size())) << text;
        EXPECT_EQ (repaired (text), text);
    }
}

TEST (Utf8Text, EverySequenceThatIsNotUtf8BecomesOneReplacementCharacter)
{
    const struct
    {
        std::string bytes;
        std::string expected;
    } cases[] =
    {
        { "a\xff" "b", "a" + replacement + "b" },                       // not a lead byte
        { "\x80\x80", replacement + replacement },                       // stray continuations
        { "\xc3", replacement },                                         // cut short at the end
        { "\xe2\x82" "x", replacement + "x" },                           // cut short before ASCII
        { "\xc0\xaf", replacement },                                     // an overlong "/"
        { "\xe0\x80\xaf", replacement },                                 // overlong in three bytes
        { "\xf0\x80\x80\xaf", replacement },                             // overlong in four
        { "\xf4\x90\x80\x80", replacement },                             // past U+10FFFF
        { "\xed\xa0\xbd", replacement },                                 // a lone high surrogate
        { "\xed\xb8\x80" "z", replacement + "z" },                       // a lone low surrogate
        { "\xed\xb8\x80\xed\xa0\xbd", replacement + replacement },       // low then high: no pair
        { std::string ("a\0b", 3), "a" + replacement + "b" },            // NUL
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (Utf8Text::isClean (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (repaired (c.bytes), c.expected);
    }
}

TEST (Utf8Text, ASurrogatePairInThreeByteHalvesIsItsOneCharacter)
{
    // What JUCE's parser made of "\ud83d\ude00" and what older saves hold.
    EXPECT_EQ (repaired ("<\xed\xa0\xbd\xed\xb8\x80>"), "<\xf0\x9f\x98\x80>");
    EXPECT_EQ (repaired ("\xed\xaf\xbf\xed\xbf\xbf"), "\xf4\x8f\xbf\xbf");   // U+10FFFF, the last one
}

TEST (Utf8Text, OnlyBytesThatFitNoSequenceMakeTextAnotherEncoding)
{
    const struct { std::string bytes; bool builtAsUtf8; } cases[] =
    {
        { "plain", true },
        { "h\xc3\xa9ros", true },
        { "\xf4\x90\x80\x80", true },          // past U+10FFFF: UTF-8 gone wrong
        { "\xc0\xaf", true },                  // overlong
        { "\xed\xa0\x80", true },              // a surrogate
        { "\xf7\xbf\xbf\xbf", true },
        { "a\x81" "b", false },                // a lone continuation byte
        { "caf\xe9 au lait", false },          // Windows-1252 e acute
        { "\xe9\x80", false },                 // cut short
        { "\xf8\x80\x80\x80\x80", false },     // five-byte forms are not UTF-8's
        { std::string ("ok\0\x81", 4), true }, // the text ends at its NUL
    };

    for (const auto& c : cases)
        EXPECT_EQ (Utf8Text::isBuiltAsUtf8 (c.bytes.data(), c.bytes.size()), c.builtAsUtf8) << c.bytes;
}

TEST (Utf8Text, Windows1252IsReadAsJuceReadsItButTheUndefinedBytesAreTheirC1Characters)
{
    for (int b = 1; b < 256; ++b)
    {
        const char byte = (char) b;
        std::string out;
        Utf8Text::appendWindows1252 (out, &byte, 1);

        const bool undefined = b == 0x81 || b == 0x8d || b == 0x8f || b == 0x90 || b == 0x9d;
        const auto expected = undefined ? (juce::juce_wchar) b : juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) b);
        const auto text = juce::String::fromUTF8 (out.data(), (int) out.size());

        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (out.data(), (int) out.size())) << b;
        ASSERT_EQ (text.length(), 1) << b;
        EXPECT_EQ (text[0], expected) << b;
    }

    std::string out;
    Utf8Text::appendWindows1252 (out, "ab\0cd", 5);
    EXPECT_EQ (out, "ab");
}
