#pragma once

#include "core/io/FileOutcome.h"
#include "rig/RigPart.h"

#include <functional>
#include <map>
#include <memory>

/**
    The PNG file each picture came from, kept beside the rig by whoever
    imports or loads pictures, so that a picture written elsewhere later (into
    a project's folder, into the recovery copy) can be the very bytes the user
    gave. Keyed by the juce::Image's identity (its shared pixel data), since a
    part record holds only the picture; a picture without an entry came from
    a JPEG, a GIF or memory and is PNG-encoded when it has to be written.

    Message thread only. The bytes are shared and never change, so a snapshot
    may hand them to another thread.
*/
class PictureSources final
{
public:
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    /** A picture read from a file, or a refusal saying why there is none. */
    struct Imported
    {
        juce::Image image;
        FileOutcome outcome;
    };

    /** Reads and decodes a picture file for an import; a PNG's bytes are kept
        for the picture. A missing, unreadable, damaged or oversized file gives
        a null image and the outcome's reason. */
    Imported importFile (const juce::File& file);

    /** Gives each part the picture named after it in the project's folder, as
        ProjectFile::attachPictures does, keeping the PNG bytes of each.
        Returns how many parts found no picture.

        carryOn, when given, is asked before each part with the number of
        parts done so far and the total, for a progress display; when it says
        false the rest of the parts get no picture. */
    int attachProjectPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder,
                               const std::function<bool (int done, int total)>& carryOn = nullptr);

    /** Records the PNG file a picture was decoded from. */
    void remember (const juce::Image& picture, Bytes pngFile);

    /** The PNG file the picture came from, or null. */
    Bytes pngFileOf (const juce::Image& picture) const;

    /** Drops the entries of pictures no part shows any more, so the table does
        not keep deleted parts' pictures alive. */
    void forgetAllBut (const juce::Array<RigPart>& parts);

    int size() const noexcept { return (int) entries.size(); }

    /** Reads a whole picture file (a regular file of at most
        PictureDecoder::maximumFileSize bytes); false when it cannot be read. */
    static bool readPictureFile (const juce::File& file, juce::MemoryBlock& bytes);

private:
    struct Entry
    {
        juce::Image picture; // holds the pixel data, so its address names no other picture
        Bytes pngFile;
    };

    std::map<const juce::ImagePixelData*, Entry> entries;
};
