/*
 * Copies a file's current bytes under a dated name into the backups folder before they are
 * overwritten, then deletes copies of that name beyond the newest keptPerName. No index is kept:
 * the folder listing is the record, and parseBackupName turns each name back into the stamp and
 * counter that backupsOf sorts by. keepPrevious lists the series twice, first to compare the
 * newest copy with the old bytes, then, after a successful write, to prune. Names built there must
 * therefore stay parsable here, or the copies would never be found or pruned.
 */
#include "files/BackupStore.h"

#include "files/GuardedFileReader.h"

#include <algorithm>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    /** "2024-05-31_14-03-59-250": what StateFolder::timeStamp gives. */
    bool isTimeStamp (juce::String::CharPointerType p, int length)
    {
        // 'd' stands for a digit, any other character for itself. Only the shape is checked, not
        // the calendar, so month 99 would pass. The length test leaves out the terminating zero,
        // which gives 23 characters.
        static const char pattern[] = "dddd-dd-dd_dd-dd-dd-ddd";

        if (length != (int) sizeof (pattern) - 1)
            return false;

        for (int i = 0; i < length; ++i, ++p)
            if (pattern[i] == 'd' ? ! p.isDigit() : *p != (juce::juce_wchar) pattern[i])
                return false;

        return true;
    }

    // counter stays 0 for a name without "~", so the plain name ranks as older than "~2" of the
    // same stamp.
    struct Dated
    {
        juce::File file;
        juce::String stamp;
        int counter = 0;
    };

    /** The backup's time and counter when the name is one of fileName's
        backups: stem "." stamp ["~" counter] extension. */
    bool parseBackupName (const juce::String& name, const juce::String& fileName, Dated& dated)
    {
        const auto original = juce::File ("/").getChildFile (fileName);
        const auto stem = original.getFileNameWithoutExtension() + ".";
        const auto extension = original.getFileExtension();

        // The length test stops stem and extension from sharing a character: "Hero.kmx" starts
        // with "Hero." and ends with ".kmx", but its 8 characters are fewer than 5 + 4.
        if (! name.startsWith (stem) || ! name.endsWith (extension)
            || name.length() < stem.length() + extension.length())
            return false;

        auto middle = name.substring (stem.length(), name.length() - extension.length());
        const auto tilde = middle.indexOfChar ('~');
        int counter = 0;

        if (tilde >= 0)
        {
            const auto digits = middle.substring (tilde + 1);

            // containsOnly accepts an empty string, so that case is tested separately. Six digits
            // at most keep getIntValue within the int range.
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 6)
                return false;

            counter = digits.getIntValue();
            middle = middle.substring (0, tilde);
        }

        // This also keeps similar names apart: a backup of Hero.v2.kmx has "v2." before its stamp
        // and so does not count as one of Hero.kmx.
        if (! isTimeStamp (middle.getCharPointer(), middle.length()))
            return false;

        dated.stamp = middle;
        dated.counter = counter;
        return true;
    }

    bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
       #if ! JUCE_WINDOWS
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
       #endif

        // Opened without waiting and checked again on the descriptor, in case
        // the name was swapped for a pipe since the look above.
        return GuardedFileReader::readWholeFile (file, BackupStore::maximumFileSize, bytes).wasOk();
    }

    bool holds (const juce::MemoryBlock& bytes, const void* data, size_t size)
    {
        // The size is tested for zero first, so memcmp is not handed a null pointer for empty
        // data.
        return bytes.getSize() == size && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
    }
}

BackupStore::BackupStore (const juce::File& stateFolder)
    : folder (stateFolder.getChildFile ("backups"))
{
}

// A failed backup does not turn a save into a failure; it only adds a note to the outcome, which
// otherwise passes through unchanged.
FileOutcome BackupStore::Kept::addedTo (const FileOutcome& outcome) const
{
    if (written.wasOk())
        return outcome;

    return outcome.withNote ("no backup of the old file: " + FileOutcome::wordsFor (FileOutcome::reasonFor (written.failure)), true);
}

juce::Array<juce::File> BackupStore::backupsOf (const juce::String& fileName) const
{
    std::vector<Dated> found;

    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        Dated dated;
        dated.file = child;

        if (parseBackupName (child.getFileName(), fileName, dated))
            found.push_back (dated);
    }

    // The stamps have a fixed width with leading zeros, so comparing them as text orders them by
    // time. Counters compare as numbers, which puts "~10" after "~9".
    std::sort (found.begin(), found.end(), [] (const Dated& a, const Dated& b)
    {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.counter > b.counter;
    });

    juce::Array<juce::File> files;

    for (const auto& dated : found)
        files.add (dated.file);

    return files;
}

BackupStore::Kept BackupStore::keepPrevious (const juce::File& target, const juce::String& newText) const
{
    return keepPrevious (target, newText.toRawUTF8(), newText.getNumBytesAsUTF8());
}

BackupStore::Kept BackupStore::keepPrevious (const juce::File& target, const void* newData, size_t newSize) const
{
    Kept kept;
    // The bytes come from the file behind any link, while the series below is named after the
    // target as given.
    const auto current = SafeFileWriter::resolveLinks (target);

    if (! current.existsAsFile())
        return kept;

    juce::MemoryBlock old;

    if (! readRegularFile (current, old))
    {
        kept.written = { juce::Result::fail ("cannot read " + current.getFullPathName()), SafeFileWriter::Failure::other };
        return kept;
    }

    // Saving the same rig again replaces nothing worth keeping, and must not
    // push older versions out of the series.
    if (holds (old, newData, newSize))
        return kept;

    const auto fileName = target.getFileName();
    const auto series = backupsOf (fileName);

    // After a save that failed once its backup was made, a retry finds the same old bytes here and
    // adds no second copy. A newest backup that cannot be read does not count as a match.
    if (! series.isEmpty())
    {
        juce::MemoryBlock newest;

        if (readRegularFile (series.getFirst(), newest) && newest == old)
            return kept;
    }

    kept.written = StateFolder::createFolder (folder);

    if (kept.written.failed())
        return kept;

    const auto original = folder.getChildFile (fileName);
    const auto stem = original.getFileNameWithoutExtension() + "." + StateFolder::timeStamp (juce::Time::getCurrentTime());
    auto backup = folder.getChildFile (stem + original.getFileExtension());

    // Two backups within one millisecond get the same stamp; the second becomes "~2", the next
    // "~3", up to "~999".
    for (int counter = 2; backup.exists() && counter < 1000; ++counter)
        backup = folder.getChildFile (stem + "~" + juce::String (counter) + original.getFileExtension());

    kept.written = SafeFileWriter::writeBytes (backup, old.getData(), old.getSize());

    if (kept.written.failed())
        return kept;

    // Set only after the write succeeded, so a caller that finds a file here has a complete copy.
    kept.backup = backup;

    // Listed again so that the new copy counts. With 21 backups, index 20, the oldest, goes.
    // Pruning comes after the write, so a failed write costs no older version, and a failed
    // deletion is ignored.
    const auto all = backupsOf (fileName);

    for (int i = keptPerName; i < all.size(); ++i)
        all.getReference (i).deleteFile();

    return kept;
}
