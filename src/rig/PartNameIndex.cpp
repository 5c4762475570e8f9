#include "rig/PartNameIndex.h"

juce::uint32 PartNameIndex::hashOf (const juce::String& name) noexcept
{
    // FNV-1a over the UTF-8 bytes: cheap and allocation-free.
    juce::uint32 h = 2166136261u;
    for (auto p = name.toRawUTF8(); *p != 0; ++p)
        h = (h ^ static_cast<juce::uint8> (*p)) * 16777619u;
    return h;
}

void PartNameIndex::rebuild (const juce::Array<RigPart>& parts)
{
    source = &parts;

    size_t capacity = 16;
    while (capacity < static_cast<size_t> (parts.size()) * 2)
        capacity <<= 1;

    if (slots.size() < capacity)
    {
        slots.resize (capacity);
        hashes.resize (capacity);
    }
    else
    {
        capacity = slots.size();
    }

    std::fill (slots.begin(), slots.end(), 0);
    mask = static_cast<juce::uint32> (capacity - 1);

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& name = parts.getReference (i).name;
        const auto h = hashOf (name);

        for (auto slot = h & mask;; slot = (slot + 1) & mask)
        {
            if (slots[slot] == 0)
            {
                slots[slot] = i + 1;
                hashes[slot] = h;
                break;
            }

            // Keep the lower index: the first part of a name wins.
            if (hashes[slot] == h && parts.getReference (slots[slot] - 1).name == name)
                break;
        }
    }
}

int PartNameIndex::find (const juce::String& name) const noexcept
{
    if (source == nullptr || slots.empty())
        return -1;

    const auto h = hashOf (name);

    for (auto slot = h & mask;; slot = (slot + 1) & mask)
    {
        const auto entry = slots[slot];

        if (entry == 0)
            return -1;

        if (hashes[slot] == h && entry - 1 < source->size()
             && source->getReference (entry - 1).name == name)
            return entry - 1;
    }
}
