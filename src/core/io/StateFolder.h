#pragma once

#include "core/io/SafeFileWriter.h"

/**
    The per-user folder for what the program keeps on its own (the recovery
    copy, the backups of replaced files): $XDG_STATE_HOME/Lanternfold/Kinemorphica,
    or ~/.local/state/Lanternfold/Kinemorphica when XDG_STATE_HOME is unset,
    empty or not an absolute path (the base directory rules say to ignore a
    relative one).
*/
class StateFolder final
{
public:
    static juce::File location();

    /** Makes the folder and its parents, telling why when it cannot. */
    static SafeFileWriter::WriteResult createFolder (const juce::File& folder);

    /** A time as it names dated files: 2024-05-31_14-03-59-250, sortable as text. */
    static juce::String timeStamp (juce::Time time);

    /** True for a name timeStamp gives, and for one with "~" and up to six
        digits after it (the counter of a name taken twice in a millisecond). */
    static bool isDatedName (const juce::String& name);
};
