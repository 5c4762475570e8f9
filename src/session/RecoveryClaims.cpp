#include "session/RecoveryClaims.h"

#include "core/io/StateFolder.h"
#include "session/RecoveryCopyNames.h"

#include <cerrno>
#include <limits>

#include <sys/file.h>

namespace
{
    using Operation = FileOutcome::Operation;
    using Names = RecoveryCopyNames;

    FileOutcome foreign (const juce::File& found)
    {
        return FileOutcome::refused (Operation::recovery, found, FileOutcome::Reason::notOurFolder);
    }

    /** Takes the lock of an opened lock file without waiting. */
    bool takeLock (int descriptor)
    {
        return descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    /** What proves that a folder of the right name is a copy this program
        made: its lock file, or its recovery.json (earlier versions took the
        lock file out of a copy they set aside). An empty folder is taken too,
        as removing it loses nothing: a maker may die before its lock file. */
    bool holdsACopy (const StateDirectory& parent, const juce::String& name)
    {
        StateDirectory copy;

        if (parent.kindOf (name) != StateDirectory::Kind::folder || parent.openChild (name, false, copy).failed())
            return false;

        const auto manifest = copy.kindOf (Names::manifest);

        return copy.kindOf (Names::lock) == StateDirectory::Kind::file
            || (manifest != StateDirectory::Kind::missing && manifest != StateDirectory::Kind::folder)
            || copy.entries().empty();
    }

    /** The first thing in recovery/ or discarded/ that the program did not
        make there, or File(). */
    juce::File firstForeignEntry (const StateDirectory& folder, bool dated)
    {
        for (const auto& entry : folder.entries())
        {
            bool hidden = false;
            const auto named = dated ? StateFolder::isDatedName (entry.name) : Names::isCopyName (entry.name, hidden);

            // A copy another session is making may be renamed between the
            // listing and the look: what is gone by then was no one's.
            if (! named || (! holdsACopy (folder, entry.name) && folder.kindOf (entry.name) != StateDirectory::Kind::missing))
                return folder.getChildFile (entry.name);
        }

        return {};
    }

    /** Opens the sub-folder of the state folder unless something other than a
        folder is in its place; recovery off, naming it, when there is. */
    FileOutcome openPlace (const StateDirectory& root, const juce::String& name, bool create, StateDirectory& place)
    {
        const auto kind = root.kindOf (name);

        if (kind != StateDirectory::Kind::missing && kind != StateDirectory::Kind::folder)
            return foreign (root.getChildFile (name));

        if (kind == StateDirectory::Kind::missing && ! create)
            return FileOutcome::succeeded (Operation::recovery, root.getChildFile (name));

        const auto opened = root.openChild (name, create, place);

        if (opened.failure == SafeFileWriter::Failure::notAFile)
            return foreign (root.getChildFile (name));

        return FileOutcome::ofWrite (Operation::recovery, root.getChildFile (name), opened);
    }
}

FileOutcome RecoveryClaims::openRecovery (const juce::File& stateFolder, bool create, StateDirectory& recovery)
{
    recovery = StateDirectory();

    if (stateFolder.exists() && ! stateFolder.isDirectory())
        return foreign (stateFolder);

    if (! create && ! stateFolder.isDirectory())
        return FileOutcome::succeeded (Operation::recovery, stateFolder);

    StateDirectory root;
    const auto opened = StateDirectory::open (stateFolder, create, root);

    if (opened.failed())
        return FileOutcome::ofWrite (Operation::recovery, stateFolder, opened);

    // recovery/ stays open when only something beside it is foreign: the
    // copies in it may still be offered, though none is written.
    auto outcome = openPlace (root, "recovery", create, recovery);

    if (outcome.wasRefused())
        return outcome;

    StateDirectory discarded;
    outcome = openPlace (root, "discarded", false, discarded);

    if (outcome.wasRefused())
        return outcome;

    for (const auto* place : { &recovery, &discarded })
    {
        const auto found = place->isOpen() ? firstForeignEntry (*place, place == &discarded) : juce::File();

        if (found != juce::File())
            return foreign (found);
    }

    return FileOutcome::succeeded (Operation::recovery, stateFolder);
}

FileOutcome RecoveryClaims::makeLockedFolder (StateDirectory recovery, const juce::File& stateFolder,
                                              std::unique_ptr<RecoveryCopyFolder>& made)
{
    made.reset();
    const auto name = Names::newCopyName();
    const auto hidden = "." + name + Names::newFolderEnding;
    StateDirectory folder;
    const auto madeHidden = recovery.openChild (hidden, true, folder);

    if (madeHidden.failed())
        return FileOutcome::ofWrite (Operation::recovery, stateFolder, madeHidden);

    const auto descriptor = folder.openLockFile (Names::lock, true);

    if (! takeLock (descriptor))
    {
        const auto error = errno;

        if (descriptor >= 0)
            ::close (descriptor);

        removeCopy (recovery, hidden);
        return FileOutcome::ofWrite (Operation::recovery, stateFolder,
                                     { juce::Result::fail ("cannot lock the recovery copy"), SafeFileWriter::failureForErrno (error) });
    }

    StateDirectory named;

    if (! recovery.moveTo (hidden, recovery, name) || recovery.openChild (name, false, named).failed())
    {
        const auto error = errno;
        ::close (descriptor);
        removeCopy (recovery, hidden);
        return FileOutcome::ofWrite (Operation::recovery, stateFolder,
                                     { juce::Result::fail ("cannot name the recovery copy"), SafeFileWriter::failureForErrno (error) });
    }

    made = std::make_unique<RecoveryCopyFolder> (std::move (recovery), name, std::move (named), descriptor);
    made->recordOwner();
    return FileOutcome::succeeded (Operation::recovery, stateFolder);
}

std::unique_ptr<RecoveryCopyFolder> RecoveryClaims::claimNewestAbandoned (StateDirectory recovery, const juce::String& ownName,
                                                                          juce::int64& savedAt)
{
    std::unique_ptr<RecoveryCopyFolder> best;
    savedAt = std::numeric_limits<juce::int64>::min();

    for (const auto& entry : recovery.entries())
    {
        bool hidden = false;
        StateDirectory copy;

        // Whatever is not a copy of this program's is left as it is.
        if (entry.name == ownName || entry.kind != StateDirectory::Kind::folder || ! Names::isCopyName (entry.name, hidden)
            || recovery.openChild (entry.name, false, copy).failed())
            continue;

        // A lock file is never made here: a folder without one is not a copy.
        const auto descriptor = copy.openLockFile (Names::lock, false);

        if (hidden)
        {
            // A folder whose maker died before naming it holds nothing.
            const auto age = juce::Time::getCurrentTime() - recovery.modificationTime (entry.name);

            if (age.inSeconds() > 60)
            {
                if (takeLock (descriptor))
                    removeCopy (recovery, entry.name);
                else if (descriptor < 0)
                    recovery.removeEmptyFolder (entry.name);
            }

            if (descriptor >= 0)
                ::close (descriptor);

            continue;
        }

        if (! takeLock (descriptor))
        {
            if (descriptor >= 0)
                ::close (descriptor);

            continue;
        }

        auto candidate = std::make_unique<RecoveryCopyFolder> (StateDirectory(), entry.name, std::move (copy), descriptor);

        // A session that never wrote a copy, or quit after a save, left nothing.
        if (candidate->dir.kindOf (Names::manifest) == StateDirectory::Kind::missing)
        {
            removeCopy (recovery, entry.name);
            continue;
        }

        const auto time = candidate->dir.modificationTime (Names::manifest).toMilliseconds();

        if (best == nullptr || time > savedAt)
        {
            best = std::move (candidate);
            savedAt = time;
        }
    }

    if (best != nullptr)
        best->parent = std::move (recovery);

    return best;
}

void RecoveryClaims::removeCopy (const StateDirectory& parent, const juce::String& name)
{
    StateDirectory copy;

    if (parent.openChild (name, false, copy).failed())
        return;

    StateDirectory pictures;

    if (copy.openChild (Names::pictures, false, pictures).wasOk())
    {
        for (const auto& entry : pictures.entries())
            if (StateDirectory::isTemporaryName (entry.name)
                || (entry.name.endsWith (".png") && Names::isPictureKey (entry.name.dropLastCharacters (4))))
                pictures.removeFile (entry.name);

        copy.removeEmptyFolder (Names::pictures);
    }

    for (const auto& entry : copy.entries())
        if (entry.name == Names::lock || entry.name == Names::manifest || Names::generationOf (entry.name) >= 0
            || StateDirectory::isTemporaryName (entry.name))
            copy.removeFile (entry.name);

    parent.removeEmptyFolder (name);
}

bool RecoveryClaims::keepAsDated (const StateDirectory& from, const juce::String& name, const juce::File& stateFolder, int keep)
{
    StateDirectory root, discarded;

    if (StateDirectory::open (stateFolder, true, root).failed()
        || openPlace (root, "discarded", true, discarded).wasRefused() || ! discarded.isOpen())
        return false;

    const auto stamp = StateFolder::timeStamp (juce::Time::getCurrentTime());
    auto target = stamp;

    for (int counter = 2; discarded.kindOf (target) != StateDirectory::Kind::missing && counter < 1000; ++counter)
        target = stamp + "~" + juce::String (counter).paddedLeft ('0', 3);

    if (! from.moveTo (name, discarded, target))
        return false;

    // Only dated copies of this program count, and go.
    juce::StringArray dated;

    for (const auto& entry : discarded.entries())
        if (StateFolder::isDatedName (entry.name) && holdsACopy (discarded, entry.name))
            dated.add (entry.name);

    dated.sort (false);

    for (int i = 0; i < dated.size() - keep; ++i)
        removeCopy (discarded, dated[i]);

    return true;
}
