#pragma once

#include "core/io/ImportProgress.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    How far a piece of file work is and whether it is to stop: written by the
    work on its thread, read (and stopped) from another. It is the layered
    import's ImportProgress too, so that import moves the share per layer and
    stops at the next layer once asked. (Not final: a test stops it at a
    share of its choosing by overriding report.)
*/
class JobProgress : public ImportProgress
{
public:
    /** Share of the work done, 0 to 1: of the slice set last, when one is. */
    void setShareDone (double share) noexcept        { done.store (sliceStart + sliceSize * juce::jlimit (0.0, 1.0, share)); }
    double getShareDone() const noexcept              { return done.load(); }

    /** For work made of steps (the files of a drop): from now on, a share
        of 0 to 1 is reported as from to to of the whole. Worker only. */
    void setSlice (double from, double to) noexcept  { sliceStart = from; sliceSize = to - from; done.store (from); }

    /** True once the user has cancelled: the work returns without a result. */
    bool isStopRequested() const noexcept             { return stop.load(); }
    void requestStop() noexcept                       { stop.store (true); }

    void report (double fractionDone) override        { setShareDone (fractionDone); }
    bool shouldStop() override                        { return isStopRequested(); }

private:
    std::atomic<double> done { 0.0 };
    std::atomic<bool> stop { false };
    double sliceStart = 0.0, sliceSize = 1.0;
};
