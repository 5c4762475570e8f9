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
    // belongs with the user's other application data. JUCE reads
    // XDG_CONFIG_HOME from ~/.config/user-dirs.dirs only, so the variable
    // itself, which the XDG rules put first, is looked at here (an empty or
    // relative value is to be ignored by those rules).
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (juce::File::isAbsolutePath (configHome))
        base = juce::File (configHome);
   #endif

    const auto o = options();
    return base.getChildFile (o.folderName)
               .getChildFile (o.applicationName + o.filenameSuffix);
}

bool AppSettings::isSafeXmlText (const juce::String& text)
{
    // JUCE's XML reader recurses once per nested element, and expands the
    // entities of a DOCTYPE recursively without a limit: a few bytes can
    // overflow the stack. Every element it opens starts at a '<' that is not
    // followed by '/', '?' or '!', so counting those bounds its depth whatever
    // quotes, comments or broken tags surround them, where a depth count could
    // be fooled by a "/>" inside an attribute. Our files hold two elements.
    int elements = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '<')
            continue;

        const auto next = p[1];

        if (next == '!')
        {
            if (! (p[2] == '-' && p[3] == '-'))
                return false;   // a DOCTYPE, CDATA or other declaration: never ours
        }
        else if (next != '/' && next != '?' && ++elements > maximumElements)
        {
            return false;
        }
    }

    return true;
}

bool AppSettings::isSafeToParse (const juce::File& file)
{
    if (! file.existsAsFile())
        return ! file.exists();

    if (file.getSize() > maximumFileSize)
        return false;

    // Read with a cap: the size of a device or a link to one says nothing.
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock data;

    if (in.readIntoMemoryBlock (data, maximumFileSize + 1) > static_cast<size_t> (maximumFileSize))
        return false;

    // The same decoding as JUCE's reader: a UTF-8 or UTF-16 byte-order mark
    // is honoured, anything else is UTF-8.
    const auto text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));

    // JUCE tries its binary and compressed formats before XML; a file that
    // does not start like XML is none of ours, and the compressed one can
    // inflate a thousandfold.
    if (! text.trimStart().startsWithChar ('<'))
        return text.trim().isEmpty();

    return isSafeXmlText (text);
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
        // Saving parses every value that looks like XML to store it as an
        // element: a value that arrived escaped in an attribute would reach
        // the reader unchecked. Such values are dropped, the others kept.
        auto& values = props->getAllProperties();

        for (int i = values.size(); --i >= 0;)
        {
            const auto& value = values.getAllValues()[i];

            if (value.trimStart().startsWithChar ('<') && ! isSafeXmlText (value))
                values.remove (i);
        }

        props->setValue (lastFolderKey, folder.getFullPathName());
        props->saveIfNeeded();
    }
}
