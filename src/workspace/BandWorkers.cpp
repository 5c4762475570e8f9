/*
 * Runs one job as numbered bands on several threads at once. run() publishes the job under the
 * lock, wakes the workers, draws band 0 itself and sleeps until bandsLeft reaches zero. Each
 * worker claims bands through nextBand under that same lock, but draws with it released so that
 * bands can overlap in time.
 */
#include "workspace/BandWorkers.h"

#include <algorithm>

BandWorkers& BandWorkers::shared()
{
    static BandWorkers workers;
    return workers;
}

BandWorkers::~BandWorkers()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        quitting = true;
    }

    wakeWorkers.notify_all();

    for (auto& t : threads)
        t.join();
}

int BandWorkers::getMaxBands() const noexcept
{
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto machine = std::min (cores, 8);
    return limit > 0 ? std::min (limit, machine) : machine;
}

void BandWorkers::setMaxBands (int newLimit) noexcept
{
    limit = std::max (0, newLimit);
}

void BandWorkers::ensureThreads (int count)
{
    while ((int) threads.size() < count)
        threads.emplace_back ([this] { workerLoop(); });
}

void BandWorkers::run (int numBands, const std::function<void (int)>& drawBand)
{
    if (numBands <= 1)
    {
        if (numBands == 1)
            drawBand (0);

        return;
    }

    ensureThreads (numBands - 1);

    {
        const std::lock_guard<std::mutex> held (lock);
        job = &drawBand;
        // Band 0 stays with the caller: for four bands, the workers claim 1 to 3 and bandsLeft
        // starts at 3.
        nextBand = 1;
        numBandsOfJob = numBands;
        bandsLeft = numBands - 1;
        ++generation;
    }

    wakeWorkers.notify_all();
    drawBand (0);

    std::unique_lock<std::mutex> held (lock);
    // The job is a borrowed pointer, so returning before the last band ends could leave a worker
    // calling a destroyed function.
    bandsDone.wait (held, [this] { return bandsLeft == 0; });
    job = nullptr;
}

void BandWorkers::workerLoop()
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> held (lock);

    for (;;)
    {
        // A worker that wakes after the last band was claimed finds nextBand at numBandsOfJob and
        // sleeps on.
        wakeWorkers.wait (held, [&] { return quitting || (generation != seen && nextBand < numBandsOfJob); });

        if (quitting)
            return;

        // Take bands of this job while there are any left.
        while (nextBand < numBandsOfJob)
        {
            const auto band = nextBand++;
            const auto* current = job;
            held.unlock();
            (*current) (band);
            held.lock();

            if (--bandsLeft == 0)
                bandsDone.notify_all();
        }

        seen = generation;
    }
}
