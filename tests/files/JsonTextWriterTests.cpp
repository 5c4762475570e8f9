/*
 * Pins down the exact text a JSON writer gives for numbers, plain values, strings and nested
 * trees. Numbers and strings are checked from tables of input and expected text, mostly through
 * the functions that format a single value. Layout is checked on whole trees built with a small
 * helper, where indentation, CRLF breaks and member order all count.
 */
#include "files/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace
{
    struct NumberCase
    {
        double value;
        const char* expected;
    };

    juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        // The var takes a share in the object at once, so the object is freed with its last var
        // and the raw pointer stays good while result lives. Members keep the order they are added
        // in, which the layout tests rely on.
        auto* object = new juce::DynamicObject();
        juce::var result (object);

        for (const auto& member : members)
            object->setProperty (member.first, member.second);

        return result;
    }

    juce::String crlf (const char* text)
    {
        // The raw string literals hold bare line feeds while the writer ends lines with CRLF. Text
        // that already had CRLF would get a second carriage return.
        return juce::String::fromUTF8 (text).replace ("\n", "\r\n");
    }
}

// The text of every float the files hold, widened to double as they are.
TEST (JsonTextWriterNumbers, FloatsWidenedToDoubleGiveTheirDocumentedText)
{
    // The rows show two forms. From 1e6 up and from 1e-5 down the text is scientific, in between
    // it is fixed. Both round to 15 decimals and drop trailing zeros but keep one decimal: 0.1f
    // widens to 0.10000000149011612 and becomes 0.100000001490116, while 120 becomes 120.0.
    const NumberCase cases[] =
    {
        { 0.0f, "0.0" },
        { -0.0f, "-0.0" },
        { 120.0f, "120.0" },
        { 80.5f, "80.5" },
        { 0.1f, "0.100000001490116" },
        { 12.3456789f, "12.34567928314209" },
        { -0.5f, "-0.5" },
        { 1e-5f, "9.999999747378752e-6" },
        { 1.1e-5f, "0.000011000000086" },
        { 1e-7f, "1.000000011686097e-7" },
        { 1234567.0f, "1.234567e6" },
        { 999999.5f, "999999.5" },
        { 1e6f, "1.0e6" },
        { -3.14159274f, "-3.141592741012573" },
        { 2.0f / 3.0f, "0.666666686534882" },
        { 151.7f, "151.699996948242188" },
        { 30.7f, "30.700000762939453" },
        { 0.001f, "0.001000000047497" },
        { 1e30f, "1.000000015047466e30" },
        { FLT_MAX, "3.402823466385289e38" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonTextWriter::formatDouble (static_cast<double> (static_cast<float> (c.value))), juce::String (c.expected))
            << "for " << c.value;
}

TEST (JsonTextWriterNumbers, DoublesAtTheEdgesOfEachFormKeepTheirRule)
{
    const NumberCase cases[] =
    {
        { -120.0, "-120.0" },
        { 999999.0, "999999.0" },
        { -1.0e6, "-1.0e6" },
        { 1.0e-5, "1.0e-5" },               // the lower edge itself is scientific
        { 1.5e-5, "0.000015" },
        { 2.5e100, "2.5e100" },
        { -1.0e-300, "-1.0e-300" },
        { 5.0e-324, "4.940656458412465e-324" }, // the smallest denormal double
        { 1.25, "1.25" },
        { 0.5, "0.5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonTextWriter::formatDouble (c.value), juce::String (c.expected)) << "for " << c.value;
}

TEST (JsonTextWriterNumbers, NonFiniteDoublesAreWrittenAsNull)
{
    // JSON has no notation for infinity or NaN, so null keeps the output parseable.
    for (auto value : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_EQ (JsonTextWriter::formatDouble (value), "null");
        EXPECT_EQ (JsonTextWriter::toString (juce::var (value)), "null");
    }
}

TEST (JsonTextWriterValues, IntegersBooleansAndNullAreWrittenAsUsual)
{
    EXPECT_EQ (JsonTextWriter::toString (juce::var (0)), "0");
    EXPECT_EQ (JsonTextWriter::toString (juce::var (-42)), "-42");
    EXPECT_EQ (JsonTextWriter::toString (juce::var (std::numeric_limits<int>::min())), "-2147483648");
    // The cast comes before the shift, as 1 << 40 does not fit a 32-bit int. The result, 2 to the
    // 40th, shows that 64-bit values are not cut down.
    EXPECT_EQ (JsonTextWriter::toString (juce::var (static_cast<juce::int64> (1) << 40)), "1099511627776");
    EXPECT_EQ (JsonTextWriter::toString (juce::var (true)), "true");
    EXPECT_EQ (JsonTextWriter::toString (juce::var (false)), "false");
    EXPECT_EQ (JsonTextWriter::toString (juce::var()), "null");
    EXPECT_EQ (JsonTextWriter::toString (juce::var::undefined()), "null");
}

TEST (JsonTextWriterStrings, EscapesExactlyTheDocumentedCharacters)
{
    struct Case
    {
        juce::String text;
        const char* expected;
    };

    // Quotes, backslashes and control characters below 0x20 are escaped. The slash, 0x7f and
    // multi-byte characters go out as they are.
    const Case cases[] =
    {
        { "plain", "\"plain\"" },
        { "", "\"\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "C:\\rig\\arm", "\"C:\\\\rig\\\\arm\"" },
        { "a\bb\fc\td\re\nf", "\"a\\bb\\fc\\td\\re\\nf\"" },
        { juce::String::fromUTF8 ("\x01\x07\x1b\x1f"), "\"\\u0001\\u0007\\u001b\\u001f\"" },
        { "slash/stays", "\"slash/stays\"" },
        { juce::String::fromUTF8 ("\x7f"), "\"\x7f\"" },
        { juce::String::fromUTF8 ("h\xc3\xa9ros \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xbb"),
          "\"h\xc3\xa9ros \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xbb\"" },
    };

    for (const auto& c : cases)
    {
        const auto quoted = JsonTextWriter::quote (c.text);
        EXPECT_EQ (std::string (quoted.toRawUTF8()), std::string (c.expected)) << "for " << c.text;
        EXPECT_EQ (quoted, JsonTextWriter::toString (juce::var (c.text)));
    }
}

TEST (JsonTextWriterStrings, EveryEscapedTextParsesBackToItself)
{
    juce::String all;

    // Starts at 1 because a zero character would end a juce::String.
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        all += juce::String::charToString (c);

    all += juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xbb");

    juce::var parsed;
    // The brackets make a document of one element, so the size check below also catches a quote
    // that closed the string too early.
    ASSERT_TRUE (juce::JSON::parse ("[" + JsonTextWriter::quote (all) + "]", parsed).wasOk());
    ASSERT_NE (parsed.getArray(), nullptr);
    ASSERT_EQ (parsed.getArray()->size(), 1);
    EXPECT_EQ (parsed.getArray()->getReference (0).toString(), all);
}

TEST (JsonTextWriterLayout, OneMemberPerLineTwoSpacesPerLevelCrLfAndNoFinalBreak)
{
    juce::Array<juce::var> inner;
    inner.add (1);
    inner.add (objectWith ({ { "k", "v" } }));
    inner.add (juce::Array<juce::var>());

    // Members of different kinds, so that commas, nesting and empty containers are checked in one
    // text.
    const auto tree = objectWith ({ { "a", 1.5 }, { "list", inner }, { "empty", objectWith ({}) }, { "last", false } });

    EXPECT_EQ (JsonTextWriter::toString (tree), crlf (R"({
  "a": 1.5,
  "list": [
    1,
    {
      "k": "v"
    },
    []
  ],
  "empty": {},
  "last": false
})"));
}

TEST (JsonTextWriterLayout, EmptyArrayAndEmptyObjectStayOnOneLine)
{
    EXPECT_EQ (JsonTextWriter::toString (juce::Array<juce::var>()), "[]");
    EXPECT_EQ (JsonTextWriter::toString (objectWith ({})), "{}");
    EXPECT_EQ (JsonTextWriter::toString (objectWith ({ { "bones", juce::Array<juce::var>() } })), "{\r\n  \"bones\": []\r\n}");
}

TEST (JsonTextWriterLayout, KeysAreEscapedLikeStrings)
{
    EXPECT_EQ (JsonTextWriter::toString (objectWith ({ { "a\"b", 1 } })), "{\r\n  \"a\\\"b\": 1\r\n}");
}
