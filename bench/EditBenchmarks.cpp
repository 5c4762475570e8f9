#include "BenchCases.h"
#include "BenchScene.h"
#include "PairedRounds.h"
#include "rig/JointFinder.h"
#include "rig/PartTransform.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
    // Cold: each turn follows a write that may have touched a name, so the
    // links are checked and the subtree found anew, as at a drag's first step.
    void chainEdit (benchmark::State& state, int numParts, bool rotate, bool cold)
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
                  if (cold)
                      rig.editPart (0, [] (RigPart&) {});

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

namespace
{
    // "Place pivot at joint" on two side x side pictures, the lower one
    // overlapping the upper's lower half, or beside it with a gap of 10
    // units. The pictures are noise of opaque and clear pixels, so every
    // pixel on the grid is read and the outline is as long as it can be.
    void jointOf (benchmark::State& state, int side, bool overlap)
    {
        juce::Random random (17);
        auto noise = [&random, side]
        {
            juce::Image image (juce::Image::ARGB, side, side, true);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (random.nextInt (4) != 0)
                        pixels.setPixelColour (x, y, juce::Colours::white);

            return image;
        };

        RigPart upper, lower;
        upper.image = noise();
        lower.image = noise();
        lower.x = overlap ? 0.0f : (float) side + 10.0f;
        lower.y = overlap ? (float) side / 2.0f : 0.0f;

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            auto joint = JointFinder::find (lower, &upper);
            benchmark::DoNotOptimize (joint);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
    }
}

void registerEditBenchmarks()
{
    benchmark::RegisterBenchmark ("joint_overlap/2000/ours", jointOf, 2000, true)
        ->UseManualTime()->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("joint_apart/2000/ours", jointOf, 2000, false)
        ->UseManualTime()->Unit (benchmark::kMillisecond);

    for (const int n : { 1000, 10000 })
    {
        const auto size = "/" + std::to_string (n);
        benchmark::RegisterBenchmark (("rotate_root" + size + "/loop").c_str(), chainEdit, n, true, false)
            ->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("rotate_cold" + size + "/loop").c_str(), chainEdit, n, true, true)
            ->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("move_root" + size + "/loop").c_str(), chainEdit, n, false, false)
            ->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}
