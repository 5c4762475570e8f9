/*
 * Tests the runner that does file work on another thread and ends it on the message thread. A
 * job's work returns a finish to be run there; cancelled or outOfMemory is called when the job
 * ends that way instead. The number given to the runner is how long start() waits for the work:
 * with 5000 a quick job is over when start() returns, with 0 it is still running and the test must
 * pump messages. Held jobs let a test decide when the work may end.
 */
#include "EditorFixtures.h"

#include "editor/FileJob.h"

#include <atomic>
#include <new>

using namespace edtest;

namespace
{
    /** What a job did on the message thread, and where its work ran. */
    struct Record
    {
        int finished = 0;
        int cancelled = 0;
        int outOfMemory = 0;
        bool finishedOnMessageThread = false;
        // Both flags are atomic because the work sets them from its own thread. This one starts as
        // true, the failing value, so a job whose work never ran does not pass for one that ran
        // elsewhere.
        std::atomic<bool> workOnMessageThread { true };
        std::atomic<bool> workSawStop { false };
    };

    /** A job whose work waits for the test's go-ahead (or for a stop, when it
        heeds one) before it returns its finish. */
    FileJob::Job heldJob (Record& record, juce::WaitableEvent& release, bool heedsStop, bool writesFiles = false)
    {
        // The callbacks keep references to the record and the event, so both must outlive the
        // work.
        FileJob::Job job;
        job.description = "Importing big.ora";
        job.writesFiles = writesFiles;
        job.work = [&record, &release, heedsStop] (FileJob::Progress& progress) -> FileJob::Finish
        {
            record.workOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            progress.setShareDone (0.25);

            // Waits a millisecond at a time, so that a stop is noticed soon. Work that does not
            // heed it stays here until the event is signalled.
            while (! release.wait (1))
            {
                if (heedsStop && progress.shouldStop())
                {
                    record.workSawStop = true;
                    // An empty finish: stopped work has nothing to run on the message thread.
                    return {};
                }
            }

            return [&record]
            {
                ++record.finished;
                record.finishedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            };
        };
        job.cancelled = [&record] { ++record.cancelled; };
        job.outOfMemory = [&record] { ++record.outOfMemory; };
        return job;
    }
}

TEST (FileJobRunner, AJobDoneWithinThePatienceFinishesBeforeStartReturnsAfterWorkingOnAnotherThread)
{
    FileJob runner (5000);
    Record record;
    juce::WaitableEvent release;
    // Signalled in advance, so the work passes its wait at once and ends well within the patience.
    release.signal();

    ASSERT_TRUE (runner.start (heldJob (record, release, false)));

    EXPECT_FALSE (runner.isRunning());
    EXPECT_EQ (record.finished, 1);
    EXPECT_TRUE (record.finishedOnMessageThread);
    EXPECT_FALSE (record.workOnMessageThread.load()) << "the work ran on the message thread";
}

TEST (FileJobRunner, ALongJobLeavesTheMessageThreadFreeShowsItsProgressAndFinishesThereLater)
{
    FileJob runner (0);
    Record record;
    juce::WaitableEvent release;
    int statusChanges = 0;
    runner.onStatusChanged = [&statusChanges] { ++statusChanges; };

    ASSERT_TRUE (runner.start (heldJob (record, release, false)));

    // start() came back with the work still held: the message thread is free.
    EXPECT_TRUE (runner.isRunning());
    EXPECT_EQ (record.finished, 0);

    // The share is set on the work's thread some time after start() returns, hence the wait. The
    // status is empty when no job runs, so has_value is asked before it is read.
    ASSERT_TRUE (pumpUntil ([&] { return runner.getStatus().has_value() && runner.getStatus()->shareDone == 0.25; }));
    EXPECT_EQ (runner.getStatus()->getMessage(), "Importing big.ora: 25% (Escape cancels)");
    EXPECT_EQ (runner.getStatus()->getRefusal(), "Still importing big.ora (25%): wait, or press Escape to cancel");

    // A second job waits its turn: it is refused, not run beside the first.
    Record second;
    juce::WaitableEvent secondRelease;
    // The second job could finish at once if it were accepted, so the zero count at the end shows
    // that it never ran its finish.
    secondRelease.signal();
    EXPECT_FALSE (runner.start (heldJob (second, secondRelease, false)));

    ASSERT_TRUE (pumpUntil ([&] { return statusChanges > 0; })) << "no poll while the job ran";

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! runner.isRunning(); }));
    EXPECT_EQ (record.finished, 1);
    EXPECT_TRUE (record.finishedOnMessageThread);
    EXPECT_EQ (second.finished + second.cancelled, 0);
    EXPECT_FALSE (runner.getStatus().has_value());
}

TEST (FileJobRunner, ACancelDropsAReadersResultButCannotTakeBackFilesAlreadyWritten)
{
    struct Case
    {
        const char* what;
        bool writesFiles;
        bool heedsStop;     // the work stops at the cancel, or runs to its end
        int finished, cancelled;
    };

    // Cancelling drops the result of a read even when the work got to its end, since nothing has
    // changed yet. A write that got to its end has changed the disk, so its finish must still run
    // and report it: finished 1, cancelled 0.
    const Case cases[] = {
        { "a read that stops at the cancel",       false, true,  0, 1 },
        { "a read that ran to its end anyway",     false, false, 0, 1 },
        { "a write that stops before replacing",   true,  true,  0, 1 },
        { "a write that had replaced its file",    true,  false, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FileJob runner (0);
        Record record;
        juce::WaitableEvent release;

        ASSERT_TRUE (runner.start (heldJob (record, release, c.heedsStop, c.writesFiles)));
        runner.cancel();
        // No message has been pumped since the cancel, so the job still has a status, even if its
        // work has already stopped.
        EXPECT_TRUE (runner.getStatus()->cancelling);
        EXPECT_EQ (runner.getStatus()->getMessage(), "Importing big.ora: cancelling");

        // Work that ignores the stop ends only when released; without this the pump below would
        // run out its two seconds.
        if (! c.heedsStop)
            release.signal();

        ASSERT_TRUE (pumpUntil ([&] { return ! runner.isRunning(); }));
        EXPECT_EQ (record.finished, c.finished);
        EXPECT_EQ (record.cancelled, c.cancelled);
        EXPECT_EQ (record.workSawStop.load(), c.heedsStop);
    }
}

TEST (FileJobRunner, WorkThatRunsOutOfMemoryChangesNothingAndSaysSo)
{
    FileJob runner (5000);
    int outOfMemory = 0, finished = 0;

    FileJob::Job job;
    // An exception that leaves a thread's function ends the whole program, so the runner has to
    // catch this one on the work's thread and report it on the message thread.
    job.work = [] (FileJob::Progress&) -> FileJob::Finish { throw std::bad_alloc(); };
    // A cancel is counted as finished here, so the zero below rules it out.
    job.cancelled = [&finished] { ++finished; };
    job.outOfMemory = [&outOfMemory] { ++outOfMemory; };

    ASSERT_TRUE (runner.start (std::move (job)));
    EXPECT_EQ (outOfMemory, 1);
    EXPECT_EQ (finished, 0);
    EXPECT_FALSE (runner.isRunning());
}

TEST (FileJobRunner, ARunnerGoneWhileItsJobRunsStopsTheWorkAndFinishesNothing)
{
    Record record;
    juce::WaitableEvent release;

    {
        // The event is never signalled, so the stop given by the runner's destructor is the only
        // way out of the wait.
        FileJob runner (0);
        ASSERT_TRUE (runner.start (heldJob (record, release, true)));
    }

    // Read straight after the scope without pumping, so the destructor must have waited for the
    // work to end. That wait also keeps the work from using the record after it is gone.
    EXPECT_TRUE (record.workSawStop.load());
    EXPECT_EQ (record.finished + record.cancelled, 0);
}
