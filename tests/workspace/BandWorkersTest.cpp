/*
 * Checks how BandWorkers shares out bands: each runs once, run() returns after the last, and band
 * 0 stays on the calling thread. The tests use one shared instance, so the test that lowers the
 * band limit also lifts it again for those that follow.
 */
#include "workspace/BandWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST (BandWorkers, EveryBandRunsOnceAndRunWaitsForAllOfThem)
{
    // Runs back to back, of growing and shrinking band counts: a band lost,
    // run twice, or still running when run() returns shows in the counts.
    auto& workers = BandWorkers::shared();
    const int bandCounts[] = { 1, 2, 8, 3, 8, 2, 5, 1, 7 };

    for (int round = 0; round < 200; ++round)
    {
        const auto numBands = bandCounts[round % (int) std::size (bandCounts)];
        // Atomics can be neither copied nor moved, so the vector gets its final size at once.
        std::vector<std::atomic<int>> runs ((size_t) numBands);
        std::atomic<int> finished { 0 };

        workers.run (numBands, [&] (int band)
        {
            // Uneven work, so the bands finish in any order.
            volatile int spin = 0;

            // In round 0, band 0 does not spin at all, band 1 spins 2919 times and band 2 only
            // 838.
            for (int i = 0; i < (band * 7919 + round) % 5000; ++i)
                spin = spin + 1;

            ++runs[(size_t) band];
            ++finished;
        });

        ASSERT_EQ (finished.load(), numBands) << "round " << round;

        for (int b = 0; b < numBands; ++b)
            ASSERT_EQ (runs[(size_t) b].load(), 1) << "round " << round << ", band " << b;
    }
}

TEST (BandWorkers, BandZeroRunsOnTheCallingThreadAndTheOthersElsewhere)
{
    auto& workers = BandWorkers::shared();
    std::vector<std::thread::id> ranOn (4);
    // Each band writes only its own element, so the vector needs no lock. The elements are read
    // after run() has returned.
    workers.run (4, [&] (int band) { ranOn[(size_t) band] = std::this_thread::get_id(); });

    EXPECT_EQ (ranOn[0], std::this_thread::get_id());

    for (size_t b = 1; b < ranOn.size(); ++b)
        EXPECT_NE (ranOn[b], std::this_thread::get_id()) << "band " << b;
}

TEST (BandWorkers, TheLimitCapsTheBandsAndZeroGivesTheMachinesCountBack)
{
    auto& workers = BandWorkers::shared();
    const auto machine = workers.getMaxBands();
    EXPECT_GE (machine, 1);
    EXPECT_LE (machine, 8);

    workers.setMaxBands (1);
    EXPECT_EQ (workers.getMaxBands(), 1);
    workers.setMaxBands (0);
    EXPECT_EQ (workers.getMaxBands(), machine);
}
