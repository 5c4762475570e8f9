#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

/**
    juce::ZipFile behind a check of the archive's own structure, for archives
    that come from outside. JUCE trusts the end record and the central
    directory: a lying offset makes it read the whole file into memory, and a
    lying size inflates without end. Before JUCE sees the archive, the end
    record, every central directory entry and every local header are checked
    against the file's real size and each other; names that would leave the
    archive (absolute, "..", backslashes), encryption, ZIP64 and compression
    other than stored or deflate are refused. Reading refuses an entry whose
    size would pass a cap (one per entry, one for all reads together), stops
    inflating one byte past the size the directory gives, so a lying size
    costs nothing, and compares size and CRC.
*/
class GuardedZipReader final
{
public:
    struct Limits
    {
        juce::int64 maximumEntrySize = 256 * 1024 * 1024;
        juce::int64 maximumTotalSize = 1024 * 1024 * 1024;
        juce::int64 maximumDirectorySize = 16 * 1024 * 1024;
    };

    explicit GuardedZipReader (const Limits& limits);
    ~GuardedZipReader();

    /** Checks the archive and opens it; a failed Result says what is wrong. */
    juce::Result open (std::unique_ptr<juce::InputStream> source);

    int getNumEntries() const noexcept;
    juce::String getEntryName (int index) const;

    /** Index of the entry of exactly that name, or -1; a look-up, not a
        walk, as each of thousands of layers asks it. */
    int indexOf (const juce::String& name) const;

    /** The entry's bytes. Fails when it would pass a cap (the limits', or
        maximumSize when that is not negative; sizeCapReached() then says so),
        or when it is damaged: fewer or more bytes than the directory says, or
        another CRC. */
    juce::Result read (int index, juce::MemoryBlock& bytes, juce::int64 maximumSize = -1);

    /** True once a read was refused for passing a cap: an archive built to
        exhaust memory rather than a damaged one. */
    bool sizeCapReached() const noexcept { return capReached; }

private:
    struct Entry;

    Limits limits;
    std::unique_ptr<juce::InputStream> stream;
    std::unique_ptr<juce::ZipFile> zip;
    std::vector<Entry> entries;

    // Ordered, not hashed: JUCE's string hash has no key, so an archive could
    // give its entries names of one hash and make every look-up a walk.
    std::map<juce::String, int> indexByName;

    juce::int64 inflatedSoFar = 0;
    bool capReached = false;

    juce::Result checkStructure();
    void forgetEntries();

    JUCE_DECLARE_NON_COPYABLE (GuardedZipReader)
};
