#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The per-user settings file: "Kinemorphica.settings" in the folder
    "Lanternfold" under the user's application-data folder (XDG_CONFIG_HOME,
    or ~/.config), JUCE's XML properties format, two keys: LastFolder and KeepOrder.

    Each use opens the file, does its one read or write and closes it again.
    The file is read with the strict XML reader, never with JUCE's recursive
    one, and written with the framework's writer. A missing, unreadable or
    hostile file reads as empty, and so does anything that is not a plain file
    (a pipe there never holds up the start); a failed write is ignored. A
    write keeps every key that was read, whatever its value.
*/
class AppSettings final
{
public:
    static constexpr const char* lastFolderKey = "LastFolder";
    static constexpr const char* keepOrderKey = "KeepOrder";

    /** The options every site opens the file with. */
    static juce::PropertiesFile::Options options();

    /** Where the file lives. */
    static juce::File location();

    /** LastFolder, or the empty string. */
    static juce::String readLastFolder();

    /** Sets LastFolder to the folder's full path and saves, keeping every
        other key; failures are ignored. A file that could not be read safely
        is replaced (a folder in its place is left alone). */
    static void writeLastFolder (const juce::File& folder);

    /** KeepOrder: whether a press on the canvas leaves the drawing order
        alone. False when missing or unreadable (a press raises the part). */
    static bool readKeepOrder();

    /** Sets KeepOrder ("1" or "0") and saves, as writeLastFolder does. */
    static void writeKeepOrder (bool keepOrder);

    static constexpr juce::int64 maximumFileSize = 1024 * 1024;   // bytes

    /** Our file nests two levels; deeper text is refused by the reader. */
    static constexpr int maximumDepth = 256;

private:
    static juce::String readValue (const char* key);
    static void writeValue (const char* key, const juce::String& value);
    static void writeValueOrThrow (const char* key, const juce::String& value);
};
