/*
 * Checks an XML reader that turns text into a tree of elements, and refuses with a message and an
 * empty tree what it does not accept. One test follows a document through names, attributes and
 * references, another shows where text goes when it is kept. A long table then pairs bad inputs
 * with a part of the message expected. The rest covers many attributes on one element and the
 * limits on depth and on the number of elements, which are passed in with each call.
 */
#include "core/text/StrictXmlReader.h"

#include <gtest/gtest.h>

namespace
{
    // Passes the length along with the pointer, so a NUL byte inside the text reaches the reader
    // instead of ending it. Without a third argument the default limits apply.
    juce::Result parse (const std::string& text, StrictXmlReader::Element& root, StrictXmlReader::Limits limits = {})
    {
        return StrictXmlReader::parse (text.data(), text.size(), limits, root);
    }
}

TEST (StrictXmlReader, ReadsElementsAndAttributesWithTheirReferences)
{
    StrictXmlReader::Element root;
    // Starts with a byte order mark and mixes both kinds of quotes. Comments stand before and
    // after the root, and a processing instruction, a CDATA section and text stand between the
    // layers, none of which may turn up as an element.
    const auto result = parse ("\xef\xbb\xbf<?xml version='1.0' encoding=\"UTF-8\"?>\n"
                               "<!-- made by hand -->\n"
                               "<image w=\"300\" h='200'>\n"
                               "  <stack name=\"a &amp; b &lt;&gt; &quot;q&quot; &apos;s&apos;\">\n"
                               "    <layer name=\"caf&#233; &#x263A;\tx&#10;y\" src=\"data/1.png\"/>\n"
                               "    <?ignored instruction?><![CDATA[ <not> & markup ]]>text &#38; more\n"
                               "    <layer name=\"&#x1F600;\" src=\"data/2.png\" ></layer>\n"
                               "  </stack >\n"
                               "</image>\n<!-- trailing -->\n",
                               root);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (root.name, "image");
    EXPECT_EQ (root.getAttribute ("w"), "300");
    EXPECT_EQ (root.getAttribute ("h"), "200");
    EXPECT_FALSE (root.hasAttribute ("x"));
    // The second argument is returned when the attribute is not there.
    EXPECT_EQ (root.getAttribute ("x", "fallback"), "fallback");
    ASSERT_EQ (root.children.size(), 1u);

    const auto& stack = root.children[0];
    EXPECT_EQ (stack.getAttribute ("name"), juce::String::fromUTF8 ("a & b <> \"q\" 's'"));
    // Just the two layers: keepText is off by default here, so the text and CDATA between them
    // leave no child.
    ASSERT_EQ (stack.children.size(), 2u);

    // A literal tab in a value reads as a space, a character reference keeps its character.
    EXPECT_EQ (stack.children[0].getAttribute ("name"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x98\xba x\ny"));
    // A reference above U+FFFF gives one character, four bytes in UTF-8. The element is closed by
    // an end tag instead of "/>" and still has no children.
    EXPECT_EQ (stack.children[1].getAttribute ("name"), juce::String::fromUTF8 ("\xf0\x9f\x98\x80"));
    EXPECT_TRUE (stack.children[1].children.empty());
}

TEST (StrictXmlReader, KeptTextComesInPiecesBetweenTheElementsWithWhiteSpaceDropped)
{
    StrictXmlReader::Limits limits;
    // Kept text becomes child nodes with an empty name, placed in order among the elements.
    limits.keepText = true;
    StrictXmlReader::Element root;
    const std::string text = "<a>\n  <b/>one &amp; &#x41;<c>two</c>  <![CDATA[ <x> & ]]><!-- gone -->\n  <![CDATA[]]><d/>  three  </a>";
    ASSERT_TRUE (parse (text, root, limits).wasOk());

    struct Piece { const char* name; const char* text; };
    // The blanks before <b/> are dropped. "one &amp; &#x41;" is one piece with its references
    // resolved. Between <c> and <d/> the CDATA section is the only piece left, since the blanks
    // around it are dropped and the empty section gives none. The last piece keeps its outer
    // spaces because it is not all white space.
    const Piece expected[] = { { "b", "" }, { "", "one & A" }, { "c", "" }, { "", " <x> & " }, { "d", "" }, { "", "  three  " } };
    ASSERT_EQ (root.children.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (root.children[i].name, expected[i].name) << i;
        EXPECT_EQ (root.children[i].isText(), root.children[i].name.isEmpty()) << i;
        EXPECT_EQ (root.children[i].text, expected[i].text) << i;
    }

    // Text inside <c> is a child of c, not text stored on c itself.
    ASSERT_EQ (root.children[2].children.size(), 1u);
    EXPECT_EQ (root.children[2].children[0].text, "two");

    // Without the flag the same text is checked and dropped; with it, pieces
    // count toward the element limit.
    ASSERT_TRUE (parse (text, root).wasOk());
    // The elements b, c and d remain.
    EXPECT_EQ (root.children.size(), 3u);

    // The elements a, b, c and d and the pieces "one & A", "two", " <x> & " and "  three  " make
    // 8. So 6 is too few and 8 is just enough.
    limits.maximumElements = 6;
    EXPECT_TRUE (parse (text, root, limits).failed());
    limits.maximumElements = 8;
    EXPECT_TRUE (parse (text, root, limits).wasOk());
}

TEST (StrictXmlReader, RefusesWhatItDoesNotReadWithTheLineItIsOn)
{
    // An element of count attributes a0, a1, ..., then the one named again.
    const auto repeating = [] (int count, const std::string& again)
    {
        // repeating (2, "a0") gives <image a0='0' a1='1' a0='x'/>.
        std::string text = "<image";

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "='" + std::to_string (i) + "'";

        return text + " " + again + "='x'/>";
    };

    // Each message is a part of the full one, and two of them include the line number. The
    // repeated attribute is tried as the first and the last in lists of different lengths, so the
    // search has to cover a whole list at any size. The NUL case gives its length of 16, because a
    // string made from the literal alone would stop at the NUL.
    const struct
    {
        const char* what;
        std::string text;
        const char* message;
    } cases[] =
    {
        { "empty", "", "no root element" },
        { "text only", "hello", "no root element" },
        { "DOCTYPE with entities", "<?xml version='1.0'?>\n<!DOCTYPE lol [<!ENTITY a 'aaaa'>]>\n<image>&a;</image>", "line 2: a DOCTYPE" },
        { "unknown entity", "<image a='&nbsp;'/>", "only &amp;" },
        { "entity without semicolon", "<image>&amp</image>", "only &amp;" },
        { "reference to NUL", "<image a='&#0;'/>", "character reference" },
        { "reference to a surrogate", "<image a='&#xD800;'/>", "character reference" },
        { "reference past U+10FFFF", "<image a='&#x110000;'/>", "character reference" },
        { "reference with too many digits", "<image a='&#0000000065;'/>", "character reference" },
        { "reference not closed", "<image a='&#65'/>", "character reference" },
        { "unclosed element", "<image><stack>", "<stack> is not closed" },
        { "mismatched end tag", "<image>\n<stack></image>", "line 2: </image> closes <stack>" },
        { "unclosed tag", "<image a='1'", "is not closed" },
        { "unquoted value", "<image a=1/>", "in quotes" },
        { "value not closed", "<image a='1/>", "not closed" },
        { "'<' in a value", "<image a='<'/>", "'<' inside" },
        { "attribute twice", "<image a='1' a='2'/>", "given twice" },
        { "attribute twice, the first of 15", repeating (15, "a0"), "attribute a0 is given twice" },
        { "attribute twice, the last of 16", repeating (16, "a15"), "attribute a15 is given twice" },
        { "attribute twice, the first of 200", repeating (200, "a0"), "attribute a0 is given twice" },
        { "attribute twice, the last of 200", repeating (200, "a199"), "attribute a199 is given twice" },
        { "attributes run together", "<image a='1'b='2'/>", "separated by space" },
        { "two roots", "<image/><image/>", "follows the root" },
        { "text after the root", "<image/>x", "follows the root" },
        { "comment not closed", "<image><!-- x</image>", "comment is not closed" },
        { "CDATA not closed", "<image><![CDATA[ x</image>", "CDATA section is not closed" },
        { "declaration inside", "<image><!ELEMENT x ANY></image>", "declaration" },
        { "name starting with a digit", "<1image/>", "name was expected" },
        { "not UTF-8", "<image a='\xff'/>", "not UTF-8" },
        { "overlong UTF-8", "<image a='\xc0\xaf'/>", "not UTF-8" },
        { "NUL byte", std::string ("<image a='x\0y'/>", 16), "control characters" },
        { "control character", "<image a='\x01'/>", "control characters" },
    };

    for (const auto& c : cases)
    {
        StrictXmlReader::Element root;
        // Filled in beforehand, so the empty name checked below shows that the reader cleared the
        // tree.
        root.name = "stale";
        const auto result = parse (c.text, root);

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (root.name.isEmpty() && root.children.empty()) << c.what << ": a refusal leaves no half-read tree";
    }
}

TEST (StrictXmlReader, AnElementOfManyAttributesKeepsThemAllInOrder)
{
    std::string text = "<image";

    for (int i = 0; i < 5000; ++i)
        text += " a" + std::to_string (i) + "='" + std::to_string (i * 7) + "'";

    StrictXmlReader::Element root;
    ASSERT_TRUE (parse (text + "/>", root).wasOk());
    // The count comes first, since the loop below indexes up to 4990.
    ASSERT_EQ (root.attributes.size(), 5000u);

    // Samples every 499th attribute, 11 in all from 0 to 4990. Looking by position checks the
    // order and looking by name checks the search: a4990 has to give 34930.
    for (int i = 0; i < 5000; i += 499)
    {
        EXPECT_EQ (root.attributes[(size_t) i].first, "a" + juce::String (i));
        EXPECT_EQ (root.getAttribute ("a" + juce::String (i)), juce::String (i * 7));
    }
}

TEST (StrictXmlReader, DepthAndElementCountAreBoundedWithoutRecursion)
{
    StrictXmlReader::Limits limits;
    // Small limits keep the edges easy to reach with short texts.
    limits.maximumDepth = 64;
    limits.maximumElements = 1000;

    auto nested = [] (int depth)
    {
        // nested (2) gives <stack><stack></stack></stack>, so depth counts the root too.
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<stack>";

        for (int i = 0; i < depth; ++i)
            text += "</stack>";

        return text;
    };

    StrictXmlReader::Element root;
    // The limit is included: 64 levels pass and 65 are refused below.
    EXPECT_TRUE (parse (nested (64), root, limits).wasOk());

    int depth = 0;

    // Goes down through the first children. The root is level 1 and is not counted by a step, so
    // 64 levels take 63 steps.
    for (const auto* e = &root; ! e->children.empty(); e = &e->children[0])
        ++depth;

    EXPECT_EQ (depth, 63);

    const auto tooDeep = parse (nested (65), root, limits);
    EXPECT_TRUE (tooDeep.failed());
    EXPECT_TRUE (tooDeep.getErrorMessage().contains ("nested deeper than 64"));

    // A million levels, far past any stack: refused, not a crash.
    EXPECT_TRUE (parse (nested (1000000), root, limits).failed());

    std::string wide = "<image>";

    // The root counts as an element too, so 1000 layers make 1001, one more than the limit.
    for (int i = 0; i < 1000; ++i)
        wide += "<layer/>";

    wide += "</image>";

    const auto tooMany = parse (wide, root, limits);
    EXPECT_TRUE (tooMany.failed());
    EXPECT_TRUE (tooMany.getErrorMessage().contains ("more than 1000 elements"));

    // Raised by one, the limit admits the same text, which shows that the count was the only
    // objection.
    limits.maximumElements = 1001;
    EXPECT_TRUE (parse (wide, root, limits).wasOk());
    EXPECT_EQ (root.children.size(), 1000u);
}
