#pragma once

#include <juce_core/juce_core.h>

namespace kmtest
{
    /** Everything at and below the path, links not followed: one line per
        entry, sorted, with its path relative to the start, its kind and mode,
        and a file's bytes as a hash or a link's target. Two trees are equal
        when nothing in them was added, removed, changed or followed. */
    juce::StringArray treeOf (const juce::File& start);

    /** The plain files at and below the folder (links not followed) whose
        mode lets anyone but the owner read or write them. */
    juce::StringArray filesOpenToOthers (const juce::File& folder);
}
