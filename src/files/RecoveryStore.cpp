/*
 * Keeps a copy of the unsaved rig on disk while a session runs, and gives a later session the copy
 * of one that ended without cleaning up. A Snapshot goes through write() to the worker thread,
 * whose performWrite stores pictures, then project text, then recovery.json, the file that makes
 * the copy count. A flock on each folder tells a live copy from an abandoned one;
 * claimAbandonedCopy takes that lock, and restoreClaimed or discardClaimed settles the claim. The
 * mutex guards the pending jobs, the status and ownCopyPath, while the own folder and the picture
 * records belong to the worker until it is idle or stopped.
 */
#include "files/RecoveryStore.h"

#include "files/GuardedFileReader.h"
#include "files/JsonReader.h"
#include "files/JsonTextWriter.h"
#include "files/PictureDecoder.h"
#include "files/PictureEncoder.h"
#include "files/ProjectFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The manifest decides whether a folder counts as a copy: claimAbandonedCopy deletes an
    // unlocked folder that lacks it, and performRemove withdraws a copy by deleting this file
    // first.
    const char* const manifestName = "recovery.json";
    const char* const lockName = "lock";
    const char* const picturesName = "pictures";

    // A folder being made is hidden under this ending until its lock is held.
    const char* const newFolderEnding = ".new";

    using Failure = SafeFileWriter::Failure;

    // FNV-1a, 64 bits: the product is unsigned and wraps, which the hash relies on. No bytes give
    // the starting value. Picture names and the manifest's projectHash both come from it, so a
    // change here makes copies already on disk read as damaged.
    juce::uint64 fnv1a (const void* data, size_t size) noexcept
    {
        auto hash = (juce::uint64) 14695981039346656037ull;
        const auto* bytes = static_cast<const juce::uint8*> (data);

        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;

        return hash;
    }

    // Pads to 16 digits because isPictureKey expects the dash at index 16 and projectHash is
    // compared as text: 255 gives "00000000000000ff".
    juce::String hex64 (juce::uint64 value)
    {
        return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
    }

    /** A picture's file name in the copy, without ".png": 16 hex digits of
        the hash, then the size in bytes. */
    juce::String pictureKey (const juce::MemoryBlock& png)
    {
        return hex64 (fnv1a (png.getData(), png.getSize())) + "-" + juce::String ((juce::int64) png.getSize());
    }

    // Guards names read from a manifest before they become part of a path. The shortest key is 16
    // + 1 + 1 = 18 characters and the longest 30, which leaves 13 digits for the size;
    // "00000000000000ff-1024" passes.
    bool isPictureKey (const juce::String& key)
    {
        if (key.length() < 18 || key.length() > 30 || key[16] != '-')
            return false;

        return key.substring (0, 16).containsOnly ("0123456789abcdef") && key.substring (17).containsOnly ("0123456789");
    }

    /** "project-12.kmx": the names the copy's project text is written under. */
    int generationOf (const juce::String& projectFile)
    {
        if (! projectFile.startsWith ("project-") || ! projectFile.endsWith (".kmx"))
            return -1;

        // "project-" has 8 characters and ".kmx" has 4, so "project-12.kmx" (14 long) yields
        // characters 8 and 9, "12".
        const auto digits = projectFile.substring (8, projectFile.length() - 4);

        // Nine digits at most, since 999999999 still fits an int. The digits-only rule also keeps
        // separators out, so an accepted name stays inside the copy's folder.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return -1;

        return digits.getIntValue();
    }

    bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 limit)
    {
        bytes.reset();
        struct stat info {};

        // lstat: a link in a copy is never followed (it could name anything).
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > limit)
            return false;

        // Opened without waiting and checked again on the descriptor, in case
        // the name was swapped for a pipe since the look above.
        return GuardedFileReader::readWholeFile (file, limit, bytes).wasOk();
    }

    /** The copy's recovery.json, read only when it is a plain file (a pipe or
        a link to a device would block or never end) and parsed under the
        reader's guards. */
    bool parseManifest (const juce::File& copy, juce::var& root)
    {
        juce::MemoryBlock bytes;
        // Cleared first, so a manifest that cannot be read leaves a void var behind and not what
        // the caller had there before.
        root = juce::var();

        if (! readRegularFile (copy.getChildFile (manifestName), bytes, JsonReader::maximumFileSize))
            return false;

        return JsonReader::parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), root).wasOk();
    }

    // Bools and strings are turned away by type, because var would otherwise convert them to a
    // number without complaint.
    bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    /** A float from the manifest; false for anything a float cannot hold. */
    bool readFloat (const juce::var& value, float& result)
    {
        if (! isNumber (value))
            return false;

        const auto d = static_cast<double> (value);

        // Checked as a double before the cast, which is undefined beyond the float range. NaN
        // needs the isfinite test, as it compares false with the limit. On failure the result
        // keeps its old value.
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return false;

        result = (float) d;
        return true;
    }

    // The project name from a manifest is joined to its folder as name + ".kmx" in readCopyFolder,
    // so separators and the two dot names are refused, and so is an empty name.
    bool isPlainFileName (const juce::String& name)
    {
        return name.isNotEmpty() && name.length() <= 255 && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
            && ! name.containsChar (0);
    }

    // Written to the manifest as a note: readCopyFolder does not check it, and whether an owner
    // still runs is decided by the lock alone.
    juce::var pidText()
    {
        return juce::String ((int) ::getpid());
    }
}

//==============================================================================
/** A copy folder and the lock held on it (the descriptor's flock). */
struct RecoveryStore::Folder
{
    Folder (const juce::File& where, int descriptor) : path (where), lockHandle (descriptor) {}

    // Closing the descriptor is what releases the flock, so the lifetime of this object is the
    // time the copy is protected from other sessions.
    ~Folder()
    {
        if (lockHandle >= 0)
            ::close (lockHandle);
    }

    /** Writes this process's pid into the lock file, for whoever looks. */
    void recordOwner() const
    {
        const auto text = juce::String ((int) ::getpid()) + "\n";

        // The file is rewritten in place, as the lock belongs to this open file and a replacement
        // would not carry it. Truncating first keeps the digits of a longer old pid from
        // remaining. A descriptor opened read-only fails here and the pid is just not recorded.
        if (::ftruncate (lockHandle, 0) == 0)
            juce::ignoreUnused (::pwrite (lockHandle, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0));
    }

    juce::File path;
    int lockHandle = -1;

    JUCE_DECLARE_NON_COPYABLE (Folder)
};

namespace
{
    // Both callers go on with a folder only when its lock is taken; the other two states mean that
    // it is left alone or, for a new folder, given up.
    enum class LockState
    {
        taken,
        held,       // its owner runs
        unavailable // no lock file can be opened
    };

    /** Opens the folder's lock file and takes its lock without waiting. */
    LockState lockFolder (const juce::File& folder, int& descriptor)
    {
        const auto path = folder.getChildFile (lockName).getFullPathName();
        // O_CREAT gives a lock file to a folder that lacks one, O_NOFOLLOW refuses a link in its
        // place, and O_CLOEXEC keeps a program started from here from inheriting the descriptor
        // and holding the lock past this session.
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

        // A read-only state folder still lets a copy be offered and restored.
        if (descriptor < 0)
            descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        if (descriptor < 0)
            return LockState::unavailable;

        // On success the caller owns the descriptor and must close it, usually through a Folder. A
        // flock also conflicts with another open of the same file in this very process, so a
        // session cannot lock its own copy twice.
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            return LockState::taken;

        ::close (descriptor);
        descriptor = -1;
        // Whatever the reason flock failed, the folder counts as held, so a copy whose state is
        // unclear is not touched.
        return LockState::held;
    }

    /** Moves a copy into the dated copies and keeps the newest of those. */
    void keepAsDated (const juce::File& copy, const juce::File& discarded)
    {
        // When the folder cannot be made, or the move below fails, the copy simply stays where it
        // was and can be claimed again later.
        if (StateFolder::createFolder (discarded).failed())
            return;

        const auto stamp = StateFolder::timeStamp (juce::Time::getCurrentTime());
        auto target = discarded.getChildFile (stamp);

        // A second copy within one stamp becomes "<stamp>~002", the next "<stamp>~003". The
        // padding makes text order match number order, and the longer name sorts after the bare
        // stamp, as the newest-first sort below needs.
        for (int counter = 2; target.exists() && counter < 1000; ++counter)
            target = discarded.getChildFile (stamp + "~" + juce::String (counter).paddedLeft ('0', 3));

        if (! copy.moveFileTo (target))
            return;

        // Deleted after the move, while the caller may still hold the lock through its descriptor;
        // a dated copy is not looked up by lock.
        target.getChildFile (lockName).deleteFile();

        auto dated = discarded.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
        std::sort (dated.begin(), dated.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName() > b.getFileName(); });

        // Sorted newest first, indices 0 to keptDiscarded - 1 stay and the rest go. This relies on
        // time stamps whose text order is their time order.
        for (int i = RecoveryStore::keptDiscarded; i < dated.size(); ++i)
            dated.getReference (i).deleteRecursively();
    }
}

//==============================================================================
struct RecoveryStore::CachedPicture
{
    juce::Image picture;            // keeps the pixel data, so its address names no other picture
    PictureSources::Bytes source;   // the source file the bytes were taken from, or null when encoded
    // Null until performWrite fills the entry; an empty block means that encoding gave no bytes,
    // and is not tried again unless a source turns up.
    PictureSources::Bytes png;
    // Made from png by pictureKey, or empty when png has no bytes.
    juce::String key;
};

//==============================================================================
class RecoveryStore::Worker final : public juce::Thread
{
public:
    explicit Worker (RecoveryStore& s) : juce::Thread ("Recovery copy"), store (s) {}

    void run() override
    {
        for (;;)
        {
            // The event keeps a signal that arrives while a job is running, so a wake sent before
            // this wait begins is not lost.
            wake.wait (-1);

            // Whatever was handed over before a stop is still written.
            while (processOne())
            {
            }

            if (threadShouldExit())
                return;
        }
    }

    /** Does the next job; false (and idle) when there is none. */
    bool processOne()
    {
        // The job is moved out under the lock and done after the lock is released, so the thread
        // handing over snapshots does not wait for the disk.
        std::optional<Snapshot> snapshot;
        bool remove = false;

        {
            const juce::ScopedLock sl (store.lock);

            if (store.pendingSnapshot)
            {
                snapshot = std::move (store.pendingSnapshot);
                // A moved-from optional still counts as holding a value; without the reset the
                // same job would be found again on the next round.
                store.pendingSnapshot.reset();
            }
            else if (store.pendingRemove)
            {
                remove = true;
                store.pendingRemove = false;
            }
            else
            {
                // Cleared in the same locked section that found nothing pending. Otherwise a
                // write() arriving in between could have its busy flag wiped and waitUntilIdle
                // would return too early.
                store.busy = false;
                idle.signal();
                return false;
            }
        }

        // A rig too large for the memory left must not end the process from
        // this thread: the copy is just not kept, and the status says why.
        try
        {
            if (snapshot)
                store.performWrite (*snapshot);
            else if (remove)
                store.performRemove();
        }
        catch (const std::bad_alloc&)
        {
            store.setStatus (FileOutcome::refused (FileOutcome::Operation::recovery, store.stateFolder,
                                                   FileOutcome::Reason::outOfMemory));
        }

        // True after a failure as well, so that run() looks for a further job and the idle state
        // is reached through the branch above.
        return true;
    }

    juce::WaitableEvent wake;
    // Manual reset: it stays signalled until write or noteSaved hands over a job, so a waiter
    // arriving late passes at once.
    mutable juce::WaitableEvent idle { true };

private:
    RecoveryStore& store;
};

//==============================================================================
RecoveryStore::Snapshot RecoveryStore::Snapshot::take (const juce::Array<RigPart>& parts, const PictureSources& sources,
                                                       const juce::String& projectName, const juce::File& projectFolder,
                                                       bool ikModeOn, int ikDirection)
{
    // pngFiles runs parallel to parts, with a null entry for a part without a picture, because
    // performWrite reads both by the same index. Copying a part's image shares its pixel data, and
    // that shared address is what the picture cache is keyed by.
    Snapshot snapshot;
    snapshot.parts = parts;
    snapshot.pngFiles.reserve ((size_t) parts.size());

    for (const auto& part : parts)
        snapshot.pngFiles.push_back (part.image.isValid() ? sources.pngFileOf (part.image) : PictureSources::Bytes());

    snapshot.projectName = projectName;
    snapshot.projectFolder = projectFolder;
    snapshot.ikModeOn = ikModeOn;
    snapshot.ikDirection = ikDirection;
    return snapshot;
}

//==============================================================================
RecoveryStore::RecoveryStore (const juce::File& folder, int delayMs)
    : stateFolder (folder),
      writeDelayMs ((juce::uint32) juce::jmax (0, delayMs)),
      status (FileOutcome::succeeded (FileOutcome::Operation::recovery, folder)),
      worker (std::make_unique<Worker> (*this))
{
    // Started in the body, when the members that the thread reaches through its reference have
    // been constructed.
    worker->startThread();
}

RecoveryStore::~RecoveryStore()
{
    // The thread must end before the members it uses do. A job still pending is written first, and
    // the folder stays on disk: unless a quit method has run, a later session can claim it.
    stopWorker();
}

// Does nothing when the thread has already ended, so the destructor may follow a quit method.
void RecoveryStore::stopWorker()
{
    if (worker == nullptr || ! worker->isThreadRunning())
        return;

    // The exit flag is set before the wake: the other way round, the worker could wake, see no
    // reason to leave and sleep again. The thread waits on this event, so stopThread alone would
    // not rouse it.
    worker->signalThreadShouldExit();
    worker->wake.signal();
    // -1 waits without limit, as a time-out would make JUCE kill the thread, perhaps in the middle
    // of a file.
    worker->stopThread (-1);
}

//==============================================================================
void RecoveryStore::noteChanged()
{
    // The delay runs from the first change since the last write, so steady editing cannot put the
    // copy off: with a delay of 2000 ms, changes at 0, 900 and 1900 are due at 2000.
    if (! changed)
        firstChangeTime = juce::Time::getMillisecondCounter();

    changed = true;
}

bool RecoveryStore::isWriteDue() const
{
    // While a job is pending or running nothing is due, so snapshots are not taken faster than the
    // disk accepts them.
    return changed && ! busy && juce::Time::getMillisecondCounter() - firstChangeTime >= writeDelayMs;
}

void RecoveryStore::write (Snapshot snapshot)
{
    changed = false;

    // After a quit the worker is gone; setting busy now would leave waitUntilIdle waiting for
    // ever.
    if (hasQuit)
        return;

    {
        const juce::ScopedLock sl (lock);
        // The newest request wins: a snapshot not yet started is replaced and a pending removal is
        // cancelled, so at most one job is waiting.
        pendingSnapshot = std::move (snapshot);
        pendingRemove = false;
        busy = true;
        worker->idle.reset();
    }

    worker->wake.signal();
}

void RecoveryStore::noteSaved()
{
    changed = false;

    if (hasQuit)
        return;

    {
        const juce::ScopedLock sl (lock);
        // A snapshot still waiting shows the state before the save. Left in place, it would be
        // taken ahead of the removal and written for nothing.
        pendingSnapshot.reset();
        pendingRemove = true;
        busy = true;
        worker->idle.reset();
    }

    worker->wake.signal();
}

void RecoveryStore::waitUntilIdle() const
{
    // busy decides and the event merely shortens the wait. Not to be called with the lock held by
    // this thread, or from the worker, since processOne needs both to clear busy.
    while (busy)
        worker->idle.wait (100);
}

FileOutcome RecoveryStore::getStatus() const
{
    const juce::ScopedLock sl (lock);
    return status;
}

juce::File RecoveryStore::getOwnCopy() const
{
    // A separate path under the lock, because own itself may be replaced by the worker at that
    // moment.
    const juce::ScopedLock sl (lock);
    return ownCopyPath;
}

juce::File RecoveryStore::getClaimedCopy() const
{
    // Needs no lock, as the worker does not touch the claim.
    return claimed != nullptr ? claimed->path : juce::File();
}

void RecoveryStore::setStatus (const SafeFileWriter::WriteResult& result)
{
    // A good result replaces an earlier failure, so the status recovers with the next copy that
    // succeeds.
    const juce::ScopedLock sl (lock);
    status = FileOutcome::ofWrite (FileOutcome::Operation::recovery, stateFolder, result);
}

void RecoveryStore::setStatus (const FileOutcome& outcome)
{
    const juce::ScopedLock sl (lock);
    status = outcome;
}

//==============================================================================
SafeFileWriter::WriteResult RecoveryStore::makeOwnFolder()
{
    // The folder is looked for on each write, so one deleted from outside is made anew.
    if (own != nullptr && own->path.isDirectory())
        return juce::Result::ok();

    // Dropping the old folder releases its lock. The records go with it: if they stayed,
    // performWrite would skip pictures that the new folder does not have.
    own.reset();
    picturesWritten.clear();
    projectFileWritten.clear();

    const auto root = getRecoveryFolder();
    const auto made = StateFolder::createFolder (root);

    if (made.failed())
        return made;

    // For example "4242-9f03ac1e": the random digits keep it apart from a folder left by an
    // earlier process that had the same pid.
    const auto name = juce::String ((int) ::getpid()) + "-" + hex64 ((juce::uint64) juce::Random().nextInt64()).substring (0, 8);
    const auto hidden = root.getChildFile ("." + name + newFolderEnding);
    const auto madeHidden = StateFolder::createFolder (hidden);

    if (madeHidden.failed())
        return madeHidden;

    // The lock is taken before the folder gets a name a starting window
    // looks at, so no one ever takes a live copy for an abandoned one.
    int descriptor = -1;

    if (lockFolder (hidden, descriptor) != LockState::taken)
    {
        const auto error = errno;
        hidden.deleteRecursively();
        return { juce::Result::fail ("cannot lock the recovery copy"), SafeFileWriter::failureForErrno (error) };
    }

    // The object already carries the final path while the folder is still hidden. That works
    // because recordOwner writes through the descriptor, and the lock follows the open file
    // through the rename.
    auto folder = std::make_unique<Folder> (root.getChildFile (name), descriptor);
    folder->recordOwner();

    if (::rename (hidden.getFullPathName().toRawUTF8(), folder->path.getFullPathName().toRawUTF8()) != 0)
    {
        // Taken before the deletion, whose own system calls may overwrite errno.
        const auto error = errno;
        hidden.deleteRecursively();
        return { juce::Result::fail ("cannot name the recovery copy"), SafeFileWriter::failureForErrno (error) };
    }

    own = std::move (folder);

    const juce::ScopedLock sl (lock);
    ownCopyPath = own->path;
    return juce::Result::ok();
}

// Runs on the worker, or in quitKeeping once that thread has stopped. New files are added beside
// those the current recovery.json names, and old ones are deleted after the new manifest is in
// place, so a failure at an earlier step leaves the previous copy whole.
void RecoveryStore::performWrite (const Snapshot& snapshot)
{
    auto result = makeOwnFolder();

    if (result.wasOk())
        result = StateFolder::createFolder (own->path.getChildFile (picturesName));

    if (result.failed())
    {
        setStatus (result);
        return;
    }

    const auto pictures = own->path.getChildFile (picturesName);
    // shown decides which cache entries stay and referenced which picture files stay; keys has one
    // entry per part, in part order, empty for a part without a picture.
    std::set<const juce::ImagePixelData*> shown;
    std::set<juce::String> referenced;
    juce::StringArray keys;

    for (int i = 0; i < snapshot.parts.size(); ++i)
    {
        const auto& picture = snapshot.parts.getReference (i).image;
        const auto& source = snapshot.pngFiles[(size_t) i];

        if (! picture.isValid())
        {
            keys.add ({});
            continue;
        }

        shown.insert (picture.getPixelData());
        auto& cached = pictureCache[picture.getPixelData()];

        // Encoded once per picture for the whole session; a source that
        // became known later replaces the encoding.
        if (cached.png == nullptr || (source != nullptr && source != cached.source))
        {
            cached.picture = picture;
            cached.source = source;
            cached.png = source != nullptr ? source : std::make_shared<const juce::MemoryBlock> (PictureEncoder::encodePng (picture));
            // No bytes give an empty key, and the part is then stored like one without a picture.
            cached.key = cached.png->isEmpty() ? juce::String() : pictureKey (*cached.png);
        }

        keys.add (cached.key);

        if (cached.key.isEmpty())
            continue;

        referenced.insert (cached.key);

        if (picturesWritten.count (cached.key) != 0)
            continue;

        // The name comes from the content's hash and size, so a file already there with the right
        // size is taken to hold these bytes and is not written again.
        const auto file = pictures.getChildFile (cached.key + ".png");

        if (! file.existsAsFile() || file.getSize() != (juce::int64) cached.png->getSize())
            result = SafeFileWriter::writeBytes (file, cached.png->getData(), cached.png->getSize());

        if (result.failed())
        {
            setStatus (result);
            return;
        }

        picturesWritten.insert (cached.key);
    }

    const auto text = ProjectFile::buildProjectJson (snapshot.parts);
    // A new name for each text: with recovery.json naming project-4.kmx, this writes project-5.kmx
    // and leaves the other untouched. The number is used up even if the write fails.
    const auto projectFile = "project-" + juce::String (++generation) + ".kmx";
    result = SafeFileWriter::writeTextReporting (own->path.getChildFile (projectFile), text);

    if (result.failed())
    {
        setStatus (result);
        return;
    }

    // One state per part, in the order of the bones: readCopyFolder pairs the two by index and
    // refuses a copy whose counts differ.
    juce::Array<juce::var> partStates;
    partStates.ensureStorageAllocated (snapshot.parts.size());

    for (int i = 0; i < snapshot.parts.size(); ++i)
    {
        const auto& part = snapshot.parts.getReference (i);
        auto* state = new juce::DynamicObject();
        state->setProperty ("picture", keys[i]);
        state->setProperty ("visible", part.visible);
        state->setProperty ("ikBaseX", (double) part.ikBaseX);
        state->setProperty ("ikBaseY", (double) part.ikBaseY);
        partStates.add (juce::var (state));
    }

    auto* manifest = new juce::DynamicObject();
    juce::var manifestVar (manifest);
    manifest->setProperty ("format", formatVersion);
    manifest->setProperty ("savedAt", juce::Time::currentTimeMillis());
    manifest->setProperty ("owner", pidText());
    manifest->setProperty ("projectName", snapshot.projectName);
    manifest->setProperty ("projectFolder", snapshot.projectFolder.getFullPathName());
    manifest->setProperty ("projectPath", snapshot.projectFile.getFullPathName());
    manifest->setProperty ("ikModeOn", snapshot.ikModeOn);
    // Reduced to 0 or 1 because the reader treats other values as damage.
    manifest->setProperty ("ikDirection", snapshot.ikDirection == 0 ? 0 : 1);
    manifest->setProperty ("projectFile", projectFile);
    // Size and hash are of the UTF-8 bytes, where "é" counts as two, and are compared with the raw
    // file. The writer must therefore put out exactly these bytes, with no mark or changed line
    // ends.
    manifest->setProperty ("projectBytes", (juce::int64) text.getNumBytesAsUTF8());
    manifest->setProperty ("projectHash", hex64 (fnv1a (text.toRawUTF8(), text.getNumBytesAsUTF8())));
    manifest->setProperty ("parts", std::move (partStates));

    result = SafeFileWriter::writeTextReporting (own->path.getChildFile (manifestName), JsonTextWriter::toString (manifestVar));

    if (result.failed())
    {
        // The old recovery.json still names the old text, so that stays.
        own->path.getChildFile (projectFile).deleteFile();
        setStatus (result);
        return;
    }

    // Only now is the older text, and any picture no part shows, unneeded.
    if (projectFileWritten.isNotEmpty() && projectFileWritten != projectFile)
        own->path.getChildFile (projectFileWritten).deleteFile();

    projectFileWritten = projectFile;

    // Tested by key and not by picture, since two pictures with the same bytes share one file.
    // Files left by an attempt that failed half-way are removed here too.
    for (auto it = picturesWritten.begin(); it != picturesWritten.end();)
    {
        if (referenced.count (*it) != 0)
        {
            ++it;
            continue;
        }

        pictures.getChildFile (*it + ".png").deleteFile();
        it = picturesWritten.erase (it);
    }

    // Dropping an entry lets go of the image and its bytes, so the cache does not grow with
    // pictures the rig has stopped using.
    for (auto it = pictureCache.begin(); it != pictureCache.end();)
        it = shown.count (it->first) != 0 ? std::next (it) : pictureCache.erase (it);

    setStatus (result);
}

void RecoveryStore::performRemove()
{
    if (own == nullptr)
        return;

    // The pictures stay while the session runs: the next copy most likely
    // shows them again. Without recovery.json nothing is offered.
    own->path.getChildFile (manifestName).deleteFile();

    if (projectFileWritten.isNotEmpty())
        own->path.getChildFile (projectFileWritten).deleteFile();

    // The record is emptied so that the next copy does not try to delete this text again.
    projectFileWritten.clear();
}

//==============================================================================
RecoveryStore::Recovered RecoveryStore::readCopy (const juce::File& copyFolder, PictureSources& sources)
{
    return readCopyFolder (copyFolder, &sources);
}

// With null sources the words of the copy are checked in full but no picture is opened, which is
// what an offer needs. The result is filled in after the last check has passed, so a damaged copy
// yields no parts and no name.
RecoveryStore::Recovered RecoveryStore::readCopyFolder (const juce::File& copyFolder, PictureSources* sources)
{
    Recovered recovered;
    recovered.outcome = FileOutcome::refused (FileOutcome::Operation::restore, copyFolder, FileOutcome::Reason::recoveryDamaged);
    const auto damaged = recovered;

    juce::var root;

    if (! parseManifest (copyFolder, root))
        return damaged;

    const auto* manifest = root.getDynamicObject();

    if (manifest == nullptr)
        return damaged;

    const auto member = [manifest] (const char* key) { return manifest->getProperty (key); };

    // A copy from a newer version may mean things this one cannot tell.
    const auto format = member ("format");

    // An exact match, so older formats are refused as well; a number stored as a double or a
    // string does not count.
    if (! (format.isInt() || format.isInt64()) || (juce::int64) format != formatVersion)
        return damaged;

    const auto name = member ("projectName");
    const auto folder = member ("projectFolder");
    const auto path = member ("projectPath");   // missing in copies of older versions
    const auto ikModeOn = member ("ikModeOn");
    const auto ikDirection = member ("ikDirection");
    const auto projectFile = member ("projectFile").toString();
    const auto projectBytes = member ("projectBytes");
    const auto projectHash = member ("projectHash");
    const auto* states = member ("parts").getArray();

    // A member that is absent comes as a void var and fails its type test, apart from projectPath.
    // generationOf doubles as the path check for projectFile, as it accepts nothing but
    // "project-<digits>.kmx".
    if (! name.isString() || ! isPlainFileName (name.toString())
        || ! folder.isString() || ! juce::File::isAbsolutePath (folder.toString())
        || ! (path.isVoid() || (path.isString() && (path.toString().isEmpty() || juce::File::isAbsolutePath (path.toString()))))
        || ! ikModeOn.isBool() || ! ikDirection.isInt() || ((int) ikDirection != 0 && (int) ikDirection != 1)
        || generationOf (projectFile) < 0 || ! (projectBytes.isInt() || projectBytes.isInt64()) || ! projectHash.isString()
        || states == nullptr)
        return damaged;

    // The text must be the whole text that was written: a truncated or
    // swapped file is damaged, however well it parses.
    const auto textFile = copyFolder.getChildFile (projectFile);
    juce::MemoryBlock textBytes;

    // The size is compared before the hash, so a truncated file is found without hashing it.
    if (! readRegularFile (textFile, textBytes, JsonReader::maximumFileSize)
        || (juce::int64) textBytes.getSize() != (juce::int64) projectBytes
        || hex64 (fnv1a (textBytes.getData(), textBytes.getSize())) != projectHash.toString())
        return damaged;

    // The project reader every project file goes through, on the bytes checked.
    const auto text = juce::String::createStringFromData (textBytes.getData(), (int) textBytes.getSize());
    auto loaded = ProjectFile::parseProject (text);

    if (! loaded.parsed || ! loaded.hasBonesArray || loaded.parts.size() != states->size())
        return damaged;

    juce::StringArray keys;

    for (int i = 0; i < states->size(); ++i)
    {
        const auto* state = states->getReference (i).getDynamicObject();

        if (state == nullptr)
            return damaged;

        const auto key = state->getProperty ("picture");
        const auto visible = state->getProperty ("visible");
        auto& part = loaded.parts.getReference (i);

        // readFloat writes straight into the loaded part; that does no harm on failure, because
        // loaded is then dropped whole.
        if (! key.isString() || (key.toString().isNotEmpty() && ! isPictureKey (key.toString())) || ! visible.isBool()
            || ! readFloat (state->getProperty ("ikBaseX"), part.ikBaseX)
            || ! readFloat (state->getProperty ("ikBaseY"), part.ikBaseY))
            return damaged;

        part.visible = (bool) visible;
        keys.add (key.toString());
    }

    recovered.projectText = text;
    recovered.projectName = name.toString();
    recovered.projectFolder = juce::File (folder.toString());
    recovered.projectFile = path.toString().isNotEmpty() ? juce::File (path.toString()) : juce::File();
    recovered.ikModeOn = (bool) ikModeOn;
    recovered.ikDirection = (int) ikDirection;
    recovered.parts = std::move (loaded.parts);

    if (sources == nullptr)
    {
        recovered.outcome = FileOutcome::succeeded (FileOutcome::Operation::restore, {}, recovered.parts.size());
        return recovered;
    }

    // Pictures shared by parts come back as one picture, as they were.
    std::map<juce::String, juce::Image> decoded;
    // Counted per part: one unreadable file shown by three parts adds 3.
    int missing = 0;

    for (int i = 0; i < recovered.parts.size(); ++i)
    {
        const auto& key = keys[i];

        if (key.isEmpty())
            continue;

        auto found = decoded.find (key);

        if (found == decoded.end())
        {
            juce::MemoryBlock png;
            juce::Image picture;

            if (readRegularFile (copyFolder.getChildFile (picturesName).getChildFile (key + ".png"), png, PictureDecoder::maximumFileSize))
                picture = PictureDecoder::decode (png.getData(), png.getSize());

            // Remembering the file's bytes lets the next snapshot reuse them without encoding
            // again. Other formats are left out, since those bytes would be stored under a ".png"
            // name. The format is looked at before the block is moved away.
            if (picture.isValid() && PictureDecoder::detectFormat (png.getData(), png.getSize()) == PictureDecoder::Format::png)
                sources->remember (picture, std::make_shared<const juce::MemoryBlock> (std::move (png)));

            // A picture that failed is stored too, as a null image, so its file is read once
            // however many parts name it.
            found = decoded.emplace (key, picture).first;
        }

        recovered.parts.getReference (i).image = found->second;

        if (! found->second.isValid())
            ++missing;
    }

    // A copy without a project path falls back to folder and name: "walk" gives walk.kmx in the
    // project folder.
    const auto restoredFile = recovered.projectFile != juce::File() ? recovered.projectFile
                                                                    : recovered.projectFolder.getChildFile (recovered.projectName + ".kmx");
    recovered.outcome = FileOutcome::succeeded (FileOutcome::Operation::restore, restoredFile,
                                                recovered.parts.size())
                            .withMissingPictures (missing);
    return recovered;
}

//==============================================================================
std::optional<RecoveryStore::Offer> RecoveryStore::claimAbandonedCopy()
{
    // An earlier claim is let go first: its lock would otherwise make the same folder look held by
    // a running session, and it would be passed over.
    if (claimed != nullptr)
        claimed.reset();

    const auto root = getRecoveryFolder();
    const auto ownPath = getOwnCopy();
    std::unique_ptr<Folder> best;
    juce::int64 bestTime = std::numeric_limits<juce::int64>::min();

    for (const auto& copy : root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        // The own copy is left out by path; a link is not followed to a folder elsewhere.
        if (copy == ownPath || copy.isSymbolicLink())
            continue;

        const auto name = copy.getFileName();
        int descriptor = -1;

        if (name.startsWithChar ('.'))
        {
            // A folder whose maker died before naming it holds nothing.
            const auto age = juce::Time::getCurrentTime() - copy.getLastModificationTime();

            // The minute's grace covers a session that has made its hidden folder but not yet
            // locked it. The lock is held until the deletion is done.
            if (name.endsWith (newFolderEnding) && age.inSeconds() > 60 && lockFolder (copy, descriptor) == LockState::taken)
            {
                copy.deleteRecursively();
                ::close (descriptor);
            }

            continue;
        }

        if (lockFolder (copy, descriptor) != LockState::taken)
            continue;

        // Owns the lock from here on. A candidate that is not chosen releases it at the end of its
        // round, and its folder stays for a later claim.
        auto candidate = std::make_unique<Folder> (copy, descriptor);
        const auto manifest = copy.getChildFile (manifestName);

        // A session that never wrote a copy, or quit after a save, left nothing.
        if (! manifest.existsAsFile() && ! manifest.isSymbolicLink())
        {
            copy.deleteRecursively();
            continue;
        }

        const auto time = manifest.getLastModificationTime().toMilliseconds();

        // The newest manifest wins, judged by its file time so that nothing has to be parsed yet;
        // on a tie the first one found stays.
        if (best == nullptr || time > bestTime)
        {
            best = std::move (candidate);
            bestTime = time;
        }
    }

    if (best == nullptr)
        return {};

    claimed = std::move (best);

    // Only the words of the offer are read now; the pictures wait for Restore.
    Offer offer;
    // The file time stands in when the manifest cannot be parsed or holds no whole-number savedAt.
    offer.savedAt = juce::Time (bestTime);

    juce::var manifestRoot;

    if (parseManifest (claimed->path, manifestRoot))
    {
        if (const auto* manifest = manifestRoot.getDynamicObject())
        {
            const auto savedAt = manifest->getProperty ("savedAt");

            if (savedAt.isInt() || savedAt.isInt64())
                offer.savedAt = juce::Time ((juce::int64) savedAt);
        }
    }

    const auto recovered = readCopyFolder (claimed->path, nullptr);
    // A damaged copy is still offered, with an empty name and no parts, so that the caller can
    // have it discarded.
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
        nothing.outcome = FileOutcome::refused (FileOutcome::Operation::restore, {}, FileOutcome::Reason::recoveryDamaged);
        return nothing;
    }

    auto recovered = readCopy (claimed->path, sources);

    // The claim and its lock are kept after a refusal, so discardClaimed can still put the copy
    // aside.
    if (recovered.outcome.wasRefused())
        return recovered;

    // The claimed copy becomes this session's own; what this session had
    // written before is kept as a dated copy, so nothing of it is lost.
    waitUntilIdle();

    if (own != nullptr)
        keepAsDated (own->path, getDiscardedFolder());

    // The assignment closes the previous folder's lock and leaves claimed null. It has to come
    // after waitUntilIdle, as the worker uses own and the records below without a lock.
    own = std::move (claimed);
    own->recordOwner();
    pictureCache.clear();
    picturesWritten.clear();

    // Filled from the folder, so the next write does not store these pictures again and can delete
    // those no part shows.
    for (const auto& picture : own->path.getChildFile (picturesName).findChildFiles (juce::File::findFiles, false, "*.png",
                                                                                     juce::File::FollowSymlinks::no))
        if (isPictureKey (picture.getFileNameWithoutExtension()))
            picturesWritten.insert (picture.getFileNameWithoutExtension());

    juce::var root;

    if (parseManifest (own->path, root))
        projectFileWritten = root.getProperty ("projectFile", {}).toString();

    // Continues after the restored text's number: with generation 3 and "project-12.kmx" the next
    // text is project-13.kmx, not a name the manifest still points to. An unreadable name gives -1
    // and changes nothing.
    generation = juce::jmax (generation, generationOf (projectFileWritten));

    const juce::ScopedLock sl (lock);
    ownCopyPath = own->path;
    return recovered;
}

void RecoveryStore::discardClaimed()
{
    if (claimed == nullptr)
        return;

    // Moved while the lock is still held, so another session cannot claim the folder half-way; the
    // reset then releases it.
    keepAsDated (claimed->path, getDiscardedFolder());
    claimed.reset();
}

//==============================================================================
void RecoveryStore::quitWithNothingUnsaved()
{
    // Set first, so that a later write or noteSaved does not hand work to a stopped thread.
    hasQuit = true;

    {
        const juce::ScopedLock sl (lock);
        // Emptied before the stop, because a stopping worker still does what is pending; a job
        // already running is finished.
        pendingSnapshot.reset();
        pendingRemove = false;
    }

    stopWorker();

    if (own != nullptr)
    {
        // With the thread stopped, own may be used from here. The folder is deleted under its
        // lock, which the reset then gives up.
        own->path.deleteRecursively();
        own.reset();
    }

    // An offer that was not answered is kept as a dated copy, not deleted.
    discardClaimed();
}

void RecoveryStore::quitKeeping (Snapshot lastState)
{
    hasQuit = true;

    {
        const juce::ScopedLock sl (lock);
        // lastState takes the place of whatever was waiting, so writing that first would be
        // wasted.
        pendingSnapshot.reset();
        pendingRemove = false;
    }

    stopWorker();
    performWrite (lastState);
    // Released after the write is complete: from then on another session can claim this copy. A
    // claimed copy is likewise unlocked and left in place to be offered again.
    own.reset();
    claimed.reset();
}
