/*
 * Makes the names and hashes a recovery copy carries on disk, and tells by shape alone whether a
 * name has that form. Makers and recognisers rely on the same widths and must change together:
 * hex64 pads to sixteen digits, which is where isPictureKey looks for its dash. No folder is
 * looked at here.
 */
#include "session/RecoveryCopyNames.h"

#include <cstring>

#include <unistd.h>

namespace
{
    // FNV-1a in unsigned arithmetic, which wraps on overflow. The results outlive the process, so
    // a changed constant would make existing copies fail their hash check.
    juce::uint64 fnv1a (const void* data, size_t size) noexcept
    {
        auto hash = (juce::uint64) 14695981039346656037ull;
        const auto* bytes = static_cast<const juce::uint8*> (data);

        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;

        return hash;
    }

    juce::String hex64 (juce::uint64 value)
    {
        return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
    }
}

juce::String RecoveryCopyNames::pictureKey (const juce::MemoryBlock& png)
{
    return hex64 (fnv1a (png.getData(), png.getSize())) + "-" + juce::String ((juce::int64) png.getSize());
}

bool RecoveryCopyNames::isPictureKey (const juce::String& key)
{
    // Sixteen hex digits, the dash and one to thirteen size digits.
    if (key.length() < 18 || key.length() > 30 || key[16] != '-')
        return false;

    return key.substring (0, 16).containsOnly ("0123456789abcdef") && key.substring (17).containsOnly ("0123456789");
}

int RecoveryCopyNames::generationOf (const juce::String& projectFile)
{
    if (! projectFile.startsWith ("project-") || ! projectFile.endsWith (".kmx"))
        return -1;

    const auto digits = projectFile.substring (8, projectFile.length() - 4);

    // Nine digits at most keep the number within an int.
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return -1;

    return digits.getIntValue();
}

bool RecoveryCopyNames::isCopyName (const juce::String& name, bool& hidden)
{
    hidden = name.startsWithChar ('.') && name.endsWith (newFolderEnding);
    const auto core = hidden ? name.substring (1, name.length() - (int) std::strlen (newFolderEnding)) : name;
    const auto dash = core.indexOfChar ('-');

    // "4711-0a1b2c3d" has its dash at 4 and a length of 13, which is 4 + 9.
    return dash > 0 && dash <= 10 && core.length() == dash + 9
        && core.substring (0, dash).containsOnly ("0123456789")
        && core.substring (dash + 1).containsOnly ("0123456789abcdef");
}

juce::String RecoveryCopyNames::newCopyName()
{
    return juce::String ((int) ::getpid()) + "-" + hex64 ((juce::uint64) juce::Random().nextInt64()).substring (0, 8);
}

juce::String RecoveryCopyNames::textHash (const void* data, size_t size)
{
    return hex64 (fnv1a (data, size));
}
