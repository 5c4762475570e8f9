#pragma once

#include "formats/exchange/LayeredImport.h"

/**
    Layered pictures (OpenRaster, ".ora": a zip of PNG layers and a stack.xml
    that orders them) as parts. Every visible leaf layer becomes a part, bottom
    layer first, named after its layer and placed at its offset (group offsets
    add up), with the layer's PNG as its picture. Hidden layers are skipped;
    opacity and blend modes are not applied and are listed in the notes.

    Names are cleaned and made unique as LayeredImport does for every
    layered format.

    The archive is read through GuardedZipReader (caps on each entry's and the
    total inflated size, no names leaving the archive), stack.xml through
    StrictXmlReader, the layers through PictureDecoder; the work grows with the
    file's size, however its names and attributes are laid out. A picture that
    several layers name is read and decoded once, and their parts share it.
    Nothing is written anywhere. Any refusal gives no parts and the reason.

    Threads: the import touches nothing but its arguments, so it may run on a
    worker thread, given a rig of its own (a copy of the parts; only their
    names are read) and an ImportProgress to report to and to be stopped by.
    Out of memory it throws std::bad_alloc, which the caller at the
    operation's edge (the editor, the command-line tool) reports as "not
    enough memory": a picture that cannot be had for want of memory ends the
    whole import, since the layer is not damaged and the rig would be
    incomplete without it.
*/
class OpenRasterImport final
{
public:
    static constexpr juce::int64 maximumLayerFileSize = 256 * 1024 * 1024;
    static constexpr juce::int64 maximumInflatedSize = 1024 * 1024 * 1024;
    static constexpr juce::int64 maximumStackSize = 16 * 1024 * 1024;
    static constexpr juce::int64 maximumTotalPixels = LayeredImport::maximumTotalPixels;
    static constexpr int maximumLayers = LayeredImport::maximumLayers;
    static constexpr int maximumNesting = LayeredImport::maximumNesting;
    static constexpr int maximumNameBytes = LayeredImport::maximumNameBytes;

    using Result = LayeredImport::Result;

    /** True for a name ending in ".ora" (any case): what the image import
        hands here instead of the picture decoder. */
    static bool isOpenRasterFile (const juce::File& file);

    /** Imports the file for a rig that holds these parts now (their names are
        taken; an empty rig makes the bottom layer the background). With a
        progress, it reports after each step and stops when asked; the
        error of a stopped import is cancelledReason. */
    static Result importFile (const juce::File& file, const juce::Array<RigPart>& rig, ImportProgress* progress = nullptr);

    /** The same from bytes in memory. */
    static Result importData (const void* data, size_t size, const juce::Array<RigPart>& rig,
                              ImportProgress* progress = nullptr);

    static constexpr const char* cancelledReason = LayeredImport::cancelledReason;
};
