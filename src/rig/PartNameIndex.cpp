#include "rig/PartNameIndex.h"

#include "rig/NameHash.h"

namespace
{
    // Per thread, so that indexes on other threads neither race on it nor
    // show in it.
    thread_local PartNameIndex::Work work;

    /** What one name's insertion or lookup read, added to the thread's count
        when it is done: its hash reads the name, and each comparison with a
        name of the same check bits is counted as reading it whole again. */
    struct Tally
    {
        size_t nameBytes;
        juce::uint64 slots = 0, bytesRead = 0;

        explicit Tally (size_t numBytes) noexcept : nameBytes (numBytes), bytesRead (numBytes) {}

        ~Tally()
        {
            work.slotsProbed += slots;
            work.nameBytesRead += bytesRead;
        }

        void compared() noexcept    { bytesRead += nameBytes; }
    };

    // The slot comes from the low bits, the stored check from the high ones.
    juce::uint32 checkBits (juce::uint64 hash) noexcept
    {
        return (juce::uint32) (hash >> 32);
    }

    bool sameText (const juce::String& a, const juce::String& b) noexcept
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress();
    }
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
    builtNames.resize (static_cast<size_t> (parts.size()));

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& name = parts.getReference (i).name;
        builtNames[static_cast<size_t> (i)] = name;
        Tally tally (name.getNumBytesAsUTF8());
        const auto hash = NameHash::of (name.toRawUTF8(), tally.nameBytes);
        const auto check = checkBits (hash);

        for (auto slot = static_cast<juce::uint32> (hash) & mask;; slot = (slot + 1) & mask)
        {
            ++tally.slots;

            if (slots[slot] == 0)
            {
                slots[slot] = i + 1;
                hashes[slot] = check;
                break;
            }

            // Keep the lower index: the first part of a name wins.
            if (hashes[slot] == check)
            {
                tally.compared();

                if (parts.getReference (slots[slot] - 1).name == name)
                    break;
            }
        }
    }
}

bool PartNameIndex::refresh (const juce::Array<RigPart>& parts)
{
    if (source == &parts && builtNames.size() == static_cast<size_t> (parts.size()))
    {
        bool same = true;

        for (int i = 0; same && i < parts.size(); ++i)
            same = sameText (parts.getReference (i).name, builtNames[static_cast<size_t> (i)]);

        if (same)
            return false;
    }

    rebuild (parts);
    return true;
}

int PartNameIndex::find (const juce::String& name) const noexcept
{
    if (source == nullptr || slots.empty())
        return -1;

    Tally tally (name.getNumBytesAsUTF8());
    const auto hash = NameHash::of (name.toRawUTF8(), tally.nameBytes);
    const auto check = checkBits (hash);

    for (auto slot = static_cast<juce::uint32> (hash) & mask;; slot = (slot + 1) & mask)
    {
        ++tally.slots;
        const auto entry = slots[slot];

        if (entry == 0)
            return -1;

        if (hashes[slot] == check && entry - 1 < source->size())
        {
            tally.compared();

            if (source->getReference (entry - 1).name == name)
                return entry - 1;
        }
    }
}

PartNameIndex::Work PartNameIndex::workOnThisThread() noexcept
{
    return work;
}
