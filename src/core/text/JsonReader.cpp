#include "core/text/JsonReader.h"

#include "core/io/AllocationGuard.h"
#include "core/io/GuardedFileReader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace
{
    constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag
                                  | rapidjson::kParseValidateEncodingFlag;

    /** A number's text as juce::JSON reads it. Read in the C locale, as the
        text was written, whatever locale the GUI toolkit has set. */
    juce::var numberFrom (const char* text, rapidjson::SizeType length)
    {
        const std::string digits (text, length);
        static const auto cLocale = ::newlocale (LC_NUMERIC_MASK, "C", (locale_t) nullptr);

        if (digits.find_first_of (".eE") == std::string::npos)
        {
            errno = 0;
            char* end = nullptr;
            const auto whole = std::strtoll (digits.c_str(), &end, 10);

            if (errno == 0 && end != nullptr && *end == '\0')
            {
                if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                    return (int) whole;

                return (juce::int64) whole;
            }
        }

        return ::strtod_l (digits.c_str(), nullptr, cLocale);
    }

    /** Builds the tree from the reader's events, one open container per
        level on a stack of its own. */
    class TreeBuilder final
    {
    public:
        juce::var root;
        bool tooDeep = false;

        explicit TreeBuilder (size_t textBytes) : estimate ((juce::int64) textBytes) {}

        bool Null()                                                 { return add (juce::var()); }
        bool Bool (bool b)                                          { return add (b); }
        bool Int (int i)                                            { return add (i); }
        bool Uint (unsigned u)                                      { return add ((juce::int64) u); }
        bool Int64 (int64_t i)                                      { return add ((juce::int64) i); }
        bool Uint64 (uint64_t u)                                    { return add ((double) u); }
        bool Double (double d)                                      { return add (d); }
        bool RawNumber (const char* text, rapidjson::SizeType length, bool) { return add (numberFrom (text, length)); }

        bool String (const char* text, rapidjson::SizeType length, bool)
        {
            grow ((juce::int64) length + 48);
            return add (juce::String::fromUTF8 (text, (int) length));
        }

        bool Key (const char* text, rapidjson::SizeType length, bool)
        {
            grow ((juce::int64) length + 48);
            key = juce::Identifier (juce::String::fromUTF8 (text, (int) length));
            return true;
        }

        bool StartObject()  { return open (juce::var (new juce::DynamicObject())); }
        bool StartArray()   { return open (juce::var (juce::Array<juce::var>())); }
        bool EndObject (rapidjson::SizeType) { return close(); }
        bool EndArray (rapidjson::SizeType)  { return close(); }

    private:
        struct Open
        {
            juce::var container;
            juce::Identifier key;   // the member the container goes into, in an object
        };

        std::vector<Open> levels;
        juce::Identifier key;
        juce::int64 estimate, checkedUpTo = 0;

        /** The framework's containers crash rather than throw when storage
            cannot be had (see AllocationGuard::require): what the tree has
            taken is tried again, doubled, each time it has doubled. An object
            takes about 256 bytes, a member or an element up to 48. */
        void grow (juce::int64 bytes)
        {
            estimate += bytes;

            if (estimate > checkedUpTo)
            {
                checkedUpTo = juce::jmax ((juce::int64) 1 << 20, estimate * 2);
                AllocationGuard::require (checkedUpTo);
            }
        }

        bool add (juce::var value)
        {
            grow (48);

            if (levels.empty())
                root = std::move (value);
            else if (auto* array = levels.back().container.getArray())
                array->add (std::move (value));
            else
                levels.back().container.getDynamicObject()->setProperty (key, std::move (value));

            return true;
        }

        bool open (juce::var container)
        {
            if ((int) levels.size() >= JsonReader::maximumNesting)
            {
                tooDeep = true;
                return false;
            }

            grow (256);
            levels.push_back ({ std::move (container), key });
            return true;
        }

        bool close()
        {
            auto done = std::move (levels.back());
            levels.pop_back();
            key = done.key;
            return add (std::move (done.container));
        }
    };
}

juce::Result JsonReader::parse (const juce::String& text, juce::var& result)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result);
}

juce::Result JsonReader::parse (const void* data, size_t numBytes, juce::var& result)
{
    result = juce::var();

    if (static_cast<juce::int64> (numBytes) > maximumFileSize)
        return juce::Result::fail ("not valid JSON: larger than " + juce::String (maximumFileSize / (1024 * 1024)) + " MB");

    const auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        numBytes -= 3;
    }

    juce::var tree;
    bool tooDeep = false;
    rapidjson::ParseResult parsed;

    const auto built = AllocationGuard::attempt ([&]
    {
        // A copy that ends in NULs, which the reader's stream stops at. A
        // UTF-8 lead byte right before the end makes the reader take up to
        // three more bytes without looking: the padding keeps them inside.
        std::string text;
        text.reserve (numBytes + 4);
        text.assign (bytes, numBytes);
        text.append (4, '\0');
        rapidjson::StringStream stream (text.c_str());
        rapidjson::Reader reader;
        TreeBuilder builder (numBytes);
        parsed = reader.Parse<parseFlags> (stream, builder);
        tooDeep = builder.tooDeep;
        tree = std::move (builder.root);
        return juce::Result::ok();
    });

    if (built.failed())
        return juce::Result::fail (juce::String ("cannot be read: ") + AllocationGuard::outOfMemory);

    if (tooDeep)
        return juce::Result::fail ("not valid JSON: nested deeper than " + juce::String (maximumNesting) + " levels");

    if (parsed.IsError())
        return juce::Result::fail ("not valid JSON: " + juce::String (rapidjson::GetParseError_En (parsed.Code()))
                                   + " (at byte " + juce::String ((juce::int64) parsed.Offset()) + ")");

    result = std::move (tree);
    return juce::Result::ok();
}

juce::Result JsonReader::parseFile (const juce::File& file, juce::var& result)
{
    result = juce::var();

    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like a project is refused instead of hanging the reader,
    // and the read stops one byte past the cap whatever the file does.
    GuardedFileReader reader (file);
    juce::String text;

    const auto read = AllocationGuard::attempt ([&]
    {
        juce::MemoryBlock bytes;
        const auto whole = reader.readAll (bytes, maximumFileSize);

        // The same decoding as juce::File::loadFileAsString: a UTF-8
        // byte-order mark is skipped and UTF-16 text with its mark is converted.
        if (whole.wasOk())
            text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));

        return whole;
    });

    if (read.failed())
    {
        if (reader.wasTooLarge())
            return juce::Result::fail ("not valid JSON: " + read.getErrorMessage());

        if (read.getErrorMessage() == AllocationGuard::outOfMemory)
            return juce::Result::fail (juce::String ("cannot be read: ") + AllocationGuard::outOfMemory);

        return read;
    }

    return parse (text, result);
}
