#include "editor/FileJob.h"

#include <new>

/** The thread of one job: runs its work once and says when it is done. */
class FileJob::Worker final : public juce::Thread
{
public:
    Worker (std::function<Finish (Progress&)> workToDo, Progress& progressOfJob)
        : juce::Thread ("File work"), work (std::move (workToDo)), progress (progressOfJob)
    {
    }

    ~Worker() override
    {
        stopThread (-1);
    }

    void run() override
    {
        // An exception must not leave the thread: the rig is untouched, so
        // running out of memory only means there is no result.
        try
        {
            finish = work (progress);
        }
        catch (const std::bad_alloc&)
        {
            ranOutOfMemory = true;
        }

        done.signal();
    }

    /** Waits for the work; true when it is done. -1 waits for good. */
    bool waitForWork (int milliseconds)   { return done.wait (milliseconds); }

    /** Once the work is done: what it returned. */
    Finish takeFinish()                   { return std::move (finish); }
    bool didRunOutOfMemory() const        { return ranOutOfMemory; }

private:
    std::function<Finish (Progress&)> work;
    Progress& progress;
    juce::WaitableEvent done { true };
    Finish finish;
    bool ranOutOfMemory = false;
};

struct FileJob::Running
{
    Job job;
    Progress progress;
    std::unique_ptr<Worker> worker;
};

//==============================================================================
juce::String FileJob::Status::getMessage() const
{
    if (cancelling)
        return description + ": cancelling";

    return description + ": " + juce::String ((int) (shareDone * 100.0)) + "% (Escape cancels)";
}

juce::String FileJob::Status::getRefusal() const
{
    const auto what = description.substring (0, 1).toLowerCase() + description.substring (1);
    return "Still " + what + " (" + juce::String ((int) (shareDone * 100.0)) + "%): wait, or press Escape to cancel";
}

//==============================================================================
FileJob::FileJob (int patience) : patienceMs (patience)
{
}

FileJob::~FileJob()
{
    stopTimer();

    if (running != nullptr)
    {
        running->progress.requestStop();
        running->worker->waitForWork (-1);
    }
}

bool FileJob::start (Job job)
{
    if (isRunning())
        return false;

    running = std::make_unique<Running>();
    running->job = std::move (job);
    running->worker = std::make_unique<Worker> (running->job.work, running->progress);
    running->worker->startThread();

    // A patience of 0 does not even look: the job always goes on in the
    // background, however quickly it is done.
    if (patienceMs != 0 && running->worker->waitForWork (patienceMs))
        end();
    else
        startTimer (pollIntervalMs);

    return true;
}

void FileJob::cancel()
{
    if (running == nullptr || running->progress.isStopRequested())
        return;

    running->progress.requestStop();

    if (onStatusChanged != nullptr)
        onStatusChanged();
}

std::optional<FileJob::Status> FileJob::getStatus() const
{
    if (running == nullptr)
        return {};

    return Status { running->job.description, running->progress.getShareDone(), running->progress.isStopRequested() };
}

void FileJob::timerCallback()
{
    if (running != nullptr && running->worker->waitForWork (0))
    {
        end();
        return;
    }

    if (onStatusChanged != nullptr)
        onStatusChanged();
}

void FileJob::end()
{
    stopTimer();

    // Taken out first: what the job does on its end may look at isRunning(),
    // or start the next job.
    const auto ended = std::move (running);
    ended->worker->stopThread (-1);

    auto finish = ended->worker->takeFinish();
    const auto tooLate = ended->job.writesFiles;

    if (ended->worker->didRunOutOfMemory())
    {
        if (ended->job.outOfMemory != nullptr)
            ended->job.outOfMemory();
    }
    else if (finish != nullptr && (tooLate || ! ended->progress.isStopRequested()))
    {
        finish();
    }
    else if (ended->job.cancelled != nullptr)
    {
        ended->job.cancelled();
    }

    if (onStatusChanged != nullptr)
        onStatusChanged();
}
