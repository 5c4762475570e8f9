/*
 * Sorts what a path, a name in an open folder or an open descriptor leads to into one Kind: each
 * lookup makes a single stat-family call and kindFound judges its outcome.
 */
#include "core/io/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    PlainFile::Kind kindFound (int statResult, const struct stat& found, struct stat* info)
    {
        // Filled even after a failed call; the callers zero found first, so no uninitialised
        // fields get out.
        if (info != nullptr)
            *info = found;

        // The result is tested first because a zeroed mode would count as other, not missing.
        return statResult == 0 ? PlainFile::kindOfMode ((unsigned int) found.st_mode) : PlainFile::Kind::missing;
    }
}

PlainFile::Kind PlainFile::kindOfMode (unsigned int mode) noexcept
{
    if (S_ISREG ((mode_t) mode))
        return Kind::plainFile;

    // For example, 0040755 is a folder, while a pipe's 0010644 is other.
    return S_ISDIR ((mode_t) mode) ? Kind::folder : Kind::other;
}

PlainFile::Kind PlainFile::kindAt (const juce::File& file, Links links, struct stat* info)
{
    struct stat found {};
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto result = links == Links::follow ? ::stat (path, &found) : ::lstat (path, &found);
    return kindFound (result, found, info);
}

PlainFile::Kind PlainFile::kindIn (int folderDescriptor, const char* name, Links links, struct stat* info)
{
    struct stat found {};
    // An absolute name makes fstatat ignore folderDescriptor.
    const auto result = ::fstatat (folderDescriptor, name, &found, links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW);
    return kindFound (result, found, info);
}

PlainFile::Kind PlainFile::kindOf (int descriptor, struct stat* info)
{
    struct stat found {};
    return kindFound (::fstat (descriptor, &found), found, info);
}
