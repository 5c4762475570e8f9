/*
 * Checks the JSON that a rig's parts are exported to, in which each part becomes one bone placed
 * relative to its parent. Tests build small part lists, export them, and look either at the raw
 * text or at the bones parsed back from it. Bones come out in part order, so tests find a bone by
 * the index of its part. The cases cover roots, children of moved and rotated parents, IK targets,
 * and odd input such as missing parents, duplicate names, loops and non-finite numbers.
 */
#include "formats/exchange/BoneExport.h"
#include "rig/PartTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::String crlf (const char* text)
    {
        return juce::String::fromUTF8 (text).replace ("\n", "\r\n");
    }

    RigPart partAt (const juce::String& name, const juce::String& parent, float x, float y, float rot = 0.0f)
    {
        RigPart p;
        p.name = name;
        p.parent = parent;
        p.x = x;
        p.y = y;
        p.rot = rot;
        return p;
    }

    /** The export bones, parsed back (checked, never indexed blindly). */
    juce::Array<juce::var> exportedBones (const juce::Array<RigPart>& parts)
    {
        juce::var root;
        const auto text = BoneExport::buildExportJson (parts);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. A failure gives an empty array, so callers check the size
        // before they take a bone.
        EXPECT_TRUE (juce::JSON::parse (text, root).wasOk()) << text;

        // getProperty returns a temporary var, but vars share their arrays by reference count, so
        // the pointer stays good while root holds the array.
        if (auto* bones = root.getProperty ("bones", {}).getArray())
            return *bones;

        ADD_FAILURE() << "no bones array";
        return {};
    }

    juce::StringArray keysOf (const juce::var& bone)
    {
        juce::StringArray keys;

        if (auto* object = bone.getDynamicObject())
            for (const auto& member : object->getProperties())
                keys.add (member.name.toString());

        return keys;
    }

    // Listed in the order they are written; comparing it with keysOf checks the order as well as
    // the presence of keys.
    const juce::StringArray keysWithoutTarget { "name", "parent", "x", "y", "pivotX", "pivotY", "rotation", "absPosX", "absPosY", "z",
                                                "L1", "L2", "IKDir", "ikAbs", "action", "aMoveX", "aMoveY", "aRot", "action2",
                                                "aMove2X", "aMove2Y", "aRot2" };

    juce::StringArray keysWithTarget()
    {
        auto keys = keysWithoutTarget;
        // Each insert looks up action again, since the first one has moved it by a place. The
        // result is targetX, then targetY, both between ikAbs and action.
        keys.insert (keys.indexOf ("action"), "targetX");
        keys.insert (keys.indexOf ("action"), "targetY");
        return keys;
    }

    /** A three-part chain base -> upper -> lower with the IK target on the lower part. */
    juce::Array<RigPart> chain (bool ikAbs, float lowerL1, RigPart base = partAt ("base", {}, 0.0f, 0.0f))
    {
        // Upper and lower are given different positions and rotations, so a target taken through
        // the wrong ancestor gives other numbers. A target is written for lower only if its L1 is
        // above 0 and it has a grandparent, here base.
        auto upper = partAt ("upper", "base", 20.0f, 10.0f, 0.3f);
        auto lower = partAt ("lower", "upper", 40.0f, 30.0f, 0.6f);
        lower.L1 = lowerL1;
        lower.L2 = 15.0f;
        lower.targetAbsX = 50.0f;
        lower.targetAbsY = 60.0f;
        lower.targetX = 999.0f; // the record's own target never goes out
        lower.targetY = 999.0f;
        lower.ikAbs = ikAbs;
        return { base, upper, lower };
    }
}

TEST (BoneExportText, AnEmptyRigIsAnEmptyBonesArray)
{
    EXPECT_EQ (BoneExport::buildExportJson ({}), "{\r\n  \"bones\": []\r\n}");
}

TEST (BoneExportText, ARootAndAChildAreWrittenByteForByte)
{
    // The arm's pivot on the canvas is (120 + 10, 80.5 + 4) = (130, 84.5). Less the body's corner
    // (10, 20) that gives x 120.0 and y 64.5. The body has no parent, so its relative values are
    // the integer 0, not 0.0.
    auto body = partAt ("body", {}, 10.0f, 20.0f);
    auto arm = partAt ("arm", "body", 120.0f, 80.5f);
    arm.pivotX = 10.0f;
    arm.pivotY = 4.0f;
    arm.IKDir = 0;
    arm.actionId = 1;
    arm.action = "Shake";
    arm.aMoveX = 0.1f;

    const auto expected = crlf (R"({
  "bones": [
    {
      "name": "body",
      "parent": "",
      "x": 0,
      "y": 0,
      "pivotX": 0,
      "pivotY": 0,
      "rotation": 0,
      "absPosX": 10.0,
      "absPosY": 20.0,
      "z": 1,
      "L1": 0.0,
      "L2": 0.0,
      "IKDir": "CC",
      "ikAbs": false,
      "action": "",
      "aMoveX": 0.0,
      "aMoveY": 0.0,
      "aRot": 0.0,
      "action2": "",
      "aMove2X": 0.0,
      "aMove2Y": 0.0,
      "aRot2": 0.0
    },
    {
      "name": "arm",
      "parent": "body",
      "x": 120.0,
      "y": 64.5,
      "pivotX": 10.0,
      "pivotY": 4.0,
      "rotation": 0.0,
      "absPosX": 120.0,
      "absPosY": 80.5,
      "z": 2,
      "L1": 0.0,
      "L2": 0.0,
      "IKDir": "CW",
      "ikAbs": false,
      "action": "Shake",
      "aMoveX": 0.100000001490116,
      "aMoveY": 0.0,
      "aRot": 0.0,
      "action2": "",
      "aMove2X": 0.0,
      "aMove2Y": 0.0,
      "aRot2": 0.0
    }
  ]
})");

    const auto text = BoneExport::buildExportJson ({ body, arm });
    EXPECT_EQ (std::string (text.toRawUTF8()), std::string (expected.toRawUTF8()));
}

TEST (BoneExportRelations, ARootPartHasIntegerZerosAndNoTarget)
{
    // Rotation, pivot and L1 are not zero here, so the zeros in the export cannot come from the
    // input. The L1 above 0 also shows that length alone does not bring out the target keys.
    auto root = partAt ("root", {}, 10.0f, 20.0f, 0.5f);
    root.pivotX = 5.0f;
    root.pivotY = 5.0f;
    root.L1 = 10.0f;

    const auto bones = exportedBones ({ root });
    ASSERT_EQ (bones.size(), 1);
    const auto& bone = bones.getReference (0);

    for (auto key : { "x", "y", "pivotX", "pivotY", "rotation" })
    {
        EXPECT_TRUE (bone[key].isInt()) << key;
        EXPECT_EQ (static_cast<int> (bone[key]), 0) << key;
    }

    EXPECT_TRUE (bone["absPosX"].isDouble());
    EXPECT_EQ (static_cast<double> (bone["absPosX"]), 10.0);
    EXPECT_EQ (static_cast<double> (bone["absPosY"]), 20.0);
    EXPECT_TRUE (bone["z"].isInt());
    EXPECT_EQ (static_cast<int> (bone["z"]), 1);
    EXPECT_EQ (keysOf (bone), keysWithoutTarget);
}

TEST (BoneExportRelations, AParentThatNamesNoPartMakesARootWithItsParentStringKept)
{
    // The name matches no part, so the bone gets a root's integer zeros, but the string itself is
    // not cleared.
    const auto bones = exportedBones ({ partAt ("a", "ghost", 3.0f, 4.0f) });
    ASSERT_EQ (bones.size(), 1);
    EXPECT_EQ (bones.getReference (0)["parent"].toString(), "ghost");
    EXPECT_TRUE (bones.getReference (0)["x"].isInt());
}

TEST (BoneExportRelations, AChildOfAnUnrotatedParentAtTheOriginHasItsCanvasPivot)
{
    // The parent adds nothing, so x is 30 + 2.5 = 32.5 and y is 40 + 7 = 47. The child's own
    // rotation does not move its pivot.
    auto child = partAt ("child", "parent", 30.0f, 40.0f, 0.25f);
    child.pivotX = 2.5f;
    child.pivotY = 7.0f;

    const auto bones = exportedBones ({ partAt ("parent", {}, 0.0f, 0.0f), child });
    ASSERT_EQ (bones.size(), 2);
    const auto& bone = bones.getReference (1);
    EXPECT_EQ (static_cast<double> (bone["x"]), 32.5);
    EXPECT_EQ (static_cast<double> (bone["y"]), 47.0);
    EXPECT_EQ (static_cast<double> (bone["pivotX"]), 2.5);
    EXPECT_EQ (static_cast<double> (bone["pivotY"]), 7.0);
    EXPECT_EQ (static_cast<double> (bone["rotation"]), static_cast<double> (0.25f));
    EXPECT_EQ (static_cast<int> (bone["z"]), 2);
}

TEST (BoneExportRelations, AChildOfARotatedParentIsRotatedBackIntoTheParentsPixels)
{
    // A quarter turn about the parent's top-left corner maps pixel (u, v) to
    // canvas (x - v, y + u), so canvas (px, py) is pixel (py - y, x - px).
    auto parent = partAt ("parent", {}, 100.0f, 50.0f, juce::MathConstants<float>::halfPi);
    // The child's pivot is at canvas (94, 72), so by the rule above it is parent pixel (72 - 50,
    // 100 - 94) = (22, 6). A float quarter turn is not exact, hence the tolerance below.
    auto child = partAt ("child", "parent", 90.0f, 70.0f);
    child.pivotX = 4.0f;
    child.pivotY = 2.0f;

    const auto bones = exportedBones ({ parent, child });
    ASSERT_EQ (bones.size(), 2);
    const auto& bone = bones.getReference (1);
    EXPECT_NEAR (static_cast<double> (bone["x"]), 22.0, 1e-4);
    EXPECT_NEAR (static_cast<double> (bone["y"]), 6.0, 1e-4);

    // Exactly the single-precision inverse the rig model computes.
    const auto expected = canvasToPartPixels (parent, pivotOnCanvas (child));
    EXPECT_EQ (static_cast<double> (bone["x"]), static_cast<double> (expected.x));
    EXPECT_EQ (static_cast<double> (bone["y"]), static_cast<double> (expected.y));
}

TEST (BoneExportRelations, RotationIsTheUnwrappedDifference)
{
    // 3 - (-3) = 6 is more than half a turn; wrapped into -pi to pi it would be about -0.28.
    const auto bones = exportedBones ({ partAt ("p", {}, 0.0f, 0.0f, -3.0f), partAt ("c", "p", 0.0f, 0.0f, 3.0f) });
    ASSERT_EQ (bones.size(), 2);
    EXPECT_EQ (static_cast<double> (bones.getReference (1)["rotation"]), 6.0);
    EXPECT_TRUE (BoneExport::buildExportJson ({ partAt ("p", {}, 0.0f, 0.0f, -3.0f), partAt ("c", "p", 0.0f, 0.0f, 3.0f) })
                     .contains ("\"rotation\": 6.0,"));
}

TEST (BoneExportRelations, IkDirIsCcUnlessZero)
{
    juce::Array<RigPart> parts;

    for (int ikDir : { 1, 0, 2, -1 })
    {
        // The value goes into the name too, so that the four parts have different names.
        auto p = partAt ("p" + juce::String (ikDir), {}, 0.0f, 0.0f);
        p.IKDir = ikDir;
        parts.add (p);
    }

    const auto bones = exportedBones (parts);
    ASSERT_EQ (bones.size(), 4);
    EXPECT_EQ (bones.getReference (0)["IKDir"].toString(), "CC");
    EXPECT_EQ (bones.getReference (1)["IKDir"].toString(), "CW");
    EXPECT_EQ (bones.getReference (2)["IKDir"].toString(), "CC");
    EXPECT_EQ (bones.getReference (3)["IKDir"].toString(), "CC");
}

TEST (BoneExportRelations, NonFiniteValuesAreWrittenAsNull)
{
    const auto inf = std::numeric_limits<float>::infinity();
    auto parent = partAt ("p", {}, inf, 0.0f);
    auto child = partAt ("c", "p", 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN());
    child.aRot2 = -inf;

    const auto text = BoneExport::buildExportJson ({ parent, child });
    // The infinite x gives the first null and the child's NaN rotation, less the parent's 0, the
    // second. aRot2 is the last key of a bone, so a line break and no comma follows it.
    EXPECT_TRUE (text.contains ("\"absPosX\": null,"));
    EXPECT_TRUE (text.contains ("\"rotation\": null,"));
    EXPECT_TRUE (text.contains ("\"aRot2\": null\r\n"));

    juce::var root;
    EXPECT_TRUE (juce::JSON::parse (text, root).wasOk());
}

TEST (BoneExportIkTarget, WithIkAbsTheTargetIsTheCanvasPoint)
{
    // The base is moved and turned, so a target converted into its pixels would no longer be (50,
    // 60).
    const auto bones = exportedBones (chain (true, 12.0f, partAt ("base", {}, 7.0f, 9.0f, 1.0f)));
    ASSERT_EQ (bones.size(), 3);
    const auto& lower = bones.getReference (2);
    EXPECT_EQ (keysOf (lower), keysWithTarget());
    EXPECT_EQ (static_cast<double> (lower["targetX"]), 50.0);
    EXPECT_EQ (static_cast<double> (lower["targetY"]), 60.0);
    EXPECT_TRUE (lower["ikAbs"].isBool());
    EXPECT_TRUE (static_cast<bool> (lower["ikAbs"]));
}

TEST (BoneExportIkTarget, WithoutIkAbsTheTargetIsInTheGrandparentsPixels)
{
    // Base unrotated at the origin: its pixels are canvas units.
    {
        const auto bones = exportedBones (chain (false, 12.0f));
        ASSERT_EQ (bones.size(), 3);
        EXPECT_EQ (static_cast<double> (bones.getReference (2)["targetX"]), 50.0);
        EXPECT_EQ (static_cast<double> (bones.getReference (2)["targetY"]), 60.0);
    }

    // Base moved and rotated: the canvas point is taken back through it.
    {
        // With this quarter turn, canvas (50, 60) becomes pixel (60 - 5, 10 - 50) = (55, -40). The
        // conversion goes through base, the grandparent, and not through upper.
        auto base = partAt ("base", {}, 10.0f, 5.0f, juce::MathConstants<float>::halfPi);
        const auto bones = exportedBones (chain (false, 12.0f, base));
        ASSERT_EQ (bones.size(), 3);
        const auto expected = canvasToPartPixels (base, { 50.0f, 60.0f });
        EXPECT_EQ (static_cast<double> (bones.getReference (2)["targetX"]), static_cast<double> (expected.x));
        EXPECT_EQ (static_cast<double> (bones.getReference (2)["targetY"]), static_cast<double> (expected.y));
        EXPECT_NEAR (expected.x, 55.0f, 1e-4f);
        EXPECT_NEAR (expected.y, -40.0f, 1e-4f);
    }
}

TEST (BoneExportIkTarget, NoTargetKeysWithoutLengthOrWithoutGrandparent)
{
    // ikAbs is on and the grandparent exists, so the length alone decides here.
    for (float l1 : { 0.0f, -1.0f })
    {
        const auto bones = exportedBones (chain (true, l1));
        ASSERT_EQ (bones.size(), 3);
        EXPECT_EQ (keysOf (bones.getReference (2)), keysWithoutTarget) << "L1 " << l1;
    }

    auto parts = chain (false, 12.0f);
    // Upper becomes a root, which leaves lower with a parent but no grandparent. Naming a part
    // that does not exist, further down, has to count the same.
    parts.getReference (1).parent = {};
    auto bones = exportedBones (parts);
    ASSERT_EQ (bones.size(), 3);
    EXPECT_EQ (keysOf (bones.getReference (2)), keysWithoutTarget);

    parts.getReference (1).parent = "nobody";
    bones = exportedBones (parts);
    ASSERT_EQ (bones.size(), 3);
    EXPECT_EQ (keysOf (bones.getReference (2)), keysWithoutTarget);

    // The middle part has a parent but L1 is the lower part's: no key on it.
    EXPECT_EQ (keysOf (bones.getReference (1)), keysWithoutTarget);
}

TEST (BoneExportRelations, WithDuplicateNamesTheFirstPartOfTheNameIsTheParent)
{
    auto first = partAt ("body", {}, 0.0f, 0.0f);
    auto second = partAt ("body", {}, 100.0f, 100.0f, 1.0f);
    auto child = partAt ("arm", "body", 10.0f, 20.0f, 0.5f);

    // The child stands last in one list and first in the other, so the lookup must not depend on
    // where the child is. The first body is at the origin and unrotated, which leaves the child at
    // (10, 20) with rotation 0.5; the second, moved and turned, would give other numbers.
    for (const auto& parts : { juce::Array<RigPart> { first, second, child }, juce::Array<RigPart> { child, first, second } })
    {
        const auto bones = exportedBones (parts);
        ASSERT_EQ (bones.size(), 3);
        const auto childIndex = parts.getFirst().name == "arm" ? 0 : 2;
        const auto& bone = bones.getReference (childIndex);
        EXPECT_EQ (static_cast<double> (bone["x"]), 10.0);
        EXPECT_EQ (static_cast<double> (bone["y"]), 20.0);
        EXPECT_EQ (static_cast<double> (bone["rotation"]), 0.5f);
        EXPECT_EQ (static_cast<int> (bone["z"]), childIndex + 1);
    }

    // Both namesakes are exported.
    EXPECT_EQ (static_cast<double> (exportedBones ({ first, second, child }).getReference (1)["absPosX"]), 100.0);
}

TEST (BoneExportRelations, AnEmptyParentStringIsARootEvenBesideAnUnnamedPart)
{
    // The first part's name is empty and so equals the parent string of the second. Matching the
    // two would make the second a child with decimal values; integer zeros show that it stays a
    // root.
    const auto bones = exportedBones ({ partAt ({}, {}, 5.0f, 5.0f, 1.0f), partAt ("a", {}, 1.0f, 2.0f, 0.5f) });
    ASSERT_EQ (bones.size(), 2);
    EXPECT_TRUE (bones.getReference (1)["x"].isInt());
    EXPECT_TRUE (bones.getReference (1)["rotation"].isInt());
}

TEST (BoneExportRelations, LoopingParentsExportWithoutHanging)
{
    // A part that is its own parent and a two-part loop: each is placed
    // relative to its parent once; nothing walks the chain further.
    const auto bones = exportedBones ({ partAt ("self", "self", 1.0f, 1.0f, 0.5f), partAt ("a", "b", 0.0f, 0.0f, 1.0f),
                                        partAt ("b", "a", 5.0f, 0.0f, 2.0f) });
    ASSERT_EQ (bones.size(), 3);
    // Each rotation is the part's own less its parent's: 0.5 - 0.5 = 0 for self, 1 - 2 = -1 for a
    // and 2 - 1 = 1 for b.
    EXPECT_EQ (static_cast<double> (bones.getReference (0)["rotation"]), 0.0);
    EXPECT_EQ (static_cast<double> (bones.getReference (1)["rotation"]), -1.0);
    EXPECT_EQ (static_cast<double> (bones.getReference (2)["rotation"]), 1.0);
}

TEST (BoneExportRelations, ABigRigIsExportedWithEveryChildPlacedOnItsParent)
{
    juce::Array<RigPart> parts;

    // Builds a binary tree in which part i hangs on part (i - 1) / 2 and stands at x = i. The last
    // part, 19999, hangs on 9999, so its relative x is 10000. Whole numbers of this size are exact
    // in a float, so the check can ask for equality.
    for (int i = 0; i < 20000; ++i)
        parts.add (partAt ("p" + juce::String (i), i == 0 ? juce::String() : "p" + juce::String ((i - 1) / 2), (float) i, 0.0f));

    const auto bones = exportedBones (parts);
    ASSERT_EQ (bones.size(), parts.size());
    EXPECT_EQ (static_cast<double> (bones.getReference (19999)["x"]), 19999.0 - 9999.0);
}
