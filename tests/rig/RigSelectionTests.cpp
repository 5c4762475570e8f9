/*
 * Checks how selecting a part sets the selected and parentOfSelected marks, the part order and the
 * current index together. Each test builds the same six-part scene, sets both marks on every part,
 * makes one call and compares the outcome as readable strings. Starting fully marked lets one
 * scene show both that stale marks are cleared and that a refused call leaves them alone.
 */
#include "RigTestHelpers.h"

#include <gtest/gtest.h>

using rigtest::makePart;
using rigtest::makeRig;

namespace
{
    /** bg, torso, arm under torso, a second torso, self (its own parent), hand under arm. */
    Rig makeScene()
    {
        // Indices run bg 0, torso 1, arm 2, torso 3, self 4, hand 5. Links go by name, so arm's
        // parent "torso" fits both 1 and 3.
        return makeRig ({ makePart ("bg"), makePart ("torso"), makePart ("arm", "torso"), makePart ("torso"),
                          makePart ("self", "self"), makePart ("hand", "arm") });
    }

    void markEverything (Rig& rig)
    {
        for (int i = 0; i < rig.size(); ++i)
            rig.editPart (i, [&] (RigPart& edited) { edited.selected = edited.parentOfSelected = true; });
    }

    /** "index:name" of every part with the flag, joined by spaces. */
    juce::String marked (const Rig& rig, bool RigPart::* flag)
    {
        // The index is part of the text because two parts are called torso and the name alone
        // would not tell them apart.
        juce::StringArray found;

        for (int i = 0; i < rig.size(); ++i)
            if (rig[i].*flag)
                found.add (juce::String (i) + ":" + rig[i].name);

        return found.joinIntoString (" ");
    }
}

TEST (RigSelection, SelectsOnePartAndMarksItsFirstNamesakeParent)
{
    using Place = Rig::SelectionPlace;

    struct Case
    {
        const char* what;
        int index;
        Place place;
        // Where the part sits after the call: arm, taken from 2 to the end of six parts, lands on
        // 5.
        int result;
        const char* order;
        const char* selected;
        const char* parentMarked;
    };

    // clang-format off
    const Case cases[] = {
        { "table: arm stays",            2, Place::keep,         2, "bg torso arm torso self hand", "2:arm",  "1:torso" },
        { "canvas: arm goes on top",     2, Place::bringToFront, 5, "bg torso torso self hand arm", "5:arm",  "1:torso" },
        { "canvas: its parent moves down", 5, Place::bringToFront, 5, "bg torso arm torso self hand", "5:hand", "2:arm" },
        { "table: its own parent",       4, Place::keep,         4, "bg torso arm torso self hand", "4:self", "4:self" },
        { "canvas: its own parent",      4, Place::bringToFront, 5, "bg torso arm torso hand self", "5:self", "" },
        { "a root",                      3, Place::keep,         3, "bg torso arm torso self hand", "3:torso", "" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto rig = makeScene();
        markEverything (rig);
        // No row ends on index 1, so the last check shows that select itself moved the current
        // part.
        rig.setCurrentPart (1);

        EXPECT_EQ (rig.select (c.index, c.place), c.result);
        EXPECT_EQ (rigtest::namesOf (rig).joinIntoString (" "), c.order);
        EXPECT_EQ (marked (rig, &RigPart::selected), c.selected);
        EXPECT_EQ (marked (rig, &RigPart::parentOfSelected), c.parentMarked);
        EXPECT_EQ (rig.getCurrentIndex(), c.result);
    }
}

TEST (RigSelection, TheBackgroundAndIndicesOutsideTheListChangeNothing)
{
    for (const auto place : { Rig::SelectionPlace::keep, Rig::SelectionPlace::bringToFront })
    {
        // The background, an index below the list, and the first one past its six parts.
        for (const int index : { 0, -1, 6 })
        {
            SCOPED_TRACE (index);
            auto rig = makeScene();
            markEverything (rig);
            rig.setCurrentPart (2);

            EXPECT_EQ (rig.select (index, place), -1);
            EXPECT_EQ (rigtest::namesOf (rig).joinIntoString (" "), "bg torso arm torso self hand");
            EXPECT_EQ (marked (rig, &RigPart::selected), "0:bg 1:torso 2:arm 3:torso 4:self 5:hand");
            EXPECT_EQ (marked (rig, &RigPart::parentOfSelected), "0:bg 1:torso 2:arm 3:torso 4:self 5:hand");
            EXPECT_EQ (rig.getCurrentIndex(), 2);
        }
    }
}

TEST (RigSelection, ClearingTakesEveryMarkAndKeepsTheCurrentPart)
{
    auto rig = makeScene();
    markEverything (rig);
    rig.setCurrentPart (3);

    rig.clearSelection();

    EXPECT_EQ (marked (rig, &RigPart::selected), "");
    EXPECT_EQ (marked (rig, &RigPart::parentOfSelected), "");
    EXPECT_EQ (rig.getCurrentIndex(), 3);
}
