/*
 * Parses XML from a byte buffer into a tree of elements, with one forward cursor and a list of
 * open elements in place of recursion. The whole buffer is first checked as UTF-8, so the later
 * steps can work byte by byte without decoding. After that a step that refuses the input records a
 * message and the cursor's place and returns false, and its callers return at once, so the first
 * error is the one reported, with its line. The limits bound nesting and the number of elements,
 * and decide whether text is kept. Comparisons of attribute names are counted per thread, in
 * parsing and in later lookups alike.
 */
#include "core/text/StrictXmlReader.h"
#include "core/text/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <set>

namespace
{
    using Byte = juce::uint8;

    // Per thread: readers on other threads neither race on it nor show in it.
    thread_local juce::uint64 attributeNamesCompared = 0;

    /** The order of a set of attribute names, each comparison counted. An
        ordered set, not a hashed one: JUCE's string hash has no key, so a
        file can choose thousands of names of one hash, and a hashed set of
        them compares each with all before it. */
    struct CountedNameOrder
    {
        // std::set calls this several times per insertion, about the logarithm of its size, so the
        // count grows by the comparisons made and not by the names inserted.
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            ++attributeNamesCompared;
            return a < b;
        }
    };

    using Attributes = std::vector<std::pair<juce::String, juce::String>>;

    // Walks the list in file order and returns end() when the name is absent. The comparison that
    // matches is counted too: a name in third place adds 3, a name missing from a list of five
    // adds 5.
    Attributes::const_iterator findAttribute (const Attributes& attributes, const juce::String& name) noexcept
    {
        auto found = attributes.begin();

        for (; found != attributes.end(); ++found)
        {
            ++attributeNamesCompared;

            if (found->first == name)
                break;
        }

        return found;
    }

    /** Well-formed UTF-8 holding only characters XML allows: no NUL, no
        control characters but tab, line feed and carriage return, no
        surrogates, nothing past U+10FFFF. */
    bool isXmlText (const Byte* bytes, size_t size) noexcept
    {
        return Utf8Text::isWellFormed (bytes, size, [] (Byte c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; });
    }

    // Bytes from 0x80 up are accepted without decoding, which keeps a multi-byte character in a
    // name whole. This relies on the buffer having passed isXmlText first.
    bool isNameStart (Byte c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    bool isNameByte (Byte c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool isSpace (Byte c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // The check of the raw bytes sees just the ASCII spelling of a reference, not the code point
    // it stands for. Without this test &#0; would put a NUL into a string, and &#xD800; a lone
    // surrogate.
    bool isAllowedCharacter (juce::uint32 c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    // Expects a code point that isAllowedCharacter has passed, as it does no checking itself. The
    // branches give one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            out.push_back ((char) (0xc0 | (c >> 6)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            out.push_back ((char) (0xe0 | (c >> 12)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            out.push_back ((char) (0xf0 | (c >> 18)));
            out.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }

    // Holds the state of one parse. p moves from begin towards end, and the buffer is read in
    // place without a copy, so it must outlive the parser.
    class Parser final
    {
    public:
        Parser (const Byte* data, size_t size, const StrictXmlReader::Limits& l)
            : begin (data), p (data), end (data + size), limits (l) {}

        juce::Result run (StrictXmlReader::Element& root)
        {
            // This has to come before any parsing, since the name and text steps hand bytes to
            // fromUTF8 as they stand. A failure here carries no line number, because no position
            // is recorded.
            if (! isXmlText (begin, (size_t) (end - begin)))
                return juce::Result::fail ("it is not UTF-8 text, or holds control characters");

            if (parseDocument (root))
                return juce::Result::ok();

            int line = 1;

            for (auto* q = begin; q < errorAt && q < end; ++q)
                line += *q == '\n' ? 1 : 0;

            return juce::Result::fail ("line " + juce::String (line) + ": " + error);
        }

    private:
        const Byte* begin;
        const Byte* p;
        const Byte* end;
        StrictXmlReader::Limits limits;
        // Start tags and kept pieces of text share this count, so both draw on maximumElements.
        int elements = 0;
        juce::String error;
        const Byte* errorAt = nullptr;

        // Takes the current p as the place of the error, so a caller must not move p past the
        // trouble before calling. The constant false lets a caller write return fail (...).
        bool fail (const juce::String& message)
        {
            error = message;
            errorAt = p;
            return false;
        }

        // The length is compared first, which keeps memcmp inside the buffer near its end. p does
        // not move; the caller steps over what it recognised.
        bool startsWith (const char* text) const noexcept
        {
            const auto length = std::strlen (text);
            return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
        }

        void skipSpace() noexcept
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        // p moves only when the terminator is found. For an unclosed comment it still stands at
        // the opening, so the error names the line where the comment begins and not the last line
        // of the file.
        bool skipPast (const char* terminator, const char* what)
        {
            const auto length = std::strlen (terminator);

            for (auto* q = p; (size_t) (end - q) >= length; ++q)
            {
                if (std::memcmp (q, terminator, length) == 0)
                {
                    p = q + length;
                    return true;
                }
            }

            return fail (juce::String (what) + " is not closed");
        }

        /** Comments, processing instructions and space between elements;
            false only on an error. */
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();

                // The comment test must come before the one for "<!", which a comment also
                // matches. An XML declaration is passed over by the "<?" branch like any
                // processing instruction.
                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->", "a comment"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast ("?>", "a processing instruction"))
                        return false;
                }
                else if (startsWith ("<!"))
                {
                    return fail ("a DOCTYPE or other declaration is not accepted");
                }
                else
                {
                    // True also at the end of the input or at stray characters; parseDocument
                    // decides whether what stands there is acceptable.
                    return true;
                }
            }
        }

        bool parseName (juce::String& name)
        {
            // A successful parse gives a name of at least one byte. Element::isText() depends on
            // that, as it tells text from elements by the empty name.
            if (p >= end || ! isNameStart (*p))
                return fail ("a name was expected");

            auto* start = p;

            while (p < end && isNameByte (*p))
                ++p;

            name = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) (p - start));
            return true;
        }

        /** At '&': one of the five named references or a character
            reference, appended to out. */
        bool parseReference (std::string& out)
        {
            ++p;

            // The semicolon is part of each entry, so "&amp" without it matches nothing here and
            // is refused below.
            static constexpr struct { const char* text; char value; } named[] =
            {
                { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
            };

            for (const auto& reference : named)
            {
                if (startsWith (reference.text))
                {
                    p += std::strlen (reference.text);
                    out.push_back (reference.value);
                    return true;
                }
            }

            if (p >= end || *p != '#')
                return fail ("only &amp; &lt; &gt; &quot; &apos; and character references are accepted");

            ++p;
            // Just the lower-case x marks a hexadecimal reference. In &#X41; the X is read as a
            // decimal digit, gives -1 and is refused.
            const bool hex = p < end && *p == 'x';

            if (hex)
                ++p;

            juce::uint32 value = 0;
            int digits = 0;

            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p)
                                       : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

                // Stopping at eight digits keeps the value within 32 bits, the largest being
                // FFFFFFFF or 99999999. Leading zeros count as digits too. &#x20AC; builds up as
                // 0x2, 0x20, 0x20A, 0x20AC.
                if (digit < 0 || digits >= 8)
                    return fail ("a character reference is malformed");

                value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            // Covers a reference cut off by the end of the input, one without digits (&#;), and a
            // code point that is not allowed.
            if (p >= end || digits == 0 || ! isAllowedCharacter (value))
                return fail ("a character reference is malformed");

            ++p;
            appendUtf8 (out, value);
            return true;
        }

        bool parseAttributeValue (juce::String& value)
        {
            if (p >= end || (*p != '"' && *p != '\''))
                return fail ("an attribute value must be in quotes");

            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside it unescaped.
            const auto quote = *p++;
            std::string text;

            while (p < end && *p != quote)
            {
                if (*p == '<')
                    return fail ("'<' inside an attribute value");

                if (*p == '&')
                {
                    if (! parseReference (text))
                        return false;

                    // parseReference has already moved p past the semicolon. Skipping the rest of
                    // the loop also leaves the resolved character untouched: &#10; stays a line
                    // feed where a raw line feed becomes a space, and &quot; does not end the
                    // value.
                    continue;
                }

                // Line ends and tabs in a value read as spaces.
                text.push_back (isSpace (*p) ? ' ' : (char) *p);
                ++p;
            }

            if (p >= end)
                return fail ("an attribute value is not closed");

            ++p;
            value = juce::String::fromUTF8 (text.data(), (int) text.size());
            return true;
        }

        /** At '<' of a start tag. */
        bool parseStartTag (StrictXmlReader::Element& element, bool& selfClosing)
        {
            // Counted before the tag is read, root included: with a limit of 100000, that many are
            // accepted and the next one fails.
            if (++elements > limits.maximumElements)
                return fail ("more than " + juce::String (limits.maximumElements) + " elements");

            // Each attribute is checked against those before it: a look along
            // the few an element usually has, an ordered set once it has many,
            // so that one element of 200,000 attributes costs about what
            // 200,000 elements do, whatever their names.
            constexpr size_t attributesLookedAlong = 16;
            // Stays empty until the sixteenth attribute, so an element with fewer puts nothing in
            // it.
            std::set<juce::String, CountedNameOrder> names;

            ++p;

            if (! parseName (element.name))
                return false;

            for (;;)
            {
                // Has to be noted before skipSpace() consumes the space. It is tested only after
                // both tag ends have been ruled out, so <a/> needs no space while a="1"b="2" is
                // refused.
                const auto hadSpace = p < end && isSpace (*p);
                skipSpace();

                if (startsWith ("/>"))
                {
                    p += 2;
                    selfClosing = true;
                    return true;
                }

                if (startsWith (">"))
                {
                    ++p;
                    selfClosing = false;
                    return true;
                }

                if (p >= end)
                    return fail ("the tag <" + element.name + "> is not closed");

                if (! hadSpace)
                    return fail ("attributes must be separated by space");

                juce::String name, value;

                if (! parseName (name))
                    return false;

                skipSpace();

                if (p >= end || *p != '=')
                    return fail ("attribute " + name + " has no value");

                ++p;
                skipSpace();

                if (! parseAttributeValue (value))
                    return false;

                // The first sixteen attributes are checked along the list, at a cost of at most 0
                // + 1 + ... + 15 = 120 comparisons. From the seventeenth on, the insertion both
                // tests the name and records it, so nothing further has to add it to the set.
                if (element.attributes.size() < attributesLookedAlong ? element.hasAttribute (name)
                                                                       : ! names.insert (name).second)
                    return fail ("attribute " + name + " is given twice");

                // Reached once, with fifteen attributes stored and the sixteenth in hand. All
                // sixteen names go into the set here; were one left out, a later repeat of it
                // would go unnoticed.
                if (element.attributes.size() + 1 == attributesLookedAlong)
                {
                    names.insert (name);

                    for (const auto& attribute : element.attributes)
                        names.insert (attribute.first);
                }

                element.attributes.emplace_back (name, value);
            }
        }

        /** Text up to the next '<', checked, and kept in the element when
            the limits ask for text. */
        bool readText (StrictXmlReader::Element& element)
        {
            std::string text;

            while (p < end && *p != '<')
            {
                if (*p == '&')
                {
                    // References are checked even when text is dropped. Clearing first keeps the
                    // buffer from growing with the number of references.
                    if (! limits.keepText)
                        text.clear();

                    if (! parseReference (text))
                        return false;

                    continue;
                }

                if (limits.keepText)
                    text.push_back ((char) *p);

                ++p;
            }

            return keepText (element, text);
        }

        /** A piece of text as a child, when text is kept and it holds more
            than white space. */
        bool keepText (StrictXmlReader::Element& element, const std::string& text)
        {
            // Tests the text after references are resolved, so a piece made up of &#32; alone
            // counts as white space. Markup splits text: a<!--x-->b gives two children, "a" and
            // "b".
            if (! limits.keepText || std::all_of (text.begin(), text.end(), [] (char c) { return isSpace ((Byte) c); }))
                return true;

            if (++elements > limits.maximumElements)
                return fail ("more than " + juce::String (limits.maximumElements) + " elements");

            element.children.emplace_back().text = juce::String::fromUTF8 (text.data(), (int) text.size());
            return true;
        }

        bool parseDocument (StrictXmlReader::Element& root)
        {
            // A byte order mark passes the UTF-8 check but would otherwise stand where the root's
            // '<' is expected.
            if (startsWith ("\xef\xbb\xbf"))
                p += 3;

            if (! skipMisc())
                return false;

            if (p >= end || *p != '<')
                return fail ("no root element");

            bool selfClosing = false;

            if (! parseStartTag (root, selfClosing))
                return false;

            // The open elements, innermost last. Only the innermost gains
            // children, so the pointers to its ancestors stay valid.
            std::vector<StrictXmlReader::Element*> open;

            // A root such as <a/> leaves the list empty, and the loop below does not run.
            if (! selfClosing)
                open.push_back (&root);

            // Each turn reads the text up to the next '<' and then deals with one piece of markup.
            // With text kept, <a>x<b/>y</a> gives a the children "x", b and "y"; b closes itself
            // and is not pushed, and </a> empties the list.
            while (! open.empty())
            {
                if (! readText (*open.back()))
                    return false;

                if (p >= end)
                    return fail ("<" + open.back()->name + "> is not closed");

                if (startsWith ("</"))
                {
                    p += 2;
                    juce::String name;

                    if (! parseName (name))
                        return false;

                    skipSpace();

                    if (p >= end || *p != '>')
                        return fail ("the tag </" + name + "> is not closed");

                    // An end tag must match the innermost open element exactly, so <a><b></a>
                    // fails with "</a> closes <b>".
                    if (name != open.back()->name)
                        return fail ("</" + name + "> closes <" + open.back()->name + ">");

                    ++p;
                    open.pop_back();
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->", "a comment"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    // Taken before skipPast moves p; 9 is the length of "<![CDATA[". Afterwards p
                    // stands behind "]]>", hence the 3 taken off below. The content is copied
                    // literally, so &amp; in it stays five characters.
                    const auto* start = p + 9;

                    if (! skipPast ("]]>", "a CDATA section"))
                        return false;

                    if (! keepText (*open.back(), std::string (reinterpret_cast<const char*> (start), (size_t) (p - 3 - start))))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast ("?>", "a processing instruction"))
                        return false;
                }
                else if (startsWith ("<!"))
                {
                    return fail ("a declaration is not accepted inside an element");
                }
                else
                {
                    // The root is depth 1, so a limit of 64 allows 64 elements inside one another,
                    // and a self-closing one at depth 65 is refused as well. The limit also bounds
                    // the recursion when the finished tree is destroyed.
                    if ((int) open.size() >= limits.maximumDepth)
                        return fail ("elements nested deeper than " + juce::String (limits.maximumDepth));

                    // The child joins the tree before its tag is read, so a failure leaves a
                    // half-read element behind, which parse() clears away with the root.
                    auto& child = open.back()->children.emplace_back();

                    if (! parseStartTag (child, selfClosing))
                        return false;

                    if (! selfClosing)
                        open.push_back (&child);
                }
            }

            if (! skipMisc())
                return false;

            // Only space, comments and processing instructions may follow the root; text or a
            // second element ends up here.
            if (p != end)
                return fail ("something follows the root element");

            return true;
        }
    };
}

bool StrictXmlReader::Element::hasAttribute (const juce::String& attributeName) const noexcept
{
    return findAttribute (attributes, attributeName) != attributes.end();
}

// The fallback stands for a missing attribute only. One given as a="" returns its empty value.
juce::String StrictXmlReader::Element::getAttribute (const juce::String& attributeName, const juce::String& fallback) const
{
    const auto found = findAttribute (attributes, attributeName);
    return found != attributes.end() ? found->second : fallback;
}

// The count is not reset between parses, so the cost of one piece of work is the difference
// between two readings on the same thread.
juce::uint64 StrictXmlReader::attributeNamesComparedOnThisThread() noexcept
{
    return attributeNamesCompared;
}

juce::Result StrictXmlReader::parse (const void* data, size_t size, const Limits& limits, Element& root)
{
    // Clears what an earlier use left in the element, as parsing appends to its attributes and
    // children.
    root = {};

    if (data == nullptr && size > 0)
        return juce::Result::fail ("no text");

    Parser parser (static_cast<const Byte*> (data), size, limits);
    auto result = parser.run (root);

    // The caller gets either the whole tree or an empty element, never the part read before an
    // error.
    if (result.failed())
        root = {};

    return result;
}
