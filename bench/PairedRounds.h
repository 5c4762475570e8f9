#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

/**
    Ours and a reference timed in alternating rounds inside one benchmark, so
    that a busy machine slows both sides alike and the ratio of each round is
    a fair one.

    Each side is called once untimed first (warm caches, a first paint), then
    each round times a batch of ours and a batch of the reference (each some
    milliseconds long), the order swapped every round. A side's prepare step, when it has one, runs before
    each call outside the timing. The benchmark reports, as counters, the time
    per call of each side and the median, lowest and highest ratio of the
    rounds; its own time is that of the rounds, so it needs UseManualTime().
*/
struct PairedRounds final
{
    struct Side
    {
        Side (std::function<void()> stepToTime, std::function<void()> untimedBefore = {})
            : step (std::move (stepToTime)), prepare (std::move (untimedBefore)) {}

        std::function<void()> step;
        std::function<void()> prepare;   // untimed, before every call; may be empty
    };

    static void run (benchmark::State& state, const Side& ours, const Side& reference);
};
