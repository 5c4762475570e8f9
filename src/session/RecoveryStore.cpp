/*
 * Ties the message thread's view of unsaved work to the thread that writes it. Edits start a
 * delay, a due snapshot goes to the worker, and the worker's jobs call the writer and record the
 * outcome in status, which has its own lock. A copy left by another session is first claimed, then
 * either adopted by the writer or filed as discarded. The writer has no lock for its files, so
 * this class touches them directly only when the worker is idle or stopped.
 */
#include "session/RecoveryStore.h"

#include "session/RecoveryClaims.h"
#include "session/RecoveryCopyNames.h"

namespace
{
    using Operation = FileOutcome::Operation;
}

//==============================================================================
RecoveryStore::RecoveryStore (const juce::File& folder, int delayMs)
    : stateFolder (folder),
      writeDelayMs ((juce::uint32) juce::jmax (0, delayMs)),
      status (FileOutcome::succeeded (Operation::recovery, folder)),
      writer (folder),
      worker ({ [this] (const Snapshot& snapshot) { setStatus (writer.write (snapshot)); },
                [this] { writer.removeState(); },
                [this] { setStatus (FileOutcome::refused (Operation::recovery, stateFolder, FileOutcome::Reason::outOfMemory)); } })
{
}

RecoveryStore::~RecoveryStore()
{
    // The worker's jobs use the writer and the status, so its thread has to end before those
    // members go.
    worker.stop();
}

//==============================================================================
void RecoveryStore::noteChanged()
{
    // Only the first unwritten change sets the time, so steady editing cannot put a write off.
    // With a delay of 2000 ms, edits at 0, 500 and 1900 are due at 2000.
    if (! changed)
        firstChangeTime = juce::Time::getMillisecondCounter();

    changed = true;
}

bool RecoveryStore::isWriteDue() const
{
    // The unsigned subtraction stays right when the millisecond counter wraps: from 4294967000 to
    // 1704 gives 2000.
    return changed && ! worker.isBusy() && juce::Time::getMillisecondCounter() - firstChangeTime >= writeDelayMs;
}

void RecoveryStore::write (Snapshot snapshot)
{
    // Cleared at the hand-over, not when the write ends, so an edit made during the write starts a
    // new delay.
    changed = false;

    if (! hasQuit)
        worker.queueWrite (std::move (snapshot));
}

void RecoveryStore::noteSaved()
{
    changed = false;

    // Queuing the removal also drops a snapshot still waiting, which would otherwise bring the
    // copy back after the save.
    if (! hasQuit)
        worker.queueRemove();
}

void RecoveryStore::waitUntilIdle() const
{
    worker.waitUntilIdle();
}

bool RecoveryStore::isBusy() const noexcept
{
    return worker.isBusy();
}

FileOutcome RecoveryStore::getStatus() const
{
    const juce::ScopedLock sl (lock);
    return status;
}

void RecoveryStore::setStatus (const FileOutcome& outcome)
{
    const juce::ScopedLock sl (lock);
    status = outcome;
}

juce::File RecoveryStore::getOwnCopy() const
{
    return writer.getOwnCopy();
}

juce::File RecoveryStore::getClaimedCopy() const
{
    return claimed != nullptr ? claimed->path() : juce::File();
}

//==============================================================================
juce::String RecoveryStore::textHash (const void* data, size_t size)
{
    return RecoveryCopyNames::textHash (data, size);
}

RecoveryStore::Recovered RecoveryStore::readCopy (const juce::File& copyFolder, PictureSources& sources)
{
    return RecoveryCopyReader::read (copyFolder, sources);
}

//==============================================================================
std::optional<RecoveryStore::Offer> RecoveryStore::claimAbandonedCopy()
{
    // Lets go of any earlier claim before looking for another.
    claimed.reset();

    StateDirectory recovery;
    const auto opened = RecoveryClaims::openRecovery (stateFolder, false, recovery);

    // Named from the start, not only at the first write: the user may look
    // before editing.
    if (opened.wasRefused())
        setStatus (opened);

    // Opening can end without a refusal and still give no folder; then there is nothing to offer.
    if (! recovery.isOpen())
        return {};

    // Through the writer's lock: the background thread may be making its folder now.
    juce::int64 savedAt = 0;
    claimed = RecoveryClaims::claimNewestAbandoned (std::move (recovery), getOwnCopy().getFileName(), savedAt);

    if (claimed == nullptr)
        return {};

    // Only the words of the offer are read now; the pictures wait for Restore.
    Offer offer;
    // The time that came with the claim stands unless recovery.json holds a usable one.
    offer.savedAt = juce::Time (savedAt);

    juce::var manifestRoot;

    if (RecoveryCopyReader::readManifest (claimed->dir, manifestRoot))
    {
        if (const auto* manifest = manifestRoot.getDynamicObject())
        {
            const auto written = manifest->getProperty ("savedAt");

            // Only an integer is taken as milliseconds; a missing value or a text leaves the
            // claim's time in place.
            if (written.isInt() || written.isInt64())
                offer.savedAt = juce::Time ((juce::int64) written);
        }
    }

    // With no sources the pictures are left out, so a copy whose words hold together is offered
    // even if a picture later fails to decode.
    const auto recovered = RecoveryCopyReader::read (claimed->dir, nullptr);
    offer.damaged = recovered.outcome.wasRefused();
    offer.projectName = recovered.projectName;
    offer.numParts = recovered.parts.size();
    return offer;
}

RecoveryStore::Recovered RecoveryStore::restoreClaimed (PictureSources& sources)
{
    if (claimed == nullptr)
    {
        Recovered nothing;
        nothing.outcome = FileOutcome::refused (Operation::restore, {}, FileOutcome::Reason::recoveryDamaged);
        return nothing;
    }

    auto recovered = RecoveryCopyReader::read (claimed->dir, &sources);

    // The claim is kept, so the caller can still discard the copy.
    if (recovered.outcome.wasRefused())
        return recovered;

    // The claimed copy becomes this session's own, once no write runs.
    waitUntilIdle();
    // Adopting changes writer state that has no lock, hence the wait before it. The move leaves
    // claimed null, so a later discard does nothing.
    writer.adopt (std::move (claimed), keptDiscarded);
    return recovered;
}

void RecoveryStore::discardClaimed()
{
    if (claimed == nullptr)
        return;

    // The claim is held until the folder has been filed, and its parent and name are needed for
    // that.
    RecoveryClaims::keepAsDated (claimed->parent, claimed->name, stateFolder, keptDiscarded);
    claimed.reset();
}

//==============================================================================
void RecoveryStore::quitWithNothingUnsaved()
{
    hasQuit = true;
    // The order matters: stop() still runs whatever waits, so the queue is emptied first, and the
    // writer may be used from this thread only after the stop.
    worker.dropPending();
    worker.stop();
    writer.removeCopy();
    discardClaimed();
}

void RecoveryStore::quitKeeping (Snapshot lastState)
{
    hasQuit = true;
    // A waiting snapshot is older than lastState, so it is dropped rather than written just before
    // it.
    worker.dropPending();
    worker.stop();
    setStatus (writer.write (lastState));
    writer.release();
    // An undecided claim is only let go here, not filed as discarded as in the other quit.
    claimed.reset();
}
