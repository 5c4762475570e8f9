/*
 * Does file work inside one folder through an open descriptor, so that renaming or swapping the
 * folder's path later cannot redirect a call. A chain starts with open, which follows a path, and
 * goes down one name at a time through openChild; each fills a StateDirectory that owns its
 * descriptor and closes it when destroyed. Names must be single path components and are looked up
 * relative to that descriptor. Opening and writing give a WriteResult with a reason, while queries
 * and removals answer only with a value such as missing, -1 or false. Once a folder is open, its
 * stored path serves messages and child paths.
 */
#include "core/io/StateDirectory.h"

#include "core/io/PlainFile.h"

#include "core/io/DescriptorOutputStream.h"
#include "core/io/GuardedFileReader.h"
#include "core/io/StateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Failure = SafeFileWriter::Failure;

    // Shared by writeFile, which makes such names, and isTemporaryName, which recognises them.
    // After a change here, leftovers with the old prefix are no longer recognised.
    const char* const temporaryPrefix = ".writing-";

    SafeFileWriter::WriteResult failedWith (int error, const juce::String& what)
    {
        return { juce::Result::fail (what + ": " + juce::String (std::strerror (error))), SafeFileWriter::failureForErrno (error) };
    }

    // Accepts exactly one path component. ".." would climb out of the held folder, and "a/b" would
    // pass through "a", where O_NOFOLLOW does not look because it guards the last component only.
    bool isPlainName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
    }

    // Retries when a signal interrupts the call. The extra flags decide about links: open passes 0
    // and follows them, openChild passes O_NOFOLLOW.
    int openFolderAt (int parent, const char* name, int extraFlags)
    {
        int handle = -1;

        do
        {
            handle = ::openat (parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
        }
        while (handle < 0 && errno == EINTR);

        return handle;
    }

    StateDirectory::Kind kindFrom (PlainFile::Kind kind)
    {
        switch (kind)
        {
            case PlainFile::Kind::plainFile:  return StateDirectory::Kind::file;
            case PlainFile::Kind::folder:     return StateDirectory::Kind::folder;
            case PlainFile::Kind::missing:    return StateDirectory::Kind::missing;
            case PlainFile::Kind::other:      break;
        }

        return StateDirectory::Kind::other;
    }
}

// Takes ownership of the handle: the destructor closes it, so the caller must not.
StateDirectory::StateDirectory (int handle, const juce::File& where) : descriptor (handle), path (where) {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
StateDirectory::StateDirectory (StateDirectory&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), path (std::move (other.path))
{
}

StateDirectory& StateDirectory::operator= (StateDirectory&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its number, which
    // the system may hand out again for another file.
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = std::exchange (other.descriptor, -1);
        path = std::move (other.path);
    }

    return *this;
}

StateDirectory::~StateDirectory()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

//==============================================================================
SafeFileWriter::WriteResult StateDirectory::open (const juce::File& folder, bool create, StateDirectory& result)
{
    // Closed first, so a failure leaves the caller with a closed directory and not with the folder
    // it held before.
    result = StateDirectory();

    if (create)
    {
        const auto made = StateFolder::createFolder (folder);

        if (made.failed())
            return made;
    }

    const auto handle = openFolderAt (AT_FDCWD, folder.getFullPathName().toRawUTF8(), 0);

    if (handle < 0)
        return failedWith (errno, "cannot open " + folder.getFullPathName());

    result = StateDirectory (handle, folder);
    return juce::Result::ok();
}

SafeFileWriter::WriteResult StateDirectory::openChild (const juce::String& name, bool create, StateDirectory& result) const
{
    // The result must be another object than this one: resetting it here would close this folder,
    // and the call would end as folderMissing.
    result = StateDirectory();
    const auto where = getChildFile (name);

    if (! isOpen() || ! isPlainName (name))
        return { juce::Result::fail ("no folder " + where.getFullPathName()), Failure::folderMissing };

    // Only a missing name is made. Anything else goes on to the open below, which accepts a real
    // folder and refuses the rest.
    if (create && kindOf (name) == Kind::missing)
    {
        // A folder without write bits is refused to root as well, as SafeFileWriter does.
        if (! mayAddNames())
            return { juce::Result::fail (path.getFullPathName() + " is read-only"), Failure::folderReadOnly };

        // EEXIST is no failure: another process may have made the name since the look above, and
        // the open below decides whether it is a folder.
        if (::mkdirat (descriptor, name.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        {
            const auto error = errno;
            return { juce::Result::fail ("cannot make " + where.getFullPathName() + ": " + juce::String (std::strerror (error))),
                     error == EACCES || error == EPERM ? Failure::folderReadOnly : SafeFileWriter::failureForErrno (error) };
        }
    }

    // O_NOFOLLOW|O_DIRECTORY: a link or a file in the folder's place is refused
    // by the open itself, so nothing can be swapped in after a look.
    const auto handle = openFolderAt (descriptor, name.toRawUTF8(), O_NOFOLLOW);

    if (handle < 0)
    {
        // Kept before the messages are built, since later calls may change errno.
        const auto error = errno;

        // With both flags set, a link can be reported by either of these codes, depending on the
        // system; a plain file gives ENOTDIR.
        if (error == ELOOP || error == ENOTDIR)
            return { juce::Result::fail (where.getFullPathName() + " is not a folder"), Failure::notAFile };

        return failedWith (error, "cannot open " + where.getFullPathName());
    }

    result = StateDirectory (handle, where);
    return juce::Result::ok();
}

//==============================================================================
StateDirectory::Kind StateDirectory::kindOf (const juce::String& name) const
{
    // A closed directory and an unusable name both count as missing, so methods that need to tell
    // these apart check them before they ask for the kind.
    if (! isOpen() || ! isPlainName (name))
        return Kind::missing;

    return kindFrom (PlainFile::kindIn (descriptor, name.toRawUTF8(), PlainFile::Links::notFollowed));
}

juce::int64 StateDirectory::sizeOf (const juce::String& name) const
{
    struct stat info {};

    // The look that tells the kind also fills info, so the size belongs to the very file that was
    // found plain.
    if (! isOpen() || ! isPlainName (name)
        || PlainFile::kindIn (descriptor, name.toRawUTF8(), PlainFile::Links::notFollowed, &info) != PlainFile::Kind::plainFile)
        return -1;

    return (juce::int64) info.st_size;
}

juce::Time StateDirectory::modificationTime (const juce::String& name) const
{
    struct stat info {};

    // Works for an entry of whatever kind; for a link it gives the link's own time, not its
    // target's.
    if (! isOpen() || ! isPlainName (name) || ::fstatat (descriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};

    // Seconds and nanoseconds become whole milliseconds, the rest cut off: 5 s and 250999999 ns
    // give 5 * 1000 + 250 = 5250.
    return juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000);
}

std::vector<StateDirectory::Entry> StateDirectory::entries() const
{
    std::vector<Entry> found;

    if (! isOpen())
        return found;

    // fdopendir takes the descriptor over, so it gets a copy of its own.
    const auto copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    auto* listing = copy >= 0 ? ::fdopendir (copy) : nullptr;

    if (listing == nullptr)
    {
        // When fdopendir fails it has not taken the copy over, so the copy is still ours to close.
        // On success closedir does it.
        if (copy >= 0)
            ::close (copy);

        return found;
    }

    ::rewinddir (listing);

    // The copied descriptor shares its read position with the original. Without the rewind, a
    // second listing would begin where the last one ended and find nothing.
    while (const auto* entry = ::readdir (listing))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);

        // The kind comes from a separate look and may be out of date when the caller acts on it;
        // removeFile and removeEmptyFolder therefore look again.
        if (name != "." && name != "..")
            found.push_back ({ name, kindOf (name) });
    }

    ::closedir (listing);
    std::sort (found.begin(), found.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });
    return found;
}

// Compares device and inode number. The number cannot pass to a new folder while other keeps the
// old one open, so a match means the same folder. A link to it does not match, as the link itself
// is looked at.
bool StateDirectory::holds (const juce::String& name, const StateDirectory& other) const
{
    struct stat here {}, there {};

    return isOpen() && other.isOpen() && isPlainName (name)
        && ::fstatat (descriptor, name.toRawUTF8(), &here, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat (other.descriptor, &there) == 0
        && S_ISDIR (here.st_mode) && here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

// Asks whether anyone has a write bit, not whether this process may write: 0555 gives false, 0755
// gives true even for a stranger, whom the system call itself then refuses.
bool StateDirectory::mayAddNames() const
{
    struct stat info {};
    return ::fstat (descriptor, &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

//==============================================================================
SafeFileWriter::WriteResult StateDirectory::writeFile (const juce::String& name, const void* data, size_t size) const
{
    const auto target = getChildFile (name);

    if (! isOpen() || ! isPlainName (name))
        return { juce::Result::fail ("no folder to write " + target.getFullPathName() + " in"), Failure::folderMissing };

    // The rename at the end would replace a link or a pipe without a word, so those are refused
    // before anything is written.
    const auto kind = kindOf (name);

    if (kind != Kind::missing && kind != Kind::file)
        return { juce::Result::fail (target.getFullPathName() + " is not a plain file"), Failure::notAFile };

    if (! mayAddNames())
        return { juce::Result::fail (path.getFullPathName() + " is read-only"), Failure::folderReadOnly };

    juce::Random random;
    juce::String temporary;
    int handle = -1;

    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt)
    {
        // Short, so that it fits whatever the target's name: the names kept here are the program's own.
        temporary = temporaryPrefix + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        // O_EXCL makes the call fail on a taken name, so an existing file is never opened or cut
        // short. A taken name or a signal leads to another try with a new name; other errors end
        // the write at once.
        handle = ::openat (descriptor, temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (handle < 0 && errno != EEXIST && errno != EINTR)
            return failedWith (errno, "cannot write in " + path.getFullPathName());
    }

    if (handle < 0)
        return juce::Result::fail ("no free name for a temporary file");

    // For failures while the handle is open. The result is built before the call, so errno is read
    // before close and unlinkat can change it. After the close below, failures must clean up by
    // themselves or the handle would be closed twice.
    auto fail = [&] (SafeFileWriter::WriteResult result)
    {
        ::close (handle);
        ::unlinkat (descriptor, temporary.toRawUTF8(), 0);
        return result;
    };

    int error = 0;

    if (! DescriptorOutputStream::writeAll (handle, data, size, error))
        return fail (failedWith (error, "writing " + target.getFullPathName() + " failed"));

    // The bytes are brought to the disk before the rename. Otherwise a crash could leave the
    // target's name on a file whose content never arrived.
    if (::fsync (handle) != 0)
        return fail (failedWith (errno, "writing " + target.getFullPathName() + " failed"));

    struct stat written {};

    if (::fstat (handle, &written) != 0 || written.st_size != (off_t) size)
        return fail ({ juce::Result::fail ("not every byte of " + target.getFullPathName() + " reached the disk"), Failure::diskFull });

    // Whatever the umask let through at the creation.
    ::fchmod (handle, 0600);

    // Some file systems report a late write error only here, so the old file is not yet replaced
    // at this point.
    if (::close (handle) != 0)
    {
        const auto closeError = errno;
        ::unlinkat (descriptor, temporary.toRawUTF8(), 0);
        return failedWith (closeError, "writing " + target.getFullPathName() + " failed");
    }

    // Both names lie in the same folder, so the rename swaps the content in one step: a reader
    // opens either the old file or the new one.
    if (::renameat (descriptor, temporary.toRawUTF8(), descriptor, name.toRawUTF8()) != 0)
    {
        const auto renameError = errno;
        ::unlinkat (descriptor, temporary.toRawUTF8(), 0);
        return failedWith (renameError, "cannot replace " + target.getFullPathName());
    }

    ::fsync (descriptor);
    // Syncing the folder makes the rename itself last through a crash. Its outcome is not
    // reported, because the new file is already in place.
    return juce::Result::ok();
}

bool StateDirectory::readFile (const juce::String& name, juce::int64 maximumSize, juce::MemoryBlock& bytes) const
{
    // Emptied first, so a closed directory does not leave the caller with bytes from an earlier
    // read.
    bytes.reset();

    if (! isOpen())
        return false;

    GuardedFileReader reader (descriptor, name, getChildFile (name));
    return reader.openedOk() && reader.readAll (bytes, maximumSize).wasOk();
}

// Needs no check of its own for a closed directory or a bad name: kindOf calls both missing, and
// nothing is removed.
bool StateDirectory::removeFile (const juce::String& name) const
{
    return kindOf (name) == Kind::file && ::unlinkat (descriptor, name.toRawUTF8(), 0) == 0;
}

bool StateDirectory::removeEmptyFolder (const juce::String& name) const
{
    // unlinkat refuses a folder that holds anything, and a link is no folder.
    return kindOf (name) == Kind::folder && ::unlinkat (descriptor, name.toRawUTF8(), AT_REMOVEDIR) == 0;
}

// The rename would replace a file at newName, hence the look at the destination first. The entry's
// own kind is not checked, so a link moves as a link. A move to another file system fails, since a
// rename cannot copy.
bool StateDirectory::moveTo (const juce::String& name, const StateDirectory& destination, const juce::String& newName) const
{
    if (! isOpen() || ! destination.isOpen() || ! isPlainName (name) || ! isPlainName (newName)
        || destination.kindOf (newName) != Kind::missing)
        return false;

    return ::renameat (descriptor, name.toRawUTF8(), destination.descriptor, newName.toRawUTF8()) == 0;
}

int StateDirectory::openLockFile (const juce::String& name, bool create) const
{
    if (! isOpen() || ! isPlainName (name))
        return -1;

    // O_NONBLOCK keeps the open from waiting on a pipe and O_NOCTTY keeps a terminal from becoming
    // the controlling one; the kind can only be checked once the handle exists.
    const auto flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    auto handle = ::openat (descriptor, name.toRawUTF8(), O_RDWR | flags | (create ? O_CREAT : 0), 0600);

    // A read-only state folder still lets a copy be offered and restored.
    if (handle < 0 && errno != ENOENT && errno != ELOOP)
        handle = ::openat (descriptor, name.toRawUTF8(), O_RDONLY | flags);

    if (handle >= 0 && PlainFile::kindOf (handle) != PlainFile::Kind::plainFile)
    {
        ::close (handle);
        return -1;
    }

    // The caller owns the descriptor and must close it.
    return handle;
}

// The prefix has 9 characters and 16 hex digits follow, so a match is 25 long. writeFile pads with
// zeros: the number 0x1f becomes fourteen zeros and "1f".
bool StateDirectory::isTemporaryName (const juce::String& name)
{
    return name.startsWith (temporaryPrefix) && name.length() == (int) std::strlen (temporaryPrefix) + 16
        && name.substring ((int) std::strlen (temporaryPrefix)).containsOnly ("0123456789abcdef");
}
