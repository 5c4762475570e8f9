#include "app/AppSettings.h"

juce::PropertiesFile::Options AppSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Kinemorphica";
    o.filenameSuffix = ".settings";
    o.folderName = "Lanternfold";
    o.osxLibrarySubFolder = {};
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File AppSettings::location()
{
    // The options alone would put it in ~/Lanternfold on Linux; the file
    // belongs with the user's other application data.
    const auto o = options();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (o.folderName)
               .getChildFile (o.applicationName + o.filenameSuffix);
}

bool AppSettings::isSafeToParse (const juce::File& file)
{
    if (! file.existsAsFile())
        return ! file.exists();

    if (file.getSize() > maximumFileSize)
        return false;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    // JUCE's XML reader steps over a multi-byte character by its lead byte
    // alone, without checking what follows: a few stray bytes such as 0xff
    // after "<?" send it past the end of the text and into an endless loop.
    // Every file JUCE writes is valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return false;

    // JUCE's XML reader recurses once per element: a file nested some ten
    // thousand levels deep overflows the stack. A settings file is three deep.
    const auto text = bytes.toString();
    int depth = 0;
    auto p = text.getCharPointer();

    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        if (c == '<')
        {
            const auto next = *p;

            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > maximumNesting)
                return false;
        }
        else if (c == '/' && *p == '>')
        {
            --depth;
        }
    }

    return true;
}

std::unique_ptr<juce::PropertiesFile> AppSettings::openSettingsFile()
{
    const auto file = location();

    if (! isSafeToParse (file))
        return nullptr;

    return std::make_unique<juce::PropertiesFile> (file, options());
}

juce::String AppSettings::readLastFolder()
{
    if (auto props = openSettingsFile())
        return props->getValue (lastFolderKey, {});

    return {};
}

void AppSettings::writeLastFolder (const juce::File& folder)
{
    // A file too hostile to read holds nothing we could keep; replace it, as
    // JUCE itself replaces a malformed file it could not parse.
    const auto file = location();

    if (file.existsAsFile() && ! isSafeToParse (file))
        file.deleteFile();

    if (auto props = openSettingsFile())
    {
        props->setValue (lastFolderKey, folder.getFullPathName());
        props->saveIfNeeded();
    }
}
