#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    UTF-8 as the program's outside text must be.

    isWellFormed is the one strict check behind the readers of outside text
    (the settings file, zip entry names, stack.xml): every multi-byte sequence
    must be well formed, with no stray continuation byte, no overlong form, no
    surrogate, nothing past U+10FFFF and no sequence cut off at the end. Each
    reader says which single-byte characters it allows.

    The project and export files repair instead of refusing: every text they
    carry goes through appendRepaired or toString on its way in and out, so
    whatever bytes a file or a file name brings, what is read is valid text and
    what is written is valid UTF-8.
*/
class Utf8Text final
{
public:
    template <typename AsciiAllowed>
    static bool isWellFormed (const juce::uint8* bytes, size_t size, AsciiAllowed&& allowed) noexcept
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                if (! allowed (lead))
                    return false;

                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint8 low = 0x80, high = 0xbf;   // range of the first continuation byte

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; }
            else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
            else if (lead >= 0xe1 && lead <= 0xec)  { extra = 2; }
            else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
            else if (lead >= 0xee && lead <= 0xef)  { extra = 2; }
            else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  { extra = 3; }
            else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
            else                                    return false;

            if (size - i <= extra || bytes[i + 1] < low || bytes[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }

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

    /** True when the bytes up to the first NUL are built as UTF-8: every byte
        past ASCII belongs to a lead byte (C0 to F7) followed by as many
        continuation bytes as it announces. The values are not checked: an
        overlong form, a surrogate or a code point past U+10FFFF (F4 90 80 80)
        is UTF-8 gone wrong, which appendRepaired turns into U+FFFD, where a
        byte that fits no sequence is text in another encoding. */
    static bool isBuiltAsUtf8 (const char* bytes, size_t numBytes) noexcept;

    /** Appends Windows-1252 text as UTF-8. The five bytes that code page
        leaves undefined (81, 8D, 8F, 90, 9D) become the C1 characters of the
        same value, as ISO 8859-1 reads them; a NUL ends the text. */
    static void appendWindows1252 (std::string& out, const char* bytes, size_t numBytes);
};
