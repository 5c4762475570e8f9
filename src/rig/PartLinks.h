#pragma once

#include "rig/PartNameIndex.h"

#include <vector>

/**
    The parent links of a list of parts, indexed: for each part its parent
    (the first part named like its parent string) and its children (every
    part whose parent string equals its name, in list order).

    Children belong to a name, not to one part: all parts of a name share the
    same children, so a walk that has gone through one of them has nothing to
    gain from the others. The lists are built in time linear in the parts
    and their names' lengths, and refresh() rebuilds only when a name, a
    parent string or the order of the parts changed since.
*/
class PartLinks final
{
public:
    PartLinks() = default;

    /** Rebuilds unless every part still holds the very name and parent texts
        it held at the last build, at the same index (two pointer checks per
        part). Returns whether it rebuilt. */
    bool refresh (const juce::Array<RigPart>& parts);

    /** Index of the first part named exactly so, or -1. */
    int firstNamed (const juce::String& name) const noexcept   { return names.find (name); }

    /** Index of the part's parent, or -1: an empty parent string is a root,
        even when some part has an empty name. */
    int parentOf (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, (int) parentIndex.size()) ? parentIndex[static_cast<size_t> (index)] : -1;
    }

    /** The first part bearing the same name as the part at the index: its
        children are the children of every part of that name. */
    int nameOf (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, (int) firstOfName.size()) ? firstOfName[static_cast<size_t> (index)] : -1;
    }

    /** The parts whose parent string equals the name of the part at the
        index, in list order (a root's children when that name is empty). */
    struct Children
    {
        const int* first;
        const int* last;

        const int* begin() const noexcept  { return first; }
        const int* end() const noexcept    { return last; }
    };

    Children childrenOf (int index) const noexcept
    {
        const auto first = nameOf (index);

        if (first < 0)
            return { nullptr, nullptr };

        const auto* base = children.data();
        return { base + childStart[static_cast<size_t> (first)], base + childStart[static_cast<size_t> (first) + 1] };
    }

private:
    PartNameIndex names;
    std::vector<int> firstOfName;   // per part: nameOf
    std::vector<int> parentIndex;   // per part: parentOf
    std::vector<int> childStart;    // per part (as the first of its name), into children; one more at the end
    std::vector<int> children;
    // The names and parents as built, held so that their texts stay alive and
    // shared: a part whose name is changed, even in place, holds another text.
    const juce::Array<RigPart>* source = nullptr;
    std::vector<juce::String> builtNames;
    std::vector<juce::String> builtParents;

    void rebuild (const juce::Array<RigPart>& parts);
};
