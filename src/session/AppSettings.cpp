#include "session/AppSettings.h"

#include "core/io/GuardedFileReader.h"
#include "core/text/Utf8Text.h"

#include <cstring>

namespace
{
    /** True for well-formed UTF-8 without NUL: no stray continuation byte, no
        overlong form, no surrogate, nothing past U+10FFFF, no cut sequence. */
    bool isStrictUtf8 (const juce::uint8* bytes, size_t size) noexcept
    {
        return Utf8Text::isWellFormed (bytes, size, [] (juce::uint8 c) { return c != 0; });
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

    /** The characters JUCE's XML reader takes into a tag or attribute name. */
    bool isNameCharacter (juce::juce_wchar c) noexcept
    {
        if (c < 0x80)
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';

        return c >= 0xa0 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    // The framework's names for its XML properties format.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    /** Reads the file through a descriptor that was checked (a plain file,
        opened without waiting), and gives its text when JUCE's XML reader may
        be trusted with it. */
    bool readSafeText (const juce::File& file, juce::String& text)
    {
        juce::MemoryBlock data;

        if (GuardedFileReader::readWholeFile (file, AppSettings::maximumFileSize, data).failed())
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
        text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));

        // JUCE tries its binary and compressed formats before XML; a file that
        // does not start like XML is none of ours, and the compressed one can
        // inflate a thousandfold.
        if (! text.trimStart().startsWithChar ('<'))
            return text.trim().isEmpty();

        if (! AppSettings::isSafeXmlText (text))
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

    /** The keys and values, as the framework's PropertiesFile reads its XML
        format: VALUE elements with a name, the value from "val" or, when the
        element holds elements, the first of them as one line of XML; a later
        key of the same name replaces the earlier one's value. */
    juce::StringPairArray valuesIn (const juce::String& text)
    {
        juce::StringPairArray values (false);

        if (auto doc = juce::parseXMLIfTagMatches (text, fileTag))
        {
            for (auto* e : doc->getChildWithTagNameIterator (valueTag))
            {
                const auto name = e->getStringAttribute (nameAttribute);

                if (name.isNotEmpty())
                    values.set (name, e->getFirstChildElement() != nullptr
                                          ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : e->getStringAttribute (valueAttribute));
            }
        }

        return values;
    }

    /** The element the framework's writer would store a value as (it stores
        every value that parses as XML as an element), or nullptr to keep it
        as an attribute: also for a value the reader could not be trusted with
        or whose element could not be read back, so every value survives. */
    std::unique_ptr<juce::XmlElement> asElement (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<') || ! AppSettings::isSafeXmlText (value))
            return {};

        auto element = juce::parseXML (value);

        if (element != nullptr && (element->isTextElement() || tripsSingleLineWriter (*element)))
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

bool AppSettings::isSafeXmlText (const juce::String& text)
{
    // JUCE's XML reader recurses once per nested element, and expands the
    // entities of a DOCTYPE recursively without a limit: a few bytes can
    // overflow the stack. So the text is read here the way that reader reads
    // it (tags, quoted attributes, comments) without recursing, and refused
    // when it nests deeper than maximumDepth. Anything the reader would take
    // in some way this walk does not follow exactly (an unquoted attribute, a
    // comment inside a tag, a DOCTYPE or CDATA) is refused as well: JUCE never
    // writes it, and the quotes are followed exactly so that a "/>" inside an
    // attribute closes nothing.
    int depth = 0;
    auto p = text.getCharPointer();
    const auto declaration = p.findEndOfWhitespace();

    const auto skipPast = [&p] (const char* end) -> bool
    {
        const auto found = p.indexOf (juce::CharPointer_ASCII (end));

        if (found < 0)
            return false;

        p += found + (int) std::strlen (end);
        return true;
    };

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c == '&')
        {
            // JUCE's reader takes the text of an unknown entity up to the
            // next ';' and parses it as elements when it starts with '<', and
            // after "&#x" without its ';' it steps past the terminator: both
            // read on through the heap. JUCE writes only the five named
            // references and closed numeric ones.
            if (! isWellFormedReference (p))
                return false;

            ++p;
            continue;
        }

        if (c != '<')
        {
            ++p;
            continue;
        }

        const auto next = p[1];

        if (next == '!')
        {
            // Only comments: a DOCTYPE, CDATA or other declaration is never ours.
            if (! (p[2] == '-' && p[3] == '-'))
                return false;

            p += 4;

            if (! skipPast ("-->"))
                return false;

            continue;
        }

        if (next == '?')
        {
            // Only the declaration that opens the file is ours; inside an
            // element a processing instruction followed by bare text
            // ("<PROPERTIES><?x?>x") sends JUCE's reader into an endless loop.
            if (p != declaration)
                return false;

            p += 2;

            if (! skipPast ("?>"))
                return false;

            continue;
        }

        if (next == '/')
        {
            // A closing tag ends one level, up to its '>'.
            if (! skipPast (">"))
                return false;

            depth = juce::jmax (0, depth - 1);
            continue;
        }

        // An opening tag (the reader allows spaces after the '<'), then its
        // attributes, each a name, '=' and a quoted value.
        p = (p + 1).findEndOfWhitespace();

        if (! isNameCharacter (*p))
            return false;

        while (isNameCharacter (*p))
            ++p;

        for (;;)
        {
            p = p.findEndOfWhitespace();

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                break;
            }

            if (*p == '>')
            {
                ++p;

                if (++depth > maximumDepth)
                    return false;

                break;
            }

            if (! isNameCharacter (*p))
                return false;

            while (isNameCharacter (*p))
                ++p;

            p = p.findEndOfWhitespace();

            if (*p != '=')
                return false;

            p = (p + 1).findEndOfWhitespace();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return false;

            for (++p; *p != quote; ++p)
                if (p.isEmpty() || (*p == '&' && ! isWellFormedReference (p)))
                    return false;

            ++p;
        }
    }

    return true;
}

bool AppSettings::isSafeToParse (const juce::File& file)
{
    {
        // Nothing at all there is safe: it reads as empty.
        GuardedFileReader reader (file);

        if (! reader.openedOk())
            return ! reader.fileExists();
    }

    juce::String text;
    return readSafeText (file, text);
}

std::unique_ptr<juce::PropertiesFile> AppSettings::openSettingsFile()
{
    const auto file = location();

    if (! isSafeToParse (file))
        return nullptr;

    return std::make_unique<juce::PropertiesFile> (file, options());
}

juce::String AppSettings::readValue (const char* key)
{
    // The framework's own reading of its format, done on the text that was
    // checked: a PropertiesFile would open the file again by its name, which
    // may by then be a pipe that blocks the start-up for good.
    try
    {
        juce::String text;

        if (! readSafeText (location(), text))
            return {};

        return valuesIn (text)[key];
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
    juce::String text;
    auto values = readSafeText (file, text) ? valuesIn (text) : juce::StringPairArray (false);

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
