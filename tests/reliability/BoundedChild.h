#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kmtest
{
    /** Runs a check in a forked child process with an alarm, so a crash, an
        abort or a hang of the code under test becomes a clear failure of one
        case instead of the end of the whole suite.

        The check returns what went wrong, or an empty string when everything
        held; it must not use gtest's assertions (they would stay in the child). */
    class BoundedChild final
    {
    public:
        struct Outcome
        {
            bool finished = false;      // the check returned within the time
            int signal = 0;             // the signal that ended the child, or 0
            int exitCode = 0;
            juce::String problems;      // what the check reported
            double seconds = 0.0;

            bool passed() const noexcept { return finished && problems.isEmpty(); }

            /** One line for a failure message. */
            juce::String describe() const;
        };

        static Outcome run (const std::function<juce::String()>& check, int timeLimitSeconds);
    };
}
