#include "core/io/SafeFileWriter.h"

#include "core/io/DescriptorOutputStream.h"
#include "core/io/PlainFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <climits>
 #include <csignal>
 #include <cstdio>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <pthread.h>
 #include <sys/stat.h>
 #include <sys/statvfs.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int maximumLinkHops = 40;

    juce::String errnoText (int error)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (error);
        return "the system refused";
       #else
        return juce::String (std::strerror (error));
       #endif
    }

    using WriteResult = SafeFileWriter::WriteResult;
    using Failure = SafeFileWriter::Failure;

    WriteResult failed (Failure failure, const juce::String& message)
    {
        return { juce::Result::fail (message), failure };
    }

    /** A failure from the errno of the call that failed. */
    WriteResult failedWithErrno (int errorNumber, const juce::String& message)
    {
        return failed (SafeFileWriter::failureForErrno (errorNumber), message);
    }

    /** True when the file or folder may not be written: no access for us, or
        no write bit at all. The second test matters for root, whom access()
        lets write a file the user has explicitly protected. */
    bool isWriteProtected (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return ! file.hasWriteAccess();
       #else
        struct stat info;

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
                || ::access (file.getFullPathName().toRawUTF8(), W_OK) != 0;
       #endif
    }

    /** True when the folder lies on a volume mounted read-only: no
        permission of any file in it would help, so it is told apart from a
        protected file or folder. */
    bool isOnReadOnlyVolume (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (folder);
        return false;
       #else
        struct statvfs volume {};
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
       #endif
    }

   #if JUCE_WINDOWS
    WriteResult replaceRegularFile (const juce::File& destination, const char* data, size_t size)
    {
        const juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (out.failedToOpen())
                return juce::Result::fail ("could not create a temporary file: " + out.getStatus().getErrorMessage());

            if ((size > 0 && ! out.write (data, size)) || (out.flush(), out.getStatus().failed()))
                return juce::Result::fail ("writing failed: " + out.getStatus().getErrorMessage());
        }

        if (temporary.getFile().getSize() != static_cast<juce::int64> (size))
            return failed (Failure::diskFull, "not every byte reached the disk");

        return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok()
                                                            : juce::Result::fail ("could not replace the file");
    }
   #else
    //==========================================================================
    /** Keeps SIGPIPE from ending the process while this thread writes to a
        pipe: the write reports EPIPE instead, and a SIGPIPE it raised is
        taken back so it is not delivered later. */
    class ScopedPipeSignalBlock final
    {
    public:
        ScopedPipeSignalBlock()
        {
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);

            sigset_t pending;
            sigpending (&pending);
            wasPending = sigismember (&pending, SIGPIPE) == 1;
            blocked = pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous) == 0;
        }

        ~ScopedPipeSignalBlock()
        {
            if (! blocked)
                return;

            if (! wasPending)
            {
                const timespec noWait {};
                while (sigtimedwait (&pipeSignal, nullptr, &noWait) == SIGPIPE) {}
            }

            pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        }

    private:
        sigset_t pipeSignal {}, previous {};
        bool wasPending = false, blocked = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedPipeSignalBlock)
    };

    WriteResult writeToDescriptor (int descriptor, const char* data, size_t size)
    {
        const ScopedPipeSignalBlock noSignal;
        int error = 0;

        if (DescriptorOutputStream::writeAll (descriptor, data, size, error))
            return juce::Result::ok();

        if (error == EPIPE)
            return juce::Result::fail ("writing failed: the reader of the pipe went away");

        return failedWithErrno (error, "writing failed: " + errnoText (error));
    }

    //==========================================================================
    // Names of open descriptors: /dev/stdout, /dev/fd/N, /proc/self/fd/N. Such
    // a name leads on to whatever the descriptor is open on, often a file that
    // the shell opened for appending; writing a new file over that would cut
    // it off. So the descriptor itself is written to, as a stream.

    /** The descriptor named by the path when it is one of this process's
        (its folder is /proc/PID/fd or /proc/PID/task/TID/fd), -1 when the path
        names none, and -2 when it names another process's. */
    int descriptorNamedBy (const juce::File& path)
    {
        const auto name = path.getFileName();

        if (name.isEmpty() || ! name.containsOnly ("0123456789") || name.length() > 9)
            return -1;

        char* real = ::realpath (path.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);

        if (real == nullptr)
            return -1;

        const auto folder = juce::String::fromUTF8 (real);
        std::free (real);

        auto parts = juce::StringArray::fromTokens (folder, "/", {});
        parts.removeEmptyStrings();

        const bool processFolder = parts.size() == 3 && parts[0] == "proc" && parts[2] == "fd";
        const bool threadFolder = parts.size() == 5 && parts[0] == "proc" && parts[2] == "task" && parts[4] == "fd";

        if (! (processFolder || threadFolder) || ! parts[1].containsOnly ("0123456789"))
            return -1;

        return parts[1].getIntValue() == static_cast<int> (::getpid()) ? name.getIntValue() : -2;
    }

    /** Follows the target's links one hop at a time, looking for a name of an
        open descriptor. */
    int descriptorAlongLinks (const juce::File& target)
    {
        auto current = target;

        for (int hop = 0; hop <= maximumLinkHops; ++hop)
        {
            const auto descriptor = descriptorNamedBy (current);

            if (descriptor != -1 || ! current.isSymbolicLink())
                return descriptor;

            current = current.getLinkedTarget();
        }

        return -1;
    }

    //==========================================================================
    // Devices and pipes: written to as they stand, never replaced.

    WriteResult writeToStream (const juce::File& destination, const struct stat& info, const char* data, size_t size)
    {
        if (S_ISBLK (info.st_mode))
            return failed (Failure::notAFile, "is a disk device: a file is never written onto one");

        if (S_ISSOCK (info.st_mode))
            return failed (Failure::notAFile, "is a socket, not a file");

        if (! S_ISCHR (info.st_mode) && ! S_ISFIFO (info.st_mode))
            return failed (Failure::notAFile, "is not a plain file");

        // Without O_NONBLOCK the open of a pipe waits for a reader, forever if
        // none comes; with it, such a pipe is refused at once.
        int handle = -1;

        do
        {
            handle = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        while (handle < 0 && errno == EINTR);

        if (handle < 0)
        {
            const auto error = errno;

            if (error == ENXIO && S_ISFIFO (info.st_mode))
                return failed (Failure::notAFile, "is a pipe that nobody reads");

            return failedWithErrno (error, "cannot be opened: " + errnoText (error));
        }

        struct stat opened {};
        const auto flags = ::fcntl (handle, F_GETFL);
        WriteResult result = juce::Result::ok();

        if (::fstat (handle, &opened) != 0 || ! (S_ISCHR (opened.st_mode) || S_ISFIFO (opened.st_mode)))
            result = failed (Failure::notAFile, "changed while it was opened");
        else if (flags < 0 || ::fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
            result = failedWithErrno (errno, "cannot be written: " + errnoText (errno));
        else
            result = writeToDescriptor (handle, data, size);

        if (::close (handle) != 0 && result.wasOk())
            result = failedWithErrno (errno, "writing failed: " + errnoText (errno));

        return result;
    }

    //==========================================================================
    // Plain files: a temporary file beside the target, checked, then renamed
    // over it.

    /** The longest file name the folder's file system takes, in bytes. */
    size_t longestNameIn (const juce::File& folder)
    {
        const auto limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return limit > 0 ? static_cast<size_t> (limit) : static_cast<size_t> (NAME_MAX);
    }

    /** ".NAME.saving-XXXXXXXXXXXXXXXX", with NAME cut (at a character's
        boundary) so that the whole stays within the file system's limit
        whatever the target's length. */
    juce::String temporaryNameFor (const juce::String& targetName, size_t longestName, juce::Random& random)
    {
        const auto suffix = ".saving-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        const auto room = longestName - juce::jmin (longestName, static_cast<size_t> (1 + suffix.getNumBytesAsUTF8()));

        auto name = targetName;

        while (name.getNumBytesAsUTF8() > room)
            name = name.dropLastCharacters (juce::jmax (1, static_cast<int> ((name.getNumBytesAsUTF8() - room) / 4)));

        return "." + name + suffix;
    }

    /** A new content written and checked beside its target, not yet in its
        place; an empty temporary when it failed. */
    struct Prepared
    {
        WriteResult result = juce::Result::ok();
        juce::File temporary;
    };

    void discard (const juce::File& temporary)
    {
        if (temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());
    }

    Prepared prepareReplacement (const juce::File& destination, const char* data, size_t size)
    {
        const auto folder = destination.getParentDirectory();

        struct stat old {};
        const bool replacing = PlainFile::kindAt (destination, PlainFile::Links::follow, &old) == PlainFile::Kind::plainFile;

        // Created with the permissions the new file will have (an existing
        // file's, narrowed by the umask until the exact mode is set below), so
        // the content is never readable by anyone the old file kept out.
        const mode_t creationMode = replacing ? (old.st_mode & 0777) : 0666;

        juce::Random random;
        const auto longestName = longestNameIn (folder);
        juce::File temporary;
        int handle = -1;

        for (int attempt = 0; attempt < 100 && handle < 0; ++attempt)
        {
            temporary = folder.getChildFile (temporaryNameFor (destination.getFileName(), longestName, random));
            handle = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creationMode);

            if (handle < 0 && errno != EEXIST && errno != EINTR)
            {
                const auto error = errno;
                return { failedWithErrno (error, "could not create a temporary file: " + errnoText (error)), {} };
            }
        }

        if (handle < 0)
            return { juce::Result::fail ("no free name for a temporary file"), {} };

        // The errno of a failed call is taken at once: closing may change it.
        auto fail = [&] (Failure failure, const juce::String& message) -> Prepared
        {
            ::close (handle);
            discard (temporary);
            return { failed (failure, message), {} };
        };

        int error = 0;

        // A write that takes nothing without an error is what a full disk gives.
        if (! DescriptorOutputStream::writeAll (handle, data, size, error))
            return fail (SafeFileWriter::failureForErrno (error), "writing failed: " + errnoText (error));

        if (::fsync (handle) != 0)
        {
            error = errno;
            return fail (SafeFileWriter::failureForErrno (error), "writing failed: " + errnoText (error));
        }

        struct stat written {};

        if (::fstat (handle, &written) != 0 || written.st_size != static_cast<off_t> (size))
            return fail (Failure::diskFull, "only " + juce::String (static_cast<juce::int64> (written.st_size)) + " of "
                                            + juce::String (static_cast<juce::int64> (size)) + " bytes reached the disk");

        if (replacing)
        {
            // The old file's owner and group stay where the process may set
            // them (root, or a member of the group); otherwise the file
            // becomes ours, as with any editor that saves by renaming.
            if ((written.st_uid != old.st_uid || written.st_gid != old.st_gid)
                && ::fchown (handle, old.st_uid, old.st_gid) != 0)
                (void) ::fchown (handle, static_cast<uid_t> (-1), old.st_gid);

            // Last, since a change of owner clears the set-id bits.
            ::fchmod (handle, old.st_mode & 07777);
        }

        if (::close (handle) != 0)
        {
            const auto closeError = errno;
            discard (temporary);
            return { failedWithErrno (closeError, "writing failed: " + errnoText (closeError)), {} };
        }

        return { juce::Result::ok(), temporary };
    }

    WriteResult moveIntoPlace (const juce::File& temporary, const juce::File& destination)
    {
        if (::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        {
            const auto renameError = errno;
            discard (temporary);
            return failedWithErrno (renameError, "could not replace the file: " + errnoText (renameError));
        }

        // Make the rename itself durable; a folder that cannot be synced
        // still holds the new file.
        const auto folderHandle = ::open (destination.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (folderHandle >= 0)
        {
            ::fsync (folderHandle);
            ::close (folderHandle);
        }

        return juce::Result::ok();
    }

    WriteResult replaceRegularFile (const juce::File& destination, const char* data, size_t size)
    {
        const auto prepared = prepareReplacement (destination, data, size);

        if (prepared.result.failed())
            return prepared.result;

        return moveIntoPlace (prepared.temporary, destination);
    }
   #endif

    /** What keeps a new plain file from taking the place of the destination
        (a target whose links are already followed); ok when nothing does. */
    WriteResult checkReplaceable (const juce::File& destination)
    {
        if (destination.isSymbolicLink())
            return juce::Result::fail ("too many symbolic links");

        if (destination.isDirectory())
            return failed (Failure::notAFile, "is a folder");

       #if ! JUCE_WINDOWS
        const auto kind = PlainFile::kindAt (destination, PlainFile::Links::follow);

        if (kind != PlainFile::Kind::missing && kind != PlainFile::Kind::plainFile)
            return failed (Failure::notAFile, "is not a plain file");
       #endif

        const auto folder = destination.getParentDirectory();

        if (! folder.isDirectory())
            return failed (Failure::folderMissing, "its folder does not exist");

        if (isOnReadOnlyVolume (folder))
            return failed (Failure::diskReadOnly, "is on a disk mounted read-only");

        if (destination.exists() && isWriteProtected (destination))
            return failed (Failure::fileProtected, "is read-only");

        if (isWriteProtected (folder))
            return failed (Failure::folderReadOnly, "its folder is read-only");

        return juce::Result::ok();
    }

    WriteResult writeAnywhere (const juce::File& target, const char* data, size_t size)
    {
        if (target == juce::File())
            return juce::Result::fail ("no file given");

       #if ! JUCE_WINDOWS
        const auto descriptor = descriptorAlongLinks (target);

        if (descriptor >= 0)
            return writeToDescriptor (descriptor, data, size);

        if (descriptor == -2)
            return failed (Failure::notAFile, "is an open file of another program: it is not written");
       #endif

        // Writing through a link means writing the file it points at; replacing
        // the link itself would turn it into a plain file.
        const auto destination = SafeFileWriter::resolveLinks (target);

       #if ! JUCE_WINDOWS
        // Only a plain file (or a new name) is replaced; a device or a pipe
        // is written as it stands.
        struct stat info {};

        if (! destination.isSymbolicLink()
             && PlainFile::kindAt (destination, PlainFile::Links::follow, &info) == PlainFile::Kind::other)
            return writeToStream (destination, info, data, size);
       #endif

        if (auto blocked = checkReplaceable (destination); blocked.failed())
            return blocked;

        return replaceRegularFile (destination, data, size);
    }
}

SafeFileWriter::SetResult SafeFileWriter::writeTogether (const std::vector<SetMember>& files)
{
    try
    {
       #if JUCE_WINDOWS
        for (size_t i = 0; i < files.size(); ++i)
            if (auto written = writeAnywhere (files[i].target, static_cast<const char*> (files[i].data), files[i].size); written.failed())
                return { written, (int) i, (int) i };

        return { juce::Result::ok(), -1, (int) files.size() };
       #else
        std::vector<juce::File> destinations;

        const auto checkAll = [&]() -> SetResult
        {
            for (size_t i = 0; i < destinations.size(); ++i)
                if (auto blocked = checkReplaceable (destinations[i]); blocked.failed())
                    return { blocked, (int) i };

            return { juce::Result::ok(), -1 };
        };

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& target = files[i].target;

            if (target == juce::File())
                return { juce::Result::fail ("no file given"), (int) i };

            // A stream cannot wait for the others: the set is plain files only.
            if (descriptorAlongLinks (target) != -1)
                return { failed (Failure::notAFile, "is an open file, not a plain file"), (int) i };

            const auto destination = resolveLinks (target);

            for (size_t k = 0; k < i; ++k)
                if (destinations[k] == destination)
                    return { failed (Failure::notAFile, "is the same file as " + files[k].target.getFileName()), (int) i };

            destinations.push_back (destination);
        }

        if (auto blocked = checkAll(); blocked.result.failed())
            return blocked;

        std::vector<juce::File> temporaries;

        const auto discardAll = [&]
        {
            for (const auto& temporary : temporaries)
                discard (temporary);
        };

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto prepared = prepareReplacement (destinations[i], static_cast<const char*> (files[i].data), files[i].size);

            if (prepared.result.failed())
            {
                discardAll();
                return { prepared.result, (int) i };
            }

            temporaries.push_back (prepared.temporary);
        }

        // Once more, now that every new content is on the disk: what changed
        // meanwhile stops the set before any old file is touched.
        if (auto blocked = checkAll(); blocked.result.failed())
        {
            discardAll();
            return blocked;
        }

        for (size_t i = 0; i < files.size(); ++i)
        {
            if (auto moved = moveIntoPlace (temporaries[i], destinations[i]); moved.failed())
            {
                for (size_t k = i + 1; k < temporaries.size(); ++k)
                    discard (temporaries[k]);

                return { moved, (int) i, (int) i };
            }
        }

        return { juce::Result::ok(), -1, (int) files.size() };
       #endif
    }
    catch (const std::bad_alloc&)
    {
        return { juce::Result::fail ("not enough memory to write it"), -1 };
    }
}

juce::File SafeFileWriter::resolveLinks (const juce::File& file)
{
    auto current = file;

    for (int hop = 0; hop < maximumLinkHops && current.isSymbolicLink(); ++hop)
        current = current.getLinkedTarget();

    return current;
}

SafeFileWriter::Failure SafeFileWriter::failureForErrno (int errorNumber) noexcept
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (errorNumber);
    return Failure::other;
   #else
    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:     return Failure::diskFull;
        case EROFS:     return Failure::diskReadOnly;
        case EACCES:
        case EPERM:     return Failure::fileProtected;
        case ENOENT:
        case ENOTDIR:   return Failure::folderMissing;
        case EISDIR:    return Failure::notAFile;
        default:        return Failure::other;
    }
   #endif
}

SafeFileWriter::WriteResult SafeFileWriter::writeBytes (const juce::File& target, const void* data, size_t size)
{
    try
    {
        return writeAnywhere (target, static_cast<const char*> (data), size);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("not enough memory to write it");
    }
}

SafeFileWriter::WriteResult SafeFileWriter::writeTextReporting (const juce::File& target, const juce::String& text)
{
    return writeBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result SafeFileWriter::tryWriteText (const juce::File& target, const juce::String& text)
{
    return writeTextReporting (target, text).result;
}

juce::Result SafeFileWriter::tryWriteData (const juce::File& target, const void* data, size_t size)
{
    return writeBytes (target, data, size).result;
}

bool SafeFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    const auto result = tryWriteText (target, text);

    if (result.failed())
        juce::Logger::writeToLog ("Could not write " + target.getFullPathName() + ": " + result.getErrorMessage()
                                  + "; the file was left as it was");

    return result.wasOk();
}
