#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Writes a whole text file without ever destroying the old one: the bytes go
    to a temporary file in the target's folder, every write, the flush and the
    size are checked, and only then is it moved over the target. A symbolic
    link is followed and its target written; a target the user made read-only
    is left alone. A failure leaves the old file byte for byte as it was and
    writes one line to the log.

    The temporary file is made with the old file's permissions from the start
    and given its owner and group where the process may; its name stays within
    the file system's limit however long the target's is.

    Only a plain file (or a new name) is replaced. A device or a pipe is
    written as it stands, as a stream, and never replaced; a pipe that nobody
    reads, a socket and a disk device are refused. A name of an open
    descriptor of this process (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
    written through that descriptor, so standard output appended to a file
    gets the text appended.
*/
class SafeFileWriter final
{
public:
    /** Why a write failed, in the terms a user can act on. */
    enum class Failure
    {
        none,
        folderReadOnly,   // the folder may not be written
        diskReadOnly,     // the whole volume is mounted read-only
        folderMissing,    // the folder does not exist (any more)
        fileProtected,    // the target itself may not be replaced
        diskFull,         // no space (or quota) left for the new bytes
        notAFile,         // the target is a folder or something else that is not a file
        other
    };

    /** A write's result and, when it failed, why. */
    struct WriteResult
    {
        /** Any plain Result is taken as a failure of an unnamed kind. */
        WriteResult (juce::Result r) : result (std::move (r)), failure (result.failed() ? Failure::other : Failure::none) {}
        WriteResult (juce::Result r, Failure f) : result (std::move (r)), failure (result.failed() ? f : Failure::none) {}

        bool wasOk() const noexcept { return result.wasOk(); }
        bool failed() const noexcept { return result.failed(); }

        juce::Result result;
        Failure failure;
    };

    /** Writes the bytes as they are, without the log line. */
    static WriteResult writeBytes (const juce::File& target, const void* data, size_t size);

    /** The text's UTF-8 bytes through writeBytes. */
    static WriteResult writeTextReporting (const juce::File& target, const juce::String& text);

    /** Which failure an errno value of a failed write or create stands for. */
    static Failure failureForErrno (int errorNumber) noexcept;

    /** Writes the text's UTF-8 bytes as they are (no line-end conversion). */
    static bool writeText (const juce::File& target, const juce::String& text);

    /** The same write without the log line: the reason comes back in the
        Result, for callers that report it themselves (the command-line tool). */
    static juce::Result tryWriteText (const juce::File& target, const juce::String& text);

    /** The same for bytes (a picture), with the reason in the Result. */
    static juce::Result tryWriteData (const juce::File& target, const void* data, size_t size);

    /** One file of a set written together. */
    struct SetMember
    {
        juce::File target;
        const void* data = nullptr;
        size_t size = 0;
    };

    /** A set's result and, when it failed, the index of the file that
        stopped it (-1 when none was to blame) and how many were already in
        place (only a rename that fails after the checks leaves any). */
    struct SetResult
    {
        WriteResult result;
        int failedIndex = -1;
        int replaced = 0;
    };

    /** Writes files that belong together, so that a reader never finds a
        mixed set: every new content goes to a temporary beside its target
        first, then every target is checked, and only then are they renamed
        over their targets, in the order given. A failure before the renames
        leaves every old file as it was and no temporary behind. Links are
        followed as above; a target that is not a plain file (or a new name),
        or two names of one file, refuse the whole set. */
    static SetResult writeTogether (const std::vector<SetMember>& files);

    /** Where a write to the file really goes: the end of a chain of symbolic
        links, or the file itself. */
    static juce::File resolveLinks (const juce::File& file);
};
