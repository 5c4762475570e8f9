#include "formats/project/ProjectReader.h"

#include "core/io/AllocationGuard.h"
#include "core/text/Utf8Text.h"
#include "core/text/WholeIntValue.h"
#include "rig/ActionCatalogue.h"
#include "rig/RigPartFields.h"

// Whitespace and plain runs of strings are scanned sixteen bytes at a time.
#if defined (__SSE2__) && ! defined (RAPIDJSON_SSE2)
 #define RAPIDJSON_SSE2 1
#endif

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    // Iterative: the nesting lives on the heap, never on the call stack.
    // Trailing commas and text after the project were taken by JUCE's reader.
    // In place: strings are decoded where they stand in a copy of the text,
    // and numbers are handed over as their text, read to full precision by
    // the rules of the field they land in (RapidJSON's own conversion of a
    // number near the top of the double range can come out wrong).
    constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag
                                  | rapidjson::kParseTrailingCommasFlag | rapidjson::kParseNumbersAsStringsFlag
                                  | rapidjson::kParseInsituFlag;

    //==============================================================================
    // The value conversions of juce::var, which the files have always been read by.

    /** Double to float as IEEE rounding does it, spelled out because a plain
        cast of a finite double beyond the float range is undefined: values
        that round past FLT_MAX become infinite. */
    float narrowed (double value) noexcept
    {
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

        if (std::isfinite (value) && std::abs (value) > largest)
        {
            // Half a unit in the last place above FLT_MAX still rounds down to
            // it; the tie goes to infinity, FLT_MAX's mantissa being odd.
            const auto halfStep = std::ldexp (1.0, 103);

            if (std::abs (value) < largest + halfStep)
                return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();

            return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        }

        return static_cast<float> (value);
    }

    /** A string's double as juce::String reads it, except that an exponent
        with more digits than an int holds gives a large exponent instead:
        the framework's reader would overflow an int gathering them. */
    double doubleOfString (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();

        if (*p == '+' || *p == '-')
            ++p;

        while (p.isDigit() || *p == '.')
            ++p;

        if (*p != 'e' && *p != 'E')
            return text.getDoubleValue();

        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        while (*p == '0')
            ++p;

        const auto digitsStart = p;
        int digits = 0;

        while (p.isDigit())
        {
            ++p;
            ++digits;
        }

        if (digits <= 9)
            return text.getDoubleValue();

        const auto leadingBytes = static_cast<int> (digitsStart.getAddress() - text.toRawUTF8());
        return (juce::String::fromUTF8 (text.toRawUTF8(), leadingBytes) + "999999999").getDoubleValue();
    }

    /** A double as an int: saturated outside the int range, 0 for NaN, where
        a plain cast would be undefined. */
    int intOfDouble (double d) noexcept
    {
        if (std::isnan (d))
            return 0;

        if (d >= 2147483647.0)
            return std::numeric_limits<int>::max();

        if (d <= -2147483648.0)
            return std::numeric_limits<int>::min();

        return static_cast<int> (d);
    }

    bool flagOfString (const juce::String& text)
    {
        return text.getIntValue() != 0 || text.trim().equalsIgnoreCase ("true") || text.trim().equalsIgnoreCase ("yes");
    }

    //==============================================================================
    /** One JSON number as the framework's reader typed it: a whole number
        written without point or exponent is an integer (one beyond 64 bits
        is read as the double it is closest to), anything else a double. */
    struct Number
    {
        bool isInteger = false;
        juce::int64 integer = 0;
        double real = 0.0;

        double toDouble() const noexcept   { return isInteger ? static_cast<double> (integer) : real; }
    };

    double doubleOfNumberText (const char* text, size_t length)
    {
        double value = 0.0;
        const auto read = std::from_chars (text, text + length, value);

        if (read.ec == std::errc())
            return value;

        // Beyond the double range either way: the C library tells infinity
        // from zero, in the "C" locale whatever the process's is.
        static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
        const std::string terminated (text, length);
        return strtod_l (terminated.c_str(), nullptr, cLocale);
    }

    Number numberOf (const char* text, size_t length)
    {
        Number number;

        bool plainDigits = true;

        for (size_t i = 0; i < length && plainDigits; ++i)
            plainDigits = text[i] != '.' && text[i] != 'e' && text[i] != 'E';

        if (plainDigits)
        {
            const auto read = std::from_chars (text, text + length, number.integer);

            if (read.ec == std::errc())
            {
                number.isInteger = true;
                return number;
            }
        }

        number.real = doubleOfNumberText (text, length);
        return number;
    }

    //==============================================================================
    // Per thread: reads on other threads neither race on it nor show in it.
    thread_local juce::uint64 keysCompared = 0;

    /** The bone members the file keeps, walked from the field description. */
    struct Member
    {
        const Field* field;
        size_t keyLength;
    };

    const std::vector<Member>& members()
    {
        static const auto list = []
        {
            std::vector<Member> saved;

            for (const auto& field : RigPartFields::all())
                if (field.saved && field.kind != Kind::picture)
                    saved.push_back ({ &field, std::strlen (field.key) });

            return saved;
        }();

        return list;
    }

    //==============================================================================
    /** RapidJSON's handler: follows where in the document each value stands
        and puts the members of each bone into a part. */
    class Builder final
    {
    public:
        ProjectFile::LoadResult result;
        bool rootIsObject = false;
        bool tooDeep = false;

        bool Null()                    { return value (Value::null); }
        bool Bool (bool b)             { flagValue = b; return value (Value::flag); }
        bool RawNumber (const char* text, rapidjson::SizeType length, bool)
        {
            numberText = text;
            numberLength = length;
            return value (Value::number);
        }

        bool String (const char* text, rapidjson::SizeType length, bool)
        {
            stringText = text;
            stringLength = length;
            return value (Value::string);
        }

        bool Key (const char* text, rapidjson::SizeType length, bool)
        {
            if (depth == 1)
                nextIsBones = length == 5 && std::memcmp (text, "bones", 5) == 0;
            else if (depth == 3 && inBone)
                field = findField (text, length);

            return true;
        }

        bool StartObject()             { return value (Value::object) && enter(); }
        bool StartArray()              { return value (Value::array) && enter(); }

        bool EndObject (rapidjson::SizeType)
        {
            if (--depth == 2 && inBone)
                finishBone();

            return true;
        }

        bool EndArray (rapidjson::SizeType)
        {
            if (--depth == 1)
                inBones = false;

            return true;
        }

        // Numbers all arrive as RawNumber.
        bool Int (int)                 { return true; }
        bool Uint (unsigned)           { return true; }
        bool Int64 (int64_t)           { return true; }
        bool Uint64 (uint64_t)         { return true; }
        bool Double (double)           { return true; }

    private:
        enum class Value { null, flag, number, string, object, array };

        int depth = 0;              // containers open around the next value
        bool nextIsBones = false;   // the root's last key was "bones"
        bool inBones = false;       // the "bones" array is open (depth 2)
        bool inBone = false;        // an element of it that is an object is open (depth 3)
        const Field* field = nullptr;
        size_t expected = 0;        // where in the member list the next key probably is

        bool flagValue = false;
        const char* numberText = nullptr;
        size_t numberLength = 0;
        const char* stringText = nullptr;
        size_t stringLength = 0;

        AllocationGuard::Appender<RigPart> parts { result.parts };

        /** The value as juce::var held it, for the few places that still
            speak var (an id that is not a plain int). */
        juce::var varOf (Value kind) const
        {
            switch (kind)
            {
                case Value::null:   return {};
                case Value::flag:   return flagValue;
                case Value::string: return stringValue();
                case Value::array:  return juce::Array<juce::var>();
                case Value::object: return new juce::DynamicObject();
                case Value::number:
                {
                    const auto number = numberOf (numberText, numberLength);
                    return number.isInteger ? juce::var (number.integer) : juce::var (number.real);
                }
            }

            return {};
        }

        /** An id whose value is no whole number within the int range reads by
            the int rule all the same; check is told (the last member named
            alike counts, as for its value). */
        void noteIdOutsideInt (const Field& id, Value kind)
        {
            auto& notes = result.idsOutsideInt;
            const auto partIndex = result.parts.size() - 1;

            for (auto note = notes.rbegin(); note != notes.rend() && note->partIndex == partIndex; ++note)
            {
                if (note->key == id.key)
                {
                    notes.erase (std::next (note).base());
                    break;
                }
            }

            const auto number = kind == Value::number ? numberOf (numberText, numberLength) : Number();
            const auto plainInt = kind == Value::number && number.isInteger
                               && number.integer >= std::numeric_limits<int>::min() && number.integer <= std::numeric_limits<int>::max();

            if (plainInt || kind == Value::null)
                return;

            const auto value = varOf (kind);

            if (! WholeIntValue::isWholeIntOrMissing (value))
                notes.push_back ({ partIndex, id.key, WholeIntValue::describe (value) });
        }

        bool enter()
        {
            if (++depth <= ProjectReader::maximumNesting)
                return true;

            tooDeep = true;
            return false;
        }

        /** Every value, the containers included, before any of their content. */
        bool value (Value kind)
        {
            if (depth == 0)
            {
                rootIsObject = kind == Value::object;
            }
            else if (depth == 1 && nextIsBones)
            {
                // Of two "bones" the last one counts, as for every member.
                nextIsBones = false;
                result.parts.clearQuick();
                result.idsOutsideInt.clear();
                result.hasBonesArray = kind == Value::array;
                inBones = result.hasBonesArray;
            }
            else if (depth == 2 && inBones)
            {
                // juce::Array's storage does not throw when it cannot be had:
                // room is made ahead, so a failure throws instead.
                parts.add (RigPart());
                inBone = kind == Value::object;
                field = nullptr;
                expected = 0;
            }
            else if (depth == 3 && inBone && field != nullptr)
            {
                read (*field, kind, result.parts.getReference (result.parts.size() - 1));

                if (field->kind == Kind::integer)
                    noteIdOutsideInt (*field, kind);

                field = nullptr;
            }

            return true;
        }

        const Field* findField (const char* key, size_t length) noexcept
        {
            // Files keep the members in the order a save writes them, so the
            // one after the last is tried first.
            const auto& list = members();

            for (size_t tried = 0; tried < list.size(); ++tried)
            {
                const auto index = (expected + tried) % list.size();
                const auto& member = list[index];
                ++keysCompared;

                if (member.keyLength == length && std::memcmp (member.field->key, key, length) == 0)
                {
                    expected = index + 1;
                    return member.field;
                }
            }

            return nullptr;
        }

        void finishBone()
        {
            // The names the part table would derive, so that an export straight
            // after a load does not depend on which rows were refreshed.
            auto& part = result.parts.getReference (result.parts.size() - 1);
            part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
            part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);
            inBone = false;
        }

        juce::String stringValue() const
        {
            return Utf8Text::toString (stringText, stringLength);
        }

        /** The value as juce::var's toString gave it. */
        juce::String textOf (Value kind) const
        {
            switch (kind)
            {
                case Value::null:   return {};
                case Value::flag:   return flagValue ? "1" : "0";
                case Value::string: return stringValue();
                case Value::array:  return "[Array]";

                // juce::var gave "Object 0x" and a memory address, another in
                // every run; an object is read as no text instead.
                case Value::object: return {};

                case Value::number:
                {
                    const auto number = numberOf (numberText, numberLength);
                    return number.isInteger ? juce::String (number.integer) : juce::var (number.real).toString();
                }
            }

            return {};
        }

        void read (const Field& target, Value kind, RigPart& part) const
        {
            switch (target.kind)
            {
                case Kind::text:
                    part.*target.text = textOf (kind);
                    break;

                case Kind::direction:
                    part.*target.integer = kind == Value::string && stringLength == 2 && std::memcmp (stringText, "CW", 2) == 0 ? 0 : 1;
                    break;

                case Kind::number:
                {
                    double d = 0.0;

                    if (kind == Value::number)
                        d = numberOf (numberText, numberLength).toDouble();
                    else if (kind == Value::flag)
                        d = flagValue ? 1.0 : 0.0;
                    else if (kind == Value::string)
                        d = doubleOfString (stringValue());

                    part.*target.number = narrowed (d);
                    break;
                }

                case Kind::integer:
                {
                    int i = 0;

                    if (kind == Value::number)
                    {
                        // A 64-bit integer wraps as juce::var's int conversion wraps it.
                        const auto number = numberOf (numberText, numberLength);
                        i = number.isInteger ? static_cast<int> (number.integer) : intOfDouble (number.real);
                    }
                    else if (kind == Value::flag)
                    {
                        i = flagValue ? 1 : 0;
                    }
                    else if (kind == Value::string)
                    {
                        i = stringValue().getIntValue();
                    }

                    part.*target.integer = i;
                    break;
                }

                case Kind::flag:
                {
                    bool b = false;

                    if (kind == Value::flag)
                        b = flagValue;
                    else if (kind == Value::number)
                        b = numberOf (numberText, numberLength).toDouble() != 0.0;
                    else if (kind == Value::string)
                        b = flagOfString (stringValue());
                    else if (kind == Value::object || kind == Value::array)
                        b = true;   // juce::var: any object is true

                    part.*target.flag = b;
                    break;
                }

                case Kind::picture:
                    break;
            }
        }
    };

    //==============================================================================
    /** A raw control character that a string may hold: the files have always
        held them and the former reader kept them. Tabs and line breaks stay
        refused, being what a string that lost its closing quote runs into. */
    bool isKeptControl (char c) noexcept
    {
        return c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    }

    /** A copy of the text with what RapidJSON refuses but the files have always
        held put into a form it takes, keeping every value: a number beyond the
        double range is written as one that is as infinite (or as zero), a
        high surrogate escape without its low half as \ufffd, the character a
        lone surrogate reads as, and a raw control character in a string as
        its escape. Linear in the text.

        Given stopAt, the copy ends once it is that long and consumed says how
        much of the text it took to get there: the byte of the text that an
        offset in the copy stands for. */
    std::string tamed (const char* text, size_t length, size_t stopAt = std::string::npos, size_t* consumed = nullptr)
    {
        std::string out;
        out.reserve (stopAt == std::string::npos ? length + 16 : 0);

        const auto hexValue = [] (const char* p)
        {
            unsigned v = 0;

            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i]);

                if (digit < 0)
                    return -1;

                v = (v << 4) | (unsigned) digit;
            }

            return (int) v;
        };

        const char* p = text;
        const char* end = text + length;

        bool hasStopped = false;

        const auto stopped = [&]
        {
            if (! hasStopped && out.size() >= stopAt)
            {
                hasStopped = true;

                if (consumed != nullptr)
                    *consumed = (size_t) (p - text);
            }

            return hasStopped;
        };

        while (p < end && ! stopped())
        {
            const auto c = *p;

            if (c == '"')
            {
                out.push_back (*p++);

                while (p < end && *p != '"' && ! stopped())
                {
                    if (*p == '\\' && end - p >= 6 && p[1] == 'u')
                    {
                        const auto high = hexValue (p + 2);
                        const auto low = end - p >= 12 && p[6] == '\\' && p[7] == 'u' ? hexValue (p + 8) : -1;

                        if (high >= 0xd800 && high <= 0xdbff && ! (low >= 0xdc00 && low <= 0xdfff))
                        {
                            out.append ("\\ufffd");
                            p += 6;
                            continue;
                        }

                        // A whole pair (or any other escape) goes on unchanged.
                        const auto take = high >= 0xd800 && high <= 0xdbff ? 12 : 6;
                        out.append (p, (size_t) take);
                        p += take;
                        continue;
                    }

                    if (isKeptControl (*p))
                    {
                        static constexpr char hex[] = "0123456789abcdef";
                        const auto c = (unsigned char) *p++;
                        const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
                        out.append (escape, sizeof (escape));
                        continue;
                    }

                    if (*p == '\\' && p + 1 < end)
                        out.push_back (*p++);

                    out.push_back (*p++);
                }

                if (p < end && ! hasStopped)
                    out.push_back (*p++);

                continue;
            }

            if (c == '-' || (c >= '0' && c <= '9'))
            {
                const auto* start = p;

                if (*p == '-')
                    ++p;

                bool mantissaZero = true;

                while (p < end && ((*p >= '0' && *p <= '9') || *p == '.'))
                    mantissaZero = mantissaZero && (*p == '0' || *p == '.'), ++p;

                bool largeExponent = false;

                if (p < end && (*p == 'e' || *p == 'E'))
                {
                    ++p;
                    const auto negative = p < end && *p == '-';

                    if (p < end && (*p == '+' || *p == '-'))
                        ++p;

                    const auto* digits = p;

                    while (p < end && *p >= '0' && *p <= '9')
                        ++p;

                    // Past 308 only zero or infinity can come out.
                    while (digits < p && *digits == '0')
                        ++digits;

                    largeExponent = ! negative && (p - digits > 3 || (p - digits == 3 && std::string (digits, 3) > "308"));
                }

                const std::string token (start, (size_t) (p - start));
                const auto value = doubleOfNumberText (token.c_str(), token.size());
                const auto negative = *start == '-';

                if (std::isinf (value))
                    out.append (negative ? "-10e308" : "10e308");
                else if (mantissaZero && largeExponent)
                    out.append (negative ? "-0.0" : "0.0");
                else
                    out.append (token);

                continue;
            }

            out.push_back (*p++);
        }

        if (consumed != nullptr && ! hasStopped)
            *consumed = (size_t) (p - text);

        return out;
    }

    /** Why RapidJSON stopped, in words that fit what is at the offset. */
    juce::String errorText (rapidjson::ParseErrorCode code, char at)
    {
        if (code == rapidjson::kParseErrorStringEscapeInvalid && at == '\t')
            return "a raw tab inside a string";

        if (code == rapidjson::kParseErrorStringEscapeInvalid && (at == '\n' || at == '\r'))
            return "a raw line break inside a string";

        return rapidjson::GetParseError_En (code);
    }

    ProjectFile::LoadResult parse (const char* text, size_t length)
    {
        std::string fixed;
        bool isTamed = false;

        for (;;)
        {
            const auto* source = isTamed ? fixed.c_str() : text;
            const auto sourceLength = isTamed ? fixed.size() : length;

            // The text ends at its first NUL byte, as it did for the framework's
            // reader; the copy is decoded in place. The sixteen bytes of padding
            // keep the sixteen-byte scans inside the copy.
            std::string copy;
            copy.reserve (sourceLength + 16);
            copy.assign (source, sourceLength);
            copy.append (16, '\0');
            rapidjson::InsituStringStream stream (copy.data());
            rapidjson::Reader reader;
            Builder builder;
            const auto parsed = reader.Parse<parseFlags> (stream, builder);

            if (parsed.IsError())
            {
                const auto code = parsed.Code();
                const auto offset = std::min (parsed.Offset(), sourceLength);
                const auto at = offset < sourceLength ? source[offset] : '\0';

                if (! isTamed && (code == rapidjson::kParseErrorNumberTooBig || code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid
                                  || (code == rapidjson::kParseErrorStringEscapeInvalid && isKeptControl (at))))
                {
                    fixed = tamed (text, ::strnlen (text, length));
                    isTamed = true;
                    continue;
                }

                ProjectFile::LoadResult refused;
                auto fileOffset = offset;

                if (isTamed)
                {
                    // The byte of the file: tame it once more, up to the offset.
                    fixed = {};
                    (void) tamed (text, ::strnlen (text, length), offset, &fileOffset);
                }

                if (builder.tooDeep)
                    refused.error = "not valid JSON: nested deeper than " + juce::String (ProjectReader::maximumNesting) + " levels";
                else if (code == rapidjson::kParseErrorDocumentEmpty)
                    refused.error = "not valid JSON: empty";
                else
                    refused.error = "not valid JSON: " + errorText (code, at) + " (at byte " + juce::String ((juce::int64) fileOffset) + ")";

                return refused;
            }

            if (! builder.rootIsObject)
            {
                ProjectFile::LoadResult refused;
                refused.error = "not a project: the top level is not an object";
                return refused;
            }

            builder.result.parsed = true;
            return std::move (builder.result);
        }
    }
}

ProjectFile::LoadResult ProjectReader::read (const char* text, size_t numBytes)
{
    return parse (text, numBytes);
}

juce::uint64 ProjectReader::keysComparedOnThisThread() noexcept
{
    return keysCompared;
}
