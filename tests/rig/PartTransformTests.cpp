/*
 * Pins down how a part's position, rotation and pivot place its picture on the canvas, and how a
 * canvas point is taken back to a pixel. The numbers given to makePart are x, y, pivotX and
 * pivotY, in that order. The way back is checked in layers: canvasToPartPixels must undo the
 * transform, canvasToImagePixel must turn its result into whole pixels, and hitTestPart must judge
 * that pixel by the picture's size and alpha. Unrotated placement is compared exactly, while
 * results that pass through sine and cosine get a tolerance.
 */
#include "RigTestHelpers.h"
#include "rig/PartTransform.h"

#include <gtest/gtest.h>

using rigtest::makePart;
using rigtest::makePicture;

namespace
{
    constexpr float quarterTurn = juce::MathConstants<float>::halfPi;

    // transformPoint overwrites its arguments, so u and v are taken by value and the caller's
    // numbers stay as they were.
    juce::Point<float> toCanvas (const RigPart& part, float u, float v)
    {
        getPartTransform (part).transformPoint (u, v);
        return { u, v };
    }
}

//==============================================================================
TEST (RigPartRecord, DefaultPartIsVisibleCounterClockwiseAndOtherwiseZeroAndEmpty)
{
    const RigPart p;

    EXPECT_TRUE (p.name.isEmpty());
    EXPECT_TRUE (p.parent.isEmpty());
    EXPECT_FALSE (p.image.isValid());

    // An ordinary == treats -0 and +0 as equal, so the bits are compared to tell them apart.
    for (auto f : rigtest::floatsOf (p))
        EXPECT_TRUE (rigtest::sameBits (f, 0.0f)) << f;   // +0, not -0

    EXPECT_FALSE (p.selected);
    EXPECT_FALSE (p.parentOfSelected);
    EXPECT_FALSE (p.locked);
    EXPECT_TRUE (p.visible);
    EXPECT_EQ (p.IKDir, 1);
    EXPECT_FALSE (p.ikAbs);
    EXPECT_EQ (p.actionId, 0);
    EXPECT_TRUE (p.action.isEmpty());
    EXPECT_EQ (p.action2Id, 0);
    EXPECT_TRUE (p.action2.isEmpty());
}

TEST (RigPartRecord, CopiesShareThePictureButNotTheFields)
{
    auto a = makePart ("arm", "torso", 1.0f, 2.0f);
    a.image = makePicture (4, 4);

    // juce::Image is a reference-counted handle, so copying the part copies the handle, while the
    // floats and strings become independent values.
    auto b = a;
    b.x = 9.0f;
    b.name = "leg";

    EXPECT_EQ (a.x, 1.0f);
    EXPECT_EQ (a.name, "arm");
    EXPECT_EQ (a.image, b.image);   // the same pixel data, not a duplicate
}

//==============================================================================
TEST (PartTransform, UnrotatedPartIsAPureTranslationWhateverThePivot)
{
    // A turn by zero about any pivot is no turn, so the pivot must cancel out: (3, 4) lands on (20
    // + 3, 30 + 4) even with a pivot of (1000, -1000).
    for (auto pivot : { juce::Point<float> (0, 0), { 5, 7 }, { -30, 12.5f }, { 1000, -1000 } })
    {
        const auto part = makePart ("p", {}, 20.0f, 30.0f, pivot.x, pivot.y);

        EXPECT_EQ (toCanvas (part, 0, 0), juce::Point<float> (20, 30)) << pivot.toString();
        EXPECT_EQ (toCanvas (part, 3, 4), juce::Point<float> (23, 34)) << pivot.toString();
    }
}

TEST (PartTransform, QuarterTurnAboutTheTopLeftCornerSendsUVToXMinusVYPlusU)
{
    auto part = makePart ("p", {}, 20.0f, 30.0f);
    part.rot = quarterTurn;

    // The canvas y axis points down, so a positive quarter turn sends the picture's u axis
    // downwards and its v axis to the left: (5, 3) lands on (20 - 3, 30 + 5) = (17, 35).
    for (auto uv : { juce::Point<float> (0, 0), { 1, 0 }, { 0, 1 }, { 5, 3 }, { 16, 9 } })
    {
        const auto c = toCanvas (part, uv.x, uv.y);
        EXPECT_NEAR (c.x, 20.0f - uv.y, 1.0e-5f) << uv.toString();
        EXPECT_NEAR (c.y, 30.0f + uv.x, 1.0e-5f) << uv.toString();
    }
}

TEST (PartTransform, PivotLandsOnPositionPlusPivotAtAnyRotation)
{
    // The pivot is the fixed point of the rotation, so it stays at (20 + 6, 30 + 8). The angle 12
    // is more than one full turn and must work like the smaller ones.
    for (auto rot : { 0.0f, 0.3f, -2.0f, 3.1415927f, 12.0f })
    {
        auto part = makePart ("p", {}, 20.0f, 30.0f, 6.0f, 8.0f);
        part.rot = rot;
        const auto c = toCanvas (part, 6.0f, 8.0f);
        EXPECT_NEAR (c.x, 26.0f, 1.0e-4f) << rot;
        EXPECT_NEAR (c.y, 38.0f, 1.0e-4f) << rot;
    }
}

TEST (PartTransform, ChangingThePivotMovesARotatedPictureButNotAnUnrotatedOne)
{
    auto unrotated = makePart ("p", {}, 20.0f, 30.0f, 0.0f, 0.0f);
    auto rotated = unrotated;
    rotated.rot = quarterTurn;

    const auto unrotatedBefore = toCanvas (unrotated, 0, 0);
    const auto rotatedBefore = toCanvas (rotated, 0, 0);

    // With the pivot at (10, 4) a quarter turn takes the rotated part's corner from (20, 30) to
    // (20 + 10 + 4, 30 + 4 - 10) = (34, 24), about 15 units away.
    unrotated.pivotX = rotated.pivotX = 10.0f;
    unrotated.pivotY = rotated.pivotY = 4.0f;

    EXPECT_EQ (toCanvas (unrotated, 0, 0), unrotatedBefore);
    EXPECT_GT (toCanvas (rotated, 0, 0).getDistanceFrom (rotatedBefore), 1.0f);
}

TEST (PartTransform, CanvasToImageToCanvasReturnsThePoint)
{
    auto part = makePart ("p", {}, 12.0f, -7.0f, 3.0f, 9.0f);

    for (auto rot : { 0.0f, 0.7f, -1.9f, 4.0f })
    {
        part.rot = rot;

        for (auto canvas : { juce::Point<float> (0, 0), { 15, 2 }, { -40, 33.5f } })
        {
            // The local point keeps its fractions here. Rounding it to a pixel would make the way
            // back miss by up to a unit.
            const auto local = canvasToPartPixels (part, canvas);
            const auto back = toCanvas (part, local.x, local.y);
            EXPECT_NEAR (back.x, canvas.x, 1.0e-3f);
            EXPECT_NEAR (back.y, canvas.y, 1.0e-3f);
        }
    }
}

//==============================================================================
TEST (CanvasToImagePixel, TruncatesTowardZeroSoHalfAUnitOutsideIsColumnZero)
{
    // With no rotation and no pivot, the local point is just the canvas point minus (10, 20),
    // which leaves the rounding as the one thing under test. (13.7, 23.2) gives (3.7, 3.2) and so
    // pixel (3, 3).
    const auto part = makePart ("p", {}, 10.0f, 20.0f);

    struct Case { juce::Point<float> canvas; juce::Point<int> pixel; };
    const Case cases[] =
    {
        { { 9.5f, 20.0f },   { 0, 0 } },    // local -0.5 -> column 0
        { { 10.0f, 19.5f },  { 0, 0 } },    // row -0.5 -> row 0
        { { 10.99f, 21.99f },{ 0, 1 } },
        { { 11.0f, 22.0f },  { 1, 2 } },
        { { 8.9f, 20.0f },   { -1, 0 } },   // -1.1 -> -1, outside
        { { 13.7f, 23.2f },  { 3, 3 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (canvasToImagePixel (part, c.canvas), c.pixel) << c.canvas.toString();
}

TEST (CanvasToImagePixel, NonFiniteOrHugeLocalCoordinatesFallOutsideThePicture)
{
    // C++ defines no result for casting NaN, infinity or 3e10 to int, so the test asks for
    // something a caller can reject: at least one negative coordinate.
    auto part = makePart ("p");

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e10f })
    {
        part.x = bad;
        const auto pixel = canvasToImagePixel (part, { 0.0f, 0.0f });
        EXPECT_TRUE (pixel.x < 0 || pixel.y < 0) << bad;
    }
}

//==============================================================================
TEST (HitTest, OpaquePixelsHitTransparentOnesAndOutsideDoNot)
{
    auto part = makePart ("p", {}, 10.0f, 20.0f);
    // The list names the transparent pixels; the others are opaque.
    part.image = makePicture (4, 4, { { 1, 2 } });

    struct Case { juce::Point<float> canvas; bool hit; };
    const Case cases[] =
    {
        { { 10.5f, 20.5f }, true },    // pixel (0, 0)
        { { 11.5f, 22.5f }, false },   // the transparent pixel (1, 2)
        { { 9.6f, 20.0f },  true },    // local -0.4 still column 0
        { { 8.9f, 20.0f },  false },   // left of the picture
        { { 13.9f, 23.9f }, true },    // pixel (3, 3)
        { { 14.0f, 23.0f }, false },   // column 4 is past the edge
        { { 13.0f, 24.0f }, false },   // row 4 too
    };

    for (const auto& c : cases)
        EXPECT_EQ (hitTestPart (part, c.canvas), c.hit) << c.canvas.toString();
}

TEST (HitTest, FollowsTheRotatedPicture)
{
    auto part = makePart ("p", {}, 10.0f, 20.0f);
    part.image = makePicture (4, 2);
    part.rot = quarterTurn;   // now covers x in (8, 10), y in (20, 24)

    // Undoing the turn gives u = 23.5 - 20 = 3.5 and v = 10 - 9 = 1, which is pixel (3, 1) of the
    // 4 by 2 picture.
    EXPECT_TRUE (hitTestPart (part, { 9.0f, 23.5f }));
    EXPECT_FALSE (hitTestPart (part, { 11.0f, 20.5f }));   // where it was before turning
}

TEST (HitTest, PartWithoutPictureIsNeverHitButKeepsAValidTransform)
{
    auto part = makePart ("p", {}, 10.0f, 20.0f);

    EXPECT_FALSE (hitTestPart (part, { 10.5f, 20.5f }));
    EXPECT_FALSE (hitTestPart (part, { 0.0f, 0.0f }));
    // The transform must stay invertible without a picture, because canvas points are still
    // converted through its inverse.
    EXPECT_FALSE (getPartTransform (part).isSingularity());
}

TEST (HitTest, FullyTransparentPictureIsNeverHit)
{
    auto part = makePart ("p");
    // The last argument clears the pixels, so each one has alpha 0. The probes below add 0.5 to
    // aim at pixel centres.
    part.image = juce::Image (juce::Image::ARGB, 3, 3, true);

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_FALSE (hitTestPart (part, { x + 0.5f, y + 0.5f }));
}
