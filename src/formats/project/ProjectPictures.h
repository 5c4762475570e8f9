#pragma once

#include "core/io/FileOutcome.h"
#include "formats/project/PictureSources.h"

/**
    Pictures follow the project: a project file holds no pictures, and a load
    finds each part's picture only as NAME.png in the project's folder. So
    after a save, every part whose NAME.png is not in that folder gets it
    written there: the bytes of its source PNG file, or its pixels encoded as
    PNG. A file that already exists is never replaced; when it is not the
    part's picture the report says so, for the status line.
*/
class ProjectPictures final
{
public:
    struct Report
    {
        int written = 0;
        juce::StringArray differing;   // file names in the folder that show another picture
        juce::StringArray notWritten;  // file names that could not be written
        SafeFileWriter::Failure failure = SafeFileWriter::Failure::none; // the first write's failure

        /** The save's outcome with what happened to the pictures added. */
        FileOutcome addedTo (const FileOutcome& saved) const;
    };

    /** Writes the missing pictures of the parts into the project's folder. */
    static Report writeMissing (const juce::Array<RigPart>& parts, const juce::File& projectFolder,
                                const PictureSources& sources);

    /** The PNG file a picture is written as: its source's bytes, or encoded. */
    static juce::MemoryBlock pngFileFor (const juce::Image& picture, const PictureSources& sources);

    /** True when the file holds exactly the picture: the same bytes as its
        source, or the same pixels once decoded. */
    static bool fileShows (const juce::File& file, const juce::Image& picture, const PictureSources::Bytes& source);

    /** Pixel for pixel equality of two pictures (premultiplied ARGB). */
    static bool samePixels (const juce::Image& a, const juce::Image& b);
};
