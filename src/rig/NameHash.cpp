/*
 * Computes a keyed 64-bit hash of a byte string. The input is fed to State in eight-byte words,
 * then a last word carries the leftover bytes and the length, and three closing rounds mix the
 * result.
 */
#include "rig/NameHash.h"

#include <cstring>
#include <random>

namespace
{
    struct Key
    {
        juce::uint64 k0, k1;
    };

    const Key& processKey()
    {
        // Initialised once, on first use, even with several threads. Another run draws another
        // key, so hashes must not be stored or compared between processes.
        static const Key key = []
        {
            std::random_device source;
            auto word = [&source] { return ((juce::uint64) source() << 32) ^ (juce::uint64) source(); };
            return Key { word(), word() };
        }();

        return key;
    }

    constexpr juce::uint64 rotl (juce::uint64 x, int b) noexcept
    {
        // b has to stay within 1 to 63, since a shift by 64 is undefined.
        return (x << b) | (x >> (64 - b));
    }

    struct State
    {
        juce::uint64 v0, v1, v2, v3;

        void round() noexcept
        {
            v0 += v1; v1 = rotl (v1, 13); v1 ^= v0; v0 = rotl (v0, 32);
            v2 += v3; v3 = rotl (v3, 16); v3 ^= v2;
            v0 += v3; v3 = rotl (v3, 21); v3 ^= v0;
            v2 += v1; v1 = rotl (v1, 17); v1 ^= v2; v2 = rotl (v2, 32);
        }

        void compress (juce::uint64 m) noexcept
        {
            v3 ^= m;
            round();  // SipHash-1-3: one compression round per word
            v0 ^= m;
        }
    };
}

juce::uint64 NameHash::of (const char* bytes, size_t numBytes) noexcept
{
    const auto& key = processKey();
    State s { key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
              key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull };

    const auto* p = reinterpret_cast<const juce::uint8*> (bytes);
    const auto* end = p + (numBytes & ~(size_t) 7);

    for (; p != end; p += 8)
    {
        juce::uint64 m;
        std::memcpy (&m, p, 8);
        s.compress (juce::ByteOrder::swapIfBigEndian (m));
    }

    // The leftover is at most 7 bytes and fills bits 0 to 55, clear of the length in the top byte.
    // For 11 bytes, one full word goes first, then this word holds 3 bytes and the number 11.
    juce::uint64 last = (juce::uint64) numBytes << 56;

    for (size_t i = 0; i < (numBytes & 7); ++i)
        last |= (juce::uint64) p[i] << (8 * i);

    s.compress (last);

    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
