/*
 * Pins the catalogue's two action lists to tables written out by hand. The tables are compared
 * with items() in order, and then drive the lookups through nameOf() and contains(). Further tests
 * cover ids outside the lists, the same id in both slots, and choose(), which turns a picked entry
 * into the id and name to keep. A deliberate change to the catalogue needs the same change in
 * these tables.
 */
#include "rig/ActionCatalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Slot = ActionCatalogue::Slot;

    struct Expected
    {
        const char* name;
        int id;
    };

    // Project files store these ids: every name keeps exactly its id.
    const std::vector<Expected> firstList =
    {
        { "RESET!!", 100 }, { "Shake", 1 }, { "SimpleHit", 2 }, { "MoveByNote", 3 }, { "MoveByBassNote", 4 },
        { "MoveByTrombone", 5 }, { "MoveAndReturn", 6 }, { "Bowing", 7 }, { "BeatHit", 8 },
        { "KeyboardHighHit", 9 }, { "KeyboardLowHit", 10 }, { "Swing", 11 }, { "TiltAndReturn", 12 },
        { "TiltNoteAndReturn", 13 }, { "ViolinistSway", 14 }, { "RandomSway", 15 }, { "RandomVisible", 21 },
        { "VisibleWhileNoteOn", 22 }, { "VisibleWhileNoteOff", 23 }, { "RandomScale", 31 },
    };

    // Ids start again at 1 here, so an id means nothing without its slot.
    const std::vector<Expected> secondList =
    {
        { "RESET!!", 100 }, { "IMove", 1 }, { "IRotation", 2 }, { "IMoveIRotation", 3 }, { "SpJump", 4 },
        { "SpGoRound", 5 }, { "SpExpand", 6 },
    };

    void expectList (Slot slot, const std::vector<Expected>& expected)
    {
        const auto items = ActionCatalogue::items (slot);
        // Must be an ASSERT: it leaves the function on a mismatch, and the loop below would
        // otherwise index past the end of the expected table.
        ASSERT_EQ (items.size(), static_cast<int> (expected.size()));

        size_t position = 0;

        for (const auto& item : items)
        {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ (item.name, expected[position].name) << "position " << position + 1;
            EXPECT_EQ (item.id, expected[position].id) << "position " << position + 1;
            ++position;
        }
    }
}

TEST (ActionCatalogue, FirstListHasItsTwentyItemsInOrder)
{
    expectList (Slot::first, firstList);
}

TEST (ActionCatalogue, SecondListHasItsSevenItemsInOrder)
{
    expectList (Slot::second, secondList);
}

TEST (ActionCatalogue, NameOfEveryListedIdIsItsName)
{
    for (const auto& e : firstList)
    {
        EXPECT_EQ (ActionCatalogue::nameOf (Slot::first, e.id), juce::String (e.name));
        EXPECT_TRUE (ActionCatalogue::contains (Slot::first, e.id));
    }

    for (const auto& e : secondList)
    {
        EXPECT_EQ (ActionCatalogue::nameOf (Slot::second, e.id), juce::String (e.name));
        EXPECT_TRUE (ActionCatalogue::contains (Slot::second, e.id));
    }
}

TEST (ActionCatalogue, NoActionAndUnknownIdsHaveTheEmptyName)
{
    struct Case { Slot slot; int id; };
    // Mostly the edges of the gaps: the first list jumps from 15 to 21 and from 23 to 31, so 16,
    // 20, 24, 30 and 32 must be unknown. In the second slot, 14 and 31 are ids that exist in the
    // first list alone.
    const Case cases[] =
    {
        { Slot::first, 0 }, { Slot::first, 16 }, { Slot::first, 20 }, { Slot::first, 24 }, { Slot::first, 30 },
        { Slot::first, 32 }, { Slot::first, -1 }, { Slot::first, 101 },
        { Slot::second, 0 }, { Slot::second, 7 }, { Slot::second, 14 }, { Slot::second, 31 }, { Slot::second, -100 },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (ActionCatalogue::nameOf (c.slot, c.id).isEmpty()) << c.id;
        EXPECT_FALSE (ActionCatalogue::contains (c.slot, c.id)) << c.id;
    }
}

TEST (ActionCatalogue, TheSlotsAreSeparateIdSpaces)
{
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::first, 1), "Shake");
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::second, 1), "IMove");
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::first, 6), "MoveAndReturn");
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::second, 6), "SpExpand");
}

TEST (ActionCatalogue, AnIdOfOneHundredFromAFileStillShowsReset)
{
    // Looking up 100 still gives a name, although choosing it stores 0, as the next test shows.
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::first, 100), "RESET!!");
    EXPECT_EQ (ActionCatalogue::nameOf (Slot::second, 100), "RESET!!");
}

TEST (ActionCatalogue, ChoosingResetClearsTheSlotAndOtherChoicesAreKept)
{
    const auto reset = ActionCatalogue::choose (100, "RESET!!");
    EXPECT_EQ (reset.id, 0);
    EXPECT_TRUE (reset.name.isEmpty());

    const auto scale = ActionCatalogue::choose (31, "RandomScale");
    EXPECT_EQ (scale.id, 31);
    EXPECT_EQ (scale.name, "RandomScale");

    // choose() is given no slot, so it must hand back the name passed in: id 1 is "Shake" in the
    // first list but "IMove" here.
    const auto move = ActionCatalogue::choose (1, "IMove");
    EXPECT_EQ (move.id, 1);
    EXPECT_EQ (move.name, "IMove");
}
