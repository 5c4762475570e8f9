#pragma once

#include "core/io/FileOutcome.h"
#include "session/RecoveryCopyFolder.h"

#include <memory>

/**
    How processes share the state folder's recovery/: each copy's lock file
    is flock'ed by its owner for as long as it runs, so a copy whose lock can
    be taken was left by a session that ended without a clean quit.

    Nothing under the state folder is reached through a link, and nothing is
    removed that the program cannot tell it made: a folder named as its
    copies are that holds its lock file or recovery.json, and in it only the
    names it writes. Anything else in recovery/ or discarded/ turns recovery
    off, naming it.
*/
class RecoveryClaims final
{
public:
    /** Opens the state folder's recovery/ (made when create is set; left
        closed when there is none or it is not a folder) and looks over it and
        discarded/: anything in them that is not the program's own turns
        recovery off, and is named. */
    static FileOutcome openRecovery (const juce::File& stateFolder, bool create, StateDirectory& recovery);

    /** Makes a new copy folder in recovery/ holding its lock, taken before
        the folder gets a name a starting window looks at, so no one ever
        takes a live copy for an abandoned one. */
    static FileOutcome makeLockedFolder (StateDirectory recovery, const juce::File& stateFolder,
                                         std::unique_ptr<RecoveryCopyFolder>& made);

    /** Claims the newest copy in recovery/ whose owner no longer runs (not
        the one named ownName), with the time of its recovery.json; copies
        that hold nothing, and hidden ones whose maker died, are removed. */
    static std::unique_ptr<RecoveryCopyFolder> claimNewestAbandoned (StateDirectory recovery, const juce::String& ownName,
                                                                     juce::int64& savedAt);

    /** Removes a copy by the names the program writes into one, and the
        folder when that leaves it empty: whatever else is in it stays, and so
        does the folder. */
    static void removeCopy (const StateDirectory& parent, const juce::String& name);

    /** Moves a copy into the dated copies of discarded/ and keeps the newest
        keep of those; false, with the copy where it was, when it cannot. */
    static bool keepAsDated (const StateDirectory& from, const juce::String& name, const juce::File& stateFolder, int keep);
};
