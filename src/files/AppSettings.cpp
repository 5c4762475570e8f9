#include "files/AppSettings.h"

#include <cstring>

namespace
{
    /** True for well-formed UTF-8 without NUL: no stray continuation byte, no
        overlong form, no surrogate, nothing past U+10FFFF, no cut sequence. */
    bool isStrictUtf8 (const juce::uint8* bytes, size_t size) noexcept
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint8 low = 0x80, high = 0xbf;   // range of the first continuation byte

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; }
            else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
            else if (lead >= 0xe1 && lead <= 0xec)  { extra = 2; }
            else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
            else if (lead >= 0xee && lead <= 0xef)  { extra = 2; }
            else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  { extra = 3; }
            else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
            else                                    return false;

            if (size - i <= extra || bytes[i + 1] < low || bytes[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }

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

    /** True when the text at p (an '&') is one of the five named references
        or a closed decimal or hexadecimal character reference. */
    bool isWellFormedReference (juce::CharPointer_UTF8 p) noexcept
    {
        ++p;

        for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (p.compareUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
                return true;

        if (*p != '#')
            return false;

        ++p;
        const bool hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        int digits = 0;

        while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : p.isDigit())
        {
            ++p;
            ++digits;
        }

        return digits > 0 && digits <= 8 && *p == ';';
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

bool AppSettings::isSafeXmlText (const juce::String& text)
{
    // JUCE's XML reader recurses once per nested element, and expands the
    // entities of a DOCTYPE recursively without a limit: a few bytes can
    // overflow the stack. Every element it opens starts at a '<' that is not
    // followed by '/', '?' or '!', so counting those bounds its depth whatever
    // quotes, comments or broken tags surround them, where a depth count could
    // be fooled by a "/>" inside an attribute. Our files hold two elements.
    int elements = 0;
    const auto declaration = text.getCharPointer().findEndOfWhitespace();

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '&')
        {
            // JUCE's reader takes the text of an unknown entity up to the
            // next ';' and parses it as elements when it starts with '<', and
            // after "&#x" without its ';' it steps past the terminator: both
            // read on through the heap. JUCE writes only the five named
            // references and closed numeric ones.
            if (! isWellFormedReference (p))
                return false;

            continue;
        }

        if (*p != '<')
            continue;

        const auto next = p[1];

        if (next == '!')
        {
            if (! (p[2] == '-' && p[3] == '-'))
                return false;   // a DOCTYPE, CDATA or other declaration: never ours
        }
        else if (next == '?' && p != declaration)
        {
            // Only the declaration that opens the file is ours; inside an
            // element a processing instruction followed by bare text
            // ("<PROPERTIES><?x?>x") sends JUCE's reader into an endless loop.
            return false;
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

    // JUCE's XML reader parses the raw bytes and, like any CharPointer_UTF8
    // walk, steps over a multi-byte character by its lead byte alone: a few
    // stray bytes such as 0xff after "<?" send it past the end of the text
    // and into an endless loop, and an overlong form such as C1 B9 makes a
    // juce::String copy of the text write past its buffer. Every file JUCE
    // writes is strict UTF-8 (a UTF-16 file is converted before it is parsed).
    const auto* raw = static_cast<const juce::uint8*> (data.getData());
    const bool isUtf16 = data.getSize() >= 2
                      && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (raw)
                          || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (raw));

    if (! isUtf16 && ! isStrictUtf8 (raw, data.getSize()))
        return false;

    // The same decoding as JUCE's reader: a UTF-8 or UTF-16 byte-order mark
    // is honoured, anything else is UTF-8.
    const auto text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));

    // JUCE tries its binary and compressed formats before XML; a file that
    // does not start like XML is none of ours, and the compressed one can
    // inflate a thousandfold.
    if (! text.trimStart().startsWithChar ('<'))
        return text.trim().isEmpty();

    if (! isSafeXmlText (text))
        return false;

    // JUCE turns a VALUE that holds elements back into text on one line, and
    // that writer streams its null line end for some shapes of element (see
    // tripsSingleLineWriter): a crash while the file is read. (The text passed
    // the scan above, so JUCE's reader may parse it.)
    if (const auto xml = juce::parseXML (text))
        for (const auto* value : xml->getChildIterator())
            if (const auto* content = value->getFirstChildElement())
                if (! content->isTextElement() && tripsSingleLineWriter (*content))
                    return false;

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
