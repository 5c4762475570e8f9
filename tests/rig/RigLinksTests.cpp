#include "rig/PartLinks.h"
#include "rig/Rig.h"

#include "RigTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace rigtest;

namespace
{
    /** The walk spelled out as plainly as possible: breadth-first, each part
        once, every part scanned for children of every part reached. The
        indexed walk must reach the same parts in the same order. */
    std::vector<int> plainSubtree (const juce::Array<RigPart>& parts, int root)
    {
        std::vector<int> order { root };
        std::vector<char> seen ((size_t) parts.size(), 0);
        seen[(size_t) root] = 1;

        for (size_t next = 0; next < order.size(); ++next)
            for (int j = 0; j < parts.size(); ++j)
                if (seen[(size_t) j] == 0 && parts[j].parent == parts[order[next]].name)
                {
                    seen[(size_t) j] = 1;
                    order.push_back (j);
                }

        return order;
    }

    int plainParentOf (const juce::Array<RigPart>& parts, int index)
    {
        if (parts[index].parent.isEmpty())
            return -1;

        for (int i = 0; i < parts.size(); ++i)
            if (parts[i].name == parts[index].parent)
                return i;

        return -1;
    }

    /** A rig whose few names repeat, with empty names and parents, parents
        that name nobody, parts that are their own parent and loops. */
    juce::Array<RigPart> tangledParts (std::mt19937& random, int count)
    {
        const juce::StringArray names { "", "a", "b", "c", "d", "e", "arm", "hand" };
        juce::Array<RigPart> parts;

        for (int i = 0; i < count; ++i)
        {
            RigPart p;
            p.name = names[(int) (random() % (unsigned) names.size())];
            p.parent = random() % 5 == 0 ? juce::String ("nobody") : names[(int) (random() % (unsigned) names.size())];
            p.x = (float) (random() % 100);
            p.y = (float) (random() % 100);
            p.pivotX = (float) (random() % 7);
            parts.add (p);
        }

        return parts;
    }
}

TEST (PartLinks, ReachTheSamePartsInTheSameOrderAsAScanOfEveryPart)
{
    std::mt19937 random (7);

    for (int round = 0; round < 200; ++round)
    {
        const auto parts = tangledParts (random, 1 + round % 40);
        PartLinks links;
        links.refresh (parts);

        for (int root = 0; root < parts.size(); ++root)
        {
            // The walk the rig does, over the index.
            std::vector<int> order { root };
            std::vector<char> seen ((size_t) parts.size(), 0), expanded ((size_t) parts.size(), 0);
            seen[(size_t) root] = 1;

            for (size_t next = 0; next < order.size(); ++next)
            {
                const auto name = (size_t) links.nameOf (order[next]);

                if (expanded[name] != 0)
                    continue;

                expanded[name] = 1;

                for (auto child : links.childrenOf (order[next]))
                    if (seen[(size_t) child] == 0)
                    {
                        seen[(size_t) child] = 1;
                        order.push_back (child);
                    }
            }

            ASSERT_EQ (order, plainSubtree (parts, root)) << "round " << round << ", root " << root;
            ASSERT_EQ (links.parentOf (root), plainParentOf (parts, root)) << "round " << round << ", part " << root;
        }
    }
}

TEST (PartLinks, MoveAndRotateGiveEveryBitTheScanningWalkGives)
{
    std::mt19937 random (11);

    for (int round = 0; round < 100; ++round)
    {
        const auto parts = tangledParts (random, 2 + round % 30);
        const auto root = (int) (random() % (unsigned) parts.size());

        Rig rig;
        rig.replaceAll (parts);
        rig.moveWithDescendants (root, 1.5f, -2.25f);
        rig.rotateWithDescendants (root, 0.75f, { 3.0f, 4.0f });

        auto expected = parts;
        const float c = std::cos (0.75f), s = std::sin (0.75f);

        for (auto i : plainSubtree (parts, root))
        {
            auto& p = expected.getReference (i);
            p.x = p.x + 1.5f;
            p.y = p.y + -2.25f;
            p.rot = 0.75f + p.rot;
            const float px = (p.pivotX + p.x) - 3.0f;
            const float py = (p.pivotY + p.y) - 4.0f;
            p.x = (c * px - py * s) + 3.0f - p.pivotX;
            p.y = (py * c + s * px) + 4.0f - p.pivotY;
        }

        for (int i = 0; i < parts.size(); ++i)
            ASSERT_TRUE (sameFloatBits (rig[i], expected[i])) << "round " << round << ", part " << i;
    }
}

TEST (PartLinks, FollowNamesAndParentsWrittenStraightIntoThePartsOnceNoted)
{
    auto rig = makeRig ({ makePart ("torso"), makePart ("arm", "torso"), makePart ("hand", "arm"), makePart ("hat") });
    rig.moveWithDescendants (0, 1.0f, 0.0f);   // the links are indexed and this walk kept
    ASSERT_EQ (rig[2].x, 1.0f);

    // Written into the parts, as the table or a tool might.
    rig.editPart (3, [&] (RigPart& edited) { edited.parent = "torso"; });
    rig.editPart (2, [&] (RigPart& edited) { edited.parent = juce::String(); });
    rig.moveWithDescendants (0, 1.0f, 0.0f);
    EXPECT_EQ (rig[3].x, 1.0f);
    EXPECT_EQ (rig[2].x, 1.0f);

    // A name grown in place keeps no stale link either.
    rig.editPart (1, [&] (RigPart& edited) { edited.name += "s"; });
    rig.moveWithDescendants (0, 1.0f, 0.0f);
    EXPECT_EQ (rig[1].x, 3.0f);
    EXPECT_EQ (rig.findPartByName ("arms"), 1);
    EXPECT_EQ (rig.findPartByName ("arm"), -1);

    // So does a new order, and a link made or cleared by the rig itself.
    rig.bringToFront (0);
    EXPECT_EQ (rig.findParentOf (2), 3);
    rig.linkToParent (1, 3);   // hand under torso again
    rig.moveWithDescendants (3, 0.0f, 1.0f);
    EXPECT_EQ (rig[1].y, 1.0f);
    rig.clearParent (1);
    rig.moveWithDescendants (3, 0.0f, 1.0f);
    EXPECT_EQ (rig[1].y, 1.0f);
}

TEST (PartLinks, ACopiedRigWalksItsOwnLinks)
{
    auto original = makeRig ({ makePart ("torso"), makePart ("arm", "torso") });
    original.moveWithDescendants (0, 1.0f, 0.0f);

    auto copy = original;
    copy.clearParent (1);
    original.moveWithDescendants (0, 1.0f, 0.0f);
    copy.moveWithDescendants (0, 1.0f, 0.0f);
    EXPECT_EQ (original[1].x, 2.0f);
    EXPECT_EQ (copy[1].x, 1.0f);

    // Moved out of a function and the original gone, it still finds its parts.
    const auto made = [] { auto rig = makeRig ({ makePart ("a"), makePart ("b", "a") }); rig.findPartByName ("a"); return rig; };
    auto moved = made();
    EXPECT_EQ (moved.findParentOf (1), 0);
}

TEST (PartLinks, LinkCheckOnALongChainEndsAtTheRootOrTheChild)
{
    Rig rig;

    for (int i = 0; i < 5000; ++i)
        rig.append (makePart ("p" + juce::String (i), i > 0 ? "p" + juce::String (i - 1) : juce::String()));

    EXPECT_FALSE (rig.linkToParent (0, 4999));   // the root under its deepest descendant
    EXPECT_TRUE (rig.linkToParent (4999, 0));
    EXPECT_EQ (rig[4999].parent, "p0");
}
