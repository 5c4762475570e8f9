/*
 * Decodes the layers of a PSD or PSB document into rig parts. importFile loads the bytes and calls
 * importData, which runs readDocument and turns a thrown Refusal into a refused Result.
 * readDocument checks the header, has readLayerInfo collect the layer records with the place of
 * their channel data, and has walk resolve groups and visibility. It then unpacks the visible
 * layers bottom first, builds an image and a PNG for each, and hands them to
 * LayeredImport::makeParts. Records point into the file's bytes by offset, so the buffer must stay
 * unchanged throughout.
 */
#include "formats/exchange/PsdImport.h"

#include "core/io/GuardedFileReader.h"
#include "pictures/PictureEncoder.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    juce::String quoted (const juce::String& text) { return LayeredImport::quoted (text); }

    /** Why the file is refused, thrown from deep in the reading. */
    struct Refusal
    {
        juce::String reason;
    };

    // importData is where this is caught, so helpers that call it must run inside importData's try
    // block. As it does not return, callers need no value for the refused case.
    [[noreturn]] void refuseWith (const juce::String& reason)
    {
        throw Refusal { reason };
    }

    /** Big-endian numbers from a span whose end is checked before each read. */
    class ByteReader final
    {
    public:
        // Borrows the bytes, which must outlive the reader. Readers over a part of the span are
        // made freely below: they have their own position and end, and do not move the one they
        // came from.
        ByteReader (const juce::uint8* d, size_t s) : data (d), size (s) {}

        size_t position() const noexcept   { return at; }
        size_t remaining() const noexcept  { return size - at; }

        /** Bytes from here to an end inside the span; none once past it. */
        juce::uint64 leftBefore (size_t end) const noexcept { return end > at ? end - at : 0; }

        // Compares the count with what is left instead of adding it to the position, so a huge
        // 64-bit length from the file cannot wrap round and pass.
        void need (juce::uint64 count, const char* what) const
        {
            if (count > remaining())
                refuseWith (juce::String ("it is cut short (in ") + what + ")");
        }

        void skip (juce::uint64 count, const char* what)
        {
            need (count, what);
            // The cast loses nothing, because need() has just bounded the count by a size_t.
            at += (size_t) count;
        }

        // Not checked, unlike skip: a position past the span would make remaining() wrap to a huge
        // number. The callers pass ends already held against the span with need() or leftBefore().
        void seek (size_t to) noexcept       { at = to; }
        const juce::uint8* here() const noexcept { return data + at; }

        // For 1 to 8 bytes, most significant first: 00 00 01 02 gives 258. All bytes are asked for
        // before the first is taken.
        juce::uint64 unsignedOf (int bytes, const char* what)
        {
            need ((juce::uint64) bytes, what);
            juce::uint64 value = 0;

            for (int i = 0; i < bytes; ++i)
                value = (value << 8) | data[at++];

            return value;
        }

        juce::uint8  u8 (const char* what)  { return (juce::uint8) unsignedOf (1, what); }
        juce::uint16 u16 (const char* what) { return (juce::uint16) unsignedOf (2, what); }
        juce::uint32 u32 (const char* what) { return (juce::uint32) unsignedOf (4, what); }
        // The same 16 bits read as two's complement: 0xfffe becomes -2, the channel number of a
        // layer mask.
        juce::int16  s16 (const char* what) { return (juce::int16) u16 (what); }
        juce::int32  s32 (const char* what) { return (juce::int32) u32 (what); }

        // Peeks without moving. With fewer than four bytes left it answers false instead of
        // refusing, so a loop over tagged blocks can simply end there.
        bool matches (const char* tag) const noexcept
        {
            return remaining() >= 4 && std::memcmp (data + at, tag, 4) == 0;
        }

        juce::String tag (const char* what)
        {
            need (4, what);
            const auto text = juce::String::fromUTF8 ((const char*) data + at, 4);
            at += 4;
            return text;
        }

    private:
        const juce::uint8* data;
        size_t size;
        size_t at = 0;
    };

    // One plane of a layer. The id is 0, 1, 2 for the colours, -1 for alpha and -2 for a mask. The
    // length includes the 2-byte compression code at the front, and the offset counts from the
    // start of the file.
    struct Channel
    {
        int id = 0;
        juce::uint64 length = 0;
        size_t offset = 0;
    };

    struct Record
    {
        // Kept in 64 bits so that the difference of two 32-bit edges cannot overflow. Reversed or
        // equal edges give a size of zero or less, which the import treats as an empty layer.
        juce::int64 top = 0, left = 0, bottom = 0, right = 0;
        std::vector<Channel> channels;
        juce::String blend, name;
        int opacity = 255;
        int flags = 0;
        int section = 0;   // 1 or 2 opens a group (seen from the top), 3 closes it
        bool hasMask = false;
        // The document's PSB flag, copied here so that readExtra can tell how wide a block's
        // length is.
        bool large = false;
        juce::String unicodeName;
        bool hasUnicodeName = false;

        // Bit 2 set means hidden, so flags of 0 is a visible layer.
        bool isHidden() const noexcept { return (flags & 2) != 0; }
        juce::int64 width() const noexcept  { return right - left; }
        juce::int64 height() const noexcept { return bottom - top; }
    };

    // What the header says about sample layout. Past the header checks, depth is 8 or 16 and
    // colourChannels is 3 for RGB or 1 for greyscale.
    struct Document
    {
        bool large = false;   // PSB: wider lengths
        int depth = 8;
        int colourChannels = 3;
    };

    /** UTF-16 big-endian code units as text, pairs joined, lone halves
        dropped, trailing NULs (which some writers add) stripped. */
    juce::String fromUtf16 (const juce::uint8* units, juce::uint32 count)
    {
        // The caller must have checked that 2 * count bytes are there; this also bounds the
        // reservation by the file's size.
        std::vector<juce::juce_wchar> chars;
        chars.reserve (count);

        for (juce::uint32 i = 0; i < count; ++i)
        {
            const auto unit = (juce::juce_wchar) ((units[2 * i] << 8) | units[2 * i + 1]);

            // A high half needs the low half after it. D83D DE00 gives 0x10000 + (0x3d << 10) +
            // 0x200 = 0x1f600, and the extra ++i steps over the low half. If the next unit is no
            // low half, just this one is dropped and the next is looked at on its own.
            if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < count)
            {
                const auto next = (juce::juce_wchar) ((units[2 * i + 2] << 8) | units[2 * i + 3]);

                if (next >= 0xdc00 && next < 0xe000)
                {
                    chars.push_back (0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00));
                    ++i;
                }

                continue;
            }

            // Reached by a low half with no high half before it, or by a high half that is the
            // last unit.
            if (unit >= 0xd800 && unit < 0xe000)
                continue;

            chars.push_back (unit);
        }

        while (! chars.empty() && chars.back() == 0)
            chars.pop_back();

        // A NUL inside would end the string early.
        chars.erase (std::remove (chars.begin(), chars.end(), (juce::juce_wchar) 0), chars.end());
        // CharPointer_UTF32 reads up to a terminating zero, so one is put back after the stray
        // ones are gone.
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data()));
    }

    /** A Pascal name: UTF-8 when it is valid UTF-8, else Latin-1. */
    juce::String fromPascal (const juce::uint8* bytes, int length)
    {
        if (juce::CharPointer_UTF8::isValidString ((const char*) bytes, length))
            return juce::String::fromUTF8 ((const char*) bytes, length);

        // Latin-1 byte values are Unicode code points, so widening the bytes is the whole
        // conversion: 0xe9 becomes U+00E9.
        std::vector<juce::juce_wchar> chars (bytes, bytes + length);
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data()));
    }

    /** Keys whose tagged blocks have 8-byte lengths in a PSB. */
    bool hasLongLength (const juce::String& key)
    {
        // Asked just for PSB documents. A key on the wrong side of this list would have its length
        // read 4 bytes too short or too long, and the blocks after it would be looked for in the
        // wrong place.
        static const juce::StringArray keys { "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                              "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD" };
        return keys.contains (key);
    }

    /** Reads one layer record's extra data: mask, blending ranges, name and
        the tagged blocks that matter here. */
    void readExtra (ByteReader& in, size_t end, Record& record)
    {
        // The reader must stand at the start of the extra data, and end must lie inside its span.
        // On return it stands exactly at end.
        const auto maskLength = in.u32 ("a layer mask");

        if (maskLength >= 16)
        {
            // A second reader looks at the rectangle while the first stays put, so the skip below
            // passes the whole mask block whatever its length. A mask with an empty rectangle does
            // not count as one.
            ByteReader mask (in.here(), in.remaining());
            const auto t = mask.s32 ("a layer mask"), l = mask.s32 ("a layer mask");
            const auto b = mask.s32 ("a layer mask"), r = mask.s32 ("a layer mask");
            record.hasMask = b > t && r > l;
        }

        in.skip (maskLength, "a layer mask");
        // The inner call reads the length and moves past it; the outer one then skips that many
        // bytes.
        in.skip (in.u32 ("blending ranges"), "blending ranges");

        // The two skips above were checked against the end of the file, not of this record, so
        // that is done here.
        if (in.position() > end)
            refuseWith ("a layer record is longer than it says");

        const auto nameLength = in.u8 ("a layer name");
        in.need (nameLength, "a layer name");
        record.name = fromPascal (in.here(), nameLength);
        // The length byte and the name together fill a multiple of four. For 5 characters (5 + 4)
        // & ~3 is 8, less the length byte already read is 7: the name and 2 bytes of padding. For
        // 3 characters it is 3, with no padding.
        in.skip ((juce::uint64) ((nameLength + 4) & ~3) - 1, "a layer name");

        // 12 bytes are the smallest block header: signature, key and a 4-byte length. Anything
        // else ends the loop quietly, as padding may follow the last block.
        while (in.position() + 12 <= end && (in.matches ("8BIM") || in.matches ("8B64")))
        {
            in.skip (4, "a layer's details");
            const auto key = in.tag ("a layer's details");
            const auto length = record.large && hasLongLength (key) ? in.unsignedOf (8, "a layer's details")
                                                                     : (juce::uint64) in.u32 ("a layer's details");

            // Held against the record's end, so a block cannot reach into the next layer's record.
            if (length > in.leftBefore (end))
                refuseWith ("a layer's details run past its record");

            // The block gets a reader of its own: a false count inside it is refused at the
            // block's end, and the main reader skips the full length however much was read.
            ByteReader block (in.here(), (size_t) length);

            if (key == "luni")
            {
                const auto count = block.u32 ("a layer's Unicode name");
                // Multiplied in 64 bits, so a count near the 32-bit limit cannot wrap to a small
                // number and pass.
                block.need ((juce::uint64) count * 2, "a layer's Unicode name");
                record.unicodeName = fromUtf16 (block.here(), count);
                record.hasUnicodeName = true;
            }
            else if ((key == "lsct" || key == "lsdk") && length >= 4)
            {
                // Values other than 1, 2 and 3 are kept but have no effect: walk treats such a
                // record as an ordinary layer.
                record.section = (int) block.u32 ("a group divider");
            }

            in.skip (length, "a layer's details");
        }

        // Passes over whatever the loop left unread, so the next record starts where this one's
        // declared length ends.
        in.seek (end);
    }

    /** The layer records and where each channel's data lies. */
    std::vector<Record> readLayerInfo (ByteReader& in, size_t end, const Document& document)
    {
        // Widened to int before abs is taken: -3 means 3 layers, and -32768 becomes 32768, which a
        // 16-bit number could not hold, and is then refused by the cap.
        auto count = (int) in.s16 ("the layer count");

        // A negative count says the first alpha channel is the merged one's.
        count = std::abs (count);

        if (count > LayeredImport::maximumLayers)
            refuseWith (LayeredImport::tooManyLayers (count));

        // The smallest record is 34 bytes: a count beyond the bytes is a lie.
        if ((juce::uint64) count * 34 > in.leftBefore (end))
            refuseWith ("it says it has " + juce::String (count) + " layers, more than its bytes can hold");

        // The 34 bytes are 16 for the edges, 2 for the channel count, 8 for signature and blend
        // mode, 4 single bytes and 4 for the extra length. With the count held against them, this
        // allocation stays in proportion to the file.
        std::vector<Record> records ((size_t) count);

        for (auto& record : records)
        {
            record.large = document.large;
            record.top = in.s32 ("a layer record");
            record.left = in.s32 ("a layer record");
            record.bottom = in.s32 ("a layer record");
            record.right = in.s32 ("a layer record");
            const auto channels = (int) in.u16 ("a layer record");

            // Tested before the resize, so a damaged count does not lead to reading thousands of
            // channel entries.
            if (channels > 56)
                refuseWith ("a layer says it has " + juce::String (channels) + " channels");

            record.channels.resize ((size_t) channels);

            for (auto& channel : record.channels)
            {
                channel.id = in.s16 ("a layer record");
                channel.length = in.unsignedOf (document.large ? 8 : 4, "a layer record");
            }

            // Also a check on the position: if an earlier length was wrong, the reader is unlikely
            // to stand on a signature here.
            if (! in.matches ("8BIM"))
                refuseWith ("a layer record is damaged (no blend mode signature)");

            in.skip (4, "a layer record");
            record.blend = in.tag ("a layer record");
            record.opacity = in.u8 ("a layer record");
            in.skip (1, "a layer record");
            record.flags = in.u8 ("a layer record");
            in.skip (1, "a layer record");
            const auto extraLength = in.u32 ("a layer record");
            // readExtra seeks to this end without a check of its own, so it must be known to lie
            // in the file first.
            in.need (extraLength, "a layer record");
            readExtra (in, in.position() + extraLength, record);

            // The Unicode name wins over the Pascal one, which cannot hold all characters and has
            // at most 255 bytes.
            if (record.hasUnicodeName)
                record.name = record.unicodeName;
        }

        if (in.position() > end)
            refuseWith ("its layer records run past their section");

        // The channels' data follow the records in the same order.
        for (auto& record : records)
        {
            // Channels of hidden layers and masks are passed too: a channel's place is known only
            // from the lengths of those before it. Nothing is unpacked yet.
            for (auto& channel : record.channels)
            {
                if (channel.length > in.leftBefore (end))
                    refuseWith ("it is cut short (in a layer's pixels)");

                channel.offset = in.position();
                in.skip (channel.length, "a layer's pixels");
            }
        }

        return records;
    }

    /** Unpacks PackBits into exactly one row's bytes; a row that runs past
        its width or its byte count, or stops short of its width, is refused. */
    void unpackRow (const juce::uint8* packed, size_t packedSize, juce::uint8* row, size_t rowSize, const juce::String& what)
    {
        // in stays at most packedSize and out at most rowSize, so the subtractions in the checks
        // below cannot wrap.
        size_t in = 0, out = 0;

        while (in < packedSize)
        {
            // Read as signed: 0 to 127 copies header + 1 bytes, -1 to -127 repeats the next byte 1
            // - header times, and -128 does nothing. FE 07 01 05 06 unpacks to 07 07 07 05 06:
            // three times 07, then two bytes as they are.
            const auto header = (int) (juce::int8) packed[in++];

            if (header >= 0)
            {
                const auto count = (size_t) header + 1;

                if (count > packedSize - in || count > rowSize - out)
                    refuseWith (what + ": a PackBits row runs past its end");

                std::memcpy (row + out, packed + in, count);
                in += count;
                out += count;
            }
            else if (header != -128)
            {
                const auto count = (size_t) (1 - header);

                // A repeat needs one more input byte, the value; a header that ends the row has
                // none.
                if (in >= packedSize || count > rowSize - out)
                    refuseWith (what + ": a PackBits row runs past its end");

                std::memset (row + out, packed[in++], count);
                out += count;
            }
        }

        // A row left short would show as a black or clear strip, so the file is refused instead.
        if (out != rowSize)
            refuseWith (what + ": a PackBits row is shorter than the layer");
    }

    /** Whether a channel's bytes can hold its rows at all, asked before
        anything is made for it: PackBits packs at best 128 bytes into 2, so
        a lying size cannot make the import allocate more than the file
        could fill. */
    bool canHold (const juce::uint8* file, const Channel& channel, const Document& document, size_t width, size_t height)
    {
        // There is no room for the compression code. This must come before the code is read below;
        // readLayerInfo has already checked that the channel's full length lies in the file.
        if (channel.length < 2)
            return false;

        const auto compression = (file[channel.offset] << 8) | file[channel.offset + 1];
        const auto rowBytes = (juce::uint64) width * (document.depth == 16 ? 2 : 1);
        const auto data = channel.length - 2;

        if (compression == 0)
            return data >= rowBytes * height;

        // A row costs its length field (2 bytes, or 4 in a PSB) and 2 bytes for each started 128.
        // An 8-bit row of 300 pixels has (300 + 127) / 128 = 3 such pieces, so it needs at least 2
        // + 6 = 8 bytes.
        if (compression == 1)
            return data >= (juce::uint64) height * ((document.large ? 4 : 2) + 2 * ((rowBytes + 127) / 128));

        return true;   // read as not read, with nothing made
    }

    /** One channel as 8-bit samples, width x height. False when its
        compression is one not read here. */
    bool readChannel (const juce::uint8* file, const Channel& channel, const Document& document, size_t width, size_t height,
                      std::vector<juce::uint8>& samples, const juce::String& what)
    {
        // Confined to this channel, so false row lengths cannot draw on the next channel's bytes.
        ByteReader in (file + channel.offset, (size_t) channel.length);
        const auto compression = in.u16 ("a layer's pixels");
        const size_t sampleBytes = document.depth == 16 ? 2 : 1;
        const auto rowBytes = width * sampleBytes;
        std::vector<juce::uint8> raw;

        // Returns before samples is touched; the caller then skips the layer with a note.
        if (compression > 1)
            return false;

        samples.assign (width * height, 0);

        if (compression == 0)
        {
            in.need ((juce::uint64) rowBytes * height, "a layer's pixels");
            raw.assign (in.here(), in.here() + rowBytes * height);
        }
        else if (compression == 1)
        {
            // PackBits data starts with a table of all row lengths, and the packed rows follow.
            // counts walks the table while in walks the rows, one step of each per row.
            const auto countBytes = document.large ? 4 : 2;
            in.need ((juce::uint64) countBytes * height, "a layer's row lengths");
            ByteReader counts (in.here(), countBytes * height);
            in.skip ((juce::uint64) countBytes * height, "a layer's row lengths");
            raw.resize (rowBytes * height);

            for (size_t y = 0; y < height; ++y)
            {
                // The packed length is measured against what the earlier rows left over. unpackRow
                // then insists that it yields exactly one row.
                const auto packed = counts.unsignedOf (countBytes, "a layer's row lengths");

                if (packed > in.remaining())
                    refuseWith (what + ": its row lengths add up to more than its pixels");

                unpackRow (in.here(), (size_t) packed, raw.data() + y * rowBytes, rowBytes, what);
                in.skip (packed, "a layer's pixels");
            }
        }
        else
        {
            return false;
        }

        if (sampleBytes == 1)
        {
            samples = std::move (raw);
        }
        else
        {
            // 16 bits to 8, rounded to the nearest.
            for (size_t i = 0; i < samples.size(); ++i)
            {
                // 65535 gives 255, and 32768 gives (32768 * 255 + 32767) / 65535 = 128. The
                // largest sum is 16744192, well inside 32 bits.
                const auto value = (juce::uint32) ((raw[2 * i] << 8) | raw[2 * i + 1]);
                samples[i] = (juce::uint8) ((value * 255 + 32767) / 65535);
            }
        }

        return true;
    }

    // Gives blend modes the names OpenRaster uses, so both formats word their notes alike. Keys
    // are four characters, padded with a space ("mul "), and must match exactly; an unlisted key
    // is shown in quotes as it stands.
    juce::String blendModeName (const juce::String& key)
    {
        static const std::pair<const char*, const char*> names[] = {
            { "mul ", "svg:multiply" }, { "scrn", "svg:screen" },      { "over", "svg:overlay" },
            { "dark", "svg:darken" },   { "lite", "svg:lighten" },     { "diff", "svg:difference" },
            { "hLit", "svg:hard-light" }, { "sLit", "svg:soft-light" }, { "div ", "svg:color-dodge" },
            { "idiv", "svg:color-burn" }, { "colr", "svg:color" },     { "lum ", "svg:luminosity" },
            { "hue ", "svg:hue" },      { "sat ", "svg:saturation" },  { "lddg", "svg:plus" }
        };

        for (const auto& [psd, name] : names)
            if (key == psd)
                return name;

        return quoted (key);
    }

    // Opacity 0 to 255 as a fraction with two decimals: 128 / 255 is 0.50196, which becomes 0.5.
    juce::String opacityText (int opacity)
    {
        return juce::String (std::round (opacity / 255.0 * 100.0) / 100.0);
    }

    /** A visible layer found by the walk, and where it sits in the groups. */
    struct Found
    {
        // Points into the records given to walk, so that vector must not change or go away while
        // the found layers are in use.
        const Record* record;
        juce::String where;
    };

    void noteAppearance (const Record& record, const juce::String& what, bool isGroup, juce::StringArray& notes)
    {
        if (record.opacity != 255)
            notes.add (LayeredImport::opacityNote (what, opacityText (record.opacity)));

        // "pass" lets a group's layers blend with what is below it. That is how ungrouped layers
        // behave, so for a group it needs no note; "norm" is silent for both.
        if (record.blend != "norm" && ! (isGroup && record.blend == "pass"))
            notes.add (LayeredImport::blendNote (what, blendModeName (record.blend)));

        // A mask can show in the record's mask rectangle or as a channel with id -2; either one is
        // enough for the note.
        if (record.hasMask || std::any_of (record.channels.begin(), record.channels.end(), [] (const Channel& c) { return c.id == -2; }))
            notes.add (what + " has a layer mask: imported without it");
    }

    /** Walks the records top first, as the layer panel shows them: a group
        starts at its own record (1 or 2) and ends at its divider (3). */
    std::vector<Found> walk (const std::vector<Record>& records, juce::StringArray& notes)
    {
        // An open group. hidden is true when it or a group around it is hidden, so looking at the
        // innermost one is enough.
        struct Group
        {
            juce::String path;
            bool hidden;
        };

        std::vector<Group> open;
        std::vector<Found> visible;

        for (auto it = records.rbegin(); it != records.rend(); ++it)
        {
            const auto& record = *it;
            const auto path = open.empty() ? juce::String() : open.back().path;
            const auto insideHidden = ! open.empty() && open.back().hidden;
            const auto where = path + quoted (record.name);

            if (record.section == 1 || record.section == 2)
            {
                if ((int) open.size() >= LayeredImport::maximumNesting)
                    refuseWith ("its groups nest more than " + juce::String (LayeredImport::maximumNesting) + " deep");

                // Just the outermost hidden group is noted; groups and layers inside it stay
                // silent.
                if (! insideHidden && record.isHidden())
                    notes.add (LayeredImport::hiddenGroupNote (where));
                else if (! insideHidden)
                    noteAppearance (record, "group " + where, true, notes);

                // Hidden groups are pushed as well, since their divider still comes and must have
                // its own entry to pop.
                open.push_back ({ where + " / ", insideHidden || record.isHidden() });
            }
            else if (record.section == 3)
            {
                // Also keeps pop_back from running on an empty list when the dividers outnumber
                // the groups.
                if (open.empty())
                    refuseWith ("a group ends that never began");

                open.pop_back();
            }
            else if (! insideHidden)
            {
                if (record.isHidden())
                {
                    notes.add (LayeredImport::hiddenLayerNote (where));
                    continue;
                }

                noteAppearance (record, "layer " + where, false, notes);
                visible.push_back ({ &record, where });
            }
        }

        // Each group must have met its divider by the bottom record. The three dropped characters
        // are the path's trailing " / ".
        if (! open.empty())
            refuseWith ("its group " + open.back().path.dropLastCharacters (3) + " never ends");

        return visible;
    }

    // Reads the file front to back with one reader, since each section's place follows from the
    // lengths before it. Problems with the whole document are thrown as a Refusal; a layer packed
    // in an unread way is skipped with a note.
    LayeredImport::Result readDocument (const juce::uint8* file, size_t size, const juce::Array<RigPart>& rig,
                                        const LayeredImport::Steps& steps)
    {
        ByteReader in (file, size);

        if (! in.matches ("8BPS"))
            refuseWith ("it is not a PSD file");

        in.skip (4, "the header");
        const auto version = in.u16 ("the header");

        if (version != 1 && version != 2)
            refuseWith ("it is a PSD file of version " + juce::String (version) + ", which is not read");

        Document document;
        document.large = version == 2;
        in.skip (6, "the header");
        // The document's channel count is passed over, because the layer records bring their own.
        in.u16 ("the header");
        const auto height = in.u32 ("the header");
        const auto width = in.u32 ("the header");
        document.depth = in.u16 ("the header");
        const auto mode = in.u16 ("the header");
        // The valid size of a side depends on the version: 30000 for a PSD, 300000 for a PSB.
        const juce::uint32 largest = document.large ? 300000 : 30000;

        if (width == 0 || height == 0 || width > largest || height > largest)
            refuseWith ("it declares a size of " + juce::String (width) + " x " + juce::String (height)
                        + "; at most " + juce::String (largest) + " x " + juce::String (largest) + " is valid");

        // Indexed by the mode number. Unused numbers hold an empty text, which is reported as "an
        // unknown", as is a number past the table's end.
        static const char* const modes[] = { "a bitmap", "a greyscale", "an indexed-colour", "an RGB", "a CMYK",
                                             "", "", "a multichannel", "a duotone", "a Lab" };

        if (mode != 1 && mode != 3)
            refuseWith (juce::String ("it is ") + (mode < 10 && modes[mode][0] != 0 ? modes[mode] : "an unknown")
                        + " document; only RGB and greyscale can be imported");

        if (document.depth != 8 && document.depth != 16)
            refuseWith ("it has " + juce::String (document.depth) + " bits a channel; only 8 and 16 can be imported");

        document.colourChannels = mode == 3 ? 3 : 1;

        in.skip (in.u32 ("the colour table"), "the colour table");
        in.skip (in.u32 ("the image resources"), "the image resources");
        const auto sectionLength = in.unsignedOf (document.large ? 8 : 4, "the layers");
        // Checked before the end is computed, so sectionEnd lies in the file and the inner ends
        // derived from it do too.
        in.need (sectionLength, "the layers");
        const auto sectionEnd = in.position() + (size_t) sectionLength;

        std::vector<Record> records;

        // A section of length 0 leaves the records empty, which is refused below as a file with no
        // layers.
        if (sectionLength > 0)
        {
            const auto infoLength = in.unsignedOf (document.large ? 8 : 4, "the layers");

            if (infoLength > in.leftBefore (sectionEnd))
                refuseWith ("it is cut short (in the layers)");

            const auto infoEnd = in.position() + (size_t) infoLength;

            if (infoLength > 0)
            {
                records = readLayerInfo (in, infoEnd, document);
            }
            else
            {
                // 16-bit layers may live in an "Lr16" block after the global mask.
                in.seek (infoEnd);

                if (in.leftBefore (sectionEnd) >= 4)
                    in.skip (in.u32 ("the global mask"), "the global mask");

                while (in.leftBefore (sectionEnd) >= 12 && (in.matches ("8BIM") || in.matches ("8B64")))
                {
                    in.skip (4, "the layers");
                    const auto key = in.tag ("the layers");
                    const auto length = document.large && hasLongLength (key) ? in.unsignedOf (8, "the layers")
                                                                             : (juce::uint64) in.u32 ("the layers");

                    if (length > in.leftBefore (sectionEnd))
                        refuseWith ("it is cut short (in the layers)");

                    if (key == "Lr16" || key == "Lyr " || key == "Layr")
                    {
                        // The block holds the same layer info as the normal place, but its length
                        // has already been read as the block's own. The first such block is taken
                        // and the search ends.
                        records = readLayerInfo (in, in.position() + (size_t) length, document);
                        break;
                    }

                    in.skip (length, "the layers");
                }
            }
        }

        if (records.empty())
            refuseWith ("it has no layers, only the merged picture");

        juce::StringArray notes;
        // The found layers point into records, which must not be altered from here on.
        const auto found = walk (records, notes);

        // Every size is known now: the pixels are counted before any is made.
        juce::int64 pixels = 0;

        // Hidden layers are not in the list, and empty ones are left out, since their negative
        // sizes could otherwise lower the sum.
        for (const auto& layer : found)
            if (layer.record->width() > 0 && layer.record->height() > 0)
                pixels += layer.record->width() * layer.record->height();

        if (pixels > LayeredImport::maximumTotalPixels)
            refuseWith (LayeredImport::tooManyPixels());

        std::vector<LayeredImport::Layer> layers;
        // Reused from layer to layer to save allocations. alpha may still hold an earlier layer's
        // samples, so it is read only when hasAlpha says this layer filled it.
        std::vector<juce::uint8> red, green, blue, alpha;
        size_t done = 0;

        // The records list the bottom layer first; the walk went top first.
        for (auto it = found.rbegin(); it != found.rend(); ++it, ++done)
        {
            steps.report ((double) done / (double) found.size());

            if (steps.stopRequested())
                return LayeredImport::cancelled();

            const auto& record = *it->record;
            const auto what = "layer " + it->where;

            // An empty layer (bounds 0,0,0,0) is one clear pixel, as the same
            // document's OpenRaster file holds it, so both give the same parts.
            if (record.width() <= 0 || record.height() <= 0)
            {
                juce::Image clear (juce::Image::ARGB, 1, 1, true);
                layers.push_back ({ record.name, (double) record.left, (double) record.top, clear,
                                    std::make_shared<const juce::MemoryBlock> (PictureEncoder::encodePng (clear)) });
                continue;
            }

            const auto w = (size_t) record.width(), h = (size_t) record.height();
            // Indexed by channel id: 0 is red, 1 green, 2 blue.
            std::vector<juce::uint8>* targets[] = { &red, &green, &blue };
            bool hasAlpha = false, readable = true;

            // Chooses alpha and the document's own colours. Masks and extra channels are ignored;
            // in a greyscale document id 1 is already extra. The test also keeps the index into
            // targets in range.
            const auto isPixels = [&document] (const Channel& channel)
            {
                return channel.id == -1 || (channel.id >= 0 && channel.id < document.colourChannels);
            };

            // A pass of its own before the buffers are sized, so a small file that declares a huge
            // layer is refused before memory is taken for it.
            for (const auto& channel : record.channels)
                if (isPixels (channel) && ! canHold (file, channel, document, w, h))
                    refuseWith (what + ": its pixels are cut short");

            // Clears the previous layer's samples; a colour channel the record does not list stays
            // 0.
            for (auto* target : targets)
                target->assign (w * h, 0);

            for (const auto& channel : record.channels)
            {
                if (! isPixels (channel))
                    continue;

                auto* target = channel.id == -1 ? &alpha : targets[channel.id];
                hasAlpha = hasAlpha || channel.id == -1;

                if (! readChannel (file, channel, document, w, h, *target, what))
                    readable = false;
            }

            // An unknown compression costs this layer alone, while damaged data in a known one has
            // already refused the whole file.
            if (! readable)
            {
                notes.add (what + ": its pixels are compressed in a way that is not read: skipped");
                continue;
            }

            // Greyscale samples were read into red; copying them makes the pixels grey.
            if (document.colourChannels == 1)
                green = blue = red;

            // Left uncleared, because the loop below writes all of its pixels.
            juce::Image image (juce::Image::ARGB, (int) w, (int) h, false);
            {
                // The braces around this end the write access before the image is read for
                // encoding.
                juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

                for (size_t y = 0; y < h; ++y)
                {
                    for (size_t x = 0; x < w; ++x)
                    {
                        const auto i = y * w + x;
                        // Without an alpha channel the layer is opaque. PSD colours are not
                        // multiplied by alpha while JUCE's ARGB images are: at alpha 128, a red of
                        // 255 is stored as about half.
                        juce::PixelARGB pixel (hasAlpha ? alpha[i] : 255, red[i], green[i], blue[i]);
                        pixel.premultiply();
                        *reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer ((int) x, (int) y)) = pixel;
                    }
                }
            }

            auto png = PictureEncoder::encodePng (image);

            // An empty encoding is taken as lack of memory and ends the whole import, so a part
            // cannot appear without its picture file.
            if (png.getSize() == 0)
                throw std::bad_alloc();

            layers.push_back ({ record.name, (double) record.left, (double) record.top, image,
                                std::make_shared<const juce::MemoryBlock> (std::move (png)) });
        }

        auto made = LayeredImport::makeParts (layers, notes, rig);

        if (made.succeeded())
            steps.report (1.0);

        return made;
    }
}

// Decides by the name alone, ignoring case; PSD and PSB are told apart later by the version in the
// header.
bool PsdImport::isPsdFile (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (".psd") || file.getFileName().endsWithIgnoreCase (".psb");
}

LayeredImport::Result PsdImport::importFile (const juce::File& file, const juce::Array<RigPart>& rig, ImportProgress* progress)
{
    const LayeredImport::Steps steps (progress);
    steps.report (0.0);

    // Opened without waiting: a pipe named like a PSD is refused, not waited on.
    GuardedFileReader reader (file);

    if (! reader.fileExists())
        return LayeredImport::refuse ("there is no such file");

    if (! reader.openedOk())
        return LayeredImport::refuse ("it " + reader.getStatus().getErrorMessage());

    juce::MemoryBlock bytes;

    // The reader's message follows "it is" for a file over the limit and "it" for other failures.
    if (const auto read = reader.readAll (bytes, maximumFileSize); read.failed())
        return LayeredImport::refuse (reader.wasTooLarge() ? "it is " + read.getErrorMessage() : "it " + read.getErrorMessage());

    if (steps.stopRequested())
        return LayeredImport::cancelled();

    // bytes is read in place and lives until this returns. The start of progress is reported a
    // second time by the call, which leaves it at 0.
    return importData (bytes.getData(), bytes.getSize(), rig, progress);
}

LayeredImport::Result PsdImport::importData (const void* data, size_t size, const juce::Array<RigPart>& rig, ImportProgress* progress)
{
    const LayeredImport::Steps steps (progress);
    steps.report (0.0);

    // Only a Refusal is turned into a result. std::bad_alloc passes through to the caller, so
    // running out of memory is not mistaken for a damaged file.
    try
    {
        return readDocument (static_cast<const juce::uint8*> (data), size, rig, steps);
    }
    catch (const Refusal& refusal)
    {
        // Notes collected before the throw are lost with it, and only the reason gets out; the
        // refusal from makeParts for a document with no usable layer does keep its notes.
        return LayeredImport::refuse (refusal.reason);
    }
}
