/*
 * Opens a zip archive from a stream and inflates its entries into memory within set limits. open
 * first walks the end record and the directory itself, filling a list of entries and an index by
 * name, and then lets juce::ZipFile parse the same stream and insists that both agree. read takes
 * an index into that list, checks the declared size against the limits, inflates through the
 * ZipFile and compares length and checksum. The bytes inflated are summed over all reads until the
 * next open, so the order and number of reads decide what is still allowed.
 */
#include "core/text/GuardedZipReader.h"
#include "core/text/Utf8Text.h"

#include <zlib.h>

// What the directory declares about one entry. The sizes are 64 bits wide although the fields have
// 32, so adding offsets to them cannot overflow.
struct GuardedZipReader::Entry
{
    juce::String name;
    juce::uint32 crc = 0;
    juce::int64 compressedSize = 0;
    juce::int64 uncompressedSize = 0;
};

namespace
{
    constexpr juce::uint32 endSignature = 0x06054b50;
    constexpr juce::uint32 directorySignature = 0x02014b50;
    constexpr juce::uint32 localSignature = 0x04034b50;
    constexpr int endRecordSize = 22;
    constexpr int directoryHeaderSize = 46;
    constexpr int localHeaderSize = 30;
    constexpr int maximumCommentSize = 65535;

    // Bytes are put together by hand, low byte first, so neither the machine's byte order nor
    // alignment matters. The bytes 50 4b 05 06 give 0x4b50 and 0x0605, together 0x06054b50.
    juce::uint32 read16 (const juce::uint8* p) noexcept { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
    juce::uint32 read32 (const juce::uint8* p) noexcept { return read16 (p) | (read16 (p + 2) << 16); }

    // A short read counts as a failure, so callers never look at a partly filled buffer.
    bool readAt (juce::InputStream& in, juce::int64 position, void* buffer, size_t size)
    {
        return in.setPosition (position) && in.read (buffer, (int) size) == (int) size;
    }

    /** Well-formed UTF-8, no NUL, no control characters: what a name we
        compare with stack.xml's references may hold. */
    bool isCleanUtf8 (const juce::uint8* bytes, size_t size) noexcept
    {
        return Utf8Text::isWellFormed (bytes, size, [] (juce::uint8 c) { return c >= 0x20 && c != 0x7f; });
    }

    /** A name that, unpacked anywhere, would land outside that folder. */
    bool leavesTheArchive (const juce::String& name)
    {
        if (name.startsWithChar ('/') || name.containsChar ('\\')
            || (name.length() >= 2 && name[1] == ':'))
            return true;

        for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
            if (part == "..")
                return true;

        return false;
    }
}

GuardedZipReader::GuardedZipReader (const Limits& l) : limits (l) {}

GuardedZipReader::~GuardedZipReader()
{
    // The archive's streams read through the source, so it goes last.
    zip.reset();
    stream.reset();
}

int GuardedZipReader::getNumEntries() const noexcept            { return (int) entries.size(); }

juce::String GuardedZipReader::getEntryName (int index) const
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].name : juce::String();
}

// Gives -1 for an unknown name, which read refuses as no such entry.
int GuardedZipReader::indexOf (const juce::String& name) const
{
    const auto found = indexByName.find (name);
    return found != indexByName.end() ? found->second : -1;
}

void GuardedZipReader::forgetEntries()
{
    entries.clear();
    indexByName.clear();
}

juce::Result GuardedZipReader::open (std::unique_ptr<juce::InputStream> source)
{
    // The old ZipFile reads through the old stream without owning it, so it has to go before the
    // stream is replaced.
    zip.reset();
    forgetEntries();
    stream = std::move (source);
    inflatedSoFar = 0;
    capReached = false;

    if (stream == nullptr)
        return juce::Result::fail ("it cannot be read");

    if (auto checked = checkStructure(); checked.failed())
    {
        // The check may stop half-way with some entries already listed; they are dropped, so a
        // refused archive shows none.
        forgetEntries();
        return checked;
    }

    // Passing false leaves the stream's ownership here. It must therefore live as long as the
    // ZipFile does.
    zip = std::make_unique<juce::ZipFile> (stream.get(), false);

    // JUCE finds the directory its own way; it must have found ours.
    bool same = zip->getNumEntries() == (int) entries.size();

    // Compared position by position, because read uses one index for both lists: a different order
    // would inflate one entry and check it against another's size and checksum.
    for (int i = 0; same && i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        same = entry != nullptr && entry->filename == entries[(size_t) i].name
                 && entry->uncompressedSize == entries[(size_t) i].uncompressedSize;
    }

    if (! same)
    {
        zip.reset();
        forgetEntries();
        return juce::Result::fail ("it is not a readable zip archive (its directory is ambiguous)");
    }

    return juce::Result::ok();
}

juce::Result GuardedZipReader::checkStructure()
{
    auto& in = *stream;
    const auto total = in.getTotalLength();
    const auto notZip = juce::Result::fail ("it is not a zip archive");
    const auto damaged = [] (const juce::String& what) { return juce::Result::fail ("the archive is damaged: " + what); };

    if (total < endRecordSize)
        return notZip;

    // The end record, found from the back; its comment must reach exactly to
    // the end of the file.
    const auto tailSize = (int) std::min<juce::int64> (total, endRecordSize + maximumCommentSize);
    // Holds the longest possible comment and the record itself, at most 65557 bytes. In a file of
    // 100000 bytes the tail begins at 34443.
    std::vector<juce::uint8> tail ((size_t) tailSize);

    if (! readAt (in, total - tailSize, tail.data(), tail.size()))
        return juce::Result::fail ("it cannot be read");

    int endAt = -1;

    // A signature alone is not enough, as a comment may contain the same four bytes; the comment
    // length must also fit. With 1000 bytes and a 10-byte comment the record is at 968, since 968
    // + 22 + 10 = 1000.
    for (int i = tailSize - endRecordSize; i >= 0; --i)
    {
        if (read32 (tail.data() + i) == endSignature
            && i + endRecordSize + (int) read16 (tail.data() + i + 20) == tailSize)
        {
            endAt = i;
            break;
        }
    }

    if (endAt < 0)
        return notZip;

    // JUCE looks for the record's signature from the back, too, and takes the
    // first one it meets: no other may stand where it would meet it sooner.
    for (int i = std::max (0, endAt - (endRecordSize - 1)); i + 4 <= tailSize; ++i)
        if (i != endAt && read32 (tail.data() + i) == endSignature)
            return damaged ("its end record is ambiguous");

    const auto* end = tail.data() + endAt;
    // Back from a place in the tail to one in the file: with 100000 bytes and no comment, 34443 +
    // 65535 = 99978, which is 22 before the end.
    const auto endPosition = total - tailSize + endAt;
    const auto entryCount = read16 (end + 10);
    const juce::int64 directorySize = read32 (end + 12);
    const juce::int64 directoryOffset = read32 (end + 16);

    if (read16 (end + 4) != 0 || read16 (end + 6) != 0 || read16 (end + 8) != entryCount)
        return juce::Result::fail ("archives split over several files are not supported");

    // These values are markers that the real ones stand in a ZIP64 record. They are tested before
    // the position check below, which would otherwise call such an archive damaged.
    if (entryCount == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        return juce::Result::fail ("ZIP64 archives are not supported");

    // The directory must end exactly where the end record begins, which leaves no room for
    // unnoticed bytes between them and keeps the read below inside the file.
    if (directoryOffset + directorySize != endPosition)
        return damaged ("its directory is not where its end record says");

    // Checked before the buffer is made, so the archive cannot ask for more memory than the limit
    // by declaring a huge directory.
    if (directorySize > limits.maximumDirectorySize)
        return juce::Result::fail ("its directory is larger than " + juce::String (limits.maximumDirectorySize / (1024 * 1024)) + " MiB");

    std::vector<juce::uint8> directory ((size_t) directorySize);

    if (directorySize > 0 && ! readAt (in, directoryOffset, directory.data(), directory.size()))
        return damaged ("its directory cannot be read");

    size_t position = 0;

    for (juce::uint32 i = 0; i < entryCount; ++i)
    {
        // The fixed part must fit before a field of it is read; the second check below covers the
        // name, extra field and comment, whose lengths are only known then.
        if (position + directoryHeaderSize > directory.size())
            return damaged ("its directory is cut short");

        const auto* header = directory.data() + position;

        if (read32 (header) != directorySignature)
            return damaged ("its directory holds something that is not an entry");

        const auto flags = read16 (header + 8);
        const auto method = read16 (header + 10);
        const auto nameLength = read16 (header + 28);
        const auto recordSize = (size_t) directoryHeaderSize + nameLength + read16 (header + 30) + read16 (header + 32);

        if (position + recordSize > directory.size())
            return damaged ("its directory is cut short");

        Entry entry;
        entry.crc = read32 (header + 16);
        entry.compressedSize = read32 (header + 20);
        entry.uncompressedSize = read32 (header + 24);
        const juce::int64 localOffset = read32 (header + 42);

        if (! isCleanUtf8 (header + directoryHeaderSize, nameLength) || nameLength == 0)
            return juce::Result::fail ("entry " + juce::String (i + 1) + " has a name that is not clean UTF-8 text");

        entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (header + directoryHeaderSize), (int) nameLength);

        if (leavesTheArchive (entry.name))
            return juce::Result::fail ("entry \"" + entry.name + "\" would leave the archive");

        // Two entries of one name would leave it open which of them a lookup means. The number
        // stored is also the place in entries, since each round adds exactly one or ends the
        // check.
        if (! indexByName.emplace (entry.name, (int) i).second)
            return juce::Result::fail ("two entries are called \"" + entry.name + "\"");

        if ((flags & 1) != 0)
            return juce::Result::fail ("entry \"" + entry.name + "\" is encrypted");

        if (method != 0 && method != 8)
            return juce::Result::fail ("entry \"" + entry.name + "\" uses compression method " + juce::String ((int) method)
                                       + " (only stored and deflate are supported)");

        if (entry.compressedSize == 0xffffffff || entry.uncompressedSize == 0xffffffff || localOffset == 0xffffffff)
            return juce::Result::fail ("ZIP64 archives are not supported");

        // Stored bytes are not compressed, so both sizes must be the same.
        if (method == 0 && entry.compressedSize != entry.uncompressedSize)
            return damaged ("stored entry \"" + entry.name + "\" has two sizes");

        // The local header and the data behind it lie before the directory.
        juce::uint8 local[localHeaderSize];

        if (localOffset + localHeaderSize > directoryOffset || ! readAt (in, localOffset, local, sizeof (local))
            || read32 (local) != localSignature)
            return damaged ("entry \"" + entry.name + "\" has no header where the directory says");

        // The name and extra lengths are taken from the local header, because its extra field may
        // differ in length from the one in the directory.
        const auto dataOffset = localOffset + localHeaderSize + read16 (local + 26) + read16 (local + 28);

        if (dataOffset + entry.compressedSize > directoryOffset)
            return damaged ("entry \"" + entry.name + "\" runs past the end of the data");

        entries.push_back (entry);
        position += recordSize;
    }

    return juce::Result::ok();
}

juce::Result GuardedZipReader::read (int index, juce::MemoryBlock& bytes, juce::int64 maximumSize)
{
    bytes.reset();

    if (zip == nullptr || ! juce::isPositiveAndBelow (index, (int) entries.size()))
        return juce::Result::fail ("no such entry");

    const auto& entry = entries[(size_t) index];
    // What is left of the archive's total. The smallest limit wins: with 64 MiB per entry, 10 MiB
    // left and a caller's maximum of 20 MiB, 10 MiB are allowed. A negative maximumSize means the
    // caller sets none.
    const auto left = limits.maximumTotalSize - inflatedSoFar;
    auto allowed = std::min (limits.maximumEntrySize, left);

    if (maximumSize >= 0)
        allowed = std::min (allowed, maximumSize);

    // The caps hold against the size the directory declares; the inflating
    // below stops one byte past it, so a size that lies costs nothing.
    if (entry.uncompressedSize > allowed)
    {
        // Stays set until the next open, even if later reads succeed.
        capReached = true;
        return juce::Result::fail ("entry \"" + entry.name + "\" inflates to "
                                   + juce::String ((double) entry.uncompressedSize / (1024.0 * 1024.0), 1) + " MiB, more than "
                                   + (allowed == left ? "is left of the " + juce::String (limits.maximumTotalSize / (1024 * 1024))
                                                          + " MiB the whole archive may inflate to"
                                                      : juce::String ((double) allowed / (1024.0 * 1024.0), 1) + " MiB"));
    }

    std::unique_ptr<juce::InputStream> in (zip->createStreamForEntry (index));

    if (in == nullptr)
        return juce::Result::fail ("entry \"" + entry.name + "\" cannot be read");

    const auto damaged = [&] (const char* how)
    {
        bytes.reset();
        return juce::Result::fail ("entry \"" + entry.name + "\" is damaged (" + how + ")");
    };

    const auto expected = (size_t) entry.uncompressedSize;
    // One byte more than declared, so that an entry that goes on too long shows itself. With 10
    // declared, an eleventh byte ends the loop with used at 11; an honest entry gets nothing on
    // the last read and stays at 10.
    bytes.setSize (expected + 1, false);
    size_t used = 0;

    while (used <= expected)
    {
        // At most 1 MiB at a time, which also keeps the count within the int that read takes.
        const auto room = (int) std::min<size_t> (expected + 1 - used, 1 << 20);
        const auto got = in->read (static_cast<char*> (bytes.getData()) + used, room);

        if (got <= 0)
            break;

        used += (size_t) got;
    }

    // Counted before the checks below, so damaged entries use up the archive's total as well.
    inflatedSoFar += (juce::int64) used;

    if (used > expected)
        return damaged ("it holds more than its declared size");

    if (used < expected)
        return damaged ("it ends before its declared size");

    // Drops the spare byte; the bytes already read stay as they are.
    bytes.setSize (expected, false);

    // The length alone does not show altered content. The checksum is taken over the inflated
    // bytes and compared with the one in the directory.
    if ((juce::uint32) crc32 (crc32 (0L, Z_NULL, 0), static_cast<const Bytef*> (bytes.getData()), (uInt) expected) != entry.crc)
        return damaged ("its checksum differs");

    return juce::Result::ok();
}
