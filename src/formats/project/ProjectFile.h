#pragma once

#include "rig/RigPart.h"

#include <vector>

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

    /** The complete file text for the parts. When the memory for it cannot
        be had this throws std::bad_alloc (rather than crash inside JUCE's
        containers); an operation's edge catches it, see AllocationGuard. */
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

        /** An id whose value in the file is not a whole number within the int
            range. The part reads it by the int rule all the same (so
            4294967297 reads as 1); check reports it, so a wrapped value never
            passes as a valid one. */
        struct IdOutsideInt
        {
            int partIndex = 0;
            juce::String key;     // "actionId" or "action2Id"
            juce::String value;   // the value as the file has it
        };

        std::vector<IdOutsideInt> idsOutsideInt;
    };

    /** Reads parts from project text (ProjectReader). An allocation that
        fails gives a result that did not parse, with the reason. */
    static LoadResult parseProject (const juce::String& text);

    /** Reads parts from the bytes of a project file, decoded as a file's
        text always has been: a UTF-8 mark skipped, UTF-16 with its mark
        converted, bytes that are not UTF-8 read as Windows-1252. */
    static LoadResult parseProjectData (const void* data, size_t size);

    /** Reads a project file under the size guard (no pictures). A pipe, a
        device or anything else that is not a plain file is refused at once. */
    static LoadResult readProjectFile (const juce::File& file);

    /** The picture file of a part, in the project's folder: name + ".png". A
        name that would leave the folder (a "/", a leading "~", or resolving
        anywhere but directly in the folder) gives File(); a backslash is an
        ordinary character of a file name here. */
    static juce::File pictureFileFor (const juce::File& projectFolder, const juce::String& partName);

    /** Gives each part the picture named after it in the folder, or a null
        image. Each file is decoded once and shared by the parts that name it,
        and the pictures of one call are bounded in all (PictureLoader).
        Returns a line for each picture refused on purpose (too large, over
        the load's bound, not a plain file), for the caller to show. */
    static juce::StringArray attachPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder);
};
