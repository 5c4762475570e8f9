#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    UTF-8 as the files must hold it. Every text the project and export files
    carry goes through here on its way in and out, so whatever bytes a file
    or a file name brings, what is read is valid text and what is written is
    valid UTF-8.
*/
class Utf8Text final
{
public:
    /** True when the bytes are valid UTF-8 with no NUL: nothing to repair. */
    static bool isClean (const char* bytes, size_t numBytes) noexcept;

    /** Appends the bytes as valid UTF-8. A surrogate pair written as two
        three-byte sequences (what JUCE's parser made of an escaped pair, and
        what older saves hold) becomes its one character; every other
        sequence that is not UTF-8 (a stray or missing continuation byte, an
        overlong form, a lone surrogate, a code point past U+10FFFF) and NUL
        become U+FFFD, one per sequence. */
    static void appendRepaired (std::string& out, const char* bytes, size_t numBytes);

    /** The bytes as a juce::String of valid UTF-8. */
    static juce::String toString (const char* bytes, size_t numBytes);
};
