#pragma once

#include <juce_core/juce_core.h>

/**
    Writes a juce::var tree as the project's JSON text: one member or element
    per line, two more spaces per level, CR LF line ends, no break after the
    final brace, non-ASCII written as UTF-8, non-finite doubles as null, and
    doubles with up to 15 decimals in the shortened form the files have always
    had (120.0, 0.100000001490116, 1.0e6).
*/
class JsonTextWriter final
{
public:
    static juce::String toString (const juce::var& value);

    /** A float as the files hold it: the double of the same value, so 0.1f
        is written 0.100000001490116. */
    static juce::var widened (float value);

    /** The text of one double, as it appears in the files. */
    static juce::String formatDouble (double value);

    /** A string literal with its quotes and escapes. */
    static juce::String quote (const juce::String& text);
};
