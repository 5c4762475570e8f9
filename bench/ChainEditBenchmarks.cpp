// Edits of a part with all it carries: the root of an n-deep chain turned or
// moved, against the same arithmetic on n independent parts in a plain loop,
// the least such an edit can cost. Linear walks keep the ratio flat as n grows.

#include "BenchCases.h"
#include "rig/Rig.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    /** bg, then p0 (a root) down to p(n-1), each the child of the one before. */
    Rig chain (int depth)
    {
        Rig rig;
        rig.addPart ("background", {}, {});

        for (int i = 0; i < depth; ++i)
        {
            RigPart part;
            part.name = "part" + juce::String (i);
            part.parent = i > 0 ? "part" + juce::String (i - 1) : juce::String();
            part.x = (float) (i % 300);
            part.y = (float) (i / 300);
            part.pivotX = 4.0f;
            part.pivotY = 6.0f;
            rig.append (part);
        }

        return rig;
    }

    juce::Array<RigPart> independentParts (int count)
    {
        auto parts = chain (count).getParts();
        parts.remove (0);

        for (auto& part : parts)
            part.parent = {};

        return parts;
    }

    void rotateChain (benchmark::State& state, int depth)
    {
        auto rig = chain (depth);
        const juce::Point<float> centre { 4.0f, 6.0f };
        float angle = 0.01f;

        for (auto _ : state)
        {
            rig.rotateWithDescendants (1, angle, centre);
            angle = -angle;
        }
    }

    void rotateLoop (benchmark::State& state, int count)
    {
        auto parts = independentParts (count);
        const juce::Point<float> centre { 4.0f, 6.0f };
        float angle = 0.01f;

        for (auto _ : state)
        {
            const float c = std::cos (angle);
            const float s = std::sin (angle);

            for (auto& part : parts)
            {
                part.rot = angle + part.rot;
                const float px = (part.pivotX + part.x) - centre.x;
                const float py = (part.pivotY + part.y) - centre.y;
                part.x = (c * px - py * s) + centre.x - part.pivotX;
                part.y = (py * c + s * px) + centre.y - part.pivotY;
            }

            angle = -angle;
            benchmark::ClobberMemory();
        }
    }

    void moveChain (benchmark::State& state, int depth)
    {
        auto rig = chain (depth);
        float step = 1.0f;

        for (auto _ : state)
        {
            rig.moveWithDescendants (1, step, 0.5f * step);
            step = -step;
        }
    }

    // The first step of a drag, or any move after an edit that may have
    // touched a name: the links are checked and the subtree found anew.
    void moveChainAfterAnEdit (benchmark::State& state, int depth)
    {
        auto rig = chain (depth);
        float step = 1.0f;

        for (auto _ : state)
        {
            rig.noteEdited();
            rig.moveWithDescendants (1, step, 0.5f * step);
            step = -step;
        }
    }

    void moveLoop (benchmark::State& state, int count)
    {
        auto parts = independentParts (count);
        float step = 1.0f;

        for (auto _ : state)
        {
            for (auto& part : parts)
            {
                part.x = part.x + step;
                part.y = part.y + 0.5f * step;
            }

            step = -step;
            benchmark::ClobberMemory();
        }
    }
}

void registerChainEditBenchmarks()
{
    const auto unit = benchmark::kMicrosecond;

    for (const int n : { 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        benchmark::RegisterBenchmark (("chain_rotate" + size + "/ours").c_str(), rotateChain, n)->Unit (unit);
        benchmark::RegisterBenchmark (("chain_rotate" + size + "/loop").c_str(), rotateLoop, n)->Unit (unit);
        benchmark::RegisterBenchmark (("chain_move" + size + "/ours").c_str(), moveChain, n)->Unit (unit);
        benchmark::RegisterBenchmark (("chain_move" + size + "/loop").c_str(), moveLoop, n)->Unit (unit);
        benchmark::RegisterBenchmark (("chain_first_move" + size + "/ours").c_str(), moveChainAfterAnEdit, n)->Unit (unit);
        benchmark::RegisterBenchmark (("chain_first_move" + size + "/loop").c_str(), moveLoop, n)->Unit (unit);
    }
}
