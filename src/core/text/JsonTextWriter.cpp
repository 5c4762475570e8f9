#include "core/text/JsonTextWriter.h"

#include "core/text/Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
    /** Drops the trailing zeros of the mantissa (keeping one digit after the
        point), the exponent's "+" sign and leading zeros, and an exponent that
        is zero: "1.000000000000000e+06" becomes "1.0e6". Works in place on
        the printed characters [begin, end) and returns the new end. */
    char* shorten (char* begin, char* end) noexcept
    {
        auto* e = std::find (begin, end, 'e');
        auto* mantissaEnd = e;

        if (std::find (begin, e, '.') != e)
        {
            while (mantissaEnd > begin && mantissaEnd[-1] == '0')
                --mantissaEnd;

            if (mantissaEnd[-1] == '.')
                *mantissaEnd++ = '0';
        }

        if (e == end)
            return mantissaEnd;

        auto* exponent = e + 1;
        const auto negative = exponent != end && *exponent == '-';

        if (exponent != end && (*exponent == '+' || *exponent == '-'))
            ++exponent;

        while (exponent != end && *exponent == '0')
            ++exponent;

        if (exponent == end)
            return mantissaEnd;

        auto* out = mantissaEnd;
        *out++ = 'e';

        if (negative)
            *out++ = '-';

        // The exponent's digits move left or stay, never right.
        return std::copy (exponent, end, out);
    }

    /** %.15f of a double that is exactly a float of magnitude between 1e-5
        and 1e6, shortened, worked out in integers: the float is m * 2^e, so
        |v| * 10^15 = m * 5^15 * 2^(e + 15), which 128 bits hold throughout
        that range, rounded half to even as printf rounds. Returns nullptr
        for any other double. */
    char* printFloatFixed (char* p, double value) noexcept
    {
        const auto f = static_cast<float> (value);

        if (static_cast<double> (f) != value)
            return nullptr;

        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof (bits));

        const auto mantissa = (juce::uint64) ((bits & 0x7fffffu) | 0x800000u);
        const auto shift = (int) ((bits >> 23) & 0xffu) - 150 + 15;

        if (shift < -30 || shift > 20)
            return nullptr;

        auto scaled = (unsigned __int128) mantissa * 30517578125ull;   // 5^15

        if (shift >= 0)
        {
            scaled <<= shift;
        }
        else
        {
            const auto kept = scaled >> -shift;
            const auto dropped = scaled - (kept << -shift);
            const auto half = (unsigned __int128) 1 << (-shift - 1);
            scaled = kept + ((dropped > half || (dropped == half && (kept & 1) != 0)) ? 1 : 0);
        }

        constexpr juce::uint64 fifteenDigits = 1000000000000000ull;
        const auto whole = (juce::uint64) (scaled / fifteenDigits);
        auto fraction = (juce::uint64) (scaled % fifteenDigits);

        if ((bits >> 31) != 0)
            *p++ = '-';

        p = std::to_chars (p, p + 20, whole).ptr;
        *p++ = '.';

        char digits[15];

        for (int i = 14; i >= 0; --i)
        {
            digits[i] = (char) ('0' + fraction % 10);
            fraction /= 10;
        }

        int last = 14;

        while (last > 0 && digits[last] == '0')
            --last;

        std::memcpy (p, digits, (size_t) last + 1);
        return p + last + 1;
    }

    /** The text of a finite or non-finite double as the files hold it, into
        the buffer; returns the end. std::to_chars prints exactly what the
        C library's %.15f and %.15e print, without a stream or an allocation;
        the floats the files mostly hold take a shorter way to the same text. */
    char* printDouble (char* begin, char* end, double value) noexcept
    {
        if (! std::isfinite (value))
            return std::copy_n ("null", 4, begin);

        const auto magnitude = std::abs (value);

        if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
            return shorten (begin, std::to_chars (begin, end, value, std::chars_format::scientific, 15).ptr);

        // |value| < 1e6 here, so the int conversion is defined.
        if (value == static_cast<double> (static_cast<int> (value)))
        {
            auto* p = std::to_chars (begin, end, static_cast<int> (value)).ptr;
            *p++ = '.';
            *p++ = '0';
            return p;
        }

        if (auto* p = printFloatFixed (begin, value))
            return p;

        return shorten (begin, std::to_chars (begin, end, value, std::chars_format::fixed, 15).ptr);
    }

    // Room for "-999999.999999999999999" and "-1.000000000000000e-308".
    constexpr size_t doubleTextSize = 40;

    template <typename Sink>
    void writeQuoted (Sink& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out.push_back ('"');

        // juce::String holds UTF-8, so only the ASCII specials need an escape;
        // bytes of 0x80 and above go out as they are once known to be valid
        // UTF-8. Plain bytes go out in runs, one write per run.
        auto* run = text.toRawUTF8();
        auto* p = run;

        for (;;)
        {
            const auto c = static_cast<unsigned char> (*p);

            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\')
            {
                ++p;
                continue;
            }

            out.append (run, static_cast<size_t> (p - run));

            if (c >= 0x80)
            {
                // The run of bytes above ASCII, repaired where it is not UTF-8.
                run = p;

                while (static_cast<unsigned char> (*p) >= 0x80)
                    ++p;

                if (Utf8Text::isClean (run, static_cast<size_t> (p - run)))
                {
                    out.append (run, static_cast<size_t> (p - run));
                }
                else
                {
                    std::string repaired;
                    Utf8Text::appendRepaired (repaired, run, static_cast<size_t> (p - run));
                    out.append (repaired.data(), repaired.size());
                }

                run = p;
                continue;
            }

            run = ++p;

            switch (c)
            {
                case 0:    out.push_back ('"'); return;
                case '"':  out.append ("\\\"", 2); break;
                case '\\': out.append ("\\\\", 2); break;
                case '\b': out.append ("\\b", 2); break;
                case '\f': out.append ("\\f", 2); break;
                case '\t': out.append ("\\t", 2); break;
                case '\r': out.append ("\\r", 2); break;
                case '\n': out.append ("\\n", 2); break;

                default:
                {
                    const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
                    out.append (escape, sizeof (escape));
                    break;
                }
            }
        }
    }

    void writeValue (std::string& out, const juce::var& value, int indent);

    void writeSpaces (std::string& out, int count)
    {
        out.append (static_cast<size_t> (count), ' ');
    }

    void writeArray (std::string& out, const juce::Array<juce::var>& elements, int indent)
    {
        if (elements.isEmpty())
        {
            out.append ("[]", 2);
            return;
        }

        out.append ("[\r\n", 3);

        for (int i = 0; i < elements.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeValue (out, elements.getReference (i), indent + 2);

            if (i < elements.size() - 1)
                out.push_back (',');

            out.append ("\r\n", 2);
        }

        writeSpaces (out, indent);
        out.push_back (']');
    }

    void writeObject (std::string& out, const juce::NamedValueSet& members, int indent)
    {
        if (members.isEmpty())
        {
            out.append ("{}", 2);
            return;
        }

        out.append ("{\r\n", 3);

        for (int i = 0; i < members.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeQuoted (out, members.getName (i).toString());
            out.append (": ", 2);
            writeValue (out, *members.getVarPointerAt (i), indent + 2);

            if (i < members.size() - 1)
                out.push_back (',');

            out.append ("\r\n", 2);
        }

        writeSpaces (out, indent);
        out.push_back ('}');
    }

    void writeValue (std::string& out, const juce::var& value, int indent)
    {
        if (value.isString())
        {
            writeQuoted (out, value.toString());
        }
        else if (value.isBool())
        {
            out.append (static_cast<bool> (value) ? "true" : "false");
        }
        else if (value.isInt() || value.isInt64())
        {
            out.append (juce::String (static_cast<juce::int64> (value)).toRawUTF8());
        }
        else if (value.isDouble())
        {
            char text[doubleTextSize];
            out.append (text, static_cast<size_t> (printDouble (text, text + sizeof (text), static_cast<double> (value)) - text));
        }
        else if (auto* elements = value.getArray())
        {
            writeArray (out, *elements, indent);
        }
        else if (auto* object = value.getDynamicObject())
        {
            writeObject (out, object->getProperties(), indent);
        }
        else
        {
            out.append ("null"); // void, undefined, methods and foreign objects have no JSON form
        }
    }
}

//==============================================================================
void JsonTextWriter::Buffer::grow (size_t numBytes)
{
    const auto used = (size_t) (end - start);
    const auto capacity = std::max ((size_t) (limit - start) * 2, used + numBytes + 256);

    if (end != nullptr)
        *end = 0;

    // The text so far is kept; the string's own NUL fits after the capacity.
    text.preallocateBytes (capacity);
    start = text.getCharPointer().getAddress();
    end = start + used;
    limit = start + capacity;
}

juce::String JsonTextWriter::Buffer::take()
{
    if (end != nullptr)
        *end = 0;

    start = end = limit = nullptr;
    return std::move (text);
}

//==============================================================================
JsonTextWriter::JsonTextWriter (size_t expectedBytes)
{
    out.reserve (expectedBytes + 32);
    out.appendLiteral ("{\r\n  \"bones\": [");
}

void JsonTextWriter::beginBone()
{
    if (bones++ == 0)
        out.appendLiteral ("\r\n    {");
    else
        out.appendLiteral (",\r\n    {");

    members = 0;
}

void JsonTextWriter::endBone()
{
    if (members == 0)
        out.push_back ('}');
    else
        out.appendLiteral ("\r\n    }");
}

void JsonTextWriter::key (const char* name, size_t length)
{
    auto* p = out.position (length + 14);

    if (members++ != 0)
        *p++ = ',';

    std::memcpy (p, "\r\n      \"", 9);
    p += 9;
    std::memcpy (p, name, length);
    p += length;
    std::memcpy (p, "\": ", 3);
    out.advanceTo (p + 3);
}

void JsonTextWriter::text (const juce::String& value)
{
    writeQuoted (out, value);
}

void JsonTextWriter::text (const char* plainAscii)
{
    out.push_back ('"');
    out.append (plainAscii, std::strlen (plainAscii));
    out.push_back ('"');
}

void JsonTextWriter::number (float value)
{
    auto* p = out.position (doubleTextSize);
    out.advanceTo (printDouble (p, p + doubleTextSize, static_cast<double> (value)));
}

void JsonTextWriter::integer (int value)
{
    auto* p = out.position (16);
    out.advanceTo (std::to_chars (p, p + 16, value).ptr);
}

void JsonTextWriter::flag (bool value)
{
    if (value)
        out.appendLiteral ("true");
    else
        out.appendLiteral ("false");
}

juce::String JsonTextWriter::finish()
{
    if (bones == 0)
        out.appendLiteral ("]\r\n}");
    else
        out.appendLiteral ("\r\n  ]\r\n}");

    return out.take();
}

//==============================================================================
juce::String JsonTextWriter::formatDouble (double value)
{
    char text[doubleTextSize];
    return juce::String (text, static_cast<size_t> (printDouble (text, text + sizeof (text), value) - text));
}

juce::String JsonTextWriter::toString (const juce::var& value)
{
    std::string out;
    writeValue (out, value, 0);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

juce::String JsonTextWriter::quote (const juce::String& text)
{
    std::string out;
    writeQuoted (out, text);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
