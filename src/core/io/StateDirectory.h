#pragma once

#include "core/io/SafeFileWriter.h"

#include <vector>

/**
    A folder of the state folder held open by its descriptor, so that every
    name read, written or removed in it is taken in that very folder: nothing
    below the state folder is reached through a symbolic link, and a link or a
    file planted where a folder of the program belongs is never gone through
    (a link from recovery/ to a user's folder leads nowhere).

    Files are written whole (a temporary name, then a rename) and created
    0600, folders 0700, whatever the modes of the folders around them: what
    the program keeps of a user's work is that user's alone.

    Only plain files are removed, one name at a time, and only empty folders:
    there is no recursive removal, so nothing can go that the caller did not
    name.
*/
class StateDirectory final
{
public:
    /** What a name in the folder is, without following a link. */
    enum class Kind
    {
        missing,
        file,       // a plain file
        folder,     // a real folder
        other       // a link, a pipe, a device, a socket
    };

    struct Entry
    {
        juce::String name;
        Kind kind;
    };

    StateDirectory() = default;
    StateDirectory (StateDirectory&&) noexcept;
    StateDirectory& operator= (StateDirectory&&) noexcept;
    ~StateDirectory();

    /** Opens a folder by its path, which is followed as it stands (the way to
        the state folder is the user's own set-up: a linked ~/.local is
        common), making it and its parents (0700) when create is set. */
    static SafeFileWriter::WriteResult open (const juce::File& folder, bool create, StateDirectory& result);

    /** Opens the sub-folder of that name, never through a link, making it
        (0700) when it is missing and create is set. Anything there that is not
        a folder is refused as notAFile. */
    SafeFileWriter::WriteResult openChild (const juce::String& name, bool create, StateDirectory& result) const;

    bool isOpen() const noexcept                     { return descriptor >= 0; }
    const juce::File& getPath() const noexcept       { return path; }
    juce::File getChildFile (const juce::String& name) const { return path.getChildFile (name); }
    int getDescriptor() const noexcept               { return descriptor; }

    Kind kindOf (const juce::String& name) const;

    /** The size of the plain file of that name, or -1 when it is none. */
    juce::int64 sizeOf (const juce::String& name) const;

    /** When what is at the name was last changed, or Time() when nothing is. */
    juce::Time modificationTime (const juce::String& name) const;

    /** Every name in the folder but "." and "..", sorted. */
    std::vector<Entry> entries() const;

    /** True while the name is still the folder that other holds open (it was
        not removed or replaced since other was opened). */
    bool holds (const juce::String& name, const StateDirectory& other) const;

    /** Writes the bytes as the file of that name, whole or not at all, mode
        0600. A name taken by anything but a plain file is refused. */
    SafeFileWriter::WriteResult writeFile (const juce::String& name, const void* data, size_t size) const;

    /** Reads the plain file of that name (not through a link, never waiting
        on a pipe), of at most maximumSize bytes. */
    bool readFile (const juce::String& name, juce::int64 maximumSize, juce::MemoryBlock& bytes) const;

    /** Removes the name when it is a plain file; anything else stays. */
    bool removeFile (const juce::String& name) const;

    /** Removes the sub-folder of that name when it is a real, empty folder. */
    bool removeEmptyFolder (const juce::String& name) const;

    /** Moves the entry to newName in the destination folder; fails rather
        than replace anything there. */
    bool moveTo (const juce::String& name, const StateDirectory& destination, const juce::String& newName) const;

    /** Opens the plain file of that name for reading and writing (read only
        when that is refused), made 0600 when missing and create is set: a
        descriptor to lock, or -1. */
    int openLockFile (const juce::String& name, bool create) const;

    /** True for the name writeFile gives its temporary file, which a crash
        half-way through a write leaves behind. */
    static bool isTemporaryName (const juce::String& name);

private:
    StateDirectory (int descriptor, const juce::File& path);

    bool mayAddNames() const;

    int descriptor = -1;
    juce::File path;

    JUCE_DECLARE_NON_COPYABLE (StateDirectory)
};
