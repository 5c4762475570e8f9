#include "files/JsonReader.h"

namespace
{
    // juce::JSON::parse gathers an integer's digits in an int64 before it
    // knows whether a point or an exponent follows, which overflows past
    // eighteen digits. Our writers never print such a run (large numbers go
    // out in exponent form), so a longer one is refused up front.
    constexpr int maximumIntegerDigits = 18;

    bool isNumberCharacter (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isDigit (c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    /** One pass over the text outside its strings: the deepest nesting of
        brackets and braces (stopping once it passes limit) and whether some
        number starts with more digits than the parser can gather. Strings may
        be quoted with " or ', as the parser accepts both, and a backslash
        hides the character after it. */
    struct ScanResult
    {
        int depth = 0;
        bool integerTooLong = false;
    };

    ScanResult scan (const juce::String& text, int limit) noexcept
    {
        ScanResult result;
        int depth = 0;
        juce::juce_wchar quote = 0;
        bool inNumber = false;
        bool inLeadingDigits = false;
        int leadingDigits = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p.isEmpty())
                        break;

                    ++p;
                }
                else if (c == quote)
                {
                    quote = 0;
                }

                continue;
            }

            if (isNumberCharacter (c))
            {
                if (! inNumber)
                {
                    inNumber = true;
                    inLeadingDigits = true;
                    leadingDigits = 0;
                }

                if (inLeadingDigits)
                {
                    if (juce::CharacterFunctions::isDigit (c))
                    {
                        if (++leadingDigits > maximumIntegerDigits)
                            result.integerTooLong = true;
                    }
                    else if (c != '-' || leadingDigits > 0)
                    {
                        inLeadingDigits = false;
                    }
                }

                continue;
            }

            inNumber = false;

            if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > result.depth)
                    result.depth = depth;

                if (depth > limit)
                    return result;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return result;
    }
}

int JsonReader::nestingDepth (const juce::String& text, int limit) noexcept
{
    return scan (text, limit).depth;
}

juce::Result JsonReader::parse (const juce::String& text, juce::var& result)
{
    result = juce::var();

    if (static_cast<juce::int64> (text.getNumBytesAsUTF8()) > maximumFileSize)
        return juce::Result::fail ("not valid JSON: larger than " + juce::String (maximumFileSize / (1024 * 1024)) + " MB");

    const auto found = scan (text, maximumNesting);

    if (found.depth > maximumNesting)
        return juce::Result::fail ("not valid JSON: nested deeper than " + juce::String (maximumNesting) + " levels");

    if (found.integerTooLong)
        return juce::Result::fail ("not valid JSON: a number with more than " + juce::String (maximumIntegerDigits) + " digits before its point");

    auto parsed = juce::JSON::parse (text, result);

    if (parsed.failed())
    {
        result = juce::var();
        return juce::Result::fail ("not valid JSON: " + parsed.getErrorMessage());
    }

    return parsed;
}

juce::Result JsonReader::parseFile (const juce::File& file, juce::var& result)
{
    result = juce::var();

    if (file.isDirectory())
        return juce::Result::fail ("is a folder");

    if (! file.existsAsFile())
        return juce::Result::fail ("does not exist");

    // loadFileAsString gives an empty string for files over 2 GB, which would
    // read as an empty project: the size is checked before anything is read.
    if (file.getSize() > maximumFileSize)
        return juce::Result::fail ("not valid JSON: larger than " + juce::String (maximumFileSize / (1024 * 1024)) + " MB");

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return juce::Result::fail ("cannot be read: " + stream.getStatus().getErrorMessage());

    // The file may grow between the size check and the read, so the read
    // itself stops one byte past the cap.
    juce::MemoryBlock bytes;
    const auto numRead = stream.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maximumFileSize + 1));

    if (static_cast<juce::int64> (numRead) > maximumFileSize)
        return juce::Result::fail ("not valid JSON: larger than " + juce::String (maximumFileSize / (1024 * 1024)) + " MB");

    if (stream.getStatus().failed())
        return juce::Result::fail ("cannot be read: " + stream.getStatus().getErrorMessage());

    // The same decoding as juce::File::loadFileAsString: a UTF-8 byte-order
    // mark is skipped and UTF-16 text with its mark is converted.
    const auto text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));

    return parse (text, result);
}
