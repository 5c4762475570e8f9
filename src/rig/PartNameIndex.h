#pragma once

#include "rig/RigPart.h"

#include <vector>

/**
    Name to first-index lookup over a list of parts, for the places that look
    up many names at once (paint's arrows and frames, the export).

    The first part of a name wins, as with a linear scan from index 0.
    rebuild() keeps its storage, so rebuilding once per paint allocates nothing
    once the table has grown to the rig's size.
*/
class PartNameIndex final
{
public:
    PartNameIndex() = default;

    /** Indexes the parts as they are now; later edits need another rebuild. */
    void rebuild (const juce::Array<RigPart>& parts);

    /** Index of the first part named exactly so, or -1. */
    int find (const juce::String& name) const noexcept;

private:
    const juce::Array<RigPart>* source = nullptr;
    std::vector<int> slots;          // part index + 1, 0 = empty slot
    std::vector<juce::uint32> hashes;
    juce::uint32 mask = 0;

    static juce::uint32 hashOf (const juce::String& name) noexcept;
};
