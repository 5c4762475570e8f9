#pragma once

#include "formats/exchange/LayeredImport.h"

/**
    Layered PSD (".psd") and large-document (".psb") files as parts, by the
    rules of the OpenRaster import: every visible pixel layer becomes a part,
    bottom layer first, placed at its bounds in the document; hidden layers
    and hidden groups are skipped; opacity, blend modes and layer masks are
    listed in the notes and not applied; names are cleaned as LayeredImport
    does.

    Read as painting programs write it: RGB or grey, 8 or 16 bits a channel
    (16 bits rounded to the nearest 8-bit value), raw or PackBits channels,
    groups as section dividers, Unicode names ("luni") before Pascal names.
    Other colour modes and depths are refused with the reason.

    Every size is checked against the bytes that are there and the caps
    before anything is allocated; a PackBits row that runs past its width or
    its byte count is refused. Out of memory it throws std::bad_alloc, as
    OpenRasterImport does. Threads: as OpenRasterImport.
*/
class PsdImport final
{
public:
    static constexpr juce::int64 maximumFileSize = 1024 * 1024 * 1024;

    /** True for a name ending in ".psd" or ".psb" (any case). */
    static bool isPsdFile (const juce::File& file);

    static LayeredImport::Result importFile (const juce::File& file, const juce::Array<RigPart>& rig,
                                             ImportProgress* progress = nullptr);

    static LayeredImport::Result importData (const void* data, size_t size, const juce::Array<RigPart>& rig,
                                             ImportProgress* progress = nullptr);
};
