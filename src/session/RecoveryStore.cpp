#include "session/RecoveryStore.h"

#include "core/io/GuardedFileReader.h"
#include "core/text/JsonReader.h"
#include "core/text/JsonTextWriter.h"
#include "pictures/PictureDecoder.h"
#include "pictures/PictureEncoder.h"
#include "formats/project/ProjectFile.h"
#include "core/io/StateDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const char* const manifestName = "recovery.json";
    const char* const lockName = "lock";
    const char* const picturesName = "pictures";

    // A folder being made is hidden under this ending until its lock is held.
    const char* const newFolderEnding = ".new";

    using Failure = SafeFileWriter::Failure;

    juce::uint64 fnv1a (const void* data, size_t size) noexcept
    {
        auto hash = (juce::uint64) 14695981039346656037ull;
        const auto* bytes = static_cast<const juce::uint8*> (data);

        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;

        return hash;
    }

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

        const auto digits = projectFile.substring (8, projectFile.length() - 4);

        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return -1;

        return digits.getIntValue();
    }

    /** The copy's recovery.json, read only when it is a plain file (a pipe or
        a link to a device would block or never end) and parsed under the
        reader's guards. */
    bool parseManifest (const StateDirectory& copy, juce::var& root)
    {
        juce::MemoryBlock bytes;
        root = juce::var();

        if (! copy.readFile (manifestName, JsonReader::maximumFileSize, bytes))
            return false;

        return JsonReader::parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), root).wasOk();
    }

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

        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return false;

        result = (float) d;
        return true;
    }

    bool isPlainFileName (const juce::String& name)
    {
        return name.isNotEmpty() && name.length() <= 255 && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
            && ! name.containsChar (0);
    }

    juce::var pidText()
    {
        return juce::String ((int) ::getpid());
    }
}

//==============================================================================
/** A copy folder, the folder it is in, and the lock held on it (the lock
    file's flock), each by its descriptor. */
struct RecoveryStore::Folder
{
    Folder (StateDirectory in, const juce::String& folderName, StateDirectory opened, int descriptor)
        : parent (std::move (in)), name (folderName), dir (std::move (opened)), lockHandle (descriptor) {}

    ~Folder()
    {
        if (lockHandle >= 0)
            ::close (lockHandle);
    }

    /** Writes this process's pid into the lock file, for whoever looks. */
    void recordOwner() const
    {
        const auto text = juce::String ((int) ::getpid()) + "\n";

        if (::ftruncate (lockHandle, 0) == 0)
            juce::ignoreUnused (::pwrite (lockHandle, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0));
    }

    const juce::File& path() const noexcept { return dir.getPath(); }

    StateDirectory parent;
    juce::String name;
    StateDirectory dir;
    int lockHandle = -1;

    JUCE_DECLARE_NON_COPYABLE (Folder)
};

namespace
{
    using Operation = FileOutcome::Operation;

    FileOutcome foreign (const juce::File& found)
    {
        return FileOutcome::refused (Operation::recovery, found, FileOutcome::Reason::notOurFolder);
    }

    /** "4711-0a1b2c3d": the name of a copy in recovery/; with hidden set, the
        ".4711-0a1b2c3d.new" it has while it is made. */
    bool isCopyName (const juce::String& name, bool& hidden)
    {
        hidden = name.startsWithChar ('.') && name.endsWith (newFolderEnding);
        const auto core = hidden ? name.substring (1, name.length() - (int) std::strlen (newFolderEnding)) : name;
        const auto dash = core.indexOfChar ('-');

        return dash > 0 && dash <= 10 && core.length() == dash + 9
            && core.substring (0, dash).containsOnly ("0123456789")
            && core.substring (dash + 1).containsOnly ("0123456789abcdef");
    }

    /** What proves that a folder of the right name is a copy this program
        made: its lock file, or its recovery.json (earlier versions took the
        lock file out of a copy they set aside). An empty folder is taken too,
        as removing it loses nothing: a maker may die before its lock file. */
    bool holdsACopy (const StateDirectory& parent, const juce::String& name)
    {
        StateDirectory copy;

        if (parent.kindOf (name) != StateDirectory::Kind::folder || parent.openChild (name, false, copy).failed())
            return false;

        const auto manifest = copy.kindOf (manifestName);

        return copy.kindOf (lockName) == StateDirectory::Kind::file
            || (manifest != StateDirectory::Kind::missing && manifest != StateDirectory::Kind::folder)
            || copy.entries().empty();
    }

    /** The first thing in recovery/ or discarded/ that the program did not
        make there, or File(). */
    juce::File firstForeignEntry (const StateDirectory& folder, bool dated)
    {
        for (const auto& entry : folder.entries())
        {
            bool hidden = false;
            const auto named = dated ? StateFolder::isDatedName (entry.name) : isCopyName (entry.name, hidden);

            if (! named || ! holdsACopy (folder, entry.name))
                return folder.getChildFile (entry.name);
        }

        return {};
    }

    /** Opens the sub-folder of the state folder unless something other than a
        folder is in its place; recovery off, naming it, when there is. */
    FileOutcome openPlace (const StateDirectory& root, const juce::String& name, bool create, StateDirectory& place)
    {
        const auto kind = root.kindOf (name);

        if (kind != StateDirectory::Kind::missing && kind != StateDirectory::Kind::folder)
            return foreign (root.getChildFile (name));

        if (kind == StateDirectory::Kind::missing && ! create)
            return FileOutcome::succeeded (Operation::recovery, root.getChildFile (name));

        const auto opened = root.openChild (name, create, place);

        if (opened.failure == SafeFileWriter::Failure::notAFile)
            return foreign (root.getChildFile (name));

        return FileOutcome::ofWrite (Operation::recovery, root.getChildFile (name), opened);
    }

    /** Opens the state folder's recovery/ (made when create is set; left
        closed when there is none or it is not a folder) and looks over it and
        discarded/: anything in them that is not the program's own turns
        recovery off, and is named. */
    FileOutcome openRecovery (const juce::File& stateFolder, bool create, StateDirectory& recovery)
    {
        recovery = StateDirectory();

        if (stateFolder.exists() && ! stateFolder.isDirectory())
            return foreign (stateFolder);

        if (! create && ! stateFolder.isDirectory())
            return FileOutcome::succeeded (Operation::recovery, stateFolder);

        StateDirectory root;
        const auto opened = StateDirectory::open (stateFolder, create, root);

        if (opened.failed())
            return FileOutcome::ofWrite (Operation::recovery, stateFolder, opened);

        // recovery/ stays open when only something beside it is foreign: the
        // copies in it may still be offered, though none is written.
        auto outcome = openPlace (root, "recovery", create, recovery);

        if (outcome.wasRefused())
            return outcome;

        StateDirectory discarded;
        outcome = openPlace (root, "discarded", false, discarded);

        if (outcome.wasRefused())
            return outcome;

        for (const auto* place : { &recovery, &discarded })
        {
            const auto found = place->isOpen() ? firstForeignEntry (*place, place == &discarded) : juce::File();

            if (found != juce::File())
                return foreign (found);
        }

        return FileOutcome::succeeded (Operation::recovery, stateFolder);
    }

    /** Removes a copy by the names the program writes into one, and the
        folder when that leaves it empty: whatever else is in it stays, and so
        does the folder. */
    void removeCopy (const StateDirectory& parent, const juce::String& name)
    {
        StateDirectory copy;

        if (parent.openChild (name, false, copy).failed())
            return;

        StateDirectory pictures;

        if (copy.openChild (picturesName, false, pictures).wasOk())
        {
            for (const auto& entry : pictures.entries())
                if (StateDirectory::isTemporaryName (entry.name)
                    || (entry.name.endsWith (".png") && isPictureKey (entry.name.dropLastCharacters (4))))
                    pictures.removeFile (entry.name);

            copy.removeEmptyFolder (picturesName);
        }

        for (const auto& entry : copy.entries())
            if (entry.name == lockName || entry.name == manifestName || generationOf (entry.name) >= 0
                || StateDirectory::isTemporaryName (entry.name))
                copy.removeFile (entry.name);

        parent.removeEmptyFolder (name);
    }

    /** Takes the lock of an opened lock file without waiting. */
    bool takeLock (int descriptor)
    {
        return descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    /** Moves a copy into the dated copies of discarded/ and keeps the newest
        of those; false, with the copy where it was, when it cannot. */
    bool keepAsDated (const StateDirectory& from, const juce::String& name, const juce::File& stateFolder)
    {
        StateDirectory root, discarded;

        if (StateDirectory::open (stateFolder, true, root).failed()
            || openPlace (root, "discarded", true, discarded).wasRefused() || ! discarded.isOpen())
            return false;

        const auto stamp = StateFolder::timeStamp (juce::Time::getCurrentTime());
        auto target = stamp;

        for (int counter = 2; discarded.kindOf (target) != StateDirectory::Kind::missing && counter < 1000; ++counter)
            target = stamp + "~" + juce::String (counter).paddedLeft ('0', 3);

        if (! from.moveTo (name, discarded, target))
            return false;

        // Only dated copies of this program count, and go.
        juce::StringArray dated;

        for (const auto& entry : discarded.entries())
            if (StateFolder::isDatedName (entry.name) && holdsACopy (discarded, entry.name))
                dated.add (entry.name);

        dated.sort (false);

        for (int i = 0; i < dated.size() - RecoveryStore::keptDiscarded; ++i)
            removeCopy (discarded, dated[i]);

        return true;
    }
}

//==============================================================================
struct RecoveryStore::CachedPicture
{
    juce::Image picture;            // keeps the pixel data, so its address names no other picture
    PictureSources::Bytes source;   // the source file the bytes were taken from, or null when encoded
    PictureSources::Bytes png;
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
        std::optional<Snapshot> snapshot;
        bool remove = false;

        {
            const juce::ScopedLock sl (store.lock);

            if (store.pendingSnapshot)
            {
                snapshot = std::move (store.pendingSnapshot);
                store.pendingSnapshot.reset();
            }
            else if (store.pendingRemove)
            {
                remove = true;
                store.pendingRemove = false;
            }
            else
            {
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

        return true;
    }

    juce::WaitableEvent wake;
    mutable juce::WaitableEvent idle { true };

private:
    RecoveryStore& store;
};

//==============================================================================
RecoveryStore::Snapshot RecoveryStore::Snapshot::take (const juce::Array<RigPart>& parts, const PictureSources& sources,
                                                       const juce::String& projectName, const juce::File& projectFolder,
                                                       bool ikModeOn, int ikDirection)
{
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
    worker->startThread();
}

RecoveryStore::~RecoveryStore()
{
    stopWorker();
}

void RecoveryStore::stopWorker()
{
    if (worker == nullptr || ! worker->isThreadRunning())
        return;

    worker->signalThreadShouldExit();
    worker->wake.signal();
    worker->stopThread (-1);
}

//==============================================================================
void RecoveryStore::noteChanged()
{
    if (! changed)
        firstChangeTime = juce::Time::getMillisecondCounter();

    changed = true;
}

bool RecoveryStore::isWriteDue() const
{
    return changed && ! busy && juce::Time::getMillisecondCounter() - firstChangeTime >= writeDelayMs;
}

void RecoveryStore::write (Snapshot snapshot)
{
    changed = false;

    if (hasQuit)
        return;

    {
        const juce::ScopedLock sl (lock);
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
        pendingSnapshot.reset();
        pendingRemove = true;
        busy = true;
        worker->idle.reset();
    }

    worker->wake.signal();
}

void RecoveryStore::waitUntilIdle() const
{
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
    const juce::ScopedLock sl (lock);
    return ownCopyPath;
}

juce::File RecoveryStore::getClaimedCopy() const
{
    return claimed != nullptr ? claimed->path() : juce::File();
}

void RecoveryStore::setStatus (const SafeFileWriter::WriteResult& result)
{
    const juce::ScopedLock sl (lock);
    status = FileOutcome::ofWrite (FileOutcome::Operation::recovery, stateFolder, result);
}

void RecoveryStore::setStatus (const FileOutcome& outcome)
{
    const juce::ScopedLock sl (lock);
    status = outcome;
}

//==============================================================================
FileOutcome RecoveryStore::makeOwnFolder()
{
    StateDirectory recovery;
    const auto opened = openRecovery (stateFolder, true, recovery);

    if (opened.wasRefused())
        return opened;

    // Still the folder this session made, not one put in its place.
    if (own != nullptr && recovery.holds (own->name, own->dir))
        return opened;

    own.reset();
    picturesWritten.clear();
    projectFileWritten.clear();

    const auto name = juce::String ((int) ::getpid()) + "-" + hex64 ((juce::uint64) juce::Random().nextInt64()).substring (0, 8);
    const auto hidden = "." + name + newFolderEnding;
    StateDirectory made;
    const auto madeHidden = recovery.openChild (hidden, true, made);

    if (madeHidden.failed())
        return FileOutcome::ofWrite (Operation::recovery, stateFolder, madeHidden);

    // The lock is taken before the folder gets a name a starting window
    // looks at, so no one ever takes a live copy for an abandoned one.
    const auto descriptor = made.openLockFile (lockName, true);

    if (! takeLock (descriptor))
    {
        const auto error = errno;

        if (descriptor >= 0)
            ::close (descriptor);

        removeCopy (recovery, hidden);
        return FileOutcome::ofWrite (Operation::recovery, stateFolder,
                                     { juce::Result::fail ("cannot lock the recovery copy"), SafeFileWriter::failureForErrno (error) });
    }

    StateDirectory named;

    if (! recovery.moveTo (hidden, recovery, name) || recovery.openChild (name, false, named).failed())
    {
        const auto error = errno;
        ::close (descriptor);
        removeCopy (recovery, hidden);
        return FileOutcome::ofWrite (Operation::recovery, stateFolder,
                                     { juce::Result::fail ("cannot name the recovery copy"), SafeFileWriter::failureForErrno (error) });
    }

    own = std::make_unique<Folder> (std::move (recovery), name, std::move (named), descriptor);
    own->recordOwner();

    const juce::ScopedLock sl (lock);
    ownCopyPath = own->path();
    return opened;
}

void RecoveryStore::performWrite (const Snapshot& snapshot)
{
    const auto made = makeOwnFolder();

    if (made.wasRefused())
    {
        setStatus (made);
        return;
    }

    StateDirectory pictures;
    auto result = own->dir.openChild (picturesName, true, pictures);

    if (result.failed())
    {
        setStatus (result);
        return;
    }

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
            cached.key = cached.png->isEmpty() ? juce::String() : pictureKey (*cached.png);
        }

        keys.add (cached.key);

        if (cached.key.isEmpty())
            continue;

        referenced.insert (cached.key);

        if (picturesWritten.count (cached.key) != 0)
            continue;

        const auto file = cached.key + ".png";

        if (pictures.sizeOf (file) != (juce::int64) cached.png->getSize())
            result = pictures.writeFile (file, cached.png->getData(), cached.png->getSize());

        if (result.failed())
        {
            setStatus (result);
            return;
        }

        picturesWritten.insert (cached.key);
    }

    const auto text = ProjectFile::buildProjectJson (snapshot.parts);
    const auto projectFile = "project-" + juce::String (++generation) + ".kmx";
    result = own->dir.writeFile (projectFile, text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (result.failed())
    {
        setStatus (result);
        return;
    }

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
    manifest->setProperty ("ikDirection", snapshot.ikDirection == 0 ? 0 : 1);
    manifest->setProperty ("projectFile", projectFile);
    manifest->setProperty ("projectBytes", (juce::int64) text.getNumBytesAsUTF8());
    manifest->setProperty ("projectHash", textHash (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    manifest->setProperty ("parts", std::move (partStates));

    const auto manifestText = JsonTextWriter::toString (manifestVar);
    result = own->dir.writeFile (manifestName, manifestText.toRawUTF8(), manifestText.getNumBytesAsUTF8());

    if (result.failed())
    {
        // The old recovery.json still names the old text, so that stays.
        own->dir.removeFile (projectFile);
        setStatus (result);
        return;
    }

    // Only now is the older text, and any picture no part shows, unneeded.
    if (projectFileWritten.isNotEmpty() && projectFileWritten != projectFile)
        own->dir.removeFile (projectFileWritten);

    projectFileWritten = projectFile;

    for (auto it = picturesWritten.begin(); it != picturesWritten.end();)
    {
        if (referenced.count (*it) != 0)
        {
            ++it;
            continue;
        }

        pictures.removeFile (*it + ".png");
        it = picturesWritten.erase (it);
    }

    for (auto it = pictureCache.begin(); it != pictureCache.end();)
        it = shown.count (it->first) != 0 ? std::next (it) : pictureCache.erase (it);

    setStatus (made);
}

void RecoveryStore::performRemove()
{
    if (own == nullptr)
        return;

    // The pictures stay while the session runs: the next copy most likely
    // shows them again. Without recovery.json nothing is offered.
    own->dir.removeFile (manifestName);

    if (projectFileWritten.isNotEmpty())
        own->dir.removeFile (projectFileWritten);

    projectFileWritten.clear();
}

//==============================================================================
juce::String RecoveryStore::textHash (const void* data, size_t size)
{
    return hex64 (fnv1a (data, size));
}

RecoveryStore::Recovered RecoveryStore::readCopy (const juce::File& copyFolder, PictureSources& sources)
{
    StateDirectory copy;

    if (StateDirectory::open (copyFolder, false, copy).failed())
    {
        Recovered damaged;
        damaged.outcome = FileOutcome::refused (FileOutcome::Operation::restore, copyFolder, FileOutcome::Reason::recoveryDamaged);
        return damaged;
    }

    return readCopyFolder (copy, &sources);
}

RecoveryStore::Recovered RecoveryStore::readCopyFolder (const StateDirectory& copy, PictureSources* sources)
{
    Recovered recovered;
    recovered.outcome = FileOutcome::refused (FileOutcome::Operation::restore, copy.getPath(), FileOutcome::Reason::recoveryDamaged);
    const auto damaged = recovered;

    juce::var root;

    if (! parseManifest (copy, root))
        return damaged;

    const auto* manifest = root.getDynamicObject();

    if (manifest == nullptr)
        return damaged;

    const auto member = [manifest] (const char* key) { return manifest->getProperty (key); };

    // A copy from a newer version may mean things this one cannot tell.
    const auto format = member ("format");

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

    if (! name.isString() || ! isPlainFileName (name.toString())
        || ! folder.isString() || ! juce::File::isAbsolutePath (folder.toString())
        || ! (path.isVoid() || (path.isString() && (path.toString().isEmpty() || juce::File::isAbsolutePath (path.toString()))))
        || ! ikModeOn.isBool() || ! ikDirection.isInt() || ((int) ikDirection != 0 && (int) ikDirection != 1)
        || generationOf (projectFile) < 0 || ! (projectBytes.isInt() || projectBytes.isInt64()) || ! projectHash.isString()
        || states == nullptr)
        return damaged;

    // The text must be the whole text that was written: a truncated or
    // swapped file is damaged, however well it parses.
    juce::MemoryBlock textBytes;

    if (! copy.readFile (projectFile, JsonReader::maximumFileSize, textBytes)
        || (juce::int64) textBytes.getSize() != (juce::int64) projectBytes
        || textHash (textBytes.getData(), textBytes.getSize()) != projectHash.toString())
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
    StateDirectory pictures;
    copy.openChild (picturesName, false, pictures);
    std::map<juce::String, juce::Image> decoded;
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

            if (pictures.readFile (key + ".png", PictureDecoder::maximumFileSize, png))
                picture = PictureDecoder::decode (png.getData(), png.getSize());

            if (picture.isValid() && PictureDecoder::detectFormat (png.getData(), png.getSize()) == PictureDecoder::Format::png)
                sources->remember (picture, std::make_shared<const juce::MemoryBlock> (std::move (png)));

            found = decoded.emplace (key, picture).first;
        }

        recovered.parts.getReference (i).image = found->second;

        if (! found->second.isValid())
            ++missing;
    }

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
    if (claimed != nullptr)
        claimed.reset();

    StateDirectory recovery;
    const auto opened = openRecovery (stateFolder, false, recovery);

    // Named from the start, not only at the first write: the user may look
    // before editing.
    if (opened.wasRefused())
        setStatus (opened);

    if (! recovery.isOpen())
        return {};

    // Through the lock: the background thread may be making its folder now.
    const auto ownName = getOwnCopy().getFileName();
    std::unique_ptr<Folder> best;
    juce::int64 bestTime = std::numeric_limits<juce::int64>::min();

    for (const auto& entry : recovery.entries())
    {
        bool hidden = false;
        StateDirectory copy;

        // Whatever is not a copy of this program's is left as it is.
        if (entry.name == ownName || entry.kind != StateDirectory::Kind::folder || ! isCopyName (entry.name, hidden)
            || recovery.openChild (entry.name, false, copy).failed())
            continue;

        // A lock file is never made here: a folder without one is not a copy.
        const auto descriptor = copy.openLockFile (lockName, false);

        if (hidden)
        {
            // A folder whose maker died before naming it holds nothing.
            const auto age = juce::Time::getCurrentTime() - recovery.modificationTime (entry.name);

            if (age.inSeconds() > 60)
            {
                if (takeLock (descriptor))
                    removeCopy (recovery, entry.name);
                else if (descriptor < 0)
                    recovery.removeEmptyFolder (entry.name);
            }

            if (descriptor >= 0)
                ::close (descriptor);

            continue;
        }

        if (! takeLock (descriptor))
        {
            if (descriptor >= 0)
                ::close (descriptor);

            continue;
        }

        auto candidate = std::make_unique<Folder> (StateDirectory(), entry.name, std::move (copy), descriptor);

        // A session that never wrote a copy, or quit after a save, left nothing.
        if (candidate->dir.kindOf (manifestName) == StateDirectory::Kind::missing)
        {
            removeCopy (recovery, entry.name);
            continue;
        }

        const auto time = candidate->dir.modificationTime (manifestName).toMilliseconds();

        if (best == nullptr || time > bestTime)
        {
            best = std::move (candidate);
            bestTime = time;
        }
    }

    if (best == nullptr)
        return {};

    best->parent = std::move (recovery);
    claimed = std::move (best);

    // Only the words of the offer are read now; the pictures wait for Restore.
    Offer offer;
    offer.savedAt = juce::Time (bestTime);

    juce::var manifestRoot;

    if (parseManifest (claimed->dir, manifestRoot))
    {
        if (const auto* manifest = manifestRoot.getDynamicObject())
        {
            const auto savedAt = manifest->getProperty ("savedAt");

            if (savedAt.isInt() || savedAt.isInt64())
                offer.savedAt = juce::Time ((juce::int64) savedAt);
        }
    }

    const auto recovered = readCopyFolder (claimed->dir, nullptr);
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

    auto recovered = readCopyFolder (claimed->dir, &sources);

    if (recovered.outcome.wasRefused())
        return recovered;

    // The claimed copy becomes this session's own; what this session had
    // written before is kept as a dated copy, so nothing of it is lost.
    waitUntilIdle();

    if (own != nullptr)
        keepAsDated (own->parent, own->name, stateFolder);

    own = std::move (claimed);
    own->recordOwner();
    pictureCache.clear();
    picturesWritten.clear();

    StateDirectory pictures;

    if (own->dir.openChild (picturesName, false, pictures).wasOk())
        for (const auto& entry : pictures.entries())
            if (entry.kind == StateDirectory::Kind::file && entry.name.endsWith (".png")
                && isPictureKey (entry.name.dropLastCharacters (4)))
                picturesWritten.insert (entry.name.dropLastCharacters (4));

    juce::var root;

    if (parseManifest (own->dir, root))
        projectFileWritten = root.getProperty ("projectFile", {}).toString();

    generation = juce::jmax (generation, generationOf (projectFileWritten));

    const juce::ScopedLock sl (lock);
    ownCopyPath = own->path();
    return recovered;
}

void RecoveryStore::discardClaimed()
{
    if (claimed == nullptr)
        return;

    keepAsDated (claimed->parent, claimed->name, stateFolder);
    claimed.reset();
}

//==============================================================================
void RecoveryStore::quitWithNothingUnsaved()
{
    hasQuit = true;

    {
        const juce::ScopedLock sl (lock);
        pendingSnapshot.reset();
        pendingRemove = false;
    }

    stopWorker();

    if (own != nullptr)
    {
        removeCopy (own->parent, own->name);
        own.reset();
    }

    discardClaimed();
}

void RecoveryStore::quitKeeping (Snapshot lastState)
{
    hasQuit = true;

    {
        const juce::ScopedLock sl (lock);
        pendingSnapshot.reset();
        pendingRemove = false;
    }

    stopWorker();
    performWrite (lastState);
    own.reset();
    claimed.reset();
}
