#pragma once

#include <juce_core/juce_core.h>

/**
    Guards in front of juce::JSON::parse, which overflows the stack on deeply
    nested input: files over maximumFileSize and text nested deeper than
    maximumNesting (outside strings) are refused as not valid JSON.
*/
class JsonReader final
{
public:
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;
    static constexpr int maximumNesting = 512;

    /** Parses the text into result; a failed Result for invalid or refused text. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** Reads and parses a file under the same guards. */
    static juce::Result parseFile (const juce::File& file, juce::var& result);

    /** The deepest nesting of brackets and braces outside strings, stopping
        once it passes limit. */
    static int nestingDepth (const juce::String& text, int limit) noexcept;
};
