#pragma once

#include "rig/RigPart.h"

/**
    The project file (".kmx"): one object with the member "bones", an array of
    24-member bone objects in rig-list order. Pure functions over the text, so
    the editor and the command-line tool share every byte of it.
*/
class ProjectFile final
{
public:
    /** Larger files are refused before they are read. */
    static constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;

    /** The complete file text for the parts. */
    static juce::String buildProjectJson (const juce::Array<RigPart>& parts);

    struct LoadResult
    {
        /** False when the text was not valid JSON or its top level not an
            object: nothing may change then. */
        bool parsed = false;

        /** True when the top-level object had a "bones" array (which may be
            empty); the editor loads an object without one as an empty rig. */
        bool hasBonesArray = false;

        /** The parts read, in file order, without pictures. Action names are
            filled in from the ids. */
        juce::Array<RigPart> parts;

        /** Why parsing failed, for the command-line tool. */
        juce::String error;
    };

    /** Reads parts from project text (ProjectReader). */
    static LoadResult parseProject (const juce::String& text);

    /** Reads parts from the bytes of a project file, decoded as a file's
        text always has been: a UTF-8 mark skipped, UTF-16 with its mark
        converted, bytes that are not UTF-8 read as Windows-1252. */
    static LoadResult parseProjectData (const void* data, size_t size);

    /** Reads a project file under the size guard (no pictures). */
    static LoadResult readProjectFile (const juce::File& file);

    /** The picture file of a part, in the project's folder: name + ".png". A
        name that would leave the folder (a path separator, a leading "~", or
        resolving anywhere but directly in the folder) gives File(). */
    static juce::File pictureFileFor (const juce::File& projectFolder, const juce::String& partName);

    /** Gives each part the picture named after it in the folder, or a null image. */
    static void attachPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder);
};
