/*
 * Serialises a layered document description into the bytes of a PSD file held in memory. Callers
 * build the layer list, often with solid, groupStart and groupEnd, and pass it to make, which
 * writes each layer's record into one buffer and its channel data into another, then joins the two
 * in that order. Every length field precedes what it measures, so inner parts are finished in
 * their own buffers before outer ones are written. The code keeps no state between calls. It
 * checks nothing, so inconsistent descriptions are written as given.
 */
#include "support/PsdFixtures.h"

namespace kmtest
{
    namespace
    {
        class Writer final
        {
        public:
            std::vector<juce::uint8> bytes;

            void u8 (juce::uint64 v)  { bytes.push_back ((juce::uint8) v); }
            // Writes the low size bytes of v, highest first: be (0x1234, 2) appends 12 34. Higher
            // bytes are dropped silently, so a negative number cast to unsigned comes out in two's
            // complement.
            void be (juce::uint64 v, int size)
            {
                for (int i = size - 1; i >= 0; --i)
                    bytes.push_back ((juce::uint8) (v >> (8 * i)));
            }
            void u16 (juce::uint64 v) { be (v, 2); }
            void u32 (juce::uint64 v) { be (v, 4); }
            void text (const std::string& t) { bytes.insert (bytes.end(), t.begin(), t.end()); }
            void append (const std::vector<juce::uint8>& b) { bytes.insert (bytes.end(), b.begin(), b.end()); }
        };

        // The key must have four characters, since it is written without padding or a check. The
        // length field counts the pad byte too, so 5 bytes of data are announced and stored as 6.
        std::vector<juce::uint8> block (const std::string& key, const std::vector<juce::uint8>& data)
        {
            Writer w;
            w.text ("8BIM");
            w.text (key);
            auto padded = data;

            if (padded.size() % 2 != 0)
                padded.push_back (0);

            w.u32 (padded.size());
            w.append (padded);
            return w.bytes;
        }

        /** One channel's data, its compression first. */
        std::vector<juce::uint8> channelData (const PsdFixtures::Layer& layer, const PsdFixtures::Document& document,
                                              int id, const std::vector<juce::uint8>& samples)
        {
            // Clamping keeps reversed bounds from turning into a huge size_t; such a layer counts
            // as empty.
            const auto width = (size_t) std::max (0, layer.right - layer.left);
            const auto height = (size_t) std::max (0, layer.bottom - layer.top);
            // The rows the samples hold: a document given another depth after
            // its layers were made (the refusal cases) keeps its samples as made.
            const auto rowBytes = height > 0 ? samples.size() / height : (size_t) 0;
            Writer w;

            // An empty layer has no rows to pack, so it is written raw whatever packBits says:
            // with no samples, just the two-byte compression code.
            if (! layer.packBits || width == 0 || height == 0)
            {
                w.u16 (0);
                w.append (samples);
                return w.bytes;
            }

            w.u16 (1);
            std::vector<std::vector<juce::uint8>> rows;

            if (auto given = layer.packedRows.find (id); given != layer.packedRows.end())
                rows = given->second;
            else
                for (size_t y = 0; y < height; ++y)
                    rows.push_back (PsdFixtures::packBits ({ samples.begin() + (long) (y * rowBytes), samples.begin() + (long) ((y + 1) * rowBytes) }));

            // The table of row lengths comes before all row data, with wider entries in version 2.
            // The lie changes only the first entry, not the bytes that follow: a 6-byte row with a
            // lie of 100 is announced as 106. The sum is signed, so a negative lie works too.
            for (size_t y = 0; y < rows.size(); ++y)
                w.be ((juce::uint64) ((juce::int64) rows[y].size() + (y == 0 ? layer.firstRowLengthLie : 0)), document.version == 2 ? 4 : 2);

            for (const auto& row : rows)
                w.append (row);

            return w.bytes;
        }
    }

    // Turns repeats of 2 to 128 bytes into a header of 1 - run and the byte, and other stretches
    // into a header of count - 1 and the bytes themselves. For example 7 7 7 1 2 2 becomes FE 07
    // 00 01 FF 02. The limit of 128 keeps both headers within a signed byte, and -128 is never
    // produced.
    std::vector<juce::uint8> PsdFixtures::packBits (const std::vector<juce::uint8>& row)
    {
        std::vector<juce::uint8> packed;
        size_t i = 0;

        while (i < row.size())
        {
            size_t run = 1;

            while (i + run < row.size() && run < 128 && row[i + run] == row[i])
                ++run;

            if (run >= 2)
            {
                packed.push_back ((juce::uint8) (juce::int8) (1 - (int) run));
                packed.push_back (row[i]);
                i += run;
                continue;
            }

            size_t literal = 1;

            // A literal stops just before two equal bytes, so the next round can pack them as a
            // run. The last byte has no neighbour to compare with and joins the literal.
            while (i + literal < row.size() && literal < 128
                   && ! (i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
                ++literal;

            packed.push_back ((juce::uint8) (literal - 1));
            packed.insert (packed.end(), row.begin() + (long) i, row.begin() + (long) (i + literal));
            i += literal;
        }

        return packed;
    }

    // Stores one byte per sample, so a row holds width bytes whatever depth the document later
    // gets.
    PsdFixtures::Layer PsdFixtures::solid (const std::string& name, int left, int top, int width, int height,
                                           juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha)
    {
        Layer layer;
        layer.name = name;
        layer.left = left;
        layer.top = top;
        layer.right = left + width;
        layer.bottom = top + height;
        const auto count = (size_t) (width * height);
        layer.channels[0].assign (count, red);
        layer.channels[1].assign (count, green);
        layer.channels[2].assign (count, blue);
        layer.channels[-1].assign (count, alpha);
        return layer;
    }

    // Bounds stay zero, so the group has no pixels. As layers are listed bottom first, this entry
    // goes after the group's members and groupEnd before them.
    PsdFixtures::Layer PsdFixtures::groupStart (const std::string& name, bool hidden)
    {
        Layer layer;
        layer.name = name;
        layer.hidden = hidden;
        layer.section = 1;
        layer.blend = "pass";
        return layer;
    }

    PsdFixtures::Layer PsdFixtures::groupEnd()
    {
        Layer layer;
        layer.name = "</Layer group>";
        layer.section = 3;
        return layer;
    }

    juce::MemoryBlock PsdFixtures::make (const Document& document)
    {
        const auto lengthSize = document.version == 2 ? 8 : 4;
        Writer records, pixels;

        // Two layers with negativeCount give -2, stored as FFFE.
        records.u16 ((juce::uint64) (juce::uint16) (document.negativeCount ? -(int) document.layers.size() : (int) document.layers.size()));

        for (const auto& layer : document.layers)
        {
            const auto width = (size_t) std::max (0, layer.right - layer.left);
            const auto height = (size_t) std::max (0, layer.bottom - layer.top);
            const auto sampleCount = width * height * (size_t) (document.depth / 8);
            // Only these ids are written, in this order; samples under other ids in the map are
            // ignored.
            std::vector<int> ids = { -1, 0, 1, 2 };

            if (layer.withMask)
                ids.push_back (-2);

            std::vector<std::vector<juce::uint8>> datas;

            for (auto id : ids)
            {
                auto found = layer.channels.find (id);
                auto samples = found != layer.channels.end() ? found->second : std::vector<juce::uint8> (sampleCount, 0);

                // The mask ignores the layer's samples and packBits setting. Its four bytes must
                // match the 2 x 2 rectangle written into the extra data below.
                if (id == -2)
                {
                    Writer raw;
                    raw.u16 (0);
                    raw.append (std::vector<juce::uint8> (4, 255));   // a 2 x 2 mask
                    datas.push_back (raw.bytes);
                }
                else
                {
                    datas.push_back (channelData (layer, document, id, samples));
                }
            }

            records.be ((juce::uint32) layer.top, 4);
            records.be ((juce::uint32) layer.left, 4);
            records.be ((juce::uint32) layer.bottom, 4);
            records.be ((juce::uint32) layer.right, 4);
            records.u16 (ids.size());

            for (size_t i = 0; i < ids.size(); ++i)
            {
                records.u16 ((juce::uint64) (juce::uint16) ids[i]);
                // The length includes the compression code: a raw 4 x 2 channel of 8 bits takes 10
                // bytes. Appending the pixels in the same loop keeps their order equal to that of
                // the records, which is the only link between them.
                records.be (datas[i].size(), lengthSize);
                pixels.append (datas[i]);
            }

            records.text ("8BIM");
            // The blend key must have exactly four characters, or all later fields shift.
            records.text (layer.blend);
            records.u8 ((juce::uint64) layer.opacity);
            records.u8 (0);
            records.u8 (layer.hidden ? 2 : 0);
            records.u8 (0);

            Writer extra;

            if (layer.withMask)
            {
                // 20 bytes follow: 16 for the rectangle, in the order top, left, bottom, right,
                // then 1 + 1 + 2.
                extra.u32 (20);
                extra.u32 (0); extra.u32 (0); extra.u32 (2); extra.u32 (2);
                extra.u8 (0); extra.u8 (0); extra.u16 (0);
            }
            else
            {
                extra.u32 (0);
            }

            extra.u32 (0);   // no blending ranges
            const auto nameLength = std::min<size_t> (layer.name.size(), 255);
            extra.u8 (nameLength);
            extra.text (layer.name.substr (0, nameLength));

            // Pads the length byte and name together to a multiple of four, leaving out the 28 or
            // 8 bytes already written: "torso" takes 6 bytes and gets 2 zeros.
            while ((extra.bytes.size() - (layer.withMask ? 28 : 8)) % 4 != 0)
                extra.u8 (0);

            if (! layer.unicodeName.empty())
            {
                Writer luni;
                auto name = layer.unicodeName;

                if (layer.trailingNul)
                    name.push_back (0);

                // Counts UTF-16 units, not bytes, and includes the trailing NUL when there is one.
                luni.u32 (name.size());

                for (auto unit : name)
                    luni.u16 (unit);

                extra.append (block ("luni", luni.bytes));
            }

            if (layer.section != 0)
            {
                Writer lsct;
                lsct.u32 ((juce::uint64) layer.section);
                extra.append (block ("lsct", lsct.bytes));
            }

            records.u32 (extra.bytes.size());
            records.append (extra.bytes);
        }

        Writer info;
        info.append (records.bytes);
        info.append (pixels.bytes);

        // The pad byte is added before the length is taken, so the length below includes it.
        if (info.bytes.size() % 2 != 0)
            info.u8 (0);

        Writer section;
        section.be (info.bytes.size(), lengthSize);
        section.append (info.bytes);

        if (! document.gimpSection)
            section.u32 (0);   // no global mask

        Writer file;
        file.text ("8BPS");
        file.u16 ((juce::uint64) document.version);
        file.append (std::vector<juce::uint8> (6, 0));
        // Describes the merged picture, so it stays at three although each layer carries an alpha
        // channel as well.
        file.u16 (3);
        file.u32 ((juce::uint64) document.height);
        file.u32 ((juce::uint64) document.width);
        file.u16 ((juce::uint64) document.depth);
        file.u16 ((juce::uint64) document.mode);
        file.u32 (0);   // no colour table
        file.u32 (0);   // no image resources
        // Covers the inner length field, the layers and, when present, the global mask length.
        file.be (section.bytes.size(), lengthSize);
        file.append (section.bytes);
        file.u16 (0);   // the merged picture, raw and left out
        return { file.bytes.data(), file.bytes.size() };
    }
}
