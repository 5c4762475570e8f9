#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

/**
    Writes the one shape both files have, {"bones": [{...}, ...]}, straight
    into one buffer, in the layout the files have always had: one member or
    element per line, two more spaces per level, CR LF line ends, no break
    after the final brace, an empty list as [], non-ASCII as UTF-8 (repaired
    where it is not valid), non-finite numbers as null, and doubles with up
    to 15 decimals in the shortened form of the files (120.0,
    0.100000001490116, 1.0e6).

    A bone is begun, given its members one key and value at a time, and
    ended; finish() hands over the whole text.
*/
class JsonTextWriter final
{
public:
    /** Room for about that many bytes is taken at once. */
    explicit JsonTextWriter (size_t expectedBytes = 0);

    void beginBone();
    void endBone();

    /** Starts the next member of the bone: a plain ASCII key of that length. */
    void key (const char* name, size_t length);

    template <size_t size>
    void key (const char (&name)[size])         { key (name, size - 1); }

    void text (const juce::String& value);
    void text (const char* plainAscii);     // a constant needing no escape
    void number (float value);      // widened to double first, so 0.1f is 0.100000001490116
    void integer (int value);
    void flag (bool value);

    /** Closes the bones and the document and returns the text. */
    juce::String finish();

    //==============================================================================
    /** A juce::var tree in the same layout, for the small documents of other
        shapes (the recovery copy's manifest); the project and export files
        are written straight from the parts instead. */
    static juce::String toString (const juce::var& value);

    /** The text of one double, as it appears in the files. */
    static juce::String formatDouble (double value);

    /** A string literal with its quotes and escapes. */
    static juce::String quote (const juce::String& text);

    /** Where the text goes: straight into the juce::String that finish()
        hands over, grown as needed, so the text is never copied whole. */
    class Buffer final
    {
    public:
        void append (const char* bytes, size_t numBytes)
        {
            if ((size_t) (limit - end) < numBytes)
                grow (numBytes);

            std::memcpy (end, bytes, numBytes);
            end += numBytes;
        }

        template <size_t size>
        void appendLiteral (const char (&literal)[size])  { append (literal, size - 1); }

        void push_back (char c)
        {
            if (end == limit)
                grow (1);

            *end++ = c;
        }

        /** Room for numBytes more, to write at position() directly. */
        char* position (size_t numBytes)
        {
            if ((size_t) (limit - end) < numBytes)
                grow (numBytes);

            return end;
        }

        void advanceTo (char* newEnd) noexcept  { end = newEnd; }

        void reserve (size_t numBytes)          { grow (numBytes); }
        juce::String take();

    private:
        juce::String text;
        char* start = nullptr;
        char* end = nullptr;
        char* limit = nullptr;

        void grow (size_t numBytes);
    };

private:
    Buffer out;
    int bones = 0;
    int members = 0;

    JUCE_DECLARE_NON_COPYABLE (JsonTextWriter)
};
