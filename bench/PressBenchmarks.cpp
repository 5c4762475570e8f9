/*
 * Times mouse presses on the rigging workspace and the two-bone IK solver. The press cases search
 * a copy of the shared scene for a canvas point that no pickable part hits, optionally move one
 * part under it, then reload the scene before every press and clock only the mouseDown call. That
 * time is reported by hand, so press must be registered with UseManualTime. The solver case runs
 * under the library's own clock over a fixed set of random inputs.
 */
#include "BenchCases.h"
#include "BenchScene.h"
#include "rig/PartTransform.h"
#include "workspace/RiggingWorkspace.h"
#include "support/CanvasWithModel.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    bool hitsAnyPart (const juce::Array<RigPart>& parts, juce::Point<float> canvasPoint)
    {
        // Part 0 is left out: the pickable parts start at index 1, the one press moves as the
        // bottom part.
        for (int i = 1; i < parts.size(); ++i)
            if (parts.getReference (i).visible && hitTestPart (parts.getReference (i), canvasPoint))
                return true;

        return false;
    }

    /** A canvas point that no part hits, inside as many pictures' bounds as
        could be found (their transparent areas), so every part is tested. */
    juce::Point<float> findMissPoint (const juce::Array<RigPart>& parts)
    {
        // Returned unchanged when every grid point hits a part.
        juce::Point<float> best (-400.0f, -400.0f);
        // Starts at -1 so that the first missing point is taken even when no picture covers it.
        int mostCovering = -1;

        // Steps of 5 from 0 to 295 give 60 x 60 candidate points.
        for (float y = 0.0f; y < 300.0f; y += 5.0f)
        {
            for (float x = 0.0f; x < 300.0f; x += 5.0f)
            {
                if (hitsAnyPart (parts, { x, y }))
                    continue;

                int covering = 0;
                for (const auto& part : parts)
                {
                    const auto pixel = canvasToImagePixel (part, { x, y });
                    covering += juce::isPositiveAndBelow (pixel.x, BenchScene::pictureSide)
                                && juce::isPositiveAndBelow (pixel.y, BenchScene::pictureSide);
                }

                // Strictly greater, so of equally covered points the first in row order is kept.
                if (covering > mostCovering)
                {
                    mostCovering = covering;
                    best = { x, y };
                }
            }
        }

        return best;
    }

    juce::MouseEvent makePress (juce::Component& target, juce::Point<float> pixelPosition)
    {
        const auto now = juce::Time::getCurrentTime();
        // The mouse-down position and time equal the event's own, with one click and no drag: a
        // fresh single press.
        return { juce::Desktop::getInstance().getMainMouseSource(), pixelPosition,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, pixelPosition, now, 1, false };
    }

    void press (benchmark::State& state, int numParts, bool hitBottom)
    {
        // auto makes a copy, so moving the bottom part below does not touch the shared scene.
        auto scene = BenchScene::shared (numParts);
        const auto point = findMissPoint (scene.parts);

        if (hitBottom)
        {
            // Put the bottom pickable part's opaque centre under the point:
            // the press then tests every part above it before the hit.
            auto& bottom = scene.parts.getReference (1);
            bottom.rot = 0.0f;
            bottom.x = point.x - (float) BenchScene::pictureSide * 0.5f + 20.0f;
            bottom.y = point.y - (float) BenchScene::pictureSide * 0.5f;
        }

        CanvasWithModel model;
        auto& workspace = model.workspace;
        juce::Component& component = workspace;
        // Canvas units become workspace pixels at the default scale of 2: canvas (100, 50) is
        // pressed at (200, 100).
        const auto event = makePress (workspace, point * 2.0f);

        for (auto _ : state)
        {
            // Every press starts from the same scene: a hit raises the part.
            scene.loadInto (workspace.getRig());

            const auto start = std::chrono::steady_clock::now();
            component.mouseDown (event);
            const auto end = std::chrono::steady_clock::now();

            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        }
    }

    void solveIK (benchmark::State& state)
    {
        constexpr int count = 1024;
        // The fixed seed gives every run the same inputs.
        juce::Random random (42);
        std::vector<juce::Point<float>> roots, reaches;
        std::vector<float> lengths;

        for (int i = 0; i < count; ++i)
        {
            roots.push_back ({ random.nextFloat() * 300.0f, random.nextFloat() * 300.0f });
            reaches.push_back ({ random.nextFloat() * 300.0f, random.nextFloat() * 300.0f });
            lengths.push_back (10.0f + random.nextFloat() * 90.0f);
        }

        size_t i = 0;

        for (auto _ : state)
        {
            // count is a power of two, so the mask wraps the index: when i reaches 1024, entry 0
            // is used again. The second length is the next entry's, with entry 1023 taking length
            // 0, and the last argument alternates between 0 and 1.
            const auto k = i++ & (count - 1);
            auto solution = solveTwoBoneIK (roots[k], lengths[k], lengths[(k + 1) & (count - 1)], reaches[k], (int) (k & 1));
            benchmark::DoNotOptimize (solution);
        }
    }
}

void registerPressBenchmarks()
{
    // The names read case/size/series, as in press_miss/100/ours, and the arguments after the
    // function reach press behind the state.
    for (const int n : { 10, 100, 1000 })
    {
        const auto size = std::to_string (n);
        benchmark::RegisterBenchmark (("press_miss/" + size + "/ours").c_str(), press, n, false)
            ->UseManualTime()->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("press_bottom/" + size + "/ours").c_str(), press, n, true)
            ->UseManualTime()->Unit (benchmark::kMicrosecond);
    }

    benchmark::RegisterBenchmark ("two_bone_ik/1/ours", solveIK);
}
