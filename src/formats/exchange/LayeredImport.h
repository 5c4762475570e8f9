#pragma once

#include "core/io/ImportProgress.h"
#include "rig/RigPart.h"

#include <memory>
#include <vector>

/**
    What every layered import (OpenRaster, PSD) shares once its reader has
    found the layers: the result, the caps, the notes it words the same way,
    and the step that turns visible layers into parts.

    Names are made safe for the picture files a save writes: no "/" or "\",
    no leading "~", no "." or "..", no control characters, not too long, and
    unique among themselves and the rig's parts, ignoring case (so that their
    pictures stay apart on file systems that ignore it). A layer whose name is
    already safe keeps it; only cleaned names and names already taken get a
    "_2", "_3", ...
*/
class LayeredImport final
{
public:
    static constexpr juce::int64 maximumTotalPixels = 256 * 1024 * 1024;
    static constexpr int maximumLayers = 10000;
    static constexpr int maximumNesting = 64;

    /** Bytes of a part name, so that name + ".png" stays a legal file name. */
    static constexpr int maximumNameBytes = 200;

    static constexpr const char* cancelledReason = "the import was cancelled";

    struct Result
    {
        /** Empty when the file was imported; otherwise why not. */
        juce::String error;

        /** The new parts, bottom layer first, each with its picture. */
        juce::Array<RigPart> parts;

        /** Each part's PNG file, for writing the pictures beside a project
            without encoding again; parts of one picture share its bytes. */
        std::vector<std::shared_ptr<const juce::MemoryBlock>> pictureFiles;

        /** One line for each layer skipped, renamed, or imported without its
            opacity or blend mode, and for the background. */
        juce::StringArray notes;

        /** The rig was empty, so the bottom layer is now its background. */
        bool bottomIsBackground = false;

        /** The ImportProgress asked to stop: nothing was imported. */
        bool cancelled = false;

        bool succeeded() const noexcept { return error.isEmpty(); }
    };

    /** A visible layer its reader could read. */
    struct Layer
    {
        juce::String name;
        double x = 0, y = 0;
        juce::Image image;
        std::shared_ptr<const juce::MemoryBlock> png;
    };

    /** The parts of these layers (bottom first) for a rig that holds these
        parts now: names cleaned and made unique, renames noted after the
        reader's notes, and the bottom layer the background of an empty rig.
        No layer at all is a refusal that keeps the notes. */
    static Result makeParts (const std::vector<Layer>& bottomFirst, const juce::StringArray& readerNotes,
                             const juce::Array<RigPart>& rig);

    static Result refuse (const juce::String& reason);
    static Result cancelled();

    /** The layer's name as a part name that can be a file name. */
    static juce::String safeName (const juce::String& layerName);

    /** The names the calling thread's imports have tried to claim since it
        started (the rig's, the layers' and each numbered "_N" tried). The
        tests read it to see that making names unique grows with the layers,
        however many share a name. */
    static juce::uint64 namesTriedOnThisThread() noexcept;

    static juce::String quoted (const juce::String& text);

    /** The notes both formats give, worded alike. "what" is "layer \"a\""
        or "group \"g\" / \"a\"". */
    static juce::String hiddenLayerNote (const juce::String& path);
    static juce::String hiddenGroupNote (const juce::String& path);
    static juce::String opacityNote (const juce::String& what, const juce::String& opacity);
    static juce::String blendNote (const juce::String& what, const juce::String& blendMode);
    static juce::String tooManyLayers (int count);
    static juce::String tooManyPixels();

    /** The caller's progress, when it gave one. */
    class Steps final
    {
    public:
        explicit Steps (ImportProgress* p) : progress (p) {}

        bool stopRequested() const    { return progress != nullptr && progress->shouldStop(); }
        void report (double fraction) const
        {
            if (progress != nullptr)
                progress->report (fraction);
        }

    private:
        ImportProgress* progress;
    };
};
