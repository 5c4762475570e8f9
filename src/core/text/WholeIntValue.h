#pragma once

#include <juce_core/juce_core.h>

/**
    Whether a value read from a file is a whole number within the int range,
    as an id must be. juce::var's int conversion quietly wraps (4294967297
    becomes 1), cuts (2.9 becomes 2) or invents (true becomes 1, an array 0);
    the reading keeps that rule, and this tells a checker when it applied.
*/
class WholeIntValue final
{
public:
    /** True for an int, a whole number in range given as an int64, a double
        or a string holding a number, and for a missing value (void or null). */
    static bool isWholeIntOrMissing (const juce::var& value);

    /** The value as a message shows it: a number as written, a string in
        quotes, "true", "an array", "an object". */
    static juce::String describe (const juce::var& value);
};
