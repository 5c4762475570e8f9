#include "rig/PartLinks.h"

namespace
{
    bool sameText (const juce::String& a, const juce::String& b) noexcept
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress();
    }
}

bool PartLinks::refresh (const juce::Array<RigPart>& parts)
{
    auto changed = names.refresh (parts) || builtParents.size() != static_cast<size_t> (parts.size());

    for (int i = 0; ! changed && i < parts.size(); ++i)
        changed = ! sameText (parts.getReference (i).parent, builtParents[static_cast<size_t> (i)]);

    if (changed)
        rebuild (parts);

    return changed;
}

void PartLinks::rebuild (const juce::Array<RigPart>& parts)
{
    // refresh() has brought the name index up to date.
    const auto n = static_cast<size_t> (parts.size());
    firstOfName.resize (n);
    parentIndex.resize (n);
    builtParents.resize (n);
    childStart.assign (n + 1, 0);

    // Counted per name first, then laid out in list order.
    std::vector<int> nameOfParent (n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto& part = parts.getReference ((int) i);
        builtParents[i] = part.parent;
        firstOfName[i] = names.find (part.name);

        const auto parentName = names.find (part.parent);
        nameOfParent[i] = parentName;
        parentIndex[i] = part.parent.isEmpty() ? -1 : parentName;

        if (parentName >= 0)
            ++childStart[static_cast<size_t> (parentName) + 1];
    }

    for (size_t i = 0; i < n; ++i)
        childStart[i + 1] += childStart[i];

    children.resize (static_cast<size_t> (childStart[n]));
    std::vector<int> next (childStart.begin(), childStart.end() - 1);

    for (size_t i = 0; i < n; ++i)
        if (nameOfParent[i] >= 0)
            children[static_cast<size_t> (next[static_cast<size_t> (nameOfParent[i])]++)] = (int) i;
}

int PartLinks::parentOf (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) parentIndex.size()) ? parentIndex[static_cast<size_t> (index)] : -1;
}

int PartLinks::nameOf (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) firstOfName.size()) ? firstOfName[static_cast<size_t> (index)] : -1;
}

PartLinks::Children PartLinks::childrenOf (int index) const noexcept
{
    const auto first = nameOf (index);

    if (first < 0)
        return { nullptr, nullptr };

    const auto* base = children.data();
    return { base + childStart[static_cast<size_t> (first)], base + childStart[static_cast<size_t> (first) + 1] };
}
