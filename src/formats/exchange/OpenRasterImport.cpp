/*
 * Turns an OpenRaster archive into rig parts. importFile loads a file's bytes and importData takes
 * them from memory; both hand a stream to importArchive, which opens the zip, checks its mimetype
 * entry and parses stack.xml. StackWalker flattens the nested stacks into a list of visible
 * layers, top first, with group offsets added up and notes collected. importArchive goes through
 * that list backwards, keeps decoded pictures in a map keyed by archive entry, and passes the
 * readable layers to LayeredImport::makeParts. Refusals and cancellation come back as a Result;
 * lack of memory leaves as std::bad_alloc.
 */
#include "formats/exchange/OpenRasterImport.h"

#include "core/io/GuardedFileReader.h"

#include "core/text/GuardedZipReader.h"
#include "pictures/PictureDecoder.h"
#include "core/text/StrictXmlReader.h"

#include <cmath>
#include <new>
#include <unordered_map>

namespace
{
    juce::String quoted (const juce::String& text) { return LayeredImport::quoted (text); }

    constexpr const char* mimeType = "image/openraster";
    // Limit on one element's own x or y, in either direction and inclusive. Group offsets are
    // added after this check, so a nested layer's total may be larger.
    constexpr double maximumOffset = 1.0e7;

    /** A number attribute as OpenRaster writes them ("12", "-3", "0.5");
        anything else gives nothing. */
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        // The character filter keeps out words strtod would accept, such as "nan", "inf" and
        // "0x10".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
            return false;

        auto* start = trimmed.toRawUTF8();
        char* stop = nullptr;
        // The whole text must be used up: "1-2" passes the filter, but strtod stops at the "-", so
        // it is refused. "1e999" is used up and overflows to infinity, which isfinite refuses. The
        // value may have been written even when the answer is false, so callers must test the
        // answer first.
        value = std::strtod (start, &stop);
        return stop != start && *stop == 0 && std::isfinite (value);
    }

    // A visible layer as stack.xml describes it. The position is already the total of its own
    // offset and those of the groups around it; source is the entry name from "src", not yet
    // looked up in the archive.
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
        // Counts hidden layers too, those inside hidden groups included, so it can be larger than
        // visible.size().
        int layerCount = 0;

        /** The children of image: the root stack names nothing in a layer's
            path. */
        void walkImage (const StrictXmlReader::Element& image)
        {
            walk (image, 0, 0, {}, true);
        }

    private:
        // Depth first, so visible keeps the file's top-first order across groups. x and y are the
        // summed offsets of the enclosing stacks. The path is empty or ends in " / ", ready for a
        // quoted name to be put after it. The recursion is bounded by the depth limit given to the
        // XML parser.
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
                        notes.add (LayeredImport::hiddenLayerNote (where));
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
                        notes.add (LayeredImport::hiddenGroupNote (where));
                        // The walk does not enter a hidden group, so its layers are counted here
                        // to make them weigh on the layer cap as well.
                        layerCount += countLayers (child);
                        continue;
                    }

                    noteAppearance (child, "group " + where);
                    // An unnamed stack directly under the image adds nothing to the path, so a
                    // layer in it is reported as "a". A named stack "g" there gives "g" / "a", and
                    // an unnamed stack deeper down still shows as "".
                    const auto isRootStack = isImage && name.isEmpty();
                    walk (child, x + offset (child, "x", where), y + offset (child, "y", where),
                          isRootStack ? path : where + " / ", false);
                }
                else
                {
                    // Dropping three characters removes the trailing " / " of the path.
                    notes.add ("<" + child.name + "> in " + (path.isEmpty() ? juce::String ("the stack") : path.dropLastCharacters (3))
                               + " is not a layer: skipped");
                }
            }
        }

        // A missing attribute, or a value other than "hidden", leaves the element visible.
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

        // The element's own offset, or 0 when the attribute is absent. Text that is no number, or
        // a number beyond maximumOffset, also gives 0 but leaves a note, so the layer is imported
        // at its group's position instead of being lost.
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

                // The tolerance keeps "1" and "1.0" silent. Text that is not a number is noted
                // too, since its effect is not applied either.
                if (! parseNumber (element.getAttribute ("opacity"), opacity) || std::abs (opacity - 1.0) > 1.0e-6)
                    notes.add (LayeredImport::opacityNote (what, element.getAttribute ("opacity")));
            }

            const auto blend = element.getAttribute ("composite-op", "svg:src-over").trim();

            if (blend != "svg:src-over")
                notes.add (LayeredImport::blendNote (what, blend));
        }
    };

    /** Declared size of a PNG, from its header. */
    juce::int64 declaredPixels (const juce::MemoryBlock& png)
    {
        // Too short to hold both numbers: 0 is returned, and the picture then adds nothing to the
        // total. The decoder still gets to judge it.
        if (png.getSize() < 24)
            return 0;

        auto* b = static_cast<const juce::uint8*> (png.getData());
        auto read32 = [b] (int at) { return ((juce::uint32) b[at] << 24) | ((juce::uint32) b[at + 1] << 16) | ((juce::uint32) b[at + 2] << 8) | b[at + 3]; };
        // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte
        // type, so the width is at 16 and the height at 20, both big-endian.
        return (juce::int64) read32 (16) * (juce::int64) read32 (20);
    }

    OpenRasterImport::Result refuse (const juce::String& reason) { return LayeredImport::refuse (reason); }
    OpenRasterImport::Result cancelled()                          { return LayeredImport::cancelled(); }
    using Steps = LayeredImport::Steps;

    /** An archive entry as the layers see it: read, checked and decoded once,
        however many layers name it. */
    struct Picture
    {
        // The bytes and the image are set together, after a successful decode; both stay empty
        // when problem is set.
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

        // The archive takes over the stream, but the stream does not own the bytes under it:
        // importFile and importData keep those alive until this function returns.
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
        // StackWalker recurses once per nested stack, so this limit also bounds its use of the
        // call stack.
        xmlLimits.maximumDepth = OpenRasterImport::maximumNesting;
        // Room to count the layers of a file with far too many, and say so.
        xmlLimits.maximumElements = OpenRasterImport::maximumLayers * 20;

        if (auto parsed = StrictXmlReader::parse (bytes.getData(), bytes.getSize(), xmlLimits, image); parsed.failed())
            return refuse ("stack.xml cannot be read: " + parsed.getErrorMessage());

        if (image.name != "image")
            return refuse ("stack.xml does not describe an image (its root is <" + image.name + ">)");

        StackWalker walker;
        walker.walkImage (image);

        // Checked before a single picture is read, so a file with too many layers costs no
        // decoding.
        if (walker.layerCount > OpenRasterImport::maximumLayers)
            return refuse (LayeredImport::tooManyLayers (walker.layerCount));

        OpenRasterImport::Result result;   // the notes so far
        result.notes = walker.notes;

        // Pairs a layer with its picture without copying either. The pointers go into
        // walker.visible, which no longer changes, and into the pictures map.
        struct Importable
        {
            const LayerRecord* layer;
            const Picture* picture;
        };

        std::vector<Importable> importable;
        std::unordered_map<int, Picture> pictures;   // by entry; its nodes stay where they are
        juce::int64 pixels = 0;
        // The divisor for progress: four layers report 0, 0.25, 0.5 and 0.75, and 1.0 follows on
        // success. The loop body does not run for an empty list, so there is no division by zero.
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

            // An empty "src" and an entry that is not in the archive end the same way: this layer
            // is skipped with a note and the others go on.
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
                    // A reached size cap concerns the archive as a whole, so the import is
                    // refused. Other read failures belong to this entry and cost just the layers
                    // that name it.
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

                    // The size comes from the PNG header before decoding, so the picture that
                    // would go over the cap is refused without its pixels being made.
                    if (pixels > OpenRasterImport::maximumTotalPixels)
                        return refuse (LayeredImport::tooManyPixels());

                    // Asked again because decoding may be the longest step for a layer; a stop
                    // need not wait for it.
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

                // Failed pictures are stored too. A second layer that names a damaged entry gets
                // its own note from the stored problem, with no second read.
                known = pictures.emplace (index, std::move (picture)).first;
            }

            if (known->second.problem.isNotEmpty())
            {
                result.notes.add (what + ": " + known->second.problem + ": skipped");
                continue;
            }

            importable.push_back ({ &layer, &known->second });
        }

        // Copying the image and the shared pointer copies references, so layers of one picture
        // still share one set of pixels and one PNG block. If no layer is left, makeParts turns
        // the empty list into a refusal that keeps the notes.
        std::vector<LayeredImport::Layer> layers;
        layers.reserve (importable.size());

        for (const auto& entry : importable)
            layers.push_back ({ entry.layer->name, entry.layer->x, entry.layer->y, entry.picture->image, entry.picture->png });

        auto made = LayeredImport::makeParts (layers, result.notes, rig);

        // A refusal leaves the progress where the last layer put it.
        if (made.succeeded())
            steps.report (1.0);

        return made;
    }
}

// Looks at the name alone; whether the content is OpenRaster is decided later by the mimetype
// entry.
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

    // The reader's messages are worded to follow "it is" when the file is too large and "it"
    // otherwise.
    if (const auto read = reader.readAll (bytes, maximumInflatedSize + maximumStackSize); read.failed())
        return refuse (reader.wasTooLarge() ? "it is " + read.getErrorMessage() : "it " + read.getErrorMessage());

    if (steps.stopRequested())
        return cancelled();

    // The false tells the stream not to copy the bytes, so up to a gigabyte is not held twice.
    // bytes must therefore live until importArchive returns, as it does here.
    return importArchive (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false), rig, steps);
}

// The data is used in place and must stay valid and unchanged during the call. Unlike importFile,
// no size limit is put on the input itself; the archive limits still apply.
OpenRasterImport::Result OpenRasterImport::importData (const void* data, size_t size, const juce::Array<RigPart>& rig,
                                                       ImportProgress* progress)
{
    const Steps steps (progress);
    steps.report (0.0);
    return importArchive (std::make_unique<juce::MemoryInputStream> (data, size, false), rig, steps);
}
