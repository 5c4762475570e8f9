#include "files/SafeFileWriter.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstdio>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int maximumLinkHops = 40;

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

    juce::String errnoText()
    {
       #if JUCE_WINDOWS
        return "the system refused";
       #else
        return juce::String (std::strerror (errno));
       #endif
    }

    using WriteResult = SafeFileWriter::WriteResult;
    using Failure = SafeFileWriter::Failure;

    WriteResult failed (Failure failure, const juce::String& message)
    {
        return { juce::Result::fail (message), failure };
    }

    /** A failure from the errno of the call that just failed. */
    WriteResult failedWithErrno (int errorNumber, const juce::String& message)
    {
        return failed (SafeFileWriter::failureForErrno (errorNumber), message);
    }

    juce::File temporarySibling (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();
        juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto candidate = folder.getChildFile ("." + target.getFileName() + ".saving-"
                                                        + juce::String::toHexString (random.nextInt64()));
            if (! candidate.exists() && ! candidate.isSymbolicLink())
                return candidate;
        }

        return {};
    }

    /** Moves the finished temporary file over the target in one step, so a
        reader sees either the old file or the new one. */
    WriteResult moveOver (const juce::File& temporary, const juce::File& target)
    {
       #if JUCE_WINDOWS
        if (temporary.replaceFileIn (target))
            return juce::Result::ok();

        return juce::Result::fail ("could not replace the file");
       #else
        if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            const auto error = errno;
            return failedWithErrno (error, "could not replace the file: " + errnoText());
        }

        // Make the rename itself durable; a folder that cannot be synced
        // still holds the new file.
        const auto folderHandle = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY);

        if (folderHandle >= 0)
        {
            ::fsync (folderHandle);
            ::close (folderHandle);
        }

        return juce::Result::ok();
       #endif
    }

    juce::String failureOf (const juce::FileOutputStream& out)
    {
        if (out.getStatus().failed())
            return out.getStatus().getErrorMessage();

        return "not every byte was written (is the disk full?)";
    }

    /** Writes the bytes to the temporary file and checks every step. The
        errno of a failed call is taken at once: closing the stream may change it. */
    WriteResult writeWhole (const juce::File& temporary, const char* data, size_t size)
    {
        {
            errno = 0;
            juce::FileOutputStream out (temporary);

            if (out.failedToOpen())
                return failedWithErrno (errno, "could not create a temporary file: " + out.getStatus().getErrorMessage());

            // A short write without an error is what a full disk gives.
            if (size > 0 && ! out.write (data, size))
                return failedWithErrno (out.getStatus().failed() ? errno : ENOSPC, "writing failed: " + failureOf (out));

            out.flush();

            if (out.getStatus().failed())
                return failedWithErrno (errno, "writing failed: " + out.getStatus().getErrorMessage());
        }

        const auto written = temporary.getSize();

        if (written != static_cast<juce::int64> (size))
            return failed (Failure::diskFull,
                           "only " + juce::String (written) + " of " + juce::String (static_cast<juce::int64> (size))
                           + " bytes reached the disk");

        return juce::Result::ok();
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
        case EROFS:     return Failure::folderReadOnly;
        case EACCES:
        case EPERM:     return Failure::fileProtected;
        case ENOENT:
        case ENOTDIR:   return Failure::folderMissing;
        case EISDIR:    return Failure::notAFile;
        default:        return Failure::other;
    }
   #endif
}

juce::Result SafeFileWriter::tryWriteText (const juce::File& target, const juce::String& text)
{
    return writeTextReporting (target, text).result;
}

SafeFileWriter::WriteResult SafeFileWriter::writeTextReporting (const juce::File& target, const juce::String& text)
{
    return writeBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result SafeFileWriter::tryWriteData (const juce::File& target, const void* data, size_t size)
{
    return writeBytes (target, data, size).result;
}

SafeFileWriter::WriteResult SafeFileWriter::writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File())
        return juce::Result::fail ("no file given");

    // Writing through a link means writing the file it points at; replacing
    // the link itself would turn it into a plain file.
    const auto destination = resolveLinks (target);

    if (destination.isSymbolicLink())
        return juce::Result::fail ("too many symbolic links");

    if (destination.isDirectory())
        return failed (Failure::notAFile, "is a folder");

    const auto folder = destination.getParentDirectory();

    if (! folder.isDirectory())
        return failed (Failure::folderMissing, "its folder does not exist");

    if (destination.exists() && isWriteProtected (destination))
        return failed (Failure::fileProtected, "is read-only");

    if (isWriteProtected (folder))
        return failed (Failure::folderReadOnly, "its folder is read-only");

    const auto temporary = temporarySibling (destination);

    if (temporary == juce::File())
        return juce::Result::fail ("no free name for a temporary file");

    auto result = writeWhole (temporary, static_cast<const char*> (data), size);

   #if ! JUCE_WINDOWS
    // The new file keeps the permissions the old one had.
    if (result.wasOk() && destination.existsAsFile())
    {
        struct stat info;

        if (::stat (destination.getFullPathName().toRawUTF8(), &info) == 0)
            ::chmod (temporary.getFullPathName().toRawUTF8(), info.st_mode & 07777);
    }
   #endif

    if (result.wasOk())
        result = moveOver (temporary, destination);

    if (result.failed())
        temporary.deleteFile();

    return result;
}

bool SafeFileWriter::writeText (const juce::File& target, const juce::String& text)
{
    const auto result = tryWriteText (target, text);

    if (result.failed())
        juce::Logger::writeToLog ("Could not write " + target.getFullPathName() + ": " + result.getErrorMessage()
                                  + "; the file was left as it was");

    return result.wasOk();
}
