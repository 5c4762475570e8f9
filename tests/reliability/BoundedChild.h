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

        /** extraAddressSpace, when not 0, caps the child's address space at
            what it maps when it starts plus that many bytes (RLIMIT_AS), so
            allocations fail the way they do on a machine out of memory. */
        static Outcome run (const std::function<juce::String()>& check, int timeLimitSeconds,
                            juce::int64 extraAddressSpace = 0);

        /** False in a build with AddressSanitizer, which reserves far more
            address space than any such cap allows. */
        static bool canLimitAddressSpace() noexcept;

        /** Caps this process's address space at what it maps now plus extra
            bytes; false when that cannot be done. For a child process. */
        static bool limitAddressSpace (juce::int64 extra);
    };
}
