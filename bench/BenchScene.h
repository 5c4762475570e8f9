#pragma once

#include "rig/Rig.h"

/**
    The generated rigs every benchmark draws, hit-tests, writes and reads.

    A scene of n parts: part 0 is the background, every part has its own
    128 x 128 picture (an opaque blob with transparent corners and a
    transparent hole; repeated beyond a thousand parts), random placement, pivot and rotation, and a parent chosen
    among the parts before it, so the parent links form a forest. The last part
    is selected and is the current part. Everything comes from a fixed seed, so
    each run draws the same scene.
*/
struct BenchScene final
{
    static constexpr int pictureSide = 128;

    juce::Array<RigPart> parts;
    int currentIndex = -1;

    /** n parts; without pictures for the text-only cases. Beyond a thousand
        parts the pictures repeat, so 10000 parts fit in memory. Unrotated:
        every rotation is 0. */
    static BenchScene make (int numParts, bool withPictures, bool rotated = true);

    /** The scene of that size with pictures, built once and kept. */
    static const BenchScene& shared (int numParts, bool rotated = true);

    /** The drag-with-children rig: the shared scene of that size with the
        numChildren parts just below the top part hung under it, and the top
        part placed so that its picture's point gripPixel (image pixels, on
        its opaque body) lies on canvas point gripCanvas. The top part is
        unlocked, so a drag of it moves. */
    static BenchScene withChildrenUnderTop (int numParts, int numChildren);

    /** Where withChildrenUnderTop's top part is gripped: its image pixel, and
        the middle of the default view (canvas units), so the grip stays
        under the canvas's centre at every zoom about that centre. */
    static constexpr float gripPixelX = 40.0f, gripPixelY = 64.0f;
    static constexpr float gripCanvasX = 150.0f, gripCanvasY = 150.0f;

    /** A chain without pictures: each part hangs under the one before it. */
    static BenchScene chain (int numParts);

    /** Drops the kept scenes (before JUCE shuts down). */
    static void releaseShared();

    /** Gives the rig these parts, with the selected part as current part. */
    void loadInto (Rig& rig) const;
};
