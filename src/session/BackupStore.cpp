/*
 * Copies a file's current bytes into a dated series before something overwrites it. keepPrevious
 * reads the old file, returns early when a copy would add nothing, then opens the folder through
 * openFolder, writes the copy and trims the series. seriesIn alone decides which entries count as
 * backups and in what order, so the listing, the duplicate check and the trimming agree. Nothing
 * about the series is held in memory: the folder is listed afresh whenever it is needed.
 */
#include "session/BackupStore.h"

#include "core/io/GuardedFileReader.h"
#include "core/io/PlainFile.h"
#include "core/io/StateDirectory.h"

#include <algorithm>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    struct Dated
    {
        juce::String name;
        juce::String stamp;   // the stamp with its "~" counter, if any
    };

    /** The backup's time and counter when the name is one of fileName's
        backups: stem "." stamp ["~" counter] extension. */
    bool parseBackupName (const juce::String& name, const juce::String& fileName, Dated& dated)
    {
        const auto original = juce::File ("/").getChildFile (fileName);
        const auto stem = original.getFileNameWithoutExtension() + ".";
        const auto extension = original.getFileExtension();

        // The length test keeps the two matches from sharing a dot: Hero.kmx itself starts with
        // "Hero." and ends with ".kmx", but its 8 characters are fewer than 5 + 4.
        if (! name.startsWith (stem) || ! name.endsWith (extension)
            || name.length() < stem.length() + extension.length())
            return false;

        const auto middle = name.substring (stem.length(), name.length() - extension.length());

        if (! StateFolder::isDatedName (middle))
            return false;

        dated.name = name;
        dated.stamp = middle;
        return true;
    }

    int counterOf (const juce::String& stamp)
    {
        return stamp.containsChar ('~') ? stamp.fromFirstOccurrenceOf ("~", false, false).getIntValue() : 0;
    }

    /** The backups of a file name in the folder, newest first: plain files
        only, so a link or a folder named like one is never counted or removed. */
    std::vector<Dated> seriesIn (const StateDirectory& folder, const juce::String& fileName)
    {
        std::vector<Dated> found;

        for (const auto& entry : folder.entries())
        {
            Dated dated;

            if (entry.kind == StateDirectory::Kind::file && parseBackupName (entry.name, fileName, dated))
                found.push_back (dated);
        }

        // Stamps compare as text, so newest first relies on their fields running from year to
        // millisecond at fixed width. Within one stamp the counters compare as numbers, or ~10
        // would sort as older than ~9; a name without a counter is 0, the oldest.
        std::sort (found.begin(), found.end(), [] (const Dated& a, const Dated& b)
        {
            const auto stampA = a.stamp.upToFirstOccurrenceOf ("~", false, false);
            const auto stampB = b.stamp.upToFirstOccurrenceOf ("~", false, false);
            return stampA != stampB ? stampA > stampB : counterOf (a.stamp) > counterOf (b.stamp);
        });

        return found;
    }

    bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
       #if ! JUCE_WINDOWS
        if (! PlainFile::isPlainFile (file, PlainFile::Links::follow))
            return false;
       #endif

        // Opened without waiting and checked again on the descriptor, in case
        // the name was swapped for a pipe since the look above.
        return GuardedFileReader::readWholeFile (file, BackupStore::maximumFileSize, bytes).wasOk();
    }

    bool holds (const juce::MemoryBlock& bytes, const void* data, size_t size)
    {
        return bytes.getSize() == size && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
    }
}

BackupStore::BackupStore (const juce::File& stateFolder)
    : state (stateFolder), folder (stateFolder.getChildFile ("backups"))
{
}

FileOutcome BackupStore::Kept::addedTo (const FileOutcome& outcome) const
{
    if (written.wasOk())
        return outcome;

    const auto words = foreign != juce::File() ? FileOutcome::notOurFolderWords (foreign)
                                               : FileOutcome::wordsFor (FileOutcome::reasonFor (written.failure));
    return outcome.withNote ("no backup of the old file: " + words, true);
}

// Success does not prove that backups is open: with create false, a missing state or backups
// folder also gives ok and leaves backups as the caller passed it. foreign is cleared first, so a
// value in it belongs to this call.
SafeFileWriter::WriteResult BackupStore::openFolder (bool create, StateDirectory& backups, juce::File& foreign) const
{
    StateDirectory root;
    foreign = juce::File();

    if (! create && ! state.isDirectory())
        return juce::Result::ok();

    auto opened = StateDirectory::open (state, create, root);

    if (opened.failed())
        return opened;

    const auto kind = root.kindOf (folder.getFileName());

    if (kind == StateDirectory::Kind::missing && ! create)
        return juce::Result::ok();

    // A link or a file in its place is not the program's: what it leads to
    // is never written into, and nothing there is ever removed.
    if (kind != StateDirectory::Kind::missing && kind != StateDirectory::Kind::folder)
        opened = { juce::Result::fail (folder.getFullPathName() + " is not a folder"), SafeFileWriter::Failure::notAFile };
    else
        opened = root.openChild (folder.getFileName(), create, backups);

    if (opened.failure == SafeFileWriter::Failure::notAFile)
        foreign = folder;

    return opened;
}

juce::Array<juce::File> BackupStore::backupsOf (const juce::String& fileName) const
{
    StateDirectory backups;
    juce::File foreign;
    juce::Array<juce::File> files;

    if (openFolder (false, backups, foreign).wasOk())
        for (const auto& dated : seriesIn (backups, fileName))
            files.add (folder.getChildFile (dated.name));

    return files;
}

BackupStore::Kept BackupStore::keepPrevious (const juce::File& target, const juce::String& newText) const
{
    return keepPrevious (target, newText.toRawUTF8(), newText.getNumBytesAsUTF8());
}

BackupStore::Kept BackupStore::keepPrevious (const juce::File& target, const void* newData, size_t newSize) const
{
    Kept kept;
    const auto current = SafeFileWriter::resolveLinks (target);

    if (! current.existsAsFile())
        return kept;

    juce::MemoryBlock old;

    // The failure is only reported in written; writeSave and the exports still go on to replace
    // the file.
    if (! readRegularFile (current, old))
    {
        kept.written = { juce::Result::fail ("cannot read " + current.getFullPathName()), SafeFileWriter::Failure::other };
        return kept;
    }

    // Saving the same rig again replaces nothing worth keeping, and must not
    // push older versions out of the series.
    if (holds (old, newData, newSize))
        return kept;

    StateDirectory backups;
    kept.written = openFolder (true, backups, kept.foreign);

    if (kept.written.failed())
        return kept;

    // The series goes by the name that was asked for, while the bytes came from wherever a link at
    // that name leads.
    const auto fileName = target.getFileName();
    const auto series = seriesIn (backups, fileName);

    if (! series.empty())
    {
        juce::MemoryBlock newest;

        // Only the newest copy is compared, so contents going A, B, A are kept three times. A copy
        // that cannot be read counts as different, and a fresh one is written.
        if (backups.readFile (series.front().name, maximumFileSize, newest) && holds (newest, old.getData(), old.getSize()))
            return kept;
    }

    const auto original = folder.getChildFile (fileName);
    const auto stem = original.getFileNameWithoutExtension() + "." + StateFolder::timeStamp (juce::Time::getCurrentTime());
    auto name = stem + original.getFileExtension();

    // The counter starts at 2 because the plain name is the first of its stamp: a second backup
    // with the same stamp gets ~2, the next ~3.
    for (int counter = 2; backups.kindOf (name) != StateDirectory::Kind::missing && counter < 1000; ++counter)
        name = stem + "~" + juce::String (counter) + original.getFileExtension();

    kept.written = backups.writeFile (name, old.getData(), old.getSize());

    if (kept.written.failed())
        return kept;

    kept.backup = folder.getChildFile (name);

    // Listed again so the new copy counts, and only after its write succeeded, so a failed one
    // costs no old backup. With 20 kept before there are now 21, and index 20, the last in the
    // order, goes.
    const auto all = seriesIn (backups, fileName);

    for (size_t i = keptPerName; i < all.size(); ++i)
        backups.removeFile (all[i].name);

    return kept;
}
