/*
 * Holds the two action lists as constant tables and answers lookups by scanning the list that
 * belongs to the slot. items picks the table, and nameOf and contains walk what it returns, so
 * both see the same entries. choose uses no table and only turns a picked item into what is
 * stored.
 */
#include "rig/ActionCatalogue.h"

namespace
{
    // Ids are not positions: they jump from 15 to 21 and from 23 to 31.
    constexpr ActionCatalogue::Item firstList[] =
    {
        { "RESET!!", 100 },
        { "Shake", 1 },
        { "SimpleHit", 2 },
        { "MoveByNote", 3 },
        { "MoveByBassNote", 4 },
        { "MoveByTrombone", 5 },
        { "MoveAndReturn", 6 },
        { "Bowing", 7 },
        { "BeatHit", 8 },
        { "KeyboardHighHit", 9 },
        { "KeyboardLowHit", 10 },
        { "Swing", 11 },
        { "TiltAndReturn", 12 },
        { "TiltNoteAndReturn", 13 },
        { "ViolinistSway", 14 },
        { "RandomSway", 15 },
        { "RandomVisible", 21 },
        { "VisibleWhileNoteOn", 22 },
        { "VisibleWhileNoteOff", 23 },
        { "RandomScale", 31 },
    };

    // Ids repeat across the lists with other meanings: 1 is "Shake" above and "IMove" here.
    constexpr ActionCatalogue::Item secondList[] =
    {
        { "RESET!!", 100 },
        { "IMove", 1 },
        { "IRotation", 2 },
        { "IMoveIRotation", 3 },
        { "SpJump", 4 },
        { "SpGoRound", 5 },
        { "SpExpand", 6 },
    };
}

ActionCatalogue::ItemList ActionCatalogue::items (Slot slot) noexcept
{
    if (slot == Slot::first)
        return { std::begin (firstList), std::end (firstList) };

    return { std::begin (secondList), std::end (secondList) };
}

juce::String ActionCatalogue::nameOf (Slot slot, int id)
{
    if (id == 0)
        return {};

    for (const auto& item : items (slot))
        if (item.id == id)
            return item.name;

    return {};
}

bool ActionCatalogue::contains (Slot slot, int id) noexcept
{
    for (const auto& item : items (slot))
        if (item.id == id)
            return true;

    return false;
}

ActionCatalogue::Choice ActionCatalogue::choose (int chosenId, const juce::String& chosenName)
{
    // Only the id decides, so the name passed along with 100 is dropped.
    if (chosenId == resetId)
        return { 0, {} };

    return { chosenId, chosenName };
}
