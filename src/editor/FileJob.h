#pragma once

#include "core/io/JobProgress.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/**
    Runs the editor's file work (reading and decoding a project or a picture,
    writing a save or an export) on a worker thread, one job at a time, so a
    large file never holds the message thread.

    A job's work gets copies of what it needs and never touches the live rig;
    it returns what is to happen on the message thread once it is done (the
    result swapped in, the outcome shown), and the runner calls that there.
    start() waits a short while for the work: a small job is done by then and
    finishes before start() returns, exactly as if it had run there; a larger
    one goes on in the background while the message thread polls its progress
    for the status line, and finishes on a later poll.

    Cancelling is cooperative: cancel() asks, and the work stops at its next
    check, having changed nothing. Work that only reads is dropped even when
    it has already returned; work that writes files and has returned is past
    stopping, so what it did is finished and shown. Message thread only,
    except Progress, which the work updates from its thread.
*/
class FileJob final : private juce::Timer
{
public:
    /** How far the work is and whether it is to stop: written by the work,
        read by the message thread. */
    using Progress = JobProgress;

    /** What happens on the message thread when the work is done. */
    using Finish = std::function<void()>;

    struct Job
    {
        /** What the status line says while it runs, e.g. "Importing Hero.ora". */
        juce::String description;

        /** True for work that writes files: a cancel that comes after its
            work has returned is too late, and the result is finished. */
        bool writesFiles = false;

        /** Runs on the worker thread over copies; returns the finish, or
            nothing when it stopped at a cancel before changing anything. */
        std::function<Finish (Progress&)> work;

        /** Message thread: the job was cancelled and nothing changed. */
        Finish cancelled;

        /** Message thread: the work ran out of memory and nothing changed. */
        Finish outOfMemory;
    };

    /** What the application waits before showing a job's progress. */
    static constexpr int defaultPatienceMs = 100;

    /** A patience of this waits for every job to end before start() returns. */
    static constexpr int waitForEveryJob = -1;

    static constexpr int pollIntervalMs = 50;

    /** patienceMs: how long start() waits for a job before it lets it run
        on; with 0 every job runs on, and finishes on a later poll. */
    explicit FileJob (int patienceMs = defaultPatienceMs);

    /** Asks a running job to stop and waits for its thread; its result is dropped. */
    ~FileJob() override;

    /** Starts the job; false, and nothing runs, while another is running. */
    bool start (Job job);

    /** True from start() until the job's finish or cancellation has run. */
    bool isRunning() const noexcept                       { return running != nullptr; }

    /** Asks the running job to stop (Escape); nothing when none runs. */
    void cancel();

    /** What the status line shows while a job runs. */
    struct Status
    {
        juce::String description;
        double shareDone = 0.0;
        bool cancelling = false;

        /** "Importing Hero.ora: 42% (Escape cancels)", or "...: cancelling". */
        juce::String getMessage() const;

        /** The words for a command refused while the job runs:
            "Still importing Hero.ora (42%): wait, or press Escape to cancel". */
        juce::String getRefusal() const;
    };

    std::optional<Status> getStatus() const;

    /** Message thread, on every poll while a job runs in the background and
        after each job has ended: the status may have changed. */
    std::function<void()> onStatusChanged;

private:
    class Worker;
    struct Running;

    void timerCallback() override;
    void end();

    int patienceMs;
    std::unique_ptr<Running> running;

    JUCE_DECLARE_NON_COPYABLE (FileJob)
};
