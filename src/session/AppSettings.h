#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The per-user settings file: "Kinemorphica.settings" in the folder
    "Lanternfold" under the user's application-data folder (XDG_CONFIG_HOME,
    or ~/.config), JUCE's XML properties format, two keys: LastFolder and KeepOrder.

    Each use opens the file, does its one read or write and closes it again.
    A missing, unreadable or hostile file reads as empty, and so does anything
    that is not a plain file (a pipe there never holds up the start); a failed
    write is ignored. A write keeps every key that was read, whatever its
    value.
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

    /** Opens the file, or gives nullptr for one that JUCE's XML reader cannot
        be trusted with (over 1 MB, not XML, nested deeper than any settings
        file is, a DOCTYPE, or a folder, a pipe or a device in its place). */
    static std::unique_ptr<juce::PropertiesFile> openSettingsFile();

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

    /** True when the file at that path may be given to JUCE's XML reader
        (also true when there is nothing at that path). */
    static bool isSafeToParse (const juce::File& file);

    /** True when JUCE's XML reader can parse the text without recursing
        deeply: elements nested at most maximumDepth levels, in the plain
        shapes JUCE writes, and no declaration other than comments. */
    static bool isSafeXmlText (const juce::String& text);

    static constexpr juce::int64 maximumFileSize = 1024 * 1024;   // bytes

    /** Our file nests two levels; JUCE's reader overflowed the stack at some
        tens of thousands. */
    static constexpr int maximumDepth = 256;

private:
    static juce::String readValue (const char* key);
    static void writeValue (const char* key, const juce::String& value);
    static void writeValueOrThrow (const char* key, const juce::String& value);
};
