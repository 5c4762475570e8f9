#pragma once

#include "core/io/FileOutcome.h"
#include "core/io/StateFolder.h"

class StateDirectory;

/**
    Keeps the previous version of a file that a save or an export is about to
    replace, in the state folder's backups/ as NAME.<date and time>.EXT (for
    Hero.kmx: Hero.2024-05-31_14-03-59-250.kmx), the newest keptPerName
    backups of each file name, each readable by the user alone (0600). Files
    of the same name in different folders share one series. backups/ is
    never reached through a link, and only plain files named as backups are
    ever removed from it.

    Call keepPrevious just before the write: when the write then fails, the
    old file and its backup are both still there.
*/
class BackupStore final
{
public:
    static constexpr int keptPerName = 20;

    explicit BackupStore (const juce::File& stateFolder = StateFolder::location());

    const juce::File& getFolder() const noexcept { return folder; }

    struct Kept
    {
        /** The backup written, or File() when none was needed or it failed. */
        juce::File backup;

        /** Ok also when nothing needed keeping. */
        SafeFileWriter::WriteResult written { juce::Result::ok() };

        /** What was in the place of the backups folder and is not one of the
            program's (a link, a file), when that is why there is no backup. */
        juce::File foreign;

        /** The outcome of the save or export with a failed backup noted. */
        FileOutcome addedTo (const FileOutcome& outcome) const;
    };

    /** Copies the file now at the target into the backups, unless there is
        none, it already holds the new bytes, or the newest backup of its name
        holds the same bytes. */
    Kept keepPrevious (const juce::File& target, const juce::String& newText) const;
    Kept keepPrevious (const juce::File& target, const void* newData, size_t newSize) const;

    /** The backups of a file name, newest first. */
    juce::Array<juce::File> backupsOf (const juce::String& fileName) const;

    /** The largest file that is backed up; a larger one is replaced without. */
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;

private:
    SafeFileWriter::WriteResult openFolder (bool create, StateDirectory& backups, juce::File& foreign) const;

    juce::File state;
    juce::File folder;
};
