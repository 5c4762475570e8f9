#include "files/JsonTextWriter.h"

#include "files/Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

    /** The text of a finite or non-finite double as the files hold it, into
        the buffer; returns the end. std::to_chars prints exactly what the
        C library's %.15f and %.15e print, without a stream or an allocation. */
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

        return shorten (begin, std::to_chars (begin, end, value, std::chars_format::fixed, 15).ptr);
    }

    // Room for "-999999.999999999999999" and "-1.000000000000000e-308".
    constexpr size_t doubleTextSize = 40;

    void writeQuoted (std::string& out, const juce::String& text)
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

                Utf8Text::appendRepaired (out, run, static_cast<size_t> (p - run));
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
}

//==============================================================================
JsonTextWriter::JsonTextWriter (size_t expectedBytes)
{
    out.reserve (expectedBytes + 32);
    out.append ("{\r\n  \"bones\": [");
}

void JsonTextWriter::beginBone()
{
    out.append (bones++ == 0 ? "\r\n    {" : ",\r\n    {");
    members = 0;
}

void JsonTextWriter::endBone()
{
    out.append (members == 0 ? "}" : "\r\n    }");
}

void JsonTextWriter::key (const char* name, size_t length)
{
    out.append (members++ == 0 ? "\r\n      \"" : ",\r\n      \"");
    out.append (name, length);
    out.append ("\": ", 3);
}

void JsonTextWriter::text (const juce::String& value)
{
    writeQuoted (out, value);
}

void JsonTextWriter::text (const char* plainAscii)
{
    out.push_back ('"');
    out.append (plainAscii);
    out.push_back ('"');
}

void JsonTextWriter::number (float value)
{
    char digits[doubleTextSize];
    out.append (digits, static_cast<size_t> (printDouble (digits, digits + sizeof (digits), static_cast<double> (value)) - digits));
}

void JsonTextWriter::integer (int value)
{
    char digits[16];
    out.append (digits, static_cast<size_t> (std::to_chars (digits, digits + sizeof (digits), value).ptr - digits));
}

void JsonTextWriter::flag (bool value)
{
    if (value)
        out.append ("true", 4);
    else
        out.append ("false", 5);
}

juce::String JsonTextWriter::finish()
{
    out.append (bones == 0 ? "]\r\n}" : "\r\n  ]\r\n}");
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

//==============================================================================
juce::String JsonTextWriter::formatDouble (double value)
{
    char text[doubleTextSize];
    return juce::String (text, static_cast<size_t> (printDouble (text, text + sizeof (text), value) - text));
}

juce::String JsonTextWriter::quote (const juce::String& text)
{
    std::string out;
    writeQuoted (out, text);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
