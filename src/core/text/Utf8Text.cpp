/*
 * Checks, repairs and converts bytes to UTF-8. Checking and repair rest on one function that
 * measures the valid sequence at a position, so they agree on what is valid, and text that passes
 * the check can skip the repair. A looser test looks just at how lead and continuation bytes fit
 * together, which tells damaged UTF-8 from text in another encoding. Windows-1252 text is
 * converted through a table.
 */
#include "core/text/Utf8Text.h"

#include <cstring>

namespace
{
    constexpr char replacement[] = "\xef\xbf\xbd";   // U+FFFD

    bool isContinuation (unsigned char c) noexcept
    {
        return (c & 0xc0) == 0x80;
    }

    /** The length of the valid sequence starting at p (1 to 4), or 0 when
        none starts there; a surrogate's three bytes give 0 too. */
    size_t validSequenceAt (const unsigned char* p, const unsigned char* end) noexcept
    {
        const auto c = p[0];

        // NUL is left out and ends in the final return 0, which is how it comes to be replaced in
        // repair.
        if (c >= 0x01 && c < 0x80)
            return 1;

        const auto left = (size_t) (end - p);

        // C0 and C1 fall outside the range because they could only begin overlong forms. The count
        // of bytes left is tested before p[1] is read.
        if (c >= 0xc2 && c <= 0xdf)
            return left >= 2 && isContinuation (p[1]) ? 2 : 0;

        if (c >= 0xe0 && c <= 0xef)
        {
            if (left < 3 || ! isContinuation (p[1]) || ! isContinuation (p[2]))
                return 0;

            if (c == 0xe0 && p[1] < 0xa0)
                return 0;   // overlong

            if (c == 0xed && p[1] >= 0xa0)
                return 0;   // a surrogate

            return 3;
        }

        if (c >= 0xf0 && c <= 0xf4)
        {
            if (left < 4 || ! isContinuation (p[1]) || ! isContinuation (p[2]) || ! isContinuation (p[3]))
                return 0;

            if ((c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90))
                return 0;   // overlong, or past U+10FFFF

            return 4;
        }

        return 0;
    }

    /** The surrogate encoded at p as ED A0..BF xx, or 0. */
    unsigned surrogateAt (const unsigned char* p, const unsigned char* end) noexcept
    {
        if (end - p < 3 || p[0] != 0xed || p[1] < 0xa0 || p[1] > 0xbf || ! isContinuation (p[2]))
            return 0;

        // ED A0 BD gives 0xD000 | 0x800 | 0x3D = 0xD83D, and ED B8 80 gives 0xDE00.
        return 0xd000u | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3fu);
    }

    void appendCodePoint (std::string& out, unsigned cp)
    {
        const char bytes[] = { (char) (0xf0 | (cp >> 18)), (char) (0x80 | ((cp >> 12) & 0x3f)),
                               (char) (0x80 | ((cp >> 6) & 0x3f)), (char) (0x80 | (cp & 0x3f)) };
        out.append (bytes, 4);   // only pairs come here, all past U+FFFF
    }
}

bool Utf8Text::isClean (const char* bytes, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;

    while (p != end)
    {
        // Eight ASCII bytes at a time, none of them NUL.
        if (end - p >= 8)
        {
            juce::uint64 word;
            std::memcpy (&word, p, 8);

            const auto hasHighBit = (word & 0x8080808080808080ull) != 0;
            // Subtracting 1 from a zero byte borrows and sets its high bit, which ~word lets
            // through because the byte's own high bit was clear. A block that fails either test is
            // not refused, just read one sequence at a time.
            const auto hasZero = ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;

            if (! hasHighBit && ! hasZero)
            {
                p += 8;
                continue;
            }
        }

        const auto length = validSequenceAt (p, end);

        if (length == 0)
            return false;

        p += length;
    }

    return true;
}

// Bytes from run to p are valid but not yet copied; they are appended in one go when a broken
// sequence or the end is reached.
void Utf8Text::appendRepaired (std::string& out, const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;
    const auto* run = p;

    while (p != end)
    {
        if (const auto length = validSequenceAt (p, end); length != 0)
        {
            p += length;
            continue;
        }

        out.append (reinterpret_cast<const char*> (run), (size_t) (p - run));

        const auto high = surrogateAt (p, end);
        // Looking at p + 3 stays within the buffer because a high surrogate was found, which
        // proves three bytes at p.
        const auto low = high >= 0xd800 && high <= 0xdbff ? surrogateAt (p + 3, end) : 0u;

        if (low >= 0xdc00 && low <= 0xdfff)
        {
            // With 0xD83D and 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F
            // 98 80.
            appendCodePoint (out, 0x10000u + ((high - 0xd800u) << 10) + (low - 0xdc00u));
            p += 6;
        }
        else
        {
            out.append (replacement, 3);

            // What a decoder takes as one broken sequence: the lead byte with
            // the continuation bytes that follow it, up to its length.
            const auto lead = *p++;
            // E2 82 41 gives one U+FFFD for E2 82 and keeps the 41. A NUL or stray continuation
            // byte wants 0, so it is replaced alone; p has moved at least one byte, so the outer
            // loop ends.
            const auto want = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;

            for (int i = 0; i < want && p != end && isContinuation (*p); ++i)
                ++p;
        }

        run = p;
    }

    out.append (reinterpret_cast<const char*> (run), (size_t) (p - run));
}

juce::String Utf8Text::toString (const char* bytes, size_t numBytes)
{
    if (isClean (bytes, numBytes))
        return juce::String::fromUTF8 (bytes, (int) numBytes);

    std::string repaired;
    appendRepaired (repaired, bytes, numBytes);
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

bool Utf8Text::isBuiltAsUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;

    while (p != end && *p != 0)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        const int extra = lead >= 0xf8 ? -1 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;

        // Checking the length here lets the loop below read its bytes without a bounds test. "caf"
        // followed by a final E9, as Windows-1252 writes it, is refused here because E9 announces
        // two more bytes.
        if (extra < 0 || end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
            if (! isContinuation (*p++))
                return false;
    }

    return true;
}

void Utf8Text::appendWindows1252 (std::string& out, const char* bytes, size_t numBytes)
{
    // 80 to 9F; the undefined five keep their value.
    static constexpr juce::uint16 high[] = { 0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                             0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
                                             0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                             0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178 };

    out.reserve (out.size() + numBytes);

    for (size_t i = 0; i < numBytes && bytes[i] != 0; ++i)
    {
        const auto c = (unsigned char) bytes[i];
        // Outside 80 to 9F a byte is its own code point: E9 becomes C3 A9, while 80 is looked up
        // as 0x20AC and becomes E2 82 AC. Table entries are 16 bits wide, so three bytes are
        // enough.
        const unsigned cp = c >= 0x80 && c < 0xa0 ? high[c - 0x80] : c;

        if (cp < 0x80)
        {
            out.push_back ((char) cp);
        }
        else if (cp < 0x800)
        {
            out.push_back ((char) (0xc0 | (cp >> 6)));
            out.push_back ((char) (0x80 | (cp & 0x3f)));
        }
        else
        {
            out.push_back ((char) (0xe0 | (cp >> 12)));
            out.push_back ((char) (0x80 | ((cp >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (cp & 0x3f)));
        }
    }
}
