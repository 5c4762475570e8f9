/*
 * Builds parent and child lookups for a list of parts and rebuilds them only when needed. refresh
 * compares the parts with the texts kept from the last build, and rebuild lays all children out in
 * one array, with childStart marking where each name's group begins.
 */
#include "rig/PartLinks.h"

namespace
{
    bool sameText (const juce::String& a, const juce::String& b) noexcept
    {
        // Compares addresses, not characters: equal text stored elsewhere counts as changed, which
        // costs only a rebuild.
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress();
    }
}

bool PartLinks::refresh (const juce::Array<RigPart>& parts)
{
    // Names and parents in one pass over the parts.
    auto changed = source != &parts || builtNames.size() != static_cast<size_t> (parts.size());

    for (int i = 0; ! changed && i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        changed = ! sameText (part.name, builtNames[static_cast<size_t> (i)])
               || ! sameText (part.parent, builtParents[static_cast<size_t> (i)]);
    }

    if (changed)
        rebuild (parts);

    return changed;
}

void PartLinks::rebuild (const juce::Array<RigPart>& parts)
{
    source = &parts;
    // Has to come before the find calls below, which search this index.
    names.rebuild (parts);

    const auto n = static_cast<size_t> (parts.size());
    firstOfName.resize (n);
    parentIndex.resize (n);
    builtNames.resize (n);
    builtParents.resize (n);
    childStart.assign (n + 1, 0);

    // Counted per name first, then laid out in list order.
    std::vector<int> nameOfParent (n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto& part = parts.getReference ((int) i);
        builtNames[i] = part.name;
        builtParents[i] = part.parent;
        firstOfName[i] = names.find (part.name);

        const auto parentName = names.find (part.parent);
        nameOfParent[i] = parentName;
        // nameOfParent keeps the match for an empty parent string too, so a part with an empty
        // name still lists the roots as children.
        parentIndex[i] = part.parent.isEmpty() ? -1 : parentName;

        if (parentName >= 0)
            ++childStart[static_cast<size_t> (parentName) + 1];
    }

    // Turns counts into start offsets: with parts 1 and 2 under part 0, {0, 2, 0, 0} becomes {0,
    // 2, 2, 2}.
    for (size_t i = 0; i < n; ++i)
        childStart[i + 1] += childStart[i];

    children.resize (static_cast<size_t> (childStart[n]));
    // A separate write cursor per name, so childStart keeps its offsets while the children are
    // filled in.
    std::vector<int> next (childStart.begin(), childStart.end() - 1);

    for (size_t i = 0; i < n; ++i)
        if (nameOfParent[i] >= 0)
            children[static_cast<size_t> (next[static_cast<size_t> (nameOfParent[i])]++)] = (int) i;
}
