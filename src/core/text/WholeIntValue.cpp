#include "core/text/WholeIntValue.h"

#include "core/text/JsonTextWriter.h"

#include <cmath>
#include <limits>

namespace
{
    bool isWholeInt (double value) noexcept
    {
        return std::isfinite (value) && std::floor (value) == value
            && value >= static_cast<double> (std::numeric_limits<int>::min())
            && value <= static_cast<double> (std::numeric_limits<int>::max());
    }

    /** Whether the text is one JSON-like number (a sign, digits, a fraction,
        an exponent; spaces around it allowed) that is a whole number within
        the int range. An exponent of many digits is decided here: the
        framework's conversion would overflow an int gathering it. */
    bool isWholeIntText (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        int mantissaDigits = 0;
        bool mantissaZero = true;

        const auto skipMantissaDigits = [&]
        {
            for (; p.isDigit(); ++p, ++mantissaDigits)
                if (*p != '0')
                    mantissaZero = false;
        };

        if (*p == '+' || *p == '-')
            ++p;

        skipMantissaDigits();

        if (*p == '.')
        {
            ++p;
            skipMantissaDigits();
        }

        if (mantissaDigits == 0)
            return false;

        int exponentDigits = 0;        // without its leading zeros
        bool hasExponent = false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            for (; *p == '0'; ++p)
                hasExponent = true;

            for (; p.isDigit(); ++p, ++exponentDigits)
                hasExponent = true;

            if (! hasExponent)
                return false;
        }

        if (! p.findEndOfWhitespace().isEmpty())
            return false;

        // Beyond 1e9999 only zero is a whole number in range.
        if (exponentDigits > 4)
            return mantissaZero;

        return isWholeInt (text.getDoubleValue());
    }
}

bool WholeIntValue::isWholeIntOrMissing (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isInt())
        return true;

    if (value.isInt64())
    {
        const auto n = static_cast<juce::int64> (value);
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
    }

    if (value.isDouble())
        return isWholeInt (static_cast<double> (value));

    if (value.isString())
    {
        return isWholeIntText (value.toString());
    }

    return false;
}

juce::String WholeIntValue::describe (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return juce::String (static_cast<juce::int64> (value));

    if (value.isDouble())
        return JsonTextWriter::formatDouble (static_cast<double> (value));

    if (value.isBool())
        return static_cast<bool> (value) ? "true" : "false";

    if (value.isString())
        return JsonTextWriter::quote (value.toString());

    if (value.isArray())
        return "an array";

    if (value.isObject())
        return "an object";

    return value.toString();
}
