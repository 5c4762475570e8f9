#pragma once

#include "rig/RigPart.h"

#include <vector>

/**
    Name to first-index lookup over a list of parts, for the places that look
    up many names at once (paint's arrows and frames, the export, check).

    The first part of a name wins, as with a linear scan from index 0. Names
    are hashed with NameHash, whose key a file cannot know, so no choice of
    names makes the lookups slow. rebuild() keeps its storage, and refresh()
    rebuilds only when a name or the order of the parts changed since, so a
    view can call it at every paint.
*/
class PartNameIndex final
{
public:
    PartNameIndex() = default;

    /** Indexes the parts as they are now; later edits need another rebuild
        or refresh. */
    void rebuild (const juce::Array<RigPart>& parts);

    /** Rebuilds unless every part still holds the very name text it held at
        the last build, at the same index (a check of one pointer per part, no
        text is read). Returns whether it rebuilt. */
    bool refresh (const juce::Array<RigPart>& parts);

    /** Index of the first part named exactly so, or -1. */
    int find (const juce::String& name) const noexcept;

    /** What the builds and lookups of the calling thread have cost since it
        started: the slots looked at, and the bytes of names read to hash or
        compare them. The tests read it to see that the work grows with the
        names' number and length, whatever the names are. */
    struct Work
    {
        juce::uint64 slotsProbed = 0;
        juce::uint64 nameBytesRead = 0;
    };

    static Work workOnThisThread() noexcept;

private:
    const juce::Array<RigPart>* source = nullptr;
    std::vector<int> slots;          // part index + 1, 0 = empty slot
    std::vector<juce::uint32> hashes;
    juce::uint32 mask = 0;

    // The names as built. Holding them keeps their texts alive and shared,
    // so a part whose name is changed, even in place, holds another text.
    std::vector<juce::String> builtNames;
};
