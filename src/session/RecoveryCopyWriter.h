#pragma once

#include "core/io/FileOutcome.h"
#include "session/RecoveryCopyFolder.h"
#include "session/RecoverySnapshot.h"

#include <map>
#include <memory>
#include <set>

/**
    Writes this session's recovery copy: the project text exactly as Save
    writes it, each picture once as PNG named by a hash of its bytes (the
    source PNG file's own bytes where there is one), and recovery.json last,
    each file whole (see StateDirectory), so a copy on disk is always a whole
    one. Pictures are encoded once per session and written once per copy.

    Used by one thread at a time: the store's background thread, or the
    caller once that has stopped.
*/
class RecoveryCopyWriter final
{
public:
    explicit RecoveryCopyWriter (const juce::File& stateFolder);

    /** Writes the snapshot as the copy's next state; what went wrong, with
        recovery off, when it could not. */
    FileOutcome write (const RecoverySnapshot& snapshot);

    /** Nothing is unsaved: the copy stops being offered (its recovery.json
        and text go; the pictures stay for the next write). */
    void removeState();

    /** Takes a claimed copy over as this session's own; what this session
        had written before is kept as a dated copy, so nothing of it is lost. */
    void adopt (std::unique_ptr<RecoveryCopyFolder> copy, int keptDiscarded);

    /** At a quit with nothing unsaved: the copy is removed. */
    void removeCopy();

    /** At a quit that keeps the copy: it is let go as it is. */
    void release();

    /** This session's own copy, or File() before the first write. Any thread. */
    juce::File getOwnCopy() const;

private:
    struct CachedPicture
    {
        juce::Image picture;            // keeps the pixel data, so its address names no other picture
        PictureSources::Bytes source;   // the source file the bytes were taken from, or null when encoded
        PictureSources::Bytes png;
        juce::String key;
    };

    FileOutcome makeOwnFolder();
    FileOutcome failed (const SafeFileWriter::WriteResult& result) const;
    void setOwn (std::unique_ptr<RecoveryCopyFolder> folder);

    const juce::File stateFolder;
    std::unique_ptr<RecoveryCopyFolder> own;
    std::map<const juce::ImagePixelData*, CachedPicture> pictureCache;
    std::set<juce::String> picturesWritten;
    juce::String projectFileWritten;
    int generation = 0;

    mutable juce::CriticalSection pathLock;
    juce::File ownCopyPath;

    JUCE_DECLARE_NON_COPYABLE (RecoveryCopyWriter)
};
