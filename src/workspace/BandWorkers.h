#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/**
    A few threads kept for the canvas's composite, which draws a large redrawn
    area in horizontal bands at once, one band a core.

    run() hands bands 1..n-1 to the workers, draws band 0 on the calling
    thread and returns once every band is drawn; the bands write disjoint
    rows, so their pixels are those of drawing the area in one go. The
    workers start at the first run that needs them and end with the program.
*/
class BandWorkers final
{
public:
    /** The process's workers. */
    static BandWorkers& shared();

    ~BandWorkers();

    /** How many bands run() spreads over the cores: the machine's threads,
        at most eight, or the limit set for a test. */
    int getMaxBands() const noexcept;

    /** Caps the bands (1: everything on the calling thread); 0 goes back to
        the machine's count. For tests that compare banded and plain paints. */
    void setMaxBands (int limit) noexcept;

    /** True while a test caps the bands: work is then split as far as the
        cap allows, however little of it there is, so band edges get tested. */
    bool isCapped() const noexcept           { return limit > 0; }

    /** Calls drawBand (b) for every b in [0, numBands), b == 0 on this
        thread, and waits for all of them. Not re-entrant. */
    void run (int numBands, const std::function<void (int)>& drawBand);

private:
    BandWorkers() = default;

    std::mutex lock;
    std::condition_variable wakeWorkers, bandsDone;
    std::vector<std::thread> threads;
    const std::function<void (int)>* job = nullptr;
    int nextBand = 0, numBandsOfJob = 0, bandsLeft = 0;
    unsigned generation = 0;
    bool quitting = false;
    int limit = 0;

    void workerLoop();
    void ensureThreads (int count);
};
