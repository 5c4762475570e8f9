#pragma once

#include <juce_core/juce_core.h>

/**
    The hash the name indexes use: SipHash-1-3 of a name's UTF-8 bytes under
    a key drawn at random once per process.

    A project file chooses its names, so an unkeyed hash (FNV-1a, as before)
    lets a file pick 150,000 names that all land in one bucket and turn every
    lookup into a scan. Under a secret key nobody can aim at one bucket.

    It is also the hasher of std::unordered_map and std::unordered_set keyed
    by names from a file, in place of std::hash<juce::String>: JUCE's string
    hash is an unkeyed polynomial, so "a\u4e65" and "b\u4e00" hash alike and
    so does every name made of such pairs.
*/
class NameHash final
{
public:
    static juce::uint64 of (const char* bytes, size_t numBytes) noexcept;

    static juce::uint64 of (const juce::String& name) noexcept
    {
        return of (name.toRawUTF8(), name.getNumBytesAsUTF8());
    }

    size_t operator() (const juce::String& name) const noexcept
    {
        return (size_t) of (name);
    }
};
