#pragma once

#include <juce_core/juce_core.h>

/**
    The names inside the state folder's recovery/ that the writer gives, the
    reader takes and the claims recognise: a copy is PID-RANDOM/ (hidden as
    .PID-RANDOM.new until its lock is held) holding lock, recovery.json,
    project-N.kmx and pictures/HASH-SIZE.png.
*/
class RecoveryCopyNames final
{
public:
    static constexpr const char* manifest = "recovery.json";
    static constexpr const char* lock = "lock";
    static constexpr const char* pictures = "pictures";

    /** A folder being made is hidden under this ending until its lock is held. */
    static constexpr const char* newFolderEnding = ".new";

    /** A picture's file name in the copy, without ".png": 16 hex digits of
        the hash, then the size in bytes. */
    static juce::String pictureKey (const juce::MemoryBlock& png);
    static bool isPictureKey (const juce::String& key);

    /** "project-12.kmx": the generation of a name the copy's project text is
        written under, or -1. */
    static int generationOf (const juce::String& projectFile);

    /** "4711-0a1b2c3d": the name of a copy; with hidden set, the
        ".4711-0a1b2c3d.new" it has while it is made. */
    static bool isCopyName (const juce::String& name, bool& hidden);

    /** A fresh name for this process's copy. */
    static juce::String newCopyName();

    /** The hash recovery.json records of the project text. */
    static juce::String textHash (const void* data, size_t size);
};
