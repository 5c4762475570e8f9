/*
 * Measures two functions against each other by timing batches of them with a steady clock. One
 * call of each warms up, a second one sizes its batch, and every benchmark iteration then times
 * one batch per side and keeps the ratio of their times per call. The results leave as counters in
 * the benchmark state, which the table reporter reads back by name.
 */
#include "PairedRounds.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // A batch lasts about this long, so that even short calls are timed
    // over many repeats.
    constexpr double batchSeconds = 2.0e-3;

    double seconds (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double> (to - from).count();
    }

    // Returns the seconds spent in step alone. Without a prepare step one pair of clock reads
    // spans the whole batch, so their cost is spread thin; with one, each call is timed by itself
    // and the times are summed.
    double timeBatch (const PairedRounds::Side& side, int calls)
    {
        if (! side.prepare)
        {
            const auto start = Clock::now();

            for (int i = 0; i < calls; ++i)
                side.step();

            return seconds (start, Clock::now());
        }

        double total = 0.0;

        for (int i = 0; i < calls; ++i)
        {
            side.prepare();
            const auto start = Clock::now();
            side.step();
            total += seconds (start, Clock::now());
        }

        return total;
    }
}

void PairedRounds::run (benchmark::State& state, const Side& ours, const Side& reference)
{
    timeBatch (ours, 1);
    timeBatch (reference, 1);

    // Each side's batch is sized to its own speed, so a side a thousand
    // times faster than the other is still timed over many calls.
    auto callsFor = [] (double probe) { return (int) std::clamp (batchSeconds / std::max (probe, 1.0e-9), 1.0, 100000.0); };
    // A probe of 4 us gives 2 ms / 4 us = 500 calls and one of 10 ms gives the minimum of 1. A
    // reading of zero is raised to 1 ns, which the cap then holds at 100000 calls.
    const auto oursCalls = callsFor (timeBatch (ours, 1));
    const auto referenceCalls = callsFor (timeBatch (reference, 1));

    std::vector<double> ratios;
    double oursTotal = 0.0, referenceTotal = 0.0;

    for (auto _ : state)
    {
        const auto oursFirst = ratios.size() % 2 == 0;
        const auto a = oursFirst ? timeBatch (ours, oursCalls) : 0.0;
        const auto b = timeBatch (reference, referenceCalls);
        const auto oursTime = oursFirst ? a : timeBatch (ours, oursCalls);

        state.SetIterationTime (oursTime + b);

        const auto oursPerCall = oursTime / oursCalls;
        const auto referencePerCall = b / referenceCalls;
        oursTotal += oursPerCall;
        referenceTotal += referencePerCall;
        ratios.push_back (referencePerCall > 0.0 ? oursPerCall / referencePerCall : 0.0);
    }

    if (ratios.empty())
        return;

    std::sort (ratios.begin(), ratios.end());
    const auto rounds = (double) ratios.size();
    state.counters["ours"] = oursTotal / rounds;
    state.counters["reference"] = referenceTotal / rounds;
    // With an even number of rounds this is the upper of the two middle values: index 2 of 4. It
    // need not equal ours / reference, since those two counters are means over the rounds.
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.counters["rounds"] = rounds;
}
