/*
 * Turns an OpenRaster archive into rig parts, ordered from the bottom layer up. importFile loads
 * the file into memory and passes the bytes to importData, which wraps them in a stream for
 * importArchive. That function opens the archive, confirms its type, parses stack.xml and lets
 * StackWalker flatten the nested groups into a list of visible layers with summed offsets; then it
 * reads, decodes and names one picture per layer. Trouble with the archive as a whole returns a
 * Result with an error, while a layer whose picture is absent, damaged or not a PNG is skipped
 * with a note.
 */
#include "files/OpenRasterImport.h"

#include "files/GuardedFileReader.h"

#include "files/GuardedZipReader.h"
#include "files/PictureDecoder.h"
#include "files/StrictXmlReader.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* mimeType = "image/openraster";
    // Bounds each x or y attribute by itself, in either direction; the sum over nested groups may
    // be larger.
    constexpr double maximumOffset = 1.0e7;

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** A number attribute as OpenRaster writes them ("12", "-3", "0.5");
        anything else gives nothing. */
    bool parseNumber (const juce::String& text, double& value)
    {
        // strtod alone would also take "inf", "nan" and hexadecimal, so the character check comes
        // first. What still gets through is caught at the end: "1-2" leaves text behind the
        // number, and "1e999" becomes infinite. A false return may already have overwritten value,
        // so callers must not use it then.
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
            return false;

        // Both pointers look into the storage of trimmed, which has to live until *stop has been
        // read.
        auto* start = trimmed.toRawUTF8();
        char* stop = nullptr;
        value = std::strtod (start, &stop);
        return stop != start && *stop == 0 && std::isfinite (value);
    }

    // Drops whole characters until the UTF-8 bytes fit, so no multi-byte character is split and
    // the result may be shorter than the limit: "ab€" takes 5 bytes, and with a limit of 4 it
    // becomes "ab" with 2.
    juce::String truncated (juce::String text, int maximumBytes)
    {
        while (text.getNumBytesAsUTF8() > (size_t) maximumBytes)
            text = text.dropLastCharacters (1);

        return text;
    }

    /** The layer's name as a part name that can be a file name. */
    juce::String safeName (const juce::String& layerName)
    {
        juce::String name;

        for (auto p = layerName.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            // Control characters are dropped rather than replaced: those below space, DEL, and the
            // range 0x80 to 0x9f.
            if (c < 0x20 || (c >= 0x7f && c < 0xa0))
                continue;

            name += (c == '/' || c == '\\') ? (juce::juce_wchar) '_' : c;
        }

        name = name.trim();

        // On macOS and Linux juce::File takes a path beginning with ~ as absolute. Trimming comes
        // first, so that " ~arm" is caught too and becomes "_arm".
        if (name.startsWithChar ('~'))
            name = "_" + name.substring (1);

        // Comes after the removals above, so a name made only of spaces or control characters also
        // ends up as "layer".
        if (name.isEmpty() || name == "." || name == "..")
            name = "layer";

        return truncated (name, OpenRasterImport::maximumNameBytes);
    }

    // One visible layer with its groups' offsets already added in; source is the name of its
    // picture's entry in the archive.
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
        // Counts hidden layers too, so the limit on layers applies to all that the stack lists,
        // not just to those imported.
        int layerCount = 0;

        /** The children of image: the root stack names nothing in a layer's
            path. */
        void walkImage (const StrictXmlReader::Element& image)
        {
            walk (image, 0, 0, {}, true);
        }

    private:
        // x and y are the summed offsets of the enclosing groups, and path is their quoted names,
        // each followed by " / ". A layer "B" with x -3 in a group "A" with x 10 is recorded at x
        // 7 and noted as "A" / "B". The recursion goes no deeper than the XML reader's depth limit
        // allows.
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
                        // The walk does not enter a hidden group, so its layers have to be added
                        // to the count here.
                        layerCount += countLayers (child);
                        continue;
                    }

                    noteAppearance (child, "group " + where);
                    // Only an unnamed stack directly below image is left out of the path; its
                    // offset still applies to everything in it.
                    const auto isRootStack = isImage && name.isEmpty();
                    walk (child, x + offset (child, "x", where), y + offset (child, "y", where),
                          isRootStack ? path : where + " / ", false);
                }
                else
                {
                    // A path that is not empty ends in " / ", and those three characters are cut
                    // for the message.
                    notes.add ("<" + child.name + "> in " + (path.isEmpty() ? juce::String ("the stack") : path.dropLastCharacters (3))
                               + " is not a layer: skipped");
                }
            }
        }

        // Without the attribute, or with a value other than "hidden", the element counts as
        // visible.
        static bool isHidden (const StrictXmlReader::Element& element)
        {
            return element.getAttribute ("visibility", "visible").trim() == "hidden";
        }

        // Counts layers at any depth, whatever their own visibility, and like walk does not look
        // inside other elements.
        static int countLayers (const StrictXmlReader::Element& stack)
        {
            int count = 0;

            for (const auto& child : stack.children)
                count += child.name == "layer" ? 1 : (child.name == "stack" ? countLayers (child) : 0);

            return count;
        }

        // An absent attribute is a silent 0; one that is present but unreadable or out of range
        // also gives 0, with a note.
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

        // Only adds notes; the layer is imported the same either way. An opacity that cannot be
        // parsed is reported like one that differs from 1, while 0.9999995 is within the tolerance
        // and stays silent.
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
        // The PNG signature takes 8 bytes and the first chunk's length and type another 8, so
        // width starts at byte 16 and height at byte 20, both big-endian. Shorter data counts as 0
        // pixels.
        if (png.getSize() < 24)
            return 0;

        auto* b = static_cast<const juce::uint8*> (png.getData());
        auto read32 = [b] (int at) { return ((juce::uint32) b[at] << 24) | ((juce::uint32) b[at + 1] << 16) | ((juce::uint32) b[at + 2] << 8) | b[at + 3]; };
        return (juce::int64) read32 (16) * (juce::int64) read32 (20);
    }

    // Leaves parts empty, so a refusal halfway through the layers discards those already imported.
    OpenRasterImport::Result refuse (const juce::String& reason)
    {
        OpenRasterImport::Result result;
        result.error = reason;
        return result;
    }

    OpenRasterImport::Result importArchive (std::unique_ptr<juce::InputStream> source, const juce::Array<RigPart>& rig)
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

        // The index is tested before the read because indexOf gives -1 for an absent entry.
        // Surrounding white space in the entry, such as a final line break, is tolerated.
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

        // Checked before the first picture is read, so a file with too many layers is turned away
        // cheaply.
        if (walker.layerCount > OpenRasterImport::maximumLayers)
            return refuse ("it has " + juce::String (walker.layerCount) + " layers; at most "
                           + juce::String (OpenRasterImport::maximumLayers) + " can be imported");

        OpenRasterImport::Result result;
        result.notes = walker.notes;

        // Starts with the names of the existing parts and grows with each import, so new names
        // clash neither with the rig nor with each other.
        std::unordered_set<juce::String> taken;

        for (const auto& part : rig)
            taken.insert (part.name);

        // Keyed by archive index, so a picture that several layers share is inflated once. Failed
        // reads are not kept: a second layer with the same damaged entry tries again and gets its
        // own note.
        std::unordered_map<int, juce::MemoryBlock> readEntries;
        juce::int64 pixels = 0;

        // stack.xml lists the top layer first; the rig draws index 0 first.
        for (auto it = walker.visible.rbegin(); it != walker.visible.rend(); ++it)
        {
            const auto& layer = *it;
            const auto what = "layer " + quoted (layer.name);
            const auto index = layer.source.isEmpty() ? -1 : archive.indexOf (layer.source);

            if (index < 0)
            {
                result.notes.add (what + ": its picture " + quoted (layer.source) + " is not in the archive: skipped");
                continue;
            }

            auto cached = readEntries.find (index);

            if (cached == readEntries.end())
            {
                juce::MemoryBlock png;
                const auto read = archive.read (index, png);

                if (read.failed())
                {
                    // Passing a size cap ends the import, while damage costs only this layer. The
                    // flag stays set once raised, but no read follows the one that raised it.
                    if (archive.sizeCapReached())
                        return refuse (read.getErrorMessage());

                    result.notes.add (what + ": " + read.getErrorMessage() + ": skipped");
                    continue;
                }

                cached = readEntries.emplace (index, std::move (png)).first;
            }

            const auto& png = cached->second;

            // Judged by the bytes, not by the entry's name, and ahead of declaredPixels, which
            // reads fixed PNG positions.
            if (PictureDecoder::detectFormat (png.getData(), png.getSize()) != PictureDecoder::Format::png)
            {
                result.notes.add (what + ": its picture " + quoted (layer.source) + " is not a PNG: skipped");
                continue;
            }

            // Added before decoding, so a picture that then fails to decode has still counted. One
            // shared by two layers counts twice, as it is also decoded twice.
            pixels += declaredPixels (png);

            if (pixels > OpenRasterImport::maximumTotalPixels)
                return refuse ("its layers hold more than " + juce::String (OpenRasterImport::maximumTotalPixels / (1024 * 1024))
                               + " million pixels in all");

            auto picture = PictureDecoder::decode (png.getData(), png.getSize());

            if (! picture.isValid())
            {
                result.notes.add (what + ": its picture " + quoted (layer.source) + " cannot be decoded: skipped");
                continue;
            }

            auto name = safeName (layer.name);

            // insert both tests and reserves the name. It runs only after decoding has succeeded,
            // so skipped layers use up no names.
            if (! taken.insert (name).second)
            {
                // Leaves 8 bytes for the suffix, an underscore and up to seven digits, so the
                // numbered name stays within the limit. With "Arm" taken the next is "Arm_2", then
                // "Arm_3".
                const auto base = truncated (name, OpenRasterImport::maximumNameBytes - 8);

                for (int number = 2;; ++number)
                {
                    name = base + "_" + juce::String (number);

                    if (taken.insert (name).second)
                        break;
                }
            }

            if (name != layer.name)
                result.notes.add (what + " is named " + quoted (name));

            RigPart part;
            part.name = name;
            part.image = picture;
            part.x = (float) layer.x;
            part.y = (float) layer.y;
            result.parts.add (part);
            // Added together with the part, so both lists share their indices. The bytes are
            // copied because a later layer may need the cached ones.
            result.pictureFiles.push_back (png);
        }

        if (result.parts.isEmpty())
        {
            auto refusal = refuse ("it has no visible layer that could be imported");
            // The notes go along with the refusal, as they tell why each layer was skipped.
            refusal.notes = result.notes;
            return refusal;
        }

        // Index 0 is the lowest layer that was actually imported, which need not be the lowest in
        // stack.xml if that one was hidden or skipped.
        if (rig.isEmpty())
        {
            result.bottomIsBackground = true;
            result.notes.add ("layer " + quoted (result.parts.getReference (0).name) + " is the background");
        }

        return result;
    }
}

bool OpenRasterImport::isOpenRasterFile (const juce::File& file)
{
    // Looks at the name only; the content is checked when the archive is imported.
    return file.getFileName().endsWithIgnoreCase (".ora");
}

OpenRasterImport::Result OpenRasterImport::importFile (const juce::File& file, const juce::Array<RigPart>& rig)
{
    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like an archive is refused instead of hanging the import.
    // An archive larger than all it may inflate to cannot be a usable one.
    GuardedFileReader reader (file);

    if (! reader.fileExists())
        return refuse ("there is no such file");

    if (! reader.openedOk())
        return refuse ("it " + reader.getStatus().getErrorMessage());

    juce::MemoryBlock bytes;

    // The message for too large a file continues "it is", the others continue "it".
    if (const auto read = reader.readAll (bytes, maximumInflatedSize + maximumStackSize); read.failed())
        return refuse (reader.wasTooLarge() ? "it is " + read.getErrorMessage() : "it " + read.getErrorMessage());

    return importData (bytes.getData(), bytes.getSize(), rig);
}

OpenRasterImport::Result OpenRasterImport::importData (const void* data, size_t size, const juce::Array<RigPart>& rig)
{
    // The stream refers to the caller's bytes without copying them, so they must stay valid until
    // this call returns; the archive that owns the stream is gone by then.
    return importArchive (std::make_unique<juce::MemoryInputStream> (data, size, false), rig);
}
