#include "files/JsonTextWriter.h"

#include <cmath>

namespace
{
    constexpr const char* lineEnd = "\r\n";

    /** Drops the trailing zeros of the mantissa (keeping one digit after the
        point), the exponent's "+" sign and leading zeros, and an exponent that
        is zero: "1.000000000000000e+06" becomes "1.0e6". */
    juce::String shorten (const juce::String& printed)
    {
        const auto ePos = printed.indexOfChar ('e');
        auto mantissa = ePos >= 0 ? printed.substring (0, ePos) : printed;
        auto exponent = ePos >= 0 ? printed.substring (ePos + 1) : juce::String();

        if (mantissa.containsChar ('.'))
        {
            mantissa = mantissa.trimCharactersAtEnd ("0");

            if (mantissa.endsWithChar ('.'))
                mantissa << '0';
        }

        if (ePos < 0)
            return mantissa;

        juce::String sign;

        if (exponent.startsWithChar ('+') || exponent.startsWithChar ('-'))
        {
            if (exponent[0] == '-')
                sign = "-";

            exponent = exponent.substring (1);
        }

        exponent = exponent.trimCharactersAtStart ("0");

        if (exponent.isEmpty())
            return mantissa;

        return mantissa + "e" + sign + exponent;
    }

    void writeSpaces (juce::MemoryOutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', static_cast<size_t> (count));
    }

    void writeQuoted (juce::MemoryOutputStream& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out.writeByte ('"');

        // juce::String holds UTF-8, so bytes of 0x80 and above are copied as
        // they are and only the ASCII specials need looking at.
        for (auto p = text.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);

            switch (c)
            {
                case '"':  out.write ("\\\"", 2); break;
                case '\\': out.write ("\\\\", 2); break;
                case '\b': out.write ("\\b", 2); break;
                case '\f': out.write ("\\f", 2); break;
                case '\t': out.write ("\\t", 2); break;
                case '\r': out.write ("\\r", 2); break;
                case '\n': out.write ("\\n", 2); break;

                default:
                    if (c < 0x20)
                    {
                        const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
                        out.write (escape, sizeof (escape));
                    }
                    else
                    {
                        out.writeByte (static_cast<char> (c));
                    }

                    break;
            }
        }

        out.writeByte ('"');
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
            writeText (out, JsonTextWriter::formatDouble (static_cast<double> (value)));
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
    if (! std::isfinite (value))
        return "null";

    const auto magnitude = std::abs (value);

    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shorten (juce::String (value, 15, true));

    // |value| < 1e6 here, so the int conversion is defined.
    if (value == static_cast<double> (static_cast<int> (value)))
        return juce::String (static_cast<int> (value)) + ".0";

    return shorten (juce::String (value, 15));
}

juce::String JsonTextWriter::quote (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeQuoted (out, text);
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), static_cast<int> (out.getDataSize()));
}
