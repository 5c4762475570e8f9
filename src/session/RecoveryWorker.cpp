/*
 * Runs jobs on one thread from a slot that holds either a snapshot or a removal. Queuing fills the
 * slot and signals wake; the thread then empties it until nothing is left and reports idle. The
 * slot changes only under the lock, while the jobs themselves run outside it, so queuing never
 * waits for a write.
 */
#include "session/RecoveryWorker.h"

#include <new>

RecoveryWorker::RecoveryWorker (Jobs j) : juce::Thread ("Recovery copy"), jobs (std::move (j))
{
    startThread();
}

RecoveryWorker::~RecoveryWorker()
{
    stop();
}

void RecoveryWorker::stop()
{
    // A second stop, such as the destructor's after a quit, returns here.
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();
    wake.signal();
    // Waits without a time limit, so a write in progress is never cut off.
    stopThread (-1);
}

void RecoveryWorker::wakeFor (const std::function<void()>& hand)
{
    {
        const juce::ScopedLock sl (lock);
        hand();
        // Set under the same lock as the slot, so the thread cannot report idle between the
        // hand-over and this.
        busy = true;
        idle.reset();
    }

    wake.signal();
}

void RecoveryWorker::queueWrite (RecoverySnapshot snapshot)
{
    wakeFor ([&]
    {
        pendingSnapshot = std::move (snapshot);
        pendingRemove = false;
    });
}

void RecoveryWorker::queueRemove()
{
    wakeFor ([&]
    {
        pendingSnapshot.reset();
        pendingRemove = true;
    });
}

void RecoveryWorker::dropPending()
{
    const juce::ScopedLock sl (lock);
    // busy is left alone; the thread clears it when it next finds the slot empty.
    pendingSnapshot.reset();
    pendingRemove = false;
}

void RecoveryWorker::waitUntilIdle() const
{
    while (busy)
        idle.wait (100);
}

void RecoveryWorker::run()
{
    for (;;)
    {
        // A signal sent while a job runs is kept, so this wait then returns at once and no
        // hand-over is missed.
        wake.wait (-1);

        // Whatever was handed over before a stop is still written.
        while (processOne())
        {
        }

        if (threadShouldExit())
            return;
    }
}

bool RecoveryWorker::processOne()
{
    std::optional<RecoverySnapshot> snapshot;
    bool remove = false;

    {
        const juce::ScopedLock sl (lock);

        if (pendingSnapshot)
        {
            snapshot = std::move (pendingSnapshot);
            // A moved-from optional still counts as holding a value; without the reset the same
            // job would be found again.
            pendingSnapshot.reset();
        }
        else if (pendingRemove)
        {
            remove = true;
            pendingRemove = false;
        }
        else
        {
            busy = false;
            idle.signal();
            return false;
        }
    }

    // A rig too large for the memory left must not end the process from
    // this thread: the copy is just not kept, and the status says why.
    try
    {
        if (snapshot)
            jobs.write (*snapshot);
        else if (remove)
            jobs.remove();
    }
    catch (const std::bad_alloc&)
    {
        // The job counts as done, and the thread goes on to take later ones.
        jobs.outOfMemory();
    }

    return true;
}
