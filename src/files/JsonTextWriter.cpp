#include "files/JsonTextWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace
{
    constexpr const char* lineEnd = "\r\n";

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

    void writeSpaces (std::string& out, int count)
    {
        out.append (static_cast<size_t> (count), ' ');
    }

    void writeQuoted (std::string& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out.push_back ('"');

        // juce::String holds UTF-8, so bytes of 0x80 and above are copied as
        // they are and only the ASCII specials need looking at. Plain bytes
        // go out in runs, one write per run rather than per byte.
        auto* run = text.toRawUTF8();
        auto* p = run;

        for (;; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);

            if (c >= 0x20 && c != '"' && c != '\\')
                continue;

            out.append (run, static_cast<size_t> (p - run));
            run = p + 1;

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

    void writeText (std::string& out, const juce::String& text)
    {
        out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void writeValue (std::string& out, const juce::var& value, int indent);

    void writeArray (std::string& out, const juce::Array<juce::var>& elements, int indent)
    {
        if (elements.isEmpty())
        {
            out.append ("[]", 2);
            return;
        }

        out.push_back ('[');
        out.append (lineEnd, 2);

        for (int i = 0; i < elements.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeValue (out, elements.getReference (i), indent + 2);

            if (i < elements.size() - 1)
                out.push_back (',');

            out.append (lineEnd, 2);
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

        out.push_back ('{');
        out.append (lineEnd, 2);

        for (int i = 0; i < members.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeQuoted (out, members.getName (i).toString());
            out.append (": ", 2);
            writeValue (out, *members.getVarPointerAt (i), indent + 2);

            if (i < members.size() - 1)
                out.push_back (',');

            out.append (lineEnd, 2);
        }

        writeSpaces (out, indent);
        out.push_back ('}');
    }

    void writeValue (std::string& out, const juce::var& value, int indent)
    {
        if (value.isString())
            writeQuoted (out, value.toString());
        else if (value.isBool())
            writeText (out, static_cast<bool> (value) ? "true" : "false");
        else if (value.isInt())
            writeText (out, juce::String (static_cast<int> (value)));
        else if (value.isInt64())
            writeText (out, juce::String (static_cast<juce::int64> (value)));
        else if (value.isDouble())
        {
            char text[doubleTextSize];
            out.append (text, static_cast<size_t> (printDouble (text, text + sizeof (text), static_cast<double> (value)) - text));
        }
        else if (auto* elements = value.getArray())
            writeArray (out, *elements, indent);
        else if (auto* object = value.getDynamicObject())
            writeObject (out, object->getProperties(), indent);
        else
            writeText (out, "null"); // void, undefined, methods and foreign objects have no JSON form
    }
}

juce::String JsonTextWriter::toString (const juce::var& value)
{
    // A plain string as the sink: most writes are a few bytes, and a stream's
    // per-write bookkeeping was a fifth of the cost of a project file.
    std::string out;
    writeValue (out, value, 0);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

juce::var JsonTextWriter::widened (float value)
{
    return juce::var (static_cast<double> (value));
}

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
