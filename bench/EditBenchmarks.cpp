#include "BenchCases.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "rig/PartTransform.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    // The least an edit of n parts can cost: the same arithmetic on every
    // part in a plain loop, with no walk over the links.
    void rotateEach (juce::Array<RigPart>& parts, float angle, juce::Point<float> centre)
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
    }

    void moveEach (juce::Array<RigPart>& parts, float dx, float dy)
    {
        for (auto& part : parts)
        {
            part.x = part.x + dx;
            part.y = part.y + dy;
        }
    }

    // The root of an n-deep chain turned (or moved) with all it carries, to
    // and fro; the reference turns (or moves) n independent parts the same way.
    void chainEdit (benchmark::State& state, int numParts, bool rotate)
    {
        Rig rig;
        BenchScene::chain (numParts).loadInto (rig);
        auto loose = BenchScene::chain (numParts).parts;
        const auto centre = pivotOnCanvas (rig[0]);
        float sign = 1.0f;
        float looseSign = 1.0f;

        PairedRounds::run (state,
            { [&]
              {
                  if (rotate)
                      rig.rotateWithDescendants (0, 0.01f * sign, centre);
                  else
                      rig.moveWithDescendants (0, sign, 0.0f);

                  sign = -sign;
              } },
            { [&]
              {
                  if (rotate)
                      rotateEach (loose, 0.01f * looseSign, centre);
                  else
                      moveEach (loose, looseSign, 0.0f);

                  looseSign = -looseSign;
              } });
    }
}

void registerEditBenchmarks()
{
    for (const int n : { 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        benchmark::RegisterBenchmark (("rotate_root" + size + "/loop").c_str(), chainEdit, n, true)
            ->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("move_root" + size + "/loop").c_str(), chainEdit, n, false)
            ->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}
