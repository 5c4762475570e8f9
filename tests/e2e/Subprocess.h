#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kme2e
{
    /** One child process started with posix_spawn, with its own environment
        overrides. The destructor ends it (SIGTERM, then SIGKILL) and reaps it,
        so no test leaves a process behind. */
    class Subprocess final
    {
    public:
        /** Starts args[0] (looked up on PATH) with the caller's environment,
            where each key of overrides is replaced. With captureOutput, standard
            output goes to a pipe that readAll() drains; otherwise to /dev/null.
            Standard error goes to errorLog when it is not the default File. */
        Subprocess (const juce::StringArray& args,
                    const juce::StringPairArray& overrides,
                    bool captureOutput,
                    const juce::File& errorLog = {});
        ~Subprocess();

        bool started() const noexcept    { return pid > 0; }
        pid_t getPid() const noexcept    { return pid; }

        /** True while the process has not exited (reaps it when it has). */
        bool isRunning();

        /** Waits up to timeoutMs for the exit; returns the exit status, or -1
            on time-out (the process is left running). */
        int waitForExit (int timeoutMs);

        /** Reads standard output until it closes or timeoutMs passes. */
        juce::MemoryBlock readAll (int timeoutMs);

        /** SIGTERM, a grace period, then SIGKILL; always reaps. */
        void stop (int graceMs = 3000);

        /** SIGKILL at once, as a crash or a power cut ends it; reaps. */
        void kill();

        struct Result
        {
            int exitCode = -1;      // -1: did not finish in time
            juce::MemoryBlock output;
            juce::String text() const { return output.toString().trim(); }
        };

        /** Runs a command to its end and returns its status and output. */
        static Result run (const juce::StringArray& args,
                           const juce::StringPairArray& overrides,
                           int timeoutMs = 20000);

    private:
        pid_t pid = -1;
        int outputFd = -1;
        int exitStatus = -1;
        bool reaped = false;

        void reapIfExited (bool block);

        JUCE_DECLARE_NON_COPYABLE (Subprocess)
    };
}
