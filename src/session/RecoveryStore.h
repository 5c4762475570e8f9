#pragma once

#include "core/io/StateFolder.h"
#include "session/RecoveryCopyReader.h"
#include "session/RecoveryCopyWriter.h"
#include "session/RecoveryWorker.h"

#include <memory>
#include <optional>

/**
    Keeps a recovery copy of unsaved work in the state folder, so a crash, a
    kill or a power cut loses at most the last couple of seconds; and offers
    at start the copy of a session that ended without a clean quit.

    A copy is a folder recovery/PID-RANDOM/ of the state folder holding a lock
    file (flock'ed by its owner for as long as it runs, the pid inside), the
    project text exactly as Save writes it, each picture once as PNG named by
    a hash of its bytes (the source PNG file's own bytes where there is one),
    and recovery.json: the project's name and folder, the IK settings and, per
    part, its picture and the state a project file does not keep. The text and
    pictures are written first and recovery.json last, each file whole (see
    StateDirectory), so a copy on disk is always a whole one.

    Nothing under the state folder is reached through a link, and nothing is
    removed that the program cannot tell it made: a folder named as its
    copies are that holds its lock file or recovery.json, and in it only the
    names it writes. Anything else in recovery/ or discarded/ (a link, a file,
    a folder of the user's) stays as it is, and recovery is off, naming it,
    until it is gone.

    Writing is driven by the caller's timer, never by a thread of the store:

      - noteChanged() on every edit the copy would hold (message thread);
      - on each tick, when isWriteDue() and no gesture is half-way, hand it
        write (Snapshot::take (...)): the snapshot copies the part records
        (pictures shared by reference) on the calling thread; building the
        text, encoding and writing run on the store's own background thread.
        A change waits at most writeDelay before it is written, and changes
        that come while a write runs are gathered into the next one;
      - noteSaved() after a successful save or load: nothing is unsaved, so
        the copy goes away;
      - at quit: quitWithNothingUnsaved() or quitKeeping (snapshot).

    When the state folder cannot be written, getStatus() says recovery is off
    and why; nothing else fails, and every later write tries again.

    The jobs are classes of their own: RecoveryCopyWriter writes the copy,
    RecoveryCopyReader reads one, RecoveryClaims shares recovery/ with other
    processes through the locks, and RecoveryWorker is the thread.
*/
class RecoveryStore final
{
public:
    static constexpr int formatVersion = RecoveryCopyReader::formatVersion;
    static constexpr int keptDiscarded = 10;
    static constexpr int defaultWriteDelayMs = 2000;

    /** What the copy records, taken on the message thread in one go. */
    using Snapshot = RecoverySnapshot;

    /** A copy left by a session that did not quit cleanly, as offered. */
    struct Offer
    {
        bool damaged = false;       // it cannot be restored (damaged, truncated, from a newer version, hostile)
        juce::String projectName;
        int numParts = 0;
        juce::Time savedAt;
    };

    /** What a restore brings back. */
    using Recovered = RecoveredCopy;

    explicit RecoveryStore (const juce::File& stateFolder = StateFolder::location(),
                            int writeDelayMs = defaultWriteDelayMs);

    /** Finishes a write in progress and leaves every copy as it is, as a
        crash would: the quits below say what happens to the copy. */
    ~RecoveryStore();

    //==========================================================================
    /** Something the copy holds has changed. Cheap; message thread. */
    void noteChanged();

    /** True when a change waits, writeDelay has passed since the first one
        that is not written yet, and no write is running. */
    bool isWriteDue() const;

    /** Hands the snapshot to the background thread and returns at once; a
        snapshot still waiting there is replaced by this one. */
    void write (Snapshot snapshot);

    /** The rig has just been saved or loaded: the copy is removed (in the
        background, after any write still running). */
    void noteSaved();

    /** Blocks until the background thread has nothing left to do. */
    void waitUntilIdle() const;

    /** True while the background thread has a write or a removal to do, so
        the status may still change. */
    bool isBusy() const noexcept;

    /** Whether the last attempt to keep the copy succeeded: a refusal of
        Operation::recovery ("Recovery is off: ...") when it did not. */
    FileOutcome getStatus() const;

    bool isRecoveryOff() const { return getStatus().wasRefused(); }

    //==========================================================================
    /** Looks for copies whose owner is no longer running, claims the newest
        (so a second window starting now does not offer it too) and reads it
        through the guarded readers. Empty when there is none. */
    std::optional<Offer> claimAbandonedCopy();

    /** Restores the claimed copy: the pictures are decoded (their PNG bytes
        go into sources) and the copy becomes this session's own, written from
        now on. A damaged copy gives a refusal and stays claimed for Discard. */
    Recovered restoreClaimed (PictureSources& sources);

    /** Keeps the claimed copy as a dated one in discarded/ (the newest
        keptDiscarded are kept) and never offers it again. */
    void discardClaimed();

    //==========================================================================
    /** A quit with nothing unsaved: this session's copy is removed, and a
        claimed copy the user did not decide on is kept as a dated one.
        After either quit the store writes nothing more. */
    void quitWithNothingUnsaved();

    /** A quit with unsaved changes: writes the last state now (on the calling
        thread) and leaves it to be offered at the next start. */
    void quitKeeping (Snapshot lastState);

    //==========================================================================
    const juce::File& getStateFolder() const noexcept { return stateFolder; }
    juce::File getRecoveryFolder() const { return stateFolder.getChildFile ("recovery"); }
    juce::File getDiscardedFolder() const { return stateFolder.getChildFile ("discarded"); }

    /** This session's own copy, or File() before the first write. */
    juce::File getOwnCopy() const;

    /** The copy a live session keeps: the folder a claim found, or File(). */
    juce::File getClaimedCopy() const;

    /** Reads a copy folder as restore does, without claiming it. */
    static Recovered readCopy (const juce::File& copyFolder, PictureSources& sources);

    /** The hash recovery.json records of its project text, which a restore
        checks so that a truncated or swapped text is never taken. */
    static juce::String textHash (const void* data, size_t size);

private:
    void setStatus (const FileOutcome& outcome);

    juce::File stateFolder;
    const juce::uint32 writeDelayMs;

    // Message thread.
    bool changed = false;
    bool hasQuit = false;          // after a quit, writes and saves are ignored
    juce::uint32 firstChangeTime = 0;
    std::unique_ptr<RecoveryCopyFolder> claimed;

    mutable juce::CriticalSection lock;
    FileOutcome status;

    // Used by the worker's thread, and by the caller once that has stopped
    // or is idle.
    RecoveryCopyWriter writer;
    RecoveryWorker worker;

    JUCE_DECLARE_NON_COPYABLE (RecoveryStore)
};
