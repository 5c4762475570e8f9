/*
 * Assembles zip archives in memory, field by field. makeZip() writes each Entry as a local header
 * with its data, then goes over the entries again for the central directory and closes with the
 * end record. Offsets, checksums and compressed sizes are kept from the first pass so the
 * directory repeats them. An optional set in an Entry replaces the computed value in both places,
 * while the data itself stays as it was. makeOra() builds on entry() and makeZip().
 */
#include "support/ZipFixtures.h"

#include <zlib.h>

namespace kmtest
{
    namespace
    {
        // JUCE writes these integers little-endian, as zip wants them. The mask keeps the low 16
        // bits, so 65536 would be written as 0.
        void put16 (juce::MemoryOutputStream& out, juce::uint32 value)  { out.writeShort ((short) (value & 0xffff)); }
        void put32 (juce::MemoryOutputStream& out, juce::uint32 value)  { out.writeInt ((int) value); }
    }

    juce::MemoryBlock ZipFixtures::deflate (const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream compressed;

        {
            // Raw window bits leave out the zlib header and trailer, which a zip entry must not
            // have. flush() ends the deflate stream here, so the block returned below is complete.
            juce::GZIPCompressorOutputStream zipper (compressed, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
            zipper.write (data.getData(), data.getSize());
            zipper.flush();
        }

        return compressed.getMemoryBlock();
    }

    ZipFixtures::Entry ZipFixtures::entry (const std::string& name, const juce::MemoryBlock& data, bool deflateIt)
    {
        Entry e;
        e.name = name;

        // JUCE's copy of an empty block hands memcpy a null pointer (UBSan).
        if (! data.isEmpty())
            e.data = data;

        e.deflate = deflateIt;
        return e;
    }

    ZipFixtures::Entry ZipFixtures::entry (const std::string& name, const std::string& text, bool deflateIt)
    {
        return entry (name, juce::MemoryBlock (text.data(), text.size()), deflateIt);
    }

    juce::MemoryBlock ZipFixtures::makeZip (const std::vector<Entry>& entries, const std::string& comment)
    {
        juce::MemoryOutputStream out;
        std::vector<juce::uint32> offsets, crcs, compressedSizes;

        for (const auto& e : entries)
        {
            const auto stored = e.deflate ? deflate (e.data) : e.data;
            // The checksum covers the data before compression, as zip defines it, so it is not
            // taken from the stored bytes.
            const auto crc = (juce::uint32) crc32 (crc32 (0L, Z_NULL, 0), static_cast<const Bytef*> (e.data.getData()), (uInt) e.data.getSize());

            // Taken before the signature is written, because the directory must point at the start
            // of the local header. The first entry gets 0.
            offsets.push_back ((juce::uint32) out.getPosition());
            crcs.push_back (e.crc.value_or (crc));
            compressedSizes.push_back (e.declaredCompressedSize.value_or ((juce::uint32) stored.getSize()));

            put32 (out, 0x04034b50);
            put16 (out, 20);
            put16 (out, e.flags.value_or (0));
            // An overriding method changes only this number: the data was already deflated or
            // stored according to the deflate flag.
            put16 (out, e.method.value_or (e.deflate ? 8 : 0));
            put16 (out, 0);
            // The date packs the day in the low five bits and the month above them, so 0x21 is day
            // 1, month 1 of zip's first year, 1980.
            put16 (out, 0x21);
            put32 (out, crcs.back());
            put32 (out, compressedSizes.back());
            put32 (out, e.declaredSize.value_or ((juce::uint32) e.data.getSize()));
            put16 (out, (juce::uint32) e.name.size());
            put16 (out, 0);
            out.write (e.name.data(), e.name.size());
            out.write (stored.getData(), stored.getSize());
        }

        const auto directoryStart = (juce::uint32) out.getPosition();

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];
            put32 (out, 0x02014b50);
            put16 (out, 20);
            put16 (out, 20);
            put16 (out, e.flags.value_or (0));
            put16 (out, e.method.value_or (e.deflate ? 8 : 0));
            put16 (out, 0);
            put16 (out, 0x21);
            put32 (out, crcs[i]);
            put32 (out, compressedSizes[i]);
            put32 (out, e.declaredSize.value_or ((juce::uint32) e.data.getSize()));
            put16 (out, (juce::uint32) e.name.size());
            put16 (out, 0);
            put16 (out, 0);
            put16 (out, 0);
            put16 (out, 0);
            put32 (out, 0);
            put32 (out, offsets[i]);
            out.write (e.name.data(), e.name.size());
        }

        // Measured before the end record goes out, since that record is not part of the directory.
        const auto directorySize = (juce::uint32) out.getPosition() - directoryStart;

        put32 (out, 0x06054b50);
        put16 (out, 0);
        put16 (out, 0);
        put16 (out, (juce::uint32) entries.size());
        put16 (out, (juce::uint32) entries.size());
        put32 (out, directorySize);
        put32 (out, directoryStart);
        put16 (out, (juce::uint32) comment.size());
        out.write (comment.data(), comment.size());

        return out.getMemoryBlock();
    }

    juce::MemoryBlock ZipFixtures::makeOra (const std::string& stackXml,
                                            const std::vector<std::pair<std::string, juce::MemoryBlock>>& files)
    {
        // OpenRaster wants the mimetype first and uncompressed. With a 30-byte local header and an
        // 8-byte name, its text then starts at byte 38 of the archive.
        std::vector<Entry> entries { entry ("mimetype", std::string ("image/openraster"), false),
                                     entry ("stack.xml", stackXml) };

        for (const auto& file : files)
            entries.push_back (entry (file.first, file.second));

        return makeZip (entries);
    }
}
