#pragma once

#include "rig/RigPart.h"

#include <optional>

/**
    Where a part joins its parent, found from their pictures alone.

    Both pictures are read where they lie on the canvas, through each part's
    transform. Where the part's opaque pixels overlap its parent's, the joint
    is the centre of that overlap, each point weighted by the two alphas
    there. Where they do not overlap, it is the point of the part's opaque
    outline nearest to the parent's opaque pixels; of a stretch of outline
    that lies equally near (two parts touching along an edge) the middle one.

    Pure: parts and pictures in, points out; the parts are not changed. The
    pictures are sampled on a grid of canvas units over the boxes that matter
    (the overlap of the two opaque boxes, or both boxes for the nearest
    outline). A grid that would pass maxSamples points is coarsened until it
    does not, so the cost is bounded whatever the pictures' sizes, at the
    price of precision on pictures larger than about 2000 x 2000.
*/
class JointFinder final
{
public:
    /** Why no joint was found. */
    enum class Problem
    {
        none,
        noParent,                 // none given: a root, or a parent name no part bears
        ownParent,                // the part is its own parent (named like its parent string)
        noPicture,
        noOpaquePixels,
        parentHasNoPicture,
        parentHasNoOpaquePixels,
        notFinite,                // a position, pivot or rotation that is not a finite number
        outOfMemory               // the sampling grid could not be allocated
    };

    struct Joint
    {
        juce::Point<float> canvas;     // canvas units
        juce::Point<float> picture;    // the same point in the part's image pixels, to 1/1024 pixel
        bool fromOverlap = false;      // the overlap's centre; else the nearest outline point
    };

    struct Result
    {
        std::optional<Joint> joint;
        Problem problem = Problem::none;
    };

    /** The joint of the part with its parent (nullptr for none). */
    static Result find (const RigPart& part, const RigPart* parent);

    /** Most grid points one search samples (each of the two pictures once per point). */
    static constexpr juce::int64 maxSamples = juce::int64 (1) << 22;
};
