/*
 * Checks the text a JSON writer prints, byte for byte where it matters. Numbers and quoted strings
 * are tested through the static formatDouble and quote. Whole documents are built by calls in the
 * order of the output: beginBone, then a key before its value, then endBone, and finish at the end
 * to get the text. Expected layouts are written with plain line feeds and turned into CR LF by
 * crlf, since the writer ends its lines that way.
 */
#include "core/text/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>

namespace
{
    struct NumberCase
    {
        // A float initialiser widens to double without rounding, so the tables can hold both float
        // and double cases.
        double value;
        const char* expected;
    };

    // Raw string literals in the tests hold bare line feeds. Each becomes CR LF here, so the
    // expected text must not contain a CR already.
    juce::String crlf (const char* text)
    {
        return juce::String::fromUTF8 (text).replace ("\n", "\r\n");
    }
}

// The text of every float the files hold, widened to double as they are.
TEST (JsonTextWriterNumbers, FloatsWidenedToDoubleGiveTheirDocumentedText)
{
    // Plain form keeps at most 15 digits after the point, rounded: 151.7f is 151.6999969482421875
    // and prints as 151.699996948242188. Trailing zeros go, but one digit stays after the point:
    // 12.3456789f rounds to 12.345679283142090 and loses its last zero, while 120 keeps "120.0".
    // Negative zero keeps its sign.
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

    // Going through float first pins the value to what a float can hold, whatever type the table's
    // literal had.
    for (const auto& c : cases)
        EXPECT_EQ (JsonTextWriter::formatDouble (static_cast<double> (static_cast<float> (c.value))), juce::String (c.expected))
            << "for " << c.value;
}

TEST (JsonTextWriterNumbers, DoublesAtTheEdgesOfEachFormKeepTheirRule)
{
    // Plain form covers magnitudes above 1e-5 and below 1e6, both ends excluded: 999999.0 is plain
    // and 1.0e6 is scientific, 1.5e-5 is plain and 1.0e-5 is not. The sign does not change the
    // choice.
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
    for (auto value : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_EQ (JsonTextWriter::formatDouble (value), "null");

        // The same value also goes through number, as a member of a bone. Infinity and NaN survive
        // the narrowing to float, and the key has to stay with null as its value, because JSON has
        // no way to write either.
        JsonTextWriter out;
        out.beginBone();
        out.key ("x");
        out.number ((float) value);
        out.endBone();
        EXPECT_TRUE (out.finish().contains ("\"x\": null\r\n")) << value;
    }
}

TEST (JsonTextWriterValues, IntegersAndBooleansAreWrittenAsUsual)
{
    JsonTextWriter out;
    out.beginBone();

    // The key repeats on purpose: the writer prints members as they come and does not merge equal
    // names, so all four values show up in the text below.
    for (auto value : { 0, -42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        out.key ("i");
        out.integer (value);
    }

    out.key ("t");
    out.flag (true);
    out.key ("f");
    out.flag (false);
    out.endBone();

    // Only a part of the document is compared. It shows that commas stand between members and that
    // the last member has none before the closing brace.
    EXPECT_TRUE (out.finish().contains (crlf (R"(      "i": 0,
      "i": -42,
      "i": -2147483648,
      "i": 2147483647,
      "t": true,
      "f": false
    })")));
}

TEST (JsonTextWriterStrings, EscapesExactlyTheDocumentedCharacters)
{
    struct Case
    {
        juce::String text;
        const char* expected;
    };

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
        // Compared as std::string, so the check is on the bytes and not on characters.
        EXPECT_EQ (std::string (quoted.toRawUTF8()), std::string (c.expected)) << "for " << c.text;
    }
}

TEST (JsonTextWriterStrings, EveryEscapedTextParsesBackToItself)
{
    juce::String all;

    // Starts at 1 because a zero would end the string. The three characters added afterwards take
    // two, three and four bytes in UTF-8.
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        all += juce::String::charToString (c);

    all += juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xbb");

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse ("[" + JsonTextWriter::quote (all) + "]", parsed).wasOk());
    ASSERT_NE (parsed.getArray(), nullptr);
    ASSERT_EQ (parsed.getArray()->size(), 1);
    EXPECT_EQ (parsed.getArray()->getReference (0).toString(), all);
}

TEST (JsonTextWriterStrings, TextThatIsNotUtf8IsWrittenAsValidUtf8)
{
    // The bytes ED A0 BD and ED B8 80 are the halves D83D and DE00, which join into U+1F600. What
    // cannot be read becomes U+FFFD, written EF BF BD: one for each of FF and FE, but a single one
    // for the overlong C0 AF and for the cut-off E2 82.
    const struct
    {
        const char* bytes;
        const char* expected;
    } cases[] =
    {
        { "\xed\xa0\xbd\xed\xb8\x80", "\"\xf0\x9f\x98\x80\"" },      // a pair as two three-byte halves: one character
        { "a\xed\xa0\xbd" "b", "\"a\xef\xbf\xbd" "b\"" },                // a lone half
        { "\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "\xc0\xaf", "\"\xef\xbf\xbd\"" },                             // an overlong "/"
        { "\xe2\x82", "\"\xef\xbf\xbd\"" },                             // cut short
        { "\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\"" },       // valid stays
    };

    for (const auto& c : cases)
    {
        // Built as juce::String does from bytes it is handed, unchecked.
        const auto text = juce::String (juce::CharPointer_UTF8 (c.bytes), juce::CharPointer_UTF8 (c.bytes + std::strlen (c.bytes)));
        const auto quoted = JsonTextWriter::quote (text);
        EXPECT_EQ (std::string (quoted.toRawUTF8()), std::string (c.expected));
        // Checks the result by itself too, independent of the expected bytes in the table.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (quoted.toRawUTF8(), (int) quoted.getNumBytesAsUTF8()));
    }
}

TEST (JsonTextWriterLayout, OneMemberPerLineTwoSpacesPerLevelCrLfAndNoFinalBreak)
{
    // Two bones are needed to see the comma between them, and two members in the first to see the
    // one between members.
    JsonTextWriter out;
    out.beginBone();
    out.key ("a");
    out.number (1.5f);
    out.key ("b");
    out.text ("v");
    out.endBone();
    out.beginBone();
    out.key ("last");
    out.flag (false);
    out.endBone();

    EXPECT_EQ (out.finish(), crlf (R"({
  "bones": [
    {
      "a": 1.5,
      "b": "v"
    },
    {
      "last": false
    }
  ]
})"));
}

TEST (JsonTextWriterLayout, NoBonesIsAnEmptyArrayAndABoneWithoutMembersAnEmptyObject)
{
    // finish also works on a writer nothing was written to. The brackets then close on the same
    // line, as the braces do for the empty bone below.
    EXPECT_EQ (JsonTextWriter().finish(), "{\r\n  \"bones\": []\r\n}");

    JsonTextWriter out;
    out.beginBone();
    out.endBone();
    EXPECT_EQ (out.finish(), "{\r\n  \"bones\": [\r\n    {}\r\n  ]\r\n}");
}
