#include "core/text/JsonReader.h"

#include "core/io/AllocationGuard.h"
#include "core/io/GuardedFileReader.h"

#include <bitset>

namespace
{
    // juce::JSON::parse gathers an integer's digits in an int64 before it
    // knows whether a point or an exponent follows, and an exponent's digits
    // in an int: both overflow on long runs. Our writers never print such
    // numbers (large ones go out in exponent form, exponents have at most
    // three digits), so longer runs are refused up front.
    constexpr int maximumIntegerDigits = 18;
    constexpr int maximumExponentDigits = 9;

    bool isNumberCharacter (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isDigit (c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    struct ScanResult
    {
        int depth = 0;
        bool numberTooLong = false;

        // What juce::JSON::parse will allocate for: objects and arrays,
        // members, array elements after the first, and strings.
        juce::int64 containers = 0, members = 0, arrayElements = 0, strings = 0;
    };

    /** Follows one run of number characters the way the parser reads it. */
    class NumberScan
    {
    public:
        void end() noexcept { part = Part::none; }

        /** False when the run gets more digits than the parser can gather. */
        bool take (juce::juce_wchar c) noexcept
        {
            const bool digit = juce::CharacterFunctions::isDigit (c);

            switch (part)
            {
                case Part::none:
                    part = Part::integer;
                    digits = 0;
                    return take (c);

                case Part::integer:
                    if (digit)
                        return ++digits <= maximumIntegerDigits;

                    if (c == '.')
                        part = Part::fraction;
                    else if (c == 'e' || c == 'E')
                        startExponent();
                    else if (c != '-' || digits > 0)
                        part = Part::rest;

                    return true;

                case Part::fraction:
                    if (c == 'e' || c == 'E')
                        startExponent();
                    else if (! digit)
                        part = Part::rest;

                    return true;

                case Part::exponent:
                    // Leading zeros do not count, as the parser skips them.
                    if (digit)
                        return (c == '0' && digits == 0) || ++digits <= maximumExponentDigits;

                    if (c != '+' && c != '-')
                        part = Part::rest;

                    return true;

                case Part::rest:
                    return true;
            }

            return true;
        }

    private:
        enum class Part { none, integer, fraction, exponent, rest };

        void startExponent() noexcept
        {
            part = Part::exponent;
            digits = 0;
        }

        Part part = Part::none;
        int digits = 0;
    };

    /** One pass over the text outside its strings: the deepest nesting of
        brackets and braces (stopping once it passes limit) and whether some
        number has more digits than the parser can gather. Strings may be
        quoted with " or ', as the parser accepts both, and a backslash hides
        the character after it. */
    ScanResult scan (const juce::String& text, int limit) noexcept
    {
        ScanResult result;
        int depth = 0;
        juce::juce_wchar quote = 0;
        NumberScan number;

        // Which open levels are arrays, for counting their elements; deeper
        // levels than this (refused anyway) count as arrays.
        std::bitset<1024> isObject;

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
                if (! number.take (c))
                    result.numberTooLong = true;

                continue;
            }

            number.end();

            if (c == '"' || c == '\'')
            {
                quote = c;
                ++result.strings;
            }
            else if (c == ':')
            {
                ++result.members;
            }
            else if (c == ',')
            {
                if (! (depth > 0 && depth <= (int) isObject.size() && isObject[(size_t) depth - 1]))
                    ++result.arrayElements;
            }
            else if (c == '[' || c == '{')
            {
                ++result.containers;

                if (++depth > result.depth)
                    result.depth = depth;

                if (depth <= (int) isObject.size())
                    isObject[(size_t) depth - 1] = c == '{';

                if (depth > limit)
                    return result;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                // A stray closer ends the parser's work; it must never let
                // later openers count for less.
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

    if (found.numberTooLong)
        return juce::Result::fail ("not valid JSON: a number with more than " + juce::String (maximumIntegerDigits)
                                   + " digits before its point or " + juce::String (maximumExponentDigits) + " in its exponent");

    // The tree juce::JSON::parse builds is made of JUCE containers, which
    // crash rather than throw when memory runs out; what it may take at most
    // is tried first (see AllocationGuard::require). An object takes up to
    // about 250 bytes before its members grow it, a member 24 to 48, an array
    // element 16 to 40, a string value its text and some 40 bytes (a key is
    // shared); measured that comes to about half of this bound for bones of
    // 24 members, a quarter for empty objects.
    const auto valueStrings = juce::jmax ((juce::int64) 0, found.strings - found.members);
    const auto mostTreeBytes = found.containers * 256 + found.members * 48 + found.arrayElements * 40
                             + valueStrings * 48 + static_cast<juce::int64> (text.getNumBytesAsUTF8());

    const auto parsed = AllocationGuard::attempt ([&]
    {
        AllocationGuard::require (mostTreeBytes);
        return juce::JSON::parse (text, result);
    });

    if (parsed.failed())
    {
        result = juce::var();

        if (parsed.getErrorMessage() == AllocationGuard::outOfMemory)
            return juce::Result::fail (juce::String ("cannot be read: ") + AllocationGuard::outOfMemory);

        return juce::Result::fail ("not valid JSON: " + parsed.getErrorMessage());
    }

    return parsed;
}

juce::Result JsonReader::parseFile (const juce::File& file, juce::var& result)
{
    result = juce::var();

    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like a project is refused instead of hanging the reader,
    // and the read stops one byte past the cap whatever the file does.
    GuardedFileReader reader (file);
    juce::String text;

    const auto read = AllocationGuard::attempt ([&]
    {
        juce::MemoryBlock bytes;
        const auto whole = reader.readAll (bytes, maximumFileSize);

        // The same decoding as juce::File::loadFileAsString: a UTF-8
        // byte-order mark is skipped and UTF-16 text with its mark is converted.
        if (whole.wasOk())
            text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));

        return whole;
    });

    if (read.failed())
    {
        if (reader.wasTooLarge())
            return juce::Result::fail ("not valid JSON: " + read.getErrorMessage());

        if (read.getErrorMessage() == AllocationGuard::outOfMemory)
            return juce::Result::fail (juce::String ("cannot be read: ") + AllocationGuard::outOfMemory);

        return read;
    }

    return parse (text, result);
}
