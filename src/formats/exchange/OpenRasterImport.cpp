#include "formats/exchange/OpenRasterImport.h"

#include "core/io/GuardedFileReader.h"

#include "core/text/GuardedZipReader.h"
#include "pictures/PictureDecoder.h"
#include "core/text/StrictXmlReader.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* mimeType = "image/openraster";
    constexpr double maximumOffset = 1.0e7;

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** A number attribute as OpenRaster writes them ("12", "-3", "0.5");
        anything else gives nothing. */
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
            return false;

        auto* start = trimmed.toRawUTF8();
        char* stop = nullptr;
        value = std::strtod (start, &stop);
        return stop != start && *stop == 0 && std::isfinite (value);
    }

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

    /** The layer's name as a part name that can be a file name. Built as
        bytes: a juce::String grown a character at a time is copied again at
        each step. */
    juce::String safeName (const juce::String& layerName)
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

        return truncated (safe, OpenRasterImport::maximumNameBytes);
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
                taken.insert (key (part.name));
        }

        /** The names for these layer names, in their order. */
        std::vector<juce::String> name (const std::vector<juce::String>& layerNames)
        {
            std::vector<juce::String> names (layerNames.size()), keys (layerNames.size());
            std::vector<bool> safe (layerNames.size()), keeps (layerNames.size());

            for (size_t i = 0; i < layerNames.size(); ++i)
            {
                names[i] = safeName (layerNames[i]);
                keys[i] = key (names[i]);
                safe[i] = names[i] == layerNames[i];
                keeps[i] = safe[i] && taken.insert (keys[i]).second;
            }

            for (size_t i = 0; i < layerNames.size(); ++i)
            {
                // A cleaned name may still be free; a safe one not kept is taken.
                if (! keeps[i] && (safe[i] || ! taken.insert (keys[i]).second))
                    names[i] = numbered (names[i], keys[i]);
            }

            return names;
        }

    private:
        std::unordered_set<juce::String> taken;

        /** Where the numbering of each base goes on: thousands of layers of
            one name cost one try each, not one per name before them. */
        std::unordered_map<juce::String, int> nextNumber;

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
            const auto base = truncated (name, OpenRasterImport::maximumNameBytes - 8);
            const auto baseKey = base.length() == name.length() ? nameKey : key (base);
            auto& number = nextNumber.try_emplace (baseKey, 2).first->second;

            // "_" and digits are their own case: the key grows as the name does.
            for (;; ++number)
            {
                const auto suffix = "_" + juce::String (number);

                if (taken.insert (baseKey + suffix).second)
                {
                    ++number;
                    return base + suffix;
                }
            }
        }
    };

    struct LayerRecord
    {
        juce::String name, source;
        double x = 0, y = 0;
    };

    /** Walks the stack, top first as stack.xml lists it. */
    class StackWalker final
    {
    public:
        std::vector<LayerRecord> visible;
        juce::StringArray notes;
        int layerCount = 0;

        /** The children of image: the root stack names nothing in a layer's
            path. */
        void walkImage (const StrictXmlReader::Element& image)
        {
            walk (image, 0, 0, {}, true);
        }

    private:
        void walk (const StrictXmlReader::Element& stack, double x, double y, const juce::String& path, bool isImage)
        {
            for (const auto& child : stack.children)
            {
                const auto name = child.getAttribute ("name");
                const auto where = path + quoted (name);

                if (child.name == "layer")
                {
                    ++layerCount;

                    if (isHidden (child))
                    {
                        notes.add ("layer " + where + " is hidden: skipped");
                        continue;
                    }

                    LayerRecord layer;
                    layer.name = name;
                    layer.source = child.getAttribute ("src");
                    layer.x = x + offset (child, "x", where);
                    layer.y = y + offset (child, "y", where);
                    noteAppearance (child, "layer " + where);
                    visible.push_back (layer);
                }
                else if (child.name == "stack")
                {
                    if (isHidden (child))
                    {
                        notes.add ("group " + where + " is hidden: its layers are skipped");
                        layerCount += countLayers (child);
                        continue;
                    }

                    noteAppearance (child, "group " + where);
                    const auto isRootStack = isImage && name.isEmpty();
                    walk (child, x + offset (child, "x", where), y + offset (child, "y", where),
                          isRootStack ? path : where + " / ", false);
                }
                else
                {
                    notes.add ("<" + child.name + "> in " + (path.isEmpty() ? juce::String ("the stack") : path.dropLastCharacters (3))
                               + " is not a layer: skipped");
                }
            }
        }

        static bool isHidden (const StrictXmlReader::Element& element)
        {
            return element.getAttribute ("visibility", "visible").trim() == "hidden";
        }

        static int countLayers (const StrictXmlReader::Element& stack)
        {
            int count = 0;

            for (const auto& child : stack.children)
                count += child.name == "layer" ? 1 : (child.name == "stack" ? countLayers (child) : 0);

            return count;
        }

        double offset (const StrictXmlReader::Element& element, const char* attribute, const juce::String& where)
        {
            if (! element.hasAttribute (attribute))
                return 0;

            double value = 0;

            if (parseNumber (element.getAttribute (attribute), value) && std::abs (value) <= maximumOffset)
                return value;

            notes.add (where + ": " + attribute + " " + quoted (element.getAttribute (attribute)) + " is not a usable offset: 0 taken");
            return 0;
        }

        void noteAppearance (const StrictXmlReader::Element& element, const juce::String& what)
        {
            if (element.hasAttribute ("opacity"))
            {
                double opacity = 1;

                if (! parseNumber (element.getAttribute ("opacity"), opacity) || std::abs (opacity - 1.0) > 1.0e-6)
                    notes.add (what + " has opacity " + element.getAttribute ("opacity") + ": imported fully opaque");
            }

            const auto blend = element.getAttribute ("composite-op", "svg:src-over").trim();

            if (blend != "svg:src-over")
                notes.add (what + " has blend mode " + blend + ": imported as normal");
        }
    };

    /** Declared size of a PNG, from its header. */
    juce::int64 declaredPixels (const juce::MemoryBlock& png)
    {
        if (png.getSize() < 24)
            return 0;

        auto* b = static_cast<const juce::uint8*> (png.getData());
        auto read32 = [b] (int at) { return ((juce::uint32) b[at] << 24) | ((juce::uint32) b[at + 1] << 16) | ((juce::uint32) b[at + 2] << 8) | b[at + 3]; };
        return (juce::int64) read32 (16) * (juce::int64) read32 (20);
    }

    OpenRasterImport::Result refuse (const juce::String& reason)
    {
        OpenRasterImport::Result result;
        result.error = reason;
        return result;
    }

    OpenRasterImport::Result cancelled()
    {
        auto result = refuse (OpenRasterImport::cancelledReason);
        result.cancelled = true;
        return result;
    }

    /** The caller's progress, when it gave one. */
    class Steps final
    {
    public:
        explicit Steps (ImportProgress* p) : progress (p) {}

        bool stopRequested() const    { return progress != nullptr && progress->shouldStop(); }
        void report (double fraction) const
        {
            if (progress != nullptr)
                progress->report (fraction);
        }

    private:
        ImportProgress* progress;
    };

    /** An archive entry as the layers see it: read, checked and decoded once,
        however many layers name it. */
    struct Picture
    {
        std::shared_ptr<const juce::MemoryBlock> png;
        juce::Image image;
        juce::String problem;   // why the layers that name it are skipped
    };

    OpenRasterImport::Result importArchive (std::unique_ptr<juce::InputStream> source, const juce::Array<RigPart>& rig,
                                            const Steps& steps)
    {
        GuardedZipReader::Limits limits;
        limits.maximumEntrySize = OpenRasterImport::maximumLayerFileSize;
        limits.maximumTotalSize = OpenRasterImport::maximumInflatedSize;
        GuardedZipReader archive (limits);

        if (auto opened = archive.open (std::move (source)); opened.failed())
            return refuse (opened.getErrorMessage());

        // Every OpenRaster file says what it is in its "mimetype" entry.
        juce::MemoryBlock bytes;
        const auto mimeIndex = archive.indexOf ("mimetype");

        if (mimeIndex < 0 || archive.read (mimeIndex, bytes).failed() || bytes.toString().trim() != mimeType)
            return refuse ("it is not an OpenRaster file (no \"mimetype\" entry saying " + juce::String (mimeType) + ")");

        const auto stackIndex = archive.indexOf ("stack.xml");

        if (stackIndex < 0)
            return refuse ("it has no stack.xml, which lists the layers");

        // A cap of its own: the layer list is small beside the layers.
        if (auto read = archive.read (stackIndex, bytes, OpenRasterImport::maximumStackSize); read.failed())
            return refuse ("stack.xml: " + read.getErrorMessage());

        StrictXmlReader::Element image;
        StrictXmlReader::Limits xmlLimits;
        xmlLimits.maximumDepth = OpenRasterImport::maximumNesting;
        // Room to count the layers of a file with far too many, and say so.
        xmlLimits.maximumElements = OpenRasterImport::maximumLayers * 20;

        if (auto parsed = StrictXmlReader::parse (bytes.getData(), bytes.getSize(), xmlLimits, image); parsed.failed())
            return refuse ("stack.xml cannot be read: " + parsed.getErrorMessage());

        if (image.name != "image")
            return refuse ("stack.xml does not describe an image (its root is <" + image.name + ">)");

        StackWalker walker;
        walker.walkImage (image);

        if (walker.layerCount > OpenRasterImport::maximumLayers)
            return refuse ("it has " + juce::String (walker.layerCount) + " layers; at most "
                           + juce::String (OpenRasterImport::maximumLayers) + " can be imported");

        OpenRasterImport::Result result;
        result.notes = walker.notes;

        struct Importable
        {
            const LayerRecord* layer;
            const Picture* picture;
        };

        std::vector<Importable> importable;
        std::unordered_map<int, Picture> pictures;   // by entry; its nodes stay where they are
        juce::int64 pixels = 0;
        const auto layerCount = (double) walker.visible.size();
        size_t layersDone = 0;

        // stack.xml lists the top layer first; the rig draws index 0 first.
        for (auto it = walker.visible.rbegin(); it != walker.visible.rend(); ++it, ++layersDone)
        {
            steps.report ((double) layersDone / layerCount);

            if (steps.stopRequested())
                return cancelled();

            const auto& layer = *it;
            const auto what = "layer " + quoted (layer.name);
            const auto index = layer.source.isEmpty() ? -1 : archive.indexOf (layer.source);

            if (index < 0)
            {
                result.notes.add (what + ": its picture " + quoted (layer.source) + " is not in the archive: skipped");
                continue;
            }

            auto known = pictures.find (index);

            if (known == pictures.end())
            {
                Picture picture;
                juce::MemoryBlock png;
                const auto read = archive.read (index, png);

                if (read.failed())
                {
                    if (archive.sizeCapReached())
                        return refuse (read.getErrorMessage());

                    picture.problem = read.getErrorMessage();
                }
                else if (PictureDecoder::detectFormat (png.getData(), png.getSize()) != PictureDecoder::Format::png)
                {
                    picture.problem = "its picture " + quoted (layer.source) + " is not a PNG";
                }
                else
                {
                    // Counted once per picture: its layers share the one decoded copy.
                    pixels += declaredPixels (png);

                    if (pixels > OpenRasterImport::maximumTotalPixels)
                        return refuse ("its layers hold more than " + juce::String (OpenRasterImport::maximumTotalPixels / (1024 * 1024))
                                       + " million pixels in all");

                    if (steps.stopRequested())
                        return cancelled();

                    auto decoded = PictureDecoder::decodeWithReason (png.getData(), png.getSize());

                    // A picture lost for want of memory is no damaged layer:
                    // the whole import fails, and nothing of it is kept.
                    if (decoded.outOfMemory)
                        throw std::bad_alloc();

                    if (decoded.wasDecoded())
                    {
                        picture.image = decoded.image;
                        picture.png = std::make_shared<const juce::MemoryBlock> (std::move (png));
                    }
                    else
                    {
                        picture.problem = "its picture " + quoted (layer.source) + " " + decoded.reason;
                    }
                }

                known = pictures.emplace (index, std::move (picture)).first;
            }

            if (known->second.problem.isNotEmpty())
            {
                result.notes.add (what + ": " + known->second.problem + ": skipped");
                continue;
            }

            importable.push_back ({ &layer, &known->second });
        }

        std::vector<juce::String> layerNames;
        layerNames.reserve (importable.size());

        for (const auto& entry : importable)
            layerNames.push_back (entry.layer->name);

        const auto names = PartNamer (rig).name (layerNames);

        for (size_t i = 0; i < importable.size(); ++i)
        {
            const auto& layer = *importable[i].layer;

            if (names[i] != layer.name)
                result.notes.add ("layer " + quoted (layer.name) + " is named " + quoted (names[i]));

            RigPart part;
            part.name = names[i];
            part.image = importable[i].picture->image;
            part.x = (float) layer.x;
            part.y = (float) layer.y;
            result.parts.add (part);
            result.pictureFiles.push_back (importable[i].picture->png);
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

        steps.report (1.0);
        return result;
    }
}

bool OpenRasterImport::isOpenRasterFile (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (".ora");
}

OpenRasterImport::Result OpenRasterImport::importFile (const juce::File& file, const juce::Array<RigPart>& rig,
                                                       ImportProgress* progress)
{
    const Steps steps (progress);
    steps.report (0.0);

    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like an archive is refused instead of hanging the import.
    // An archive larger than all it may inflate to cannot be a usable one.
    GuardedFileReader reader (file);

    if (! reader.fileExists())
        return refuse ("there is no such file");

    if (! reader.openedOk())
        return refuse ("it " + reader.getStatus().getErrorMessage());

    juce::MemoryBlock bytes;

    if (const auto read = reader.readAll (bytes, maximumInflatedSize + maximumStackSize); read.failed())
        return refuse (reader.wasTooLarge() ? "it is " + read.getErrorMessage() : "it " + read.getErrorMessage());

    if (steps.stopRequested())
        return cancelled();

    return importArchive (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false), rig, steps);
}

OpenRasterImport::Result OpenRasterImport::importData (const void* data, size_t size, const juce::Array<RigPart>& rig,
                                                       ImportProgress* progress)
{
    const Steps steps (progress);
    steps.report (0.0);
    return importArchive (std::make_unique<juce::MemoryInputStream> (data, size, false), rig, steps);
}
