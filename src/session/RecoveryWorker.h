#pragma once

#include "session/RecoverySnapshot.h"

#include <atomic>
#include <functional>
#include <optional>

/**
    The recovery store's background thread: it runs the one job waiting,
    a write of the latest snapshot or a removal of the copy. A snapshot handed
    over while another waits replaces it; a removal drops a waiting write.
    Whatever was handed over before a stop is still done.
*/
class RecoveryWorker final : private juce::Thread
{
public:
    struct Jobs
    {
        std::function<void (const RecoverySnapshot&)> write;
        std::function<void()> remove;
        std::function<void()> outOfMemory;   // a job ran out of memory
    };

    explicit RecoveryWorker (Jobs jobs);
    ~RecoveryWorker() override;

    void queueWrite (RecoverySnapshot snapshot);
    void queueRemove();

    /** Drops what waits, leaving a job that runs to finish. */
    void dropPending();

    /** True while a job waits or runs. */
    bool isBusy() const noexcept { return busy; }

    /** Blocks until nothing waits or runs. */
    void waitUntilIdle() const;

    /** Does what was handed over and ends the thread; no job runs after. */
    void stop();

private:
    void run() override;
    bool processOne();
    void wakeFor (const std::function<void()>& hand);

    const Jobs jobs;
    juce::CriticalSection lock;
    std::optional<RecoverySnapshot> pendingSnapshot;
    bool pendingRemove = false;
    std::atomic<bool> busy { false };
    juce::WaitableEvent wake;
    mutable juce::WaitableEvent idle { true };

    JUCE_DECLARE_NON_COPYABLE (RecoveryWorker)
};
