#pragma once

#include <juce_core/juce_core.h>

/**
    Reads JSON text into a juce::var tree with RapidJSON's iterative reader,
    which no depth of nesting can push off the stack (juce::JSON::parse
    recurses once per level, overflows ints on long numbers and breaks
    surrogate pairs). Files over maximumFileSize and text nested deeper than
    maximumNesting are refused as not valid JSON.

    Numbers come back as juce::JSON gives them: an int where one holds the
    value, else an int64, else (with a point or an exponent) a double.
*/
class JsonReader final
{
public:
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;
    static constexpr int maximumNesting = 512;

    /** Parses the text into result; a failed Result for invalid or refused text. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** Parses UTF-8 bytes (a byte-order mark is skipped; the text ends at a
        NUL) without handing them to a juce::String first. */
    static juce::Result parse (const void* data, size_t size, juce::var& result);

    /** Reads and parses a file under the same guards. */
    static juce::Result parseFile (const juce::File& file, juce::var& result);
};
