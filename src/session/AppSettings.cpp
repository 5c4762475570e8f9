#include "session/AppSettings.h"

#include "core/io/GuardedFileReader.h"
#include "core/text/StrictXmlReader.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** True when JUCE 7.0.5's single-line XML writer would stream a null
        line end (a crash in strlen) for the element: it indents an element
        that follows a text node, and an indented element writes a line end
        before its attributes wrap and before its child elements. */
    bool tripsSingleLineWriter (const juce::XmlElement& element)
    {
        bool afterText = false;

        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                afterText = true;
                continue;
            }

            if (afterText && (child->getNumAttributes() > 0 || child->getFirstChildElement() != nullptr))
                return true;

            if (tripsSingleLineWriter (*child))
                return true;

            afterText = false;
        }

        return false;
    }

    // The framework's names for its XML properties format.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    /** Settings files and values are read with the strict reader: it works
        without recursion and refuses a DOCTYPE, unknown entities and text
        that is not UTF-8, where JUCE's reader overflows the stack, expands
        entities without end, or reads past the text. */
    StrictXmlReader::Limits settingsLimits()
    {
        StrictXmlReader::Limits limits;
        limits.maximumDepth = AppSettings::maximumDepth;
        limits.maximumElements = (int) AppSettings::maximumFileSize;   // the file's size is the bound
        limits.keepText = true;
        return limits;
    }

    /** The element as juce::XmlDocument builds it, so that the framework's
        writer turns it into the same text. Its depth is bounded by the
        reader's limit. */
    std::unique_ptr<juce::XmlElement> toJuceElement (const StrictXmlReader::Element& element)
    {
        if (element.isText())
            return std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (element.text));

        auto result = std::make_unique<juce::XmlElement> (element.name);

        for (const auto& [name, value] : element.attributes)
            result->setAttribute (name, value);

        for (const auto& child : element.children)
            result->addChildElement (toJuceElement (child).release());

        return result;
    }

    /** True for a file of nothing but white space (after a UTF-8
        byte-order mark), which holds no values. */
    bool isBlank (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const char*> (data.getData());
        auto size = data.getSize();

        if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
        {
            bytes += 3;
            size -= 3;
        }

        return std::all_of (bytes, bytes + size, [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    }

    /** Parses settings text (UTF-8, or UTF-16 with its byte-order mark, as
        JUCE decodes it) into its root element. */
    bool parseSettingsXml (const void* data, size_t size, StrictXmlReader::Element& root)
    {
        const auto* raw = static_cast<const juce::uint8*> (data);
        const bool isUtf16 = size >= 2
                          && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (raw)
                              || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (raw));

        if (isUtf16)
        {
            // JUCE's decoding may read a character past the end: it reads zeros.
            juce::MemoryBlock padded (data, size);
            padded.ensureSize (size + 4, true);
            const auto text = juce::String::createStringFromData (padded.getData(), static_cast<int> (size));
            return StrictXmlReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), settingsLimits(), root).wasOk();
        }

        return StrictXmlReader::parse (data, size, settingsLimits(), root).wasOk();
    }

    /** The keys and values, as the framework's PropertiesFile reads its XML
        format: VALUE elements with a name, the value from "val" or, when the
        element holds elements, the first of them as one line of XML; a later
        key of the same name replaces the earlier one's value. False for a
        file that cannot be read safely: not a plain file, over the size cap,
        or refused by the strict reader. A file of nothing but white space,
        or with another root, holds no values. */
    bool readValues (const juce::File& file, juce::StringPairArray& values)
    {
        values.clear();
        juce::MemoryBlock data;

        // Through a descriptor that was checked: a plain file, opened without waiting.
        if (GuardedFileReader::readWholeFile (file, AppSettings::maximumFileSize, data).failed())
            return false;

        if (isBlank (data))
            return true;

        StrictXmlReader::Element root;

        if (! parseSettingsXml (data.getData(), data.getSize(), root))
            return false;

        if (root.name != fileTag)
            return true;

        juce::StringPairArray found (false);

        for (const auto& value : root.children)
        {
            if (value.children.empty())
            {
                if (value.name == valueTag && value.getAttribute (nameAttribute).isNotEmpty())
                    found.set (value.getAttribute (nameAttribute), value.getAttribute (valueAttribute));

                continue;
            }

            // JUCE's single-line writer crashes on some shapes of element (see
            // tripsSingleLineWriter): such a file is not read at all.
            const auto content = toJuceElement (value.children.front());

            if (! content->isTextElement() && tripsSingleLineWriter (*content))
                return false;

            if (value.name == valueTag && value.getAttribute (nameAttribute).isNotEmpty())
                found.set (value.getAttribute (nameAttribute),
                           content->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        }

        values = found;
        return true;
    }

    /** The element the framework's writer would store a value as (it stores
        every value that parses as XML as an element), or nullptr to keep it
        as an attribute: also for a value the strict reader refuses or whose
        element the framework's writer could not write, so every value survives. */
    std::unique_ptr<juce::XmlElement> asElement (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<'))
            return {};

        StrictXmlReader::Element parsed;

        if (StrictXmlReader::parse (value.toRawUTF8(), value.getNumBytesAsUTF8(), settingsLimits(), parsed).failed())
            return {};

        auto element = toJuceElement (parsed);

        if (tripsSingleLineWriter (*element))
            return {};

        return element;
    }
}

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

juce::String AppSettings::readValue (const char* key)
{
    // The framework's own reading of its format, done on the bytes that were
    // read once through a checked descriptor: a PropertiesFile would open the
    // file again by its name, which may by then be a pipe that blocks the
    // start-up for good, and would parse it with JUCE's recursive reader.
    try
    {
        juce::StringPairArray values (false);
        return readValues (location(), values) ? values[key] : juce::String();
    }
    catch (const std::bad_alloc&)
    {
        return {};   // as unreadable
    }
}

juce::String AppSettings::readLastFolder()
{
    return readValue (lastFolderKey);
}

bool AppSettings::readKeepOrder()
{
    const auto value = readValue (keepOrderKey).trim();
    return value == "1" || value.equalsIgnoreCase ("true");
}

void AppSettings::writeLastFolder (const juce::File& folder)
{
    writeValue (lastFolderKey, folder.getFullPathName());
}

void AppSettings::writeKeepOrder (bool keepOrder)
{
    writeValue (keepOrderKey, keepOrder ? "1" : "0");
}

void AppSettings::writeValue (const char* key, const juce::String& value)
{
    try
    {
        writeValueOrThrow (key, value);
    }
    catch (const std::bad_alloc&)
    {
        // A failed write is ignored; the old file was not touched, since the
        // framework's writer replaces it only once the new one is complete.
    }
}

void AppSettings::writeValueOrThrow (const char* key, const juce::String& value)
{
    const auto file = location();

    // A folder of the user's in its place is never replaced.
    if (file.isDirectory())
        return;

    // The file is read again first and every key in it written back, as the
    // framework does; a file too hostile to read holds nothing we could keep
    // and is replaced, as JUCE itself replaces a malformed file.
    juce::StringPairArray values (false);

    if (! readValues (file, values))
        values.clear();

    // saveIfNeeded: nothing is written when nothing changed.
    if (values.containsKey (key) && values[key] == value && file.existsAsFile())
        return;

    values.set (key, value);

    if (! file.getParentDirectory().createDirectory())
        return;

    // The framework's XML format and writer. Where its PropertiesFile would
    // store every value that parses as XML as an element, a value that its
    // reader could not be trusted with is kept as an attribute instead, so it
    // comes back unchanged rather than being parsed (or dropped).
    juce::XmlElement doc (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);

        if (auto element = asElement (values.getAllValues()[i]))
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    doc.writeTo (file, {});
}
