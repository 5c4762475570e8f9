#include "formats/exchange/LayeredImport.h"

#include "rig/NameHash.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{
    // Per thread: imports on other threads neither race on it nor show in it.
    thread_local juce::uint64 namesTried = 0;

    void appendUtf8 (std::string& text, juce::juce_wchar c)
    {
        char encoded[4];
        auto end = juce::CharPointer_UTF8 (encoded);
        end.write (c);
        text.append (encoded, (size_t) (end.getAddress() - encoded));
    }

    /** The text cut to at most that many bytes of UTF-8, at a character's
        start. */
    juce::String truncated (const juce::String& text, int maximumBytes)
    {
        const auto* bytes = text.toRawUTF8();
        auto length = text.getNumBytesAsUTF8();

        if (length <= (size_t) maximumBytes)
            return text;

        length = (size_t) maximumBytes;

        while (length > 0 && (static_cast<juce::uint8> (bytes[length]) & 0xc0) == 0x80)
            --length;

        return juce::String::fromUTF8 (bytes, (int) length);
    }

    /** Gives the layers their part names, unique among themselves and the
        rig's parts when case is ignored: "Background" and "background" would
        be one picture file on a file system that ignores case. Names that are
        already safe are claimed first, bottom layer first, so a cleaned name
        ("a/b" as "a_b") never takes a real layer's name ("a_b") from it;
        what is left gets the lowest free "_2", "_3", ... */
    class PartNamer final
    {
    public:
        explicit PartNamer (const juce::Array<RigPart>& rig)
        {
            for (const auto& part : rig)
                claim (key (part.name));
        }

        /** The names for these layer names, in their order. */
        std::vector<juce::String> name (const std::vector<juce::String>& layerNames)
        {
            std::vector<juce::String> names (layerNames.size()), keys (layerNames.size());
            std::vector<bool> safe (layerNames.size()), keeps (layerNames.size());

            for (size_t i = 0; i < layerNames.size(); ++i)
            {
                names[i] = LayeredImport::safeName (layerNames[i]);
                keys[i] = key (names[i]);
                safe[i] = names[i] == layerNames[i];
                keeps[i] = safe[i] && claim (keys[i]);
            }

            for (size_t i = 0; i < layerNames.size(); ++i)
            {
                // A cleaned name may still be free; a safe one not kept is taken.
                if (! keeps[i] && (safe[i] || ! claim (keys[i])))
                    names[i] = numbered (names[i], keys[i]);
            }

            return names;
        }

    private:
        std::unordered_set<juce::String, NameHash> taken;   // the rig's names are a file's choice

        /** Takes the name (its key given) if it is free. */
        bool claim (const juce::String& nameKey)
        {
            ++namesTried;
            return taken.insert (nameKey).second;
        }

        /** Where the numbering of each base goes on: thousands of layers of
            one name cost one try each, not one per name before them. */
        std::unordered_map<juce::String, int, NameHash> nextNumber;

        /** The name as a file system that ignores case sees it: each
            character upper-cased, then lower-cased (so "\u017f", the long s,
            meets "s"), by Unicode's mappings whatever the process's locale,
            whose "C" knows ASCII only. */
        static juce::String key (const juce::String& name)
        {
            static const locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);

            if (unicode == (locale_t) nullptr)
                return name.toUpperCase().toLowerCase();

            std::string folded;
            folded.reserve (name.getNumBytesAsUTF8());

            for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                if (c < 0x80)
                    folded.push_back ((char) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
                else
                    appendUtf8 (folded, (juce::juce_wchar) towlower_l (towupper_l ((wint_t) c, unicode), unicode));
            }

            return juce::String::fromUTF8 (folded.data(), (int) folded.size());
        }

        /** The name with the lowest free "_N" (its key given). */
        juce::String numbered (const juce::String& name, const juce::String& nameKey)
        {
            // Room for "_" and seven digits.
            const auto base = truncated (name, LayeredImport::maximumNameBytes - 8);
            const auto baseKey = base.length() == name.length() ? nameKey : key (base);
            auto& number = nextNumber.try_emplace (baseKey, 2).first->second;

            // "_" and digits are their own case: the key grows as the name does.
            for (;; ++number)
            {
                const auto suffix = "_" + juce::String (number);

                if (claim (baseKey + suffix))
                {
                    ++number;
                    return base + suffix;
                }
            }
        }
    };
}

/** Built as bytes: a juce::String grown a character at a time is copied
    again at each step. */
juce::String LayeredImport::safeName (const juce::String& layerName)
{
    std::string name;
    name.reserve (layerName.getNumBytesAsUTF8());

    for (auto p = layerName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            continue;

        if (c == '/' || c == '\\')
        {
            name.push_back ('_');
            continue;
        }

        appendUtf8 (name, c);
    }

    auto safe = juce::String::fromUTF8 (name.data(), (int) name.size()).trim();

    if (safe.startsWithChar ('~'))
        safe = "_" + safe.substring (1);

    if (safe.isEmpty() || safe == "." || safe == "..")
        safe = "layer";

    return truncated (safe, maximumNameBytes);
}

juce::uint64 LayeredImport::namesTriedOnThisThread() noexcept
{
    return namesTried;
}

juce::String LayeredImport::quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String LayeredImport::hiddenLayerNote (const juce::String& path)
{
    return "layer " + path + " is hidden: skipped";
}

juce::String LayeredImport::hiddenGroupNote (const juce::String& path)
{
    return "group " + path + " is hidden: its layers are skipped";
}

juce::String LayeredImport::opacityNote (const juce::String& what, const juce::String& opacity)
{
    return what + " has opacity " + opacity + ": imported fully opaque";
}

juce::String LayeredImport::blendNote (const juce::String& what, const juce::String& blendMode)
{
    return what + " has blend mode " + blendMode + ": imported as normal";
}

juce::String LayeredImport::tooManyLayers (int count)
{
    return "it has " + juce::String (count) + " layers; at most " + juce::String (maximumLayers) + " can be imported";
}

juce::String LayeredImport::tooManyPixels()
{
    return "its layers hold more than " + juce::String (maximumTotalPixels / (1024 * 1024)) + " million pixels in all";
}

LayeredImport::Result LayeredImport::refuse (const juce::String& reason)
{
    Result result;
    result.error = reason;
    return result;
}

LayeredImport::Result LayeredImport::cancelled()
{
    auto result = refuse (cancelledReason);
    result.cancelled = true;
    return result;
}

LayeredImport::Result LayeredImport::makeParts (const std::vector<Layer>& bottomFirst, const juce::StringArray& readerNotes,
                                                const juce::Array<RigPart>& rig)
{
    Result result;
    result.notes = readerNotes;

    std::vector<juce::String> layerNames;
    layerNames.reserve (bottomFirst.size());

    for (const auto& layer : bottomFirst)
        layerNames.push_back (layer.name);

    const auto names = PartNamer (rig).name (layerNames);

    for (size_t i = 0; i < bottomFirst.size(); ++i)
    {
        const auto& layer = bottomFirst[i];

        if (names[i] != layer.name)
            result.notes.add ("layer " + quoted (layer.name) + " is named " + quoted (names[i]));

        RigPart part;
        part.name = names[i];
        part.image = layer.image;
        part.x = (float) layer.x;
        part.y = (float) layer.y;
        result.parts.add (part);
        result.pictureFiles.push_back (layer.png);
    }

    if (result.parts.isEmpty())
    {
        auto refusal = refuse ("it has no visible layer that could be imported");
        refusal.notes = result.notes;
        return refusal;
    }

    if (rig.isEmpty())
    {
        result.bottomIsBackground = true;
        result.notes.add ("layer " + quoted (result.parts.getReference (0).name) + " is the background");
    }

    return result;
}
