/*
 * Finds the per-user state folder, makes folders with their parents, and builds and recognises the
 * time stamps used as file names. The functions keep no state; isDatedName must accept whatever
 * timeStamp produces, so their formats change together.
 */
#include "core/io/StateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

juce::File StateFolder::location()
{
    const auto* state = std::getenv ("XDG_STATE_HOME");
    juce::File base;

    // The path is tested before a juce::File is built from it, as that class expects an absolute
    // path.
    if (state != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (state)))
        base = juce::File (juce::String::fromUTF8 (state));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local").getChildFile ("state");

    return base.getChildFile ("Lanternfold").getChildFile ("Kinemorphica");
}

// Calls itself for the parent until it meets an existing folder, then makes the missing ones on
// the way back. For /a/b/c with only /a present, it makes /a/b and then /a/b/c.
SafeFileWriter::WriteResult StateFolder::createFolder (const juce::File& folder)
{
    using Failure = SafeFileWriter::Failure;

    if (folder.isDirectory())
        return juce::Result::ok();

    // Looked at again: another session may have made it since the look above.
    if (folder.exists() && ! folder.isDirectory())
        return { juce::Result::fail (folder.getFullPathName() + " is not a folder"), Failure::notAFile };

    const auto parent = folder.getParentDirectory();

    // A root is its own parent; without this stop the recursion would not end.
    if (parent == folder)
        return { juce::Result::fail ("no folder to make it in"), Failure::folderMissing };

    const auto made = createFolder (parent);

    if (made.failed())
        return made;

   #if JUCE_WINDOWS
    const auto result = folder.createDirectory();
    return { result, Failure::other };
   #else
    // A folder without write bits is refused to root as well, as SafeFileWriter does.
    struct stat info {};

    if (::stat (parent.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return { juce::Result::fail (parent.getFullPathName() + " is read-only"), Failure::folderReadOnly };

    // EEXIST with a folder in place means another session was quicker, which serves as well.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || (errno == EEXIST && folder.isDirectory()))
        return juce::Result::ok();

    const auto error = errno;
    const auto message = juce::Result::fail ("cannot make " + folder.getFullPathName() + ": " + juce::String (std::strerror (error)));

    // Not being allowed to add a folder is the parent folder's protection.
    if (error == EACCES || error == EPERM || error == EROFS)
        return { message, Failure::folderReadOnly };

    // EEXIST left over here means that something other than a folder holds the name.
    return { message, error == EEXIST ? Failure::notAFile : SafeFileWriter::failureForErrno (error) };
   #endif
}

juce::String StateFolder::timeStamp (juce::Time time)
{
    // Padding keeps text order equal to number order: 7 ms becomes "007" and sorts before "250".
    return time.formatted ("%Y-%m-%d_%H-%M-%S") + "-" + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
}

bool StateFolder::isDatedName (const juce::String& name)
{
    // "d" stands for a digit and other characters for themselves, 23 in all. Only the shape is
    // checked, so a month of 99 passes.
    static const char pattern[] = "dddd-dd-dd_dd-dd-dd-ddd";
    const auto tilde = name.indexOfChar ('~');
    const auto stamp = tilde < 0 ? name : name.substring (0, tilde);

    if (tilde >= 0)
    {
        const auto digits = name.substring (tilde + 1);

        if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
            return false;
    }

    if (stamp.length() != (int) sizeof (pattern) - 1)
        return false;

    auto p = stamp.getCharPointer();

    for (int i = 0; i < stamp.length(); ++i, ++p)
        if (pattern[i] == 'd' ? (*p < '0' || *p > '9') : *p != (juce::juce_wchar) pattern[i])
            return false;

    return true;
}
