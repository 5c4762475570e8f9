#pragma once

#include "workspace/PictureFill.h"

#include <atomic>
#include <unordered_map>
#include <vector>

/**
    PictureFill for pictures that move by whole layer pixels, as dragged parts
    do at the default view: a moving picture's own pixels are kept, drawn once
    over transparent, and blended at the new offset instead of resampling the
    picture again, row by row wherever that is provably the same pixels.

    A fill's pixels follow from what it decides for each row: the edge table's
    spans and their levels, and the 1/256 picture coordinates each span and
    each edge pixel is stepped from. Those decisions are worked out again for
    the new transform (a small part of a fill's cost) and compared with the
    kept ones, shifted by the offset: a row where they match has the kept
    row's pixels, shifted, and blending a fill drawn over transparent is the
    same as blending the picture with the same levels. Rows where they differ
    (a float sum that rounds the other way after the translation, or a span
    the layer's edge cuts, which JUCE steps from the edge) are filled
    from the picture, so every pixel is PictureFill's.

    Only the outlines PictureFill steps through JUCE's edge table (rotated
    pictures) are kept; everything else is filled as before.
*/
class MovedPictureFill final
{
public:
    MovedPictureFill() = default;

    /** Before a paint draws an element whose transform changed (one thread):
        readies its kept pixels (in runPrepared()) when its last transform
        differed from this one by a translation only. footprint holds every
        pixel its fill touches; the picture must stay until the paint ends. */
    void prepare (juce::uint32 id, const juce::Image& picture, const juce::AffineTransform& transform,
                  juce::Rectangle<int> footprint, juce::Rectangle<int> layerBounds);

    /** After the paint's prepare() calls: works out what they asked for,
        on several cores when there is much of it. */
    void runPrepared (juce::Rectangle<int> layerBounds);

    /** Draws the picture into the target within area as PictureFill::fill()
        does, from the kept pixels where prepare() readied them for this
        transform. Threads: any number at once, for areas in different rows,
        between runPrepared() and endPaint(). Call only when PictureFill::canFill(). */
    void fill (juce::uint32 id, const juce::Image::BitmapData& target, const juce::Image& picture,
               const juce::AffineTransform& transform, juce::Rectangle<int> area) const;

    /** After a paint: forgets what was kept for elements it did not prepare. */
    void endPaint();

    void reset();

    /** Pictures resampled in full (kept or drawn) and drawn from kept pixels,
        by every instance since the program started: a look for tests. */
    static int picturesResampled() noexcept  { return resampled.load(); }
    static int picturesReused() noexcept     { return reused.load(); }

private:
    /** A fill's decisions, row by row, for the rows from top. */
    struct Decisions
    {
        int top = 0;
        std::vector<int> values;
        std::vector<int> rowStarts;                 // into values; one more than the rows
        std::vector<juce::Range<int>> columns;      // what each row writes

        int numRows() const noexcept  { return (int) columns.size(); }
        bool sameRow (int row, const Decisions& other, int otherRow) const noexcept;
    };

    /** Kept pixels of a row to copy (opaque) or blend; the clear ones between are left out. */
    struct Run
    {
        int start = 0, length = 0;
        bool opaque = false;
        size_t pixels = 0;                          // where its pixels start in the kept ones
    };

    struct Kept
    {
        juce::AffineTransform last;                 // the transform prepared last
        const void* pictureData = nullptr;
        bool hasLast = false;
        unsigned paint = 0;

        bool hasPixels = false;
        std::vector<juce::uint32> pixels;           // the fill over transparent at kept, run after run
        juce::Rectangle<int> pixelsArea;            // layer pixels it covers
        std::vector<Run> runs;                      // of each row of pixels, left to right
        std::vector<int> runStarts;                 // into runs; one more than the rows
        juce::AffineTransform kept;
        Decisions keptDecisions;

        enum class Job { none, keep, compare };
        Job job = Job::none;                        // what runPrepared() does for it
        const juce::Image* picture = nullptr;
        juce::Rectangle<int> footprint;
        Decisions now;

        bool planned = false;                       // this paint's transform is last
        juce::Point<int> offset;                    // from kept to last, layer pixels
        std::vector<bool> rowFromKept;              // per row of keptDecisions shifted by the offset
        int planTop = 0;
    };

    struct Recorder;

    std::unordered_map<juce::uint32, Kept> kept;
    std::vector<Kept*> jobs;
    size_t keptBytes = 0;
    unsigned paintCount = 1;

    static std::atomic<int> resampled, reused;

    static bool canKeep (const juce::Image& picture, const juce::AffineTransform& t, juce::Rectangle<int> bounds) noexcept;
    static void decide (const juce::Image& picture, const juce::AffineTransform& t, juce::Rectangle<int> bounds,
                        juce::Rectangle<int> footprint, juce::Point<int> origin, Decisions& out);
    static void keepPixels (Kept& k, juce::Rectangle<int> bounds);
    static void compare (Kept& k, juce::Rectangle<int> bounds);
    void forget (Kept& k);
    static void takeRuns (Kept& k, const juce::Image::BitmapData& layer);

    JUCE_DECLARE_NON_COPYABLE (MovedPictureFill)
};
