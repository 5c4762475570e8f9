/*
 * Checks a rig's ordered part list from three sides: adding, removing and raising parts, looking
 * parts up by name, and the two remembered references, the current part and the link source. The
 * order tests compare the names in list order after a change. The PartNameIndex tests mostly take
 * the rig's own findPartByName as the right answer and hand the list to the index through rebuild
 * or refresh, as the index is an object apart from the rig. The reference tests start from Marked
 * and ask by name where each reference ended up.
 */
#include "RigTestHelpers.h"
#include "rig/PartNameIndex.h"

#include <gtest/gtest.h>

using rigtest::makePart;
using rigtest::makeRig;
using rigtest::namesOf;

//==============================================================================
TEST (RigList, AddPartAppendsADefaultPartWithNamePictureAndPosition)
{
    Rig rig;
    const auto picture = rigtest::makePicture (3, 2);

    // The returned index is the size before the call: 0 on the empty rig, then 1.
    EXPECT_EQ (rig.addPart ("bg", picture, { 1.5f, -2.0f }), 0);
    EXPECT_EQ (rig.addPart ("arm", {}, { 7.0f, 8.0f }), 1);

    ASSERT_EQ (rig.size(), 2);
    EXPECT_EQ (rig[0].name, "bg");
    EXPECT_EQ (rig[0].image, picture);
    EXPECT_EQ (rig[0].x, 1.5f);
    EXPECT_EQ (rig[0].y, -2.0f);

    // Whatever addPart was not given must keep its RigPart default, so the expected part starts as
    // a default one and gets just the name and position.
    auto expected = RigPart();
    expected.name = "arm";
    expected.x = 7.0f;
    expected.y = 8.0f;
    EXPECT_TRUE (rigtest::sameFloatBits (rig[1], expected));
    EXPECT_TRUE (rig[1].visible);
    EXPECT_EQ (rig[1].IKDir, 1);
}

TEST (RigList, RemoveOutsideTheListDoesNothing)
{
    auto rig = makeRig ({ makePart ("a"), makePart ("b") });

    // The valid indices here are 0 and 1, so -1 and 2 are the nearest ones outside and would
    // expose a range check that is off by one.
    rig.remove (-1);
    rig.remove (2);

    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (rig.getPart (2), nullptr);
    EXPECT_EQ (rig.getPart (-1), nullptr);
}

TEST (RigList, RemoveMovesLaterPartsDownOne)
{
    auto rig = makeRig ({ makePart ("a"), makePart ("b"), makePart ("c") });
    rig.remove (0);
    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "b", "c" }));
}

TEST (RigList, BringToFrontMovesThePartToTheEndAndTheOthersDownOne)
{
    auto rig = makeRig ({ makePart ("bg"), makePart ("a"), makePart ("b"), makePart ("c") });
    // The x of 42 marks "a", to show that the whole part travels and not just its name.
    rig.editPart (1, [&] (RigPart& edited) { edited.x = 42.0f; });

    // The result is the part's new index, here size - 1 = 3. "b" and "c" drop from 2 and 3 to 1
    // and 2, while "bg" below the raised part stays.
    EXPECT_EQ (rig.bringToFront (1), 3);
    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "bg", "b", "c", "a" }));
    EXPECT_EQ (rig[3].x, 42.0f);

    EXPECT_EQ (rig.bringToFront (3), 3);   // already on top
    EXPECT_EQ (namesOf (rig), juce::StringArray ({ "bg", "b", "c", "a" }));

    // An index outside the list is refused with -1, which no successful move returns, and the list
    // keeps its size.
    EXPECT_EQ (rig.bringToFront (4), -1);
    EXPECT_EQ (rig.bringToFront (-1), -1);
    EXPECT_EQ (rig.size(), 4);
}

//==============================================================================
TEST (FindPartByName, FirstExactMatchFromIndexZeroWins)
{
    auto rig = makeRig ({ makePart ("bg"), makePart ("arm"), makePart ("Arm"), makePart ("arm"), makePart ("") });

    EXPECT_EQ (rig.findPartByName ("arm"), 1);
    EXPECT_EQ (rig.findPartByName ("Arm"), 2);     // case matters
    EXPECT_EQ (rig.findPartByName ("arm "), -1);   // no trimming
    EXPECT_EQ (rig.findPartByName ("leg"), -1);
    // An empty name is matched like any other and finds the nameless part at 4, so it does not
    // mean "no part".
    EXPECT_EQ (rig.findPartByName (""), 4);
    EXPECT_EQ (Rig().findPartByName ("arm"), -1);
}

TEST (FindPartByName, ParentOfAPartIsTheFirstNamesake)
{
    auto rig = makeRig ({ makePart ("arm"), makePart ("arm"), makePart ("hand", "arm"), makePart ("root") });

    EXPECT_EQ (rig.findParentOf (2), 0);
    EXPECT_EQ (rig.findParentOf (3), -1);   // a root
    // An index outside the list gives the same -1 as a root, so the result alone does not tell the
    // two apart.
    EXPECT_EQ (rig.findParentOf (9), -1);
}

TEST (PartNameIndex, AgreesWithTheLinearScanOnEveryName)
{
    // Duplicates, empty names, case variants, and enough parts to grow the
    // table past its first size.
    Rig rig;

    for (auto* n : { "bg", "arm", "", "arm", "Arm", "leg", "", "hand", "leg" })
        rig.append (makePart (n));

    // i % 25 gives p0 to p24, then p0 to p14 a second time, for 49 parts in all. "p3" sits at 12
    // and again at 37, and the index has to answer 12.
    for (int i = 0; i < 40; ++i)
        rig.append (makePart ("p" + juce::String (i % 25)));

    PartNameIndex index;
    EXPECT_EQ (index.find ("arm"), -1);   // never built

    index.rebuild (rig.getParts());

    // "p24" is the last name generated and "p25" the first that was not; "ARM" differs from two
    // existing names by case alone.
    juce::StringArray probes { "bg", "arm", "", "Arm", "leg", "hand", "p3", "p24", "p25", "nope", "ARM" };

    for (const auto& probe : probes)
        EXPECT_EQ (index.find (probe), rig.findPartByName (probe)) << probe;
}

TEST (PartNameIndex, AgreesAfterPartsAreRemovedAndTheIndexRebuilt)
{
    auto rig = makeRig ({ makePart ("a"), makePart ("b"), makePart ("a"), makePart (""), makePart ("c") });
    PartNameIndex index;

    // Taking index 0 each time shifts every survivor, so old positions are of no use. "a" is found
    // at 0, then 1, then 0 again, then nowhere.
    while (! rig.isEmpty())
    {
        index.rebuild (rig.getParts());

        for (auto probe : { "a", "b", "c", "" })
            EXPECT_EQ (index.find (probe), rig.findPartByName (probe)) << probe << " of " << rig.size();

        rig.remove (0);
    }

    index.rebuild (rig.getParts());
    EXPECT_EQ (index.find ("a"), -1);
    EXPECT_EQ (index.find (""), -1);
}

TEST (PartNameIndex, StaleIndexNeverPointsPastTheShrunkList)
{
    auto rig = makeRig ({ makePart ("a"), makePart ("b"), makePart ("c") });
    PartNameIndex index;
    index.rebuild (rig.getParts());

    // No rebuild follows these removals. "c" was indexed at 2 and the list now ends at 0, so find
    // cannot simply hand back the position it stored; "a" has not moved and must still be found.
    rig.remove (2);
    rig.remove (1);

    EXPECT_EQ (index.find ("c"), -1);
    EXPECT_EQ (index.find ("a"), 0);
}

//==============================================================================
// currentPart and linkSource are kept as part identities: every list change
// leaves them on their part or makes them none, never on another part.

namespace
{
    // Sets the two references on neighbouring parts with two more below them, so a test can move
    // or remove either one, or shift both from underneath.
    struct Marked
    {
        Rig rig = makeRig ({ makePart ("bg"), makePart ("torso"), makePart ("arm"), makePart ("hand") });

        Marked()
        {
            rig.setCurrentPart (2);   // arm
            rig.setLinkSource (3);    // hand
        }

        // Tests ask by name because an index cannot tell a reference that followed its part from
        // one that stayed in its place.
        juce::String currentName()
        {
            auto* p = rig.getCurrentPart();
            return p != nullptr ? p->name : "<none>";
        }

        juce::String linkSourceName()
        {
            auto* p = rig.getLinkSource();
            return p != nullptr ? p->name : "<none>";
        }
    };
}

TEST (PartReferences, StartAsNone)
{
    Rig rig;
    EXPECT_EQ (rig.getCurrentPart(), nullptr);
    EXPECT_EQ (rig.getLinkSource(), nullptr);
    EXPECT_EQ (rig.getCurrentIndex(), -1);
    EXPECT_EQ (rig.getLinkSourceIndex(), -1);

    rig.setCurrentPart (0);   // an empty list has no part 0
    EXPECT_EQ (rig.getCurrentPart(), nullptr);
}

TEST (PartReferences, FollowTheirPartsThroughBringToFront)
{
    // Raising 0 or 1 pulls arm and hand down to 1 and 2, raising 2 swaps them, and raising 3
    // changes nothing. Each round needs a fresh Marked to start from the same order.
    for (int raised = 0; raised < 4; ++raised)
    {
        Marked m;
        m.rig.bringToFront (raised);

        EXPECT_EQ (m.currentName(), "arm") << "raised " << raised;
        EXPECT_EQ (m.linkSourceName(), "hand") << "raised " << raised;
        EXPECT_EQ (m.rig.getCurrentIndex(), m.rig.findPartByName ("arm"));
    }
}

TEST (PartReferences, RemovingTheCurrentPartMakesItNoneAndLeavesTheLinkSource)
{
    Marked m;
    m.rig.remove (2);
    EXPECT_EQ (m.currentName(), "<none>");
    EXPECT_EQ (m.linkSourceName(), "hand");

    // The part that slid into the removed index is not picked up.
    EXPECT_EQ (m.rig[2].name, "hand");
    EXPECT_EQ (m.rig.getCurrentIndex(), -1);
}

TEST (PartReferences, RemovingTheLinkSourceMakesItNoneAndLeavesTheCurrentPart)
{
    Marked m;
    m.rig.remove (3);
    EXPECT_EQ (m.currentName(), "arm");
    EXPECT_EQ (m.linkSourceName(), "<none>");
}

TEST (PartReferences, RemovingOtherPartsLeavesBothOnTheirParts)
{
    Marked m;
    m.rig.remove (0);   // below both
    // The first removal slid torso down to 0, so the same index now takes it. arm goes from 2 to 1
    // to 0, and hand from 3 to 2 to 1.
    m.rig.remove (0);   // torso
    EXPECT_EQ (m.currentName(), "arm");
    EXPECT_EQ (m.linkSourceName(), "hand");
    EXPECT_EQ (m.rig.getCurrentIndex(), 0);
    EXPECT_EQ (m.rig.getLinkSourceIndex(), 1);
}

TEST (PartReferences, RemovingAPartThatLooksAlikeLeavesTheReferenceOnItsOwnPart)
{
    Marked m;
    // The copy has the same name and fields, so a reference found again by content would settle on
    // it once the original goes. Only identity keeps the two apart.
    m.rig.append (m.rig[2]);    // a second "arm", same fields
    m.rig.remove (2);           // the current one
    EXPECT_EQ (m.currentName(), "<none>");
}

TEST (PartReferences, SurviveAppendsThatGrowTheList)
{
    Marked m;

    // A reference kept as a plain pointer into the storage would dangle after the first
    // reallocation. Appending leaves earlier indices alone, so arm is still at 2.
    for (int i = 0; i < 200; ++i)   // enough to reallocate the storage several times
        m.rig.addPart ("extra" + juce::String (i), {}, {});

    EXPECT_EQ (m.currentName(), "arm");
    EXPECT_EQ (m.linkSourceName(), "hand");
    EXPECT_EQ (m.rig.getCurrentIndex(), 2);
}

TEST (PartReferences, ClearMakesBothNone)
{
    Marked m;
    m.rig.clear();
    EXPECT_EQ (m.rig.getCurrentPart(), nullptr);
    EXPECT_EQ (m.rig.getLinkSource(), nullptr);

    // New parts do not inherit the old references.
    m.rig.append (makePart ("bg"));
    m.rig.append (makePart ("torso"));
    // This arm has both the name and the index of the old current part, so a reference kept by
    // either would come back to life here.
    m.rig.append (makePart ("arm"));
    EXPECT_EQ (m.rig.getCurrentPart(), nullptr);
}

TEST (PartReferences, ReplaceAllMakesBothNoneAndTakesTheNewParts)
{
    Marked m;
    juce::Array<RigPart> loaded;
    loaded.add (makePart ("bg"), makePart ("arm"), makePart ("hand"));

    // The new list also has an arm and a hand, but replacing does not carry references over by
    // name: loaded parts count as new ones.
    m.rig.replaceAll (loaded);

    EXPECT_EQ (namesOf (m.rig), juce::StringArray ({ "bg", "arm", "hand" }));
    EXPECT_EQ (m.rig.getCurrentPart(), nullptr);
    EXPECT_EQ (m.rig.getLinkSource(), nullptr);
}

TEST (PartReferences, ReplaceAllWithTheRigsOwnListKeepsTheParts)
{
    Marked m;
    // Source and target are the same list, so emptying the rig before the parts are copied would
    // lose all four.
    m.rig.replaceAll (m.rig.getParts());

    EXPECT_EQ (namesOf (m.rig), juce::StringArray ({ "bg", "torso", "arm", "hand" }));
    EXPECT_EQ (m.rig.getCurrentPart(), nullptr);
}

TEST (PartReferences, ClearingAReferenceBySettingAnInvalidIndex)
{
    Marked m;
    m.rig.setLinkSource (-1);
    m.rig.setCurrentPart (99);
    EXPECT_EQ (m.rig.getLinkSource(), nullptr);
    EXPECT_EQ (m.rig.getCurrentPart(), nullptr);
}

TEST (PartNameIndex, RefreshRebuildsOnlyForANewNameOrOrder)
{
    auto rig = makeRig ({ makePart ("a"), makePart ("b"), makePart ("a") });
    PartNameIndex index;
    // refresh returns whether it had to rebuild: true on first use, false while names and order
    // are as it last saw them.
    EXPECT_TRUE (index.refresh (rig.getParts()));
    EXPECT_FALSE (index.refresh (rig.getParts()));

    rig.editPart (1, [&] (RigPart& edited) { edited.x = 5.0f; });                       // no name touched
    EXPECT_FALSE (index.refresh (rig.getParts()));

    rig.editPart (2, [&] (RigPart& edited) { edited.name = "c"; });
    EXPECT_TRUE (index.refresh (rig.getParts()));
    EXPECT_EQ (index.find ("c"), 2);

    rig.editPart (1, [&] (RigPart& edited) { edited.name += "b"; });                    // grown in place
    EXPECT_TRUE (index.refresh (rig.getParts()));
    EXPECT_EQ (index.find ("bb"), 1);

    // The list goes from a, bb, c to bb, c, a. No name is new, yet every position is, so order
    // alone must trigger a rebuild.
    rig.bringToFront (0);
    EXPECT_TRUE (index.refresh (rig.getParts()));
    EXPECT_EQ (index.find ("a"), 2);
}
