#pragma once

#include "formats/project/ProjectFile.h"

/**
    Reads project text straight into parts: RapidJSON's reader hands over the
    text one value at a time (iteratively, so no nesting uses up the stack)
    and each member of a bone lands in its field as it goes by, with no tree
    in between. Time and memory are linear in the text, whatever its members.

    The conversions are those juce::var made when the files were read through
    it: a member of another type than its field's is converted (a number in a
    string is read as the number, true as 1, an array as 0 or true...), a
    missing or null member gives the field's default, an element of "bones"
    that is not an object a default part, and of members named alike the last
    one counts. Numbers are read to full precision; those beyond a double's
    range read as infinite (or zero), as they always have.

    What JUCE's reader took beyond JSON is taken where it is harmless: a comma
    before a closing bracket, anything after the closing brace of the project,
    and raw control characters inside strings other than tabs and line breaks
    (kept as they are). Text that is not JSON otherwise (single quotes,
    comments, escapes JSON lacks, raw tabs and line breaks in strings, numbers
    such as 007 or 5.) is refused, with the byte of the text where it stops
    being JSON.
*/
class ProjectReader final
{
public:
    /** Nesting beyond this is refused: a project needs four levels, and each
        level costs the reader memory. */
    static constexpr int maximumNesting = 512;

    /** Reads UTF-8 project text of that many bytes; it ends early at a NUL
        byte, as it did for the framework's reader. */
    static ProjectFile::LoadResult read (const char* text, size_t numBytes);

    /** The bone members' keys the calling thread's reads have compared with
        the fields' keys since it started, one for each field tried. The
        tests read it to see that a bone's members cost the same however
        many the bone has. */
    static juce::uint64 keysComparedOnThisThread() noexcept;
};
