#pragma once

#include <juce_core/juce_core.h>

/**
    Opens a file for reading without ever waiting on it, for every file the
    program reads (projects, pictures, the settings file, imports). The open
    itself does not block (a pipe with no writer, a device), the descriptor it
    gives is examined, and anything but a plain file is refused. Looking at
    the name first and opening it afterwards would let the file be swapped for
    a pipe in between.

    The reasons read as the end of a sentence about the file: "does not
    exist", "is a folder", "is a pipe, not a file", "cannot be read: ...".
*/
class GuardedFileReader final
{
public:
    explicit GuardedFileReader (const juce::File& file);

    /** The file of that name in the folder open as folderDescriptor, never
        through a symbolic link (a link is refused as one); file is the path it
        is known by, for the words. */
    GuardedFileReader (int folderDescriptor, const juce::String& name, const juce::File& file);
    ~GuardedFileReader();

    /** False when the file could not be opened or is not a plain file. */
    bool openedOk() const noexcept                 { return status.wasOk(); }

    /** Why the file cannot be read, or ok. */
    const juce::Result& getStatus() const noexcept { return status; }

    /** False when nothing of that name exists (the open failed for that). */
    bool fileExists() const noexcept               { return ! missing; }

    /** The size of the opened file, in bytes. */
    juce::int64 getSize() const noexcept           { return size; }

    /** The same value for every name of one file (its device and inode), so
        that names which lead to one file can share what was read from it. */
    juce::String getIdentity() const               { return identity; }

    /** Reads the whole file into bytes. A file of more than maximumSize bytes
        is refused, also one that grew after it was opened; wasTooLarge()
        then tells that case from a failed read. */
    juce::Result readAll (juce::MemoryBlock& bytes, juce::int64 maximumSize);

    /** True when the last readAll refused the file for its size. */
    bool wasTooLarge() const noexcept              { return tooLarge; }

    /** Opens and reads in one go. */
    static juce::Result readWholeFile (const juce::File& file, juce::int64 maximumSize, juce::MemoryBlock& bytes);

    /** "larger than 256 MB": the words of a size refusal. */
    static juce::String describeLimit (juce::int64 maximumSize);

private:
    void open (int folderDescriptor, const char* name, int extraFlags);

    juce::File file;
    juce::Result status { juce::Result::ok() };
    juce::int64 size = 0;
    juce::String identity;
    bool tooLarge = false;
    bool missing = false;
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (GuardedFileReader)
};
