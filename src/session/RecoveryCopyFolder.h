#pragma once

#include "core/io/StateDirectory.h"

#include <unistd.h>

/**
    A recovery copy folder, the folder it is in, and the lock held on it (the
    lock file's flock), each by its descriptor. The lock goes with it.
*/
struct RecoveryCopyFolder
{
    RecoveryCopyFolder (StateDirectory in, const juce::String& folderName, StateDirectory opened, int descriptor)
        : parent (std::move (in)), name (folderName), dir (std::move (opened)), lockHandle (descriptor) {}

    ~RecoveryCopyFolder()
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

    JUCE_DECLARE_NON_COPYABLE (RecoveryCopyFolder)
};
