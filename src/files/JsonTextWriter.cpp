#include "files/JsonTextWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

    void writeSpaces (juce::MemoryOutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', static_cast<size_t> (count));
    }

    void writeQuoted (juce::MemoryOutputStream& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out.writeByte ('"');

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

            out.write (run, static_cast<size_t> (p - run));
            run = p + 1;

            switch (c)
            {
                case 0:    out.writeByte ('"'); return;
                case '"':  out.write ("\\\"", 2); break;
                case '\\': out.write ("\\\\", 2); break;
                case '\b': out.write ("\\b", 2); break;
                case '\f': out.write ("\\f", 2); break;
                case '\t': out.write ("\\t", 2); break;
                case '\r': out.write ("\\r", 2); break;
                case '\n': out.write ("\\n", 2); break;

                default:
                {
                    const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
                    out.write (escape, sizeof (escape));
                    break;
                }
            }
        }
    }

    void writeText (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent);

    void writeArray (juce::MemoryOutputStream& out, const juce::Array<juce::var>& elements, int indent)
    {
        if (elements.isEmpty())
        {
            out.write ("[]", 2);
            return;
        }

        out.writeByte ('[');
        out << lineEnd;

        for (int i = 0; i < elements.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeValue (out, elements.getReference (i), indent + 2);

            if (i < elements.size() - 1)
                out.writeByte (',');

            out << lineEnd;
        }

        writeSpaces (out, indent);
        out.writeByte (']');
    }

    void writeObject (juce::MemoryOutputStream& out, const juce::NamedValueSet& members, int indent)
    {
        if (members.isEmpty())
        {
            out.write ("{}", 2);
            return;
        }

        out.writeByte ('{');
        out << lineEnd;

        for (int i = 0; i < members.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeQuoted (out, members.getName (i).toString());
            out.write (": ", 2);
            writeValue (out, *members.getVarPointerAt (i), indent + 2);

            if (i < members.size() - 1)
                out.writeByte (',');

            out << lineEnd;
        }

        writeSpaces (out, indent);
        out.writeByte ('}');
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent)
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
            out.write (text, static_cast<size_t> (printDouble (text, text + sizeof (text), static_cast<double> (value)) - text));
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
    juce::MemoryOutputStream out;
    writeValue (out, value, 0);
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), static_cast<int> (out.getDataSize()));
}

juce::String JsonTextWriter::formatDouble (double value)
{
    char text[doubleTextSize];
    return juce::String (text, static_cast<size_t> (printDouble (text, text + sizeof (text), value) - text));
}

juce::String JsonTextWriter::quote (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeQuoted (out, text);
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), static_cast<int> (out.getDataSize()));
}
