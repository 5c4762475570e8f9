/*
 * Opens a file, makes sure it is a plain one and reads it whole up to a size limit. The
 * constructors do the opening and checking and leave any failure in status; readAll() returns that
 * failure first, so a reader can be built and used without a test in between. Outside Windows,
 * both constructors meet in open(), and the checks and the read use the same descriptor, so a path
 * that changes meanwhile does not change what is read. Failure texts are predicates, to be put
 * after a file name.
 */
#include "core/io/GuardedFileReader.h"

#include "core/io/PlainFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
   #if ! JUCE_WINDOWS
    juce::String kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))   return "is a folder";
        if (S_ISFIFO (mode))  return "is a pipe, not a file";
        if (S_ISSOCK (mode))  return "is a socket, not a file";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "is a device, not a file";

        return "is not a plain file";
    }

    juce::String reasonForOpenError (int error)
    {
        switch (error)
        {
            case ENOENT:  return "does not exist";
            case ENOTDIR: return "does not exist (a part of its path is not a folder)";
            case ELOOP:   return "cannot be read: too many symbolic links";
            case ENXIO:   return "is a socket or a device that is not there, not a file";
            default:      return "cannot be read: " + juce::String (std::strerror (error));
        }
    }
   #endif
}

juce::String GuardedFileReader::describeLimit (juce::int64 maximumSize)
{
    constexpr juce::int64 megabyte = 1024 * 1024;

    // Whole megabytes, the remainder dropped; a limit below 1 MB is given in bytes, since it would
    // otherwise read "0 MB".
    if (maximumSize >= megabyte)
        return "larger than " + juce::String (maximumSize / megabyte) + " MB";

    return "larger than " + juce::String (maximumSize) + " bytes";
}

GuardedFileReader::GuardedFileReader (const juce::File& f)
    : file (f)
{
    if (file == juce::File())
    {
        // missing is set apart from status so that a file that is not there can be told from one
        // that is there but cannot be read.
        missing = true;
        status = juce::Result::fail ("does not exist");
        return;
    }

   #if JUCE_WINDOWS
    if (file.isDirectory())
    {
        status = juce::Result::fail ("is a folder");
    }
    else if (! file.existsAsFile())
    {
        missing = true;
        status = juce::Result::fail ("does not exist");
    }
    else
    {
        size = file.getSize();
    }

    // Here the path stands for the file; elsewhere device and inode do, so two hard links to one
    // file have the same identity.
    identity = file.getFullPathName();
   #else
    // The path is absolute, so AT_FDCWD plays no part in finding it. No extra flags: symbolic
    // links are followed here, unlike in the folder constructor.
    open (AT_FDCWD, file.getFullPathName().toRawUTF8(), 0);
   #endif
}

GuardedFileReader::GuardedFileReader (int folderDescriptor, const juce::String& name, const juce::File& f)
    : file (f)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (folderDescriptor, name);
    status = juce::Result::fail ("cannot be read here");
   #else
    // The name must be a single component: O_NOFOLLOW guards only the last one, so a link earlier
    // in a longer path would still be followed.
    if (name.isEmpty() || name.containsChar ('/'))
    {
        missing = true;
        status = juce::Result::fail ("does not exist");
        return;
    }

    open (folderDescriptor, name.toRawUTF8(), O_NOFOLLOW);
   #endif
}

#if ! JUCE_WINDOWS
void GuardedFileReader::open (int folderDescriptor, const char* name, int extraFlags)
{
    // O_NONBLOCK makes the open of a pipe without a writer (or of a device
    // that waits for a carrier) return at once; the descriptor is then
    // examined, so what is read is exactly what was checked.
    do
    {
        handle = ::openat (folderDescriptor, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    }
    while (handle < 0 && errno == EINTR);

    if (handle < 0)
    {
        // Saved at once, because later calls may overwrite errno before the text is made.
        const auto error = errno;
        missing = error == ENOENT || error == ENOTDIR;

        if (error == ELOOP && (extraFlags & O_NOFOLLOW) != 0)
            status = juce::Result::fail ("is a symbolic link, which is not followed here");
        else
            status = juce::Result::fail (error == EISDIR ? juce::String ("is a folder") : reasonForOpenError (error));

        return;
    }

    struct stat info {};

    if (PlainFile::kindOf (handle, &info) == PlainFile::Kind::missing)
    {
        status = juce::Result::fail ("cannot be read: " + juce::String (std::strerror (errno)));
        return;
    }

    if (PlainFile::kindOfMode ((unsigned int) info.st_mode) != PlainFile::Kind::plainFile)
    {
        // The descriptor stays open on this and the later failures; the destructor closes it.
        status = juce::Result::fail (kindOf (info.st_mode));
        return;
    }

    // A plain file never blocks, but reads should not come back short for
    // the flag's sake either.
    const auto flags = ::fcntl (handle, F_GETFL);

    if (flags < 0 || ::fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        status = juce::Result::fail ("cannot be read: " + juce::String (std::strerror (errno)));
        return;
    }

    size = static_cast<juce::int64> (info.st_size);
    identity = juce::String (static_cast<juce::uint64> (info.st_dev)) + ":" + juce::String (static_cast<juce::uint64> (info.st_ino));
}
#endif

GuardedFileReader::~GuardedFileReader()
{
   #if ! JUCE_WINDOWS
    if (handle >= 0)
        ::close (handle);
   #endif
}

juce::Result GuardedFileReader::readAll (juce::MemoryBlock& bytes, juce::int64 maximumSize)
{
    // Cleared before any check, so a failed read never leaves earlier contents with the caller.
    bytes.reset();
    tooLarge = false;

    if (status.failed())
        return status;

    if (size > maximumSize)
    {
        tooLarge = true;
        return juce::Result::fail (describeLimit (maximumSize));
    }

   #if JUCE_WINDOWS
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return juce::Result::fail ("cannot be read: " + in.getStatus().getErrorMessage());

    // One byte more than allowed is asked for, so that a file that has grown past the limit is
    // noticed below.
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maximumSize + 1));

    if (in.getStatus().failed())
        return juce::Result::fail ("cannot be read: " + in.getStatus().getErrorMessage());
   #else
    // The file may grow while it is read, so the read stops one byte past the
    // limit rather than trusting the size taken at the open.
    bytes.setSize (static_cast<size_t> (juce::jmin (size, maximumSize) + 1), false);
    size_t filled = 0;

    for (;;)
    {
        // A full block means either the limit is passed or the file grew. With size 100 and limit
        // 1000 the block starts at 101 bytes: an unchanged file fills 100 and the spare byte lets
        // the next read report the end without growing. A growing file takes it to 202, 404, 808
        // and at last 1001, where the loop stops.
        if (filled == bytes.getSize())
        {
            if (static_cast<juce::int64> (filled) > maximumSize)
                break;

            bytes.setSize (juce::jmin (bytes.getSize() * 2, static_cast<size_t> (maximumSize + 1)), false);
        }

        const auto got = ::read (handle, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            const auto error = errno;
            bytes.reset();
            return juce::Result::fail ("cannot be read: " + juce::String (std::strerror (error)));
        }

        if (got == 0)
            break;

        filled += static_cast<size_t> (got);
    }

    // Trims the spare room, so the block's size is the number of bytes read.
    bytes.setSize (filled, false);
   #endif

    // The size at the open passed the limit, so this catches a file that grew since; a cut-off
    // file is not handed out.
    if (static_cast<juce::int64> (bytes.getSize()) > maximumSize)
    {
        bytes.reset();
        tooLarge = true;
        return juce::Result::fail (describeLimit (maximumSize));
    }

    return juce::Result::ok();
}

juce::Result GuardedFileReader::readWholeFile (const juce::File& file, juce::int64 maximumSize, juce::MemoryBlock& bytes)
{
    // Suits callers that need just the bytes or the reason; missing, tooLarge and identity go with
    // the reader.
    GuardedFileReader reader (file);
    return reader.readAll (bytes, maximumSize);
}
