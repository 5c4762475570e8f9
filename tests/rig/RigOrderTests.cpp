/*
 * Checks reordering in a rig whose index 0 is the background and keeps its place. moveInOrder
 * shifts a part by a named move and moveToPlace sends it to a given index; both return where the
 * part ended up. Besides the names in list order, the tests follow what hangs on that order: ids,
 * the current part and link source, the revision, which namesake is the parent, and the steps
 * RigHistory can undo.
 */
#include "RigTestHelpers.h"
#include "rig/RigHistory.h"

#include <gtest/gtest.h>

using rigtest::makePart;
using rigtest::makeRig;
using rigtest::namesOf;

namespace
{
    Rig fourParts()
    {
        return makeRig ({ makePart ("bg"), makePart ("a"), makePart ("b"), makePart ("c") });
    }
}

//==============================================================================
TEST (RigOrder, EachMoveTakesThePartWhereItSaysAndNeverBelowTheBackground)
{
    using Move = Rig::OrderMove;

    struct Case
    {
        const char* what;
        int index;
        Move move;
        // The index after the move, which is the old one when the part had nowhere to go. -1 means
        // the move was refused, for the background or an index outside the list.
        int expectedIndex;
        juce::StringArray expectedOrder;
    };

    const Case cases[] = {
        { "up one",                   1, Move::up,     2,  { "bg", "b", "a", "c" } },
        { "up at the top stays",      3, Move::up,     3,  { "bg", "a", "b", "c" } },
        { "down one",                 3, Move::down,   2,  { "bg", "a", "c", "b" } },
        { "down above the bg stays",  1, Move::down,   1,  { "bg", "a", "b", "c" } },
        { "to the top",               1, Move::top,    3,  { "bg", "b", "c", "a" } },
        { "to just above the bg",     3, Move::bottom, 1,  { "bg", "c", "a", "b" } },
        { "the bg never moves up",    0, Move::up,     -1, { "bg", "a", "b", "c" } },
        { "nor to the top",           0, Move::top,    -1, { "bg", "a", "b", "c" } },
        { "outside the list",         4, Move::down,   -1, { "bg", "a", "b", "c" } },
        { "negative index",          -1, Move::top,    -1, { "bg", "a", "b", "c" } },
    };

    for (const auto& c : cases)
    {
        auto rig = fourParts();
        EXPECT_EQ (rig.moveInOrder (c.index, c.move), c.expectedIndex) << c.what;
        EXPECT_EQ (namesOf (rig), c.expectedOrder) << c.what;
    }
}

TEST (RigOrder, APartAloneAboveTheBackgroundStaysForEveryMove)
{
    // With two parts, place 1 is both the top and the lowest place allowed, so every move ends
    // where it began. That returns 1 rather than -1, and the revision must not change.
    for (auto move : { Rig::OrderMove::up, Rig::OrderMove::down, Rig::OrderMove::top, Rig::OrderMove::bottom })
    {
        auto rig = makeRig ({ makePart ("bg"), makePart ("a") });
        const auto revision = rig.getRevision();

        EXPECT_EQ (rig.moveInOrder (1, move), 1);
        EXPECT_EQ (namesOf (rig), juce::StringArray ({ "bg", "a" }));
        EXPECT_EQ (rig.getRevision(), revision) << "nothing changed, so no view needs to";
    }

    auto backgroundOnly = makeRig ({ makePart ("bg") });
    EXPECT_EQ (backgroundOnly.moveInOrder (0, Rig::OrderMove::top), -1);
}

TEST (RigOrder, MoveToPlaceClampsAndKeepsIdentityFieldsAndReferences)
{
    auto rig = fourParts();
    rig.editPart (1, [] (RigPart& part) { part.x = 42.0f; });
    rig.setCurrentPart (1);
    rig.setLinkSource (3);
    const auto idOfA = rig.getId (1);
    const auto revision = rig.getRevision();

    // 99 is clamped to the last place, 3. b and c each slide down one, which takes the link source
    // from 3 to 2.
    EXPECT_EQ (rig.moveToPlace (1, 99), 3);
    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "bg", "b", "c", "a" }));
    EXPECT_EQ (rig.getId (3), idOfA);
    EXPECT_EQ (rig[3].x, 42.0f);
    EXPECT_EQ (rig.getCurrentIndex(), 3);
    EXPECT_EQ (rig.getLinkSourceIndex(), 2) << "the link source stays on c";
    EXPECT_NE (rig.getRevision(), revision);

    // -5 is clamped to 1, not 0, which restores the starting order.
    EXPECT_EQ (rig.moveToPlace (3, -5), 1) << "never below the background";
    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "bg", "a", "b", "c" }));
}

TEST (RigOrder, TheParentFollowsTheNewOrderOfNamesakes)
{
    // The parent is the first namesake, so the order decides which one it is.
    auto rig = makeRig ({ makePart ("bg"), makePart ("p"), makePart ("p"), makePart ("child", "p") });
    // The x of 7 is what tells the second "p" from the first.
    rig.editPart (2, [] (RigPart& part) { part.x = 7.0f; });

    ASSERT_EQ (rig.findParentOf (3), 1);
    // The parent index is 1 before and after, but the part there is not the same: the marked "p"
    // moves to 1 and pushes the other to 2.
    rig.moveInOrder (2, Rig::OrderMove::bottom);
    ASSERT_EQ (rig.findParentOf (3), 1);
    EXPECT_EQ (rig[1].x, 7.0f);
}

TEST (RigOrder, EachMoveIsOneStepThatUndoAndRedoBringBack)
{
    for (auto move : { Rig::OrderMove::up, Rig::OrderMove::down, Rig::OrderMove::top, Rig::OrderMove::bottom })
    {
        // Five parts leave index 2 room both ways, so each move changes the order: up gives 3, top
        // 4, down and bottom 1.
        auto rig = makeRig ({ makePart ("bg"), makePart ("a"), makePart ("b"), makePart ("c"), makePart ("d") });
        RigHistory history { rig };
        const auto before = namesOf (rig);

        {
            // The move must happen while the step is alive, and the inner block ends the step
            // before undo is called.
            const RigHistory::ScopedStep step (history);
            rig.moveInOrder (2, move);
        }

        const auto after = namesOf (rig);
        // Had the move changed nothing, the undo comparison below would pass without proving
        // anything.
        ASSERT_NE (after, before);

        ASSERT_TRUE (history.undo());
        EXPECT_EQ (namesOf (rig), before);
        EXPECT_FALSE (history.canUndo()) << "one step only";

        ASSERT_TRUE (history.redo());
        EXPECT_EQ (namesOf (rig), after);
    }
}
