/*
 * Checks where JointFinder::find puts the joint between a part and its parent, and which Problem
 * it reports when there is none. The helpers build parts from plain one-alpha pictures, so the
 * expected joints can be worked out by hand from rectangles. A joint is the alpha-weighted centre
 * of the overlapping pixels or, where no opaque pixels overlap, a point on the part's outline
 * nearest the parent. It is given both on the canvas and in the part's own picture, and the two
 * must agree through getPartTransform.
 */
#include "RigTestHelpers.h"
#include "rig/JointFinder.h"
#include "rig/PartTransform.h"

#include <gtest/gtest.h>

#include <limits>

using rigtest::makePart;

namespace
{
    constexpr float pi = 3.1415927f;
    using Problem = JointFinder::Problem;

    /** A picture of one alpha all over (white, premultiplied). */
    juce::Image picture (int width, int height, juce::uint8 alpha = 255)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), juce::Colours::white.withAlpha (alpha));
        return image;
    }

    // The rotation comes before the pivot here, while makePart takes the pivot right after the
    // position; picture and rotation are set on the finished part.
    RigPart partWith (const juce::String& name, const juce::Image& image, float x, float y,
                      float rot = 0.0f, float pivotX = 0.0f, float pivotY = 0.0f)
    {
        auto part = makePart (name, {}, x, y, pivotX, pivotY);
        part.image = image;
        part.rot = rot;
        return part;
    }

    // Where a point at the given offset from the centre ends up after a turn in radians. With y
    // pointing down, a positive angle turns right towards down: (0, 40) by 45 degrees becomes
    // about (-28.3, 28.3).
    juce::Point<float> turned (juce::Point<float> centre, juce::Point<float> offset, float angle)
    {
        return centre + offset.rotatedAboutOrigin (angle);
    }
}

//==============================================================================
TEST (JointFinder, FindsTheKnownJointOfSmallCharacters)
{
    struct Case
    {
        const char* what;
        RigPart part, parent;
        juce::Point<float> joint;      // canvas units
        bool fromOverlap;
    };

    // Both arm bones turned by 45 degrees about the shoulder (150, 60): the
    // forearm's top 10 units overlap the upper arm's bottom, centred 40 below
    // the shoulder before the turn.
    constexpr float bent = pi / 4.0f;
    // Both pivots land here, 145 + 5 and 60 + 0 for the upper arm, 145 + 5 and 90 - 30 for the
    // forearm, so the two bones turn as one stiff piece and their overlap turns with them.
    const juce::Point<float> shoulder (150.0f, 60.0f);

    // In the first row the part covers x 10 to 30 and y 20 to 60, the parent x 0 to 40 and y 0 to
    // 30; they share x 10 to 30 and y 20 to 30, centred on (20, 25). In the second the turn lays
    // the 10 x 40 picture over x 100 to 140 and y 90 to 100, so 10 x 10 units are shared around
    // (105, 95).
    const Case cases[] = {
        { "overlapping rectangles: the overlap's centre",
          partWith ("fore", picture (20, 40), 10.0f, 20.0f), partWith ("upper", picture (40, 30), 0.0f, 0.0f),
          { 20.0f, 25.0f }, true },

        { "a forearm turned a quarter counter-clockwise, pointing right from the elbow",
          partWith ("fore", picture (10, 40), 100.0f, 100.0f, -pi / 2.0f), partWith ("upper", picture (10, 50), 100.0f, 50.0f),
          { 105.0f, 95.0f }, true },

        { "an arm bent at the shoulder, both bones turned",
          partWith ("fore", picture (10, 40), 145.0f, 90.0f, bent, 5.0f, -30.0f), partWith ("upper", picture (10, 50), 145.0f, 60.0f, bent, 5.0f, 0.0f),
          turned (shoulder, { 0.0f, 40.0f }, bent), true },

        { "touching along an edge: the middle of the part's edge",
          partWith ("hand", picture (10, 10), 20.0f, 5.0f), partWith ("arm", picture (20, 20), 0.0f, 0.0f),
          { 20.0f, 10.0f }, false },

        { "apart by a gap: the part's outline point nearest the parent",
          partWith ("hand", picture (10, 10), 25.0f, 5.0f), partWith ("arm", picture (20, 20), 0.0f, 0.0f),
          { 25.0f, 10.0f }, false },

        { "below and aside, nearest at a corner",
          partWith ("foot", picture (10, 10), 30.0f, 30.0f), partWith ("leg", picture (20, 20), 0.0f, 0.0f),
          { 30.0f, 30.0f }, false },

        { "boxes overlapping but not the pixels: the nearest stretch's middle",
          partWith ("hand", picture (10, 10), 17.0f, 12.0f),
          [] {
              auto arm = picture (20, 20);
              arm.clear ({ 10, 10, 10, 10 });   // the box's corner where the hand lies is empty
              return partWith ("arm", arm, 0.0f, 0.0f);
          }(),
          { 18.5f, 12.0f }, false },   // the hand's top edge from x 17 to 20 is 2 below the arm

    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = JointFinder::find (c.part, &c.parent);

        // Fatal, because the lines below read through the optional.
        ASSERT_TRUE (result.joint.has_value());
        EXPECT_EQ (result.problem, Problem::none);
        EXPECT_LE (result.joint->canvas.getDistanceFrom (c.joint), 1.0f) << result.joint->canvas.toString();
        EXPECT_EQ (result.joint->fromOverlap, c.fromOverlap);

        // The same point, read in the part's own pixels (to 1/1024 pixel).
        auto back = result.joint->picture;
        // transformPoint changes back in place, from picture to canvas. An error of 1/1024 on both
        // axes is about 1.4e-3 units, just inside the tolerance.
        getPartTransform (c.part).transformPoint (back.x, back.y);
        EXPECT_LE (back.getDistanceFrom (result.joint->canvas), 2.0e-3f);
    }
}

// The part is opaque all over, so the pull to the left comes from the parent's alpha alone. Alpha
// does not vary down the rows, which leaves y at 5, the middle of the parent's 10.
TEST (JointFinder, WeighsTheOverlapByBothAlphas)
{
    // The parent is three times as opaque on the left half of the overlap:
    // x = (255 * 2.5 + 85 * 7.5) / 340 = 3.75, where an unweighted centre is 5.
    auto parentPicture = picture (10, 10);
    parentPicture.clear ({ 5, 0, 5, 10 }, juce::Colours::white.withAlpha ((juce::uint8) 85));
    const auto parent = partWith ("upper", parentPicture, 0.0f, 0.0f);
    const auto part = partWith ("fore", picture (10, 20), 0.0f, 0.0f);

    const auto result = JointFinder::find (part, &parent);

    ASSERT_TRUE (result.joint.has_value());
    EXPECT_NEAR (result.joint->canvas.x, 3.75f, 1.0e-3f);
    EXPECT_NEAR (result.joint->canvas.y, 5.0f, 1.0e-3f);
    EXPECT_NEAR (result.joint->picture.x, 3.75f, 1.0e-3f);
}

// Taking the whole 16-pixel width would give x = 8; columns 12 to 15 cover x 12 to 16 and give 14.
// The parent is 4 high, hence y = 2.
TEST (JointFinder, TransparentPixelsCountAsNoPicture)
{
    // Opaque only in columns 12 to 15: the overlap is where those meet the parent.
    auto sparse = picture (16, 10, 0);
    sparse.clear ({ 12, 0, 4, 10 }, juce::Colours::white);
    const auto part = partWith ("fore", sparse, 0.0f, 0.0f);
    const auto parent = partWith ("upper", picture (30, 4), 0.0f, 0.0f);

    const auto result = JointFinder::find (part, &parent);

    ASSERT_TRUE (result.joint.has_value());
    EXPECT_TRUE (result.joint->fromOverlap);
    EXPECT_NEAR (result.joint->canvas.x, 14.0f, 1.0e-3f);
    EXPECT_NEAR (result.joint->canvas.y, 2.0f, 1.0e-3f);
}

TEST (JointFinder, SaysWhyItFindsNoJoint)
{
    const auto opaque = partWith ("fore", picture (10, 10), 0.0f, 0.0f);
    const auto clear = partWith ("clear", picture (10, 10, 0), 0.0f, 0.0f);
    const auto none = partWith ("none", juce::Image(), 0.0f, 0.0f);
    auto lost = opaque;
    lost.x = std::numeric_limits<float>::quiet_NaN();
    auto huge = opaque;
    huge.rot = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        // A reference, so that the ownParent row hands find the very same object as part and
        // parent.
        const RigPart& part;
        const RigPart* parent;
        Problem problem;
    };

    // Each row has one thing wrong and is sound otherwise, so the expected problem does not depend
    // on the order of the checks.
    const Case cases[] = {
        { "a part with no parent",              opaque, nullptr, Problem::noParent },
        { "a part that is its own parent",      opaque, &opaque, Problem::ownParent },
        { "a part without a picture",           none,   &opaque, Problem::noPicture },
        { "a picture with no opaque pixel",     clear,  &opaque, Problem::noOpaquePixels },
        { "a parent without a picture",         opaque, &none,   Problem::parentHasNoPicture },
        { "a parent with no opaque pixel",      opaque, &clear,  Problem::parentHasNoOpaquePixels },
        { "a position that is not a number",    lost,   &opaque, Problem::notFinite },
        { "a parent turned by infinity",        opaque, &huge,   Problem::notFinite },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = JointFinder::find (c.part, c.parent);
        EXPECT_FALSE (result.joint.has_value());
        EXPECT_EQ (result.problem, c.problem);
    }
}

TEST (JointFinder, LargePicturesAreSampledOnACoarserGridAndStayNearTheJoint)
{
    // 3000 x 3000 overlapping over 3000 x 1500: more points than one search
    // samples, so the grid is coarsened; the joint stays within a few units.
    const auto parent = partWith ("upper", picture (3000, 3000), 0.0f, 0.0f);
    // The shared area is x 0 to 3000 and y 1500 to 3000, 4.5 million square units around the
    // centre (1500, 2250).
    const auto part = partWith ("fore", picture (3000, 3000), 0.0f, 1500.0f);

    const auto result = JointFinder::find (part, &parent);

    ASSERT_TRUE (result.joint.has_value());
    EXPECT_TRUE (result.joint->fromOverlap);
    EXPECT_LE (result.joint->canvas.getDistanceFrom ({ 1500.0f, 2250.0f }), 2.0f);
}

TEST (JointFinder, LeavesThePartsAsTheyWere)
{
    const auto parent = partWith ("upper", picture (40, 30), 3.0f, 4.0f, 0.5f, 2.0f, 1.0f);
    const auto part = partWith ("fore", picture (20, 40), 10.0f, 20.0f, -0.25f, 7.0f, 8.0f);
    const auto partBefore = part, parentBefore = parent;

    JointFinder::find (part, &parent);

    EXPECT_TRUE (rigtest::sameFloatBits (part, partBefore));
    EXPECT_TRUE (rigtest::sameFloatBits (parent, parentBefore));
}
