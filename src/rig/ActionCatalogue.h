#pragma once

#include <juce_core/juce_core.h>

/**
    The two fixed lists of actions a part can carry: (name, id) items in the
    order the part table's combo boxes list them. Id 0 is no action; "RESET!!"
    (id 100) is a command that clears the slot. Project files store these ids,
    so every name keeps its id.
*/
class ActionCatalogue final
{
public:
    struct Item
    {
        const char* name;
        int id;
    };

    enum class Slot
    {
        first,   // column "Action": actionId / action
        second   // column "Act2": action2Id / action2
    };

    static constexpr int resetId = 100;

    /** A slot's list, in display order. */
    struct ItemList
    {
        const Item* first;
        const Item* last;

        const Item* begin() const noexcept { return first; }
        const Item* end() const noexcept   { return last; }
        int size() const noexcept          { return static_cast<int> (last - first); }
    };

    static ItemList items (Slot slot) noexcept;

    /** The name of the item with that id, or empty for 0 and unknown ids. */
    static juce::String nameOf (Slot slot, int id);

    /** True when the slot's list has an item with that id. */
    static bool contains (Slot slot, int id) noexcept;

    /** What a choice stores: "RESET!!" turns into id 0 and the empty name. */
    struct Choice
    {
        int id;
        juce::String name;
    };

    static Choice choose (int chosenId, const juce::String& chosenName);
};
