#include "files/Utf8Text.h"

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
