#pragma once

#include <juce_core/juce_core.h>

struct stat;

/**
    The one check of what is at a name before it is read or replaced: a plain
    file, a folder, something else (a pipe, a device, a socket, or a link when
    links are not followed) or nothing. Reading a pipe or a device could block
    for good, and replacing one would destroy it, so every reader and writer
    asks here. Each caller says whether a link is followed to what it names.

    Where the caller also needs the rest of what stat found (a mode to keep,
    a size), it passes a struct stat to be filled.
*/
class PlainFile final
{
public:
    enum class Links
    {
        follow,         // stat: a link counts as what it points at
        notFollowed     // lstat: a link counts as something else
    };

    enum class Kind
    {
        missing,        // nothing there, or it could not be looked at
        plainFile,
        folder,
        other
    };

    /** What is at the path. */
    static Kind kindAt (const juce::File& file, Links links, struct stat* info = nullptr);

    /** What is at a name in the folder open as folderDescriptor. */
    static Kind kindIn (int folderDescriptor, const char* name, Links links, struct stat* info = nullptr);

    /** What an open descriptor is. */
    static Kind kindOf (int descriptor, struct stat* info = nullptr);

    /** True when the path names a plain file. */
    static bool isPlainFile (const juce::File& file, Links links) { return kindAt (file, links) == Kind::plainFile; }

    /** The kind a stat mode stands for. */
    static Kind kindOfMode (unsigned int mode) noexcept;
};
