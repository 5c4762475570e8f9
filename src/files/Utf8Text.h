#pragma once

#include <juce_core/juce_core.h>

/**
    The one strict UTF-8 check behind the readers of outside text (the settings
    file, zip entry names, stack.xml): every multi-byte sequence must be well
    formed, with no stray continuation byte, no overlong form, no surrogate,
    nothing past U+10FFFF and no sequence cut off at the end. Each reader says
    which single-byte characters it allows.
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
};
