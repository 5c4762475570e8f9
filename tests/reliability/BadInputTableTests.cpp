// The bad-input table: every row is one hostile input and the outcome it must
// have, "clear result, process alive, nothing lost". Each row runs in a child
// process with a time limit, so a crash or a hang fails that row by name, and
// the row itself checks that files which should not change did not.

#include "BoundedChild.h"
#include "ProcessFixtures.h"
#include "support/PsdFixtures.h"
#include "support/PictureFixtures.h"
#include "support/ZipFixtures.h"
#include "support/FileTree.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include "session/ProjectDocument.h"
#include "session/AppSettings.h"
#include "session/BackupStore.h"
#include "session/FileHandOver.h"
#include "formats/exchange/BoneExport.h"
#include "formats/exchange/DragonBonesExport.h"
#include "cli/CommandLineTool.h"
#include "core/io/DescriptorOutputStream.h"
#include "formats/exchange/OpenRasterImport.h"
#include "formats/exchange/PsdImport.h"
#include "pictures/PictureDecoder.h"
#include "pictures/PictureLoader.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectReader.h"
#include "session/RecoveryStore.h"
#include "core/io/SafeFileWriter.h"
#include "core/text/StrictXmlReader.h"
#include "core/text/GuardedZipReader.h"
#include "core/text/Utf8Text.h"
#include "rig/JointFinder.h"
#include "rig/PartNameIndex.h"
#include "rig/Rig.h"
#include "rig/RigTestHelpers.h"
#include "workspace/RiggingWorkspace.h"
#include "support/CanvasWithModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace
{
    using kmtest::PictureFixtures;

    /** Collects what went wrong in a row; empty means the row passed. */
    struct Problems
    {
        // In the order the checks ran, so the first entry is often the cause of those behind it.
        juce::StringArray lines;

        // Notes a failure and carries on, so one run of a row shows everything that went wrong.
        // Two things follow for callers: a check that indexes into parts has to test the size in
        // the same condition, and the message is built even when the check holds, so it too must
        // be valid to evaluate at that point.
        void check (bool holds, const juce::String& what)
        {
            if (! holds)
                lines.add (what);
        }

        // An empty string is what makes a row pass, so a row that returns early for want of its
        // setup must return some text.
        juce::String text() const    { return lines.joinIntoString ("; "); }
    };

    // One line of the table. The two texts only name the row in a failure report; what is really
    // demanded stands in check. That function runs long after the code that built the row has
    // returned, so it has to capture by value: the rows use [=] and so keep their own copy of the
    // folder.
    struct Row
    {
        juce::String input;          // what is fed in
        juce::String outcome;        // what must come out
        // Gives the problems found, or an empty string for a pass.
        std::function<juce::String()> check;
        int timeLimitSeconds = 30;
        juce::int64 extraAddressSpace = 0;   // a cap on the child's address space beyond what it maps, or 0
        bool needsRoot = false;              // device nodes, files given to another user
    };

    //==========================================================================
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        // A file that is not there gives an empty block, so a comparison with expected bytes fails
        // by itself and needs no separate test for existence.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Wraps members into a project of one bone: "x": 1 becomes {"bones": [{"x": 1}]}. The members
    // go in as raw JSON, which lets rows pass values of the wrong type.
    juce::String bonesWith (const juce::String& members)
    {
        return "{\"bones\": [{" + members + "}]}";
    }

    bool hasDefaultSavedValues (const RigPart& p)
    {
        // Compares with a freshly made RigPart instead of listed constants, so a changed default
        // needs no edit here.
        return rigtest::fieldTexts (p, true) == rigtest::fieldTexts (RigPart(), true);
    }

    bool allFinite (const RigPart& p)
    {
        // Stops at the first NaN or infinity, whichever field holds it.
        for (auto f : rigtest::floatsOf (p))
            if (! std::isfinite (f))
                return false;

        return true;
    }

    /** A load of this text is refused and nothing is read. */
    juce::String refusedText (const juce::String& text)
    {
        // Both halves matter: a refusal that still hands parts on would let a caller work with
        // half a project.
        Problems p;
        const auto result = ProjectFile::parseProject (text);
        p.check (! result.parsed, "the text was accepted as a project");
        p.check (result.parts.isEmpty(), "parts were read from refused text");
        return p.text();
    }

    /** A file that is refused as a project, and stays as it was. */
    juce::String refusedFile (const juce::File& file)
    {
        Problems p;
        // The size stands for the file, with -1 for anything that is not a plain file. A missing
        // path and a folder therefore compare equal before and after, unless the read puts a file
        // there. Comparing sizes also keeps the 300 MB row from reading its file.
        const auto before = file.existsAsFile() ? file.getSize() : (juce::int64) -1;
        const auto result = ProjectFile::readProjectFile (file);
        p.check (! result.parsed, "the file was accepted as a project");
        p.check (result.parts.isEmpty(), "parts were read from a refused file");
        p.check ((file.existsAsFile() ? file.getSize() : (juce::int64) -1) == before, "the file changed");
        return p.text();
    }

    /** Loads the text, which must parse, and checks that what it gives
        survives a save, a load again, an export and the rig's walks. */
    juce::String acceptedText (const juce::String& text, int expectedParts,
                               const std::function<void (const juce::Array<RigPart>&, Problems&)>& more = {})
    {
        // Takes the parts through four stages: the parse, the save and reload, the export, and the
        // rig's walks. The row's own demands, given as more, are checked on the parts as first
        // read, before any of this.
        Problems p;
        const auto result = ProjectFile::parseProject (text);
        p.check (result.parsed, "a parsable project was refused: " + result.error);
        p.check (result.parts.size() == expectedParts, "read " + juce::String (result.parts.size()) + " parts, not " + juce::String (expectedParts));

        if (more)
            more (result.parts, p);

        // The saved text must load back with the same number of parts, whatever strange values
        // they hold.
        const auto saved = ProjectFile::buildProjectJson (result.parts);
        const auto again = ProjectFile::parseProject (saved);
        p.check (again.parsed && again.parts.size() == result.parts.size(), "the saved text does not load back");

        // One infinite float in any part is enough to change which text must be stable below.
        bool finite = true;
        for (const auto& part : result.parts)
            finite = finite && allFinite (part);

        // A non-finite float is saved as null, which reads back as 0: such a
        // rig settles after one more round, any other at once.
        const auto settled = finite ? saved : ProjectFile::buildProjectJson (again.parts);
        // Saving what was read must give the same text again, or a project would drift with each
        // save. Take x = 1e999: it is infinite, so the first save writes null, the reload gives 0
        // and the second save writes 0. From that text on nothing may change.
        p.check (ProjectFile::buildProjectJson (ProjectFile::parseProject (settled).parts) == settled, "save, load, save changed the text");
        // Searches the whole text without regard to case, names included, so a row whose part were
        // called "infant" would fail here for its name alone.
        p.check (! saved.containsIgnoreCase ("inf") && ! saved.containsIgnoreCase ("nan"), "a non-finite number was written as text");

        // Whatever the first read gave, one save and load must leave finite numbers only.
        for (const auto& part : again.parts)
            p.check (allFinite (part), "a reloaded part holds a non-finite number");

        // Made from the parts as first read, infinities included, and then parsed as JSON, so a
        // number written in a form JSON does not know is caught here.
        const auto exported = BoneExport::buildExportJson (result.parts);
        p.check (result.parts.isEmpty() || exported.isNotEmpty(), "the export is empty");
        juce::var exportTree;
        p.check (juce::JSON::parse (exported, exportTree).wasOk(), "the export is not valid JSON");

        // Each part in turn is moved and rotated together with its descendants. For parents that
        // form a loop the question is whether the calls come back at all; if one does not, the
        // time limit of the row ends it. The resulting positions are not looked at.
        Rig rig;
        rig.replaceAll (result.parts);

        for (int i = 0; i < rig.size(); ++i)
        {
            rig.moveWithDescendants (i, 1.0f, 1.0f);
            rig.rotateWithDescendants (i, 0.5f, { 3.0f, 4.0f });
        }

        return p.text();
    }

    juce::File writeFile (const juce::File& file, const void* data, size_t size)
    {
        // A juce::FileOutputStream opened on an existing file starts at its end, so without the
        // delete a second call would append to the old content. The file is returned so that a
        // call can stand as an argument of another.
        file.deleteFile();
        juce::FileOutputStream out (file);
        out.write (data, size);
        return file;
    }

    juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        return writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    //==========================================================================
    // Slow-input rows: the hostile input against a control of the same size.
    // Where the code counts the work it does (slots probed, bytes of names
    // read, attribute names compared...), the rows compare the counts of one run
    // of each: work that grows with the input's size counts alike on both
    // sides, a cost that grows faster shows as a ratio in the tens or more,
    // and no other process on the machine can move a count.

    /** A count of work the code keeps for the calling thread. */
    struct WorkCount
    {
        const char* what;                          // "slots probed"
        std::function<juce::uint64()> soFar;
    };

    juce::String worksLikeTheControl (const WorkCount& count, const std::function<void()>& hostile, const std::function<void()>& control)
    {
        const auto workOf = [&count] (const std::function<void()>& run)
        {
            const auto before = count.soFar();
            run();
            return count.soFar() - before;
        };

        const auto hostileWork = workOf (hostile);
        const auto controlWork = workOf (control);

        // 3x leaves room for what the shapes do differently at the same size
        // (a name taken twice is tried twice); a slow path costs far more.
        Problems p;
        p.check (controlWork > 0, juce::String ("the control counted no ") + count.what);
        p.check ((double) hostileWork <= 3.0 * (double) controlWork, juce::String (count.what) + ": " + juce::String ((juce::int64) hostileWork)
                 + " against " + juce::String ((juce::int64) controlWork) + " for the control");
        return p.text();
    }

    const WorkCount slotsProbed { "name index slots probed", [] { return PartNameIndex::workOnThisThread().slotsProbed; } };
    const WorkCount nameBytesRead { "bytes of names the name index read", [] { return PartNameIndex::workOnThisThread().nameBytesRead; } };
    const WorkCount attributeNamesCompared { "attribute names compared", [] { return StrictXmlReader::attributeNamesComparedOnThisThread(); } };

    // Where no count stands for the cost, CPU seconds, the best of three runs
    // of each taken in turns.
    double cpuSeconds()
    {
        // CPU time of the whole process, all its threads together. Time spent waiting does not
        // count, so other work on the machine disturbs the ratio less than it would with a wall
        // clock.
        timespec now {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    // Runs each side three times and compares the fastest runs. Both functions must stand being
    // repeated, and what they change adds up: the row that drags a chain counts on exactly three
    // rounds when it checks the final positions.
    juce::String costsLikeTheControl (const std::function<void()>& hostile, const std::function<void()>& control)
    {
        // Index 0 is the hostile side and index 1 the control; both start far above any real time.
        double best[2] = { 1.0e30, 1.0e30 };

        for (int round = 0; round < 3; ++round)
        {
            // The two sides alternate within a round, so a slow phase of the machine hits both and
            // not just one.
            for (int side = 0; side < 2; ++side)
            {
                const auto start = cpuSeconds();
                (side == 0 ? hostile : control)();
                // The fastest run is the one least disturbed by anything else, which an average
                // would not give.
                best[side] = std::min (best[side], cpuSeconds() - start);
            }
        }

        // Linear work costs the same on both sides; 3x leaves room for a noisy machine.
        const auto ratio = best[0] / std::max (best[1], 1.0e-6);
        Problems p;
        // For example 0.30 s against 0.12 s is a ratio of 2.5 and passes, while 0.40 s against
        // 0.12 s is 3.3 and fails. The lower bound on the control's time keeps the division away
        // from zero.
        p.check (ratio <= 3.0, "took " + juce::String (ratio, 1) + " times as long as the control ("
                 + juce::String (best[0], 3) + " s against " + juce::String (best[1], 3) + " s)");
        return p.text();
    }

    // Exactly 64 characters, so random() % 64 favours none of them, and all of them can stand in a
    // file name or a JSON string without an escape.
    const char nameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

    bool inNameAlphabet (unsigned c)
    {
        // strchr also finds the terminating zero of the alphabet, so 0 has to be ruled out first.
        return c != 0 && std::strchr (nameAlphabet, (int) c) != nullptr;
    }

    juce::uint32 fnv1a (const std::string& text)
    {
        // The 32-bit FNV-1a: for each byte an XOR and then a multiplication that wraps at 32 bits.
        // The XOR touches the low eight bits alone, and the search for colliding names is built on
        // that.
        juce::uint32 h = 2166136261u;

        for (auto c : text)
            h = (h ^ (juce::uint8) c) * 16777619u;

        return h;
    }

    /** Distinct names of that length whose FNV-1a hashes agree in their low 20
        bits, the bits the name index once took its slots from. Each is a
        random prefix and four letters that steer the low bits onto the
        target: FNV-1a's low bits depend on nothing but the low bits before,
        and each step can be undone, so the last letters are found backwards. */
    std::vector<juce::String> fnvCollidingNames (size_t count, int length, std::mt19937& random)
    {
        // Everything below works on the low 20 bits only. This is sound because the low bits of a
        // product depend only on the low bits of its factors.
        constexpr juce::uint32 mask = 0xfffff, prime = 16777619u, target = 0x5a5a5;
        // The number that undoes the multiplication by prime, found by Newton's iteration. An odd
        // number is its own inverse in the lowest three bits, and each step doubles how many bits
        // are right: 3, 6, 12, 24, then more than the 32 there are, so five steps are plenty.
        juce::uint32 inverse = prime;

        for (int i = 0; i < 5; ++i)
            inverse *= 2u - prime * inverse;

        // One hash step turned round. Forwards it is after = (before ^ byte) * prime, so the
        // multiplication is undone first and the XOR second. The result stays within 20 bits, as a
        // byte can only change the low eight.
        const auto undo = [&] (juce::uint32 after, unsigned byte) { return ((after * inverse) & mask) ^ byte; };

        // Three last letters that lead to the target, and the low eight bits which the state must
        // have after the XOR with the letter before them.
        struct Tail { unsigned low; char c2, c3, c4; };
        // Sorted by the upper 12 of the 20 bits, hence 4096 buckets. The first of the four letters
        // cannot change those bits, so they must already match the prefix.
        std::vector<std::vector<Tail>> byHighBits (4096);
        const auto letters = std::strlen (nameAlphabet);

        for (size_t i4 = 0; i4 < letters; ++i4)
            for (size_t i3 = 0; i3 < letters; ++i3)
                for (size_t i2 = 0; i2 < letters; ++i2)
                {
                    // All 64 * 64 * 64 = 262,144 endings are tried once, about 64 for each bucket.
                    // Having them ready turns the search for a fitting ending into a lookup.
                    const auto c4 = (unsigned) nameAlphabet[i4], c3 = (unsigned) nameAlphabet[i3], c2 = (unsigned) nameAlphabet[i2];
                    // Walks back from the target over c4, c3 and c2, and then over the
                    // multiplication of the first letter's step, but not over its XOR, since that
                    // letter is not known yet.
                    const auto beforeFirst = (undo (undo (undo (target, c4), c3), c2) * inverse) & mask;   // the prefix's state ^ c1
                    // For example 0x12345 goes into bucket 0x123 with 0x45 as its low part.
                    byHighBits[beforeFirst >> 8].push_back ({ beforeFirst & 0xffu, (char) c2, (char) c3, (char) c4 });
                }

        // A set, so a name that comes up twice counts once and count distinct names are really
        // reached.
        std::set<std::string> names;

        // A prefix finds about 64 endings, and about a quarter of these give a usable first
        // letter, so some sixteen names come from each prefix. The length must leave room for a
        // prefix that can vary, or the loop would run out of new names.
        while (names.size() < count)
        {
            std::string prefix;

            for (int i = 0; i < length - 4; ++i)
                prefix += nameAlphabet[random() % letters];

            // The state after the prefix. Its upper 12 bits pick the bucket, and its lower eight
            // decide the first letter.
            const auto state = fnv1a (prefix) & mask;

            for (const auto& tail : byHighBits[state >> 8])
            {
                // The letter that turns the low bits of this state into those the ending needs.
                // With low 0x45 and a state ending in 0x04 it is 0x41, the letter A.
                const auto c1 = tail.low ^ (state & 0xffu);

                // The computed byte can be any of 256, so those outside the alphabet are dropped.
                // The count is tested here too, because one bucket may hold more endings than are
                // still wanted.
                if (inNameAlphabet (c1) && names.size() < count)
                {
                    const auto name = prefix + (char) c1 + tail.c2 + tail.c3 + tail.c4;
                    names.insert (name);
                }
            }
        }

        std::vector<juce::String> result;

        for (const auto& name : names)
            result.push_back (juce::String (name));

        // The set gives its names in sorted order, which would make neighbours alike. With the
        // same generator state the names and their order are the same in each run.
        std::shuffle (result.begin(), result.end(), random);
        return result;
    }

    // The control for fnvCollidingNames: as many distinct names of the same length, with nothing
    // arranged about their hashes. It ends only if count is well below the number of names that
    // length allows, which holds easily for 16 letters.
    std::vector<juce::String> randomNames (size_t count, int length, std::mt19937& random)
    {
        std::set<std::string> names;

        while (names.size() < count)
        {
            std::string name;

            for (int i = 0; i < length; ++i)
                name += nameAlphabet[random() % std::strlen (nameAlphabet)];

            names.insert (name);
        }

        // Shuffled like the colliding ones, so both lie in memory alike.
        std::vector<juce::String> result;

        for (const auto& name : names)
            result.push_back (juce::String (name));

        std::shuffle (result.begin(), result.end(), random);
        return result;
    }

    /** Parts with those names, each the child of the name in parents at its index. */
    juce::Array<RigPart> partsNamed (const std::vector<juce::String>& names, const std::vector<juce::String>& parents)
    {
        // Both lists are read at the same index, so parents must be at least as long as names.
        juce::Array<RigPart> parts;

        for (size_t i = 0; i < names.size(); ++i)
            parts.add (rigtest::makePart (names[i], parents[i]));

        return parts;
    }

    std::vector<juce::String> shiftedByOne (std::vector<juce::String> names)
    {
        // With {a, b, c} as names the result is {b, c, a}, so as parents it makes a the child of
        // b, b of c and c of a: every parent exists, and all the parts form one loop. The list
        // must not be empty, as begin() + 1 would then lie past its end.
        std::rotate (names.begin(), names.begin() + 1, names.end());
        return names;
    }

    //==========================================================================
    // Picture rows.

    struct DamagedPicture
    {
        // Goes into the title of the row, so a failure tells which damage it was.
        juce::String name;
        juce::MemoryBlock bytes;
    };

    juce::MemoryBlock smallPng()
    {
        // A valid RGBA picture of 8 x 6. Besides being the base for the damaged PNGs it serves as
        // the good picture of many rows. The samples wrap at 256: pixel 2 has 58 + 210 = 268 in
        // its last channel, stored as 12.
        PictureFixtures::Png png;
        png.width = 8;
        png.height = 6;

        for (int i = 0; i < 8 * 6; ++i)
            for (int channel = 0; channel < 4; ++channel)
                png.samples.push_back ((i * 29 + channel * 70) % 256);

        return PictureFixtures::makePng (png);
    }

    juce::MemoryBlock smallJpeg()
    {
        // The image starts out black, and clearing a rectangle to red colours the left half, which
        // leaves one hard edge in the middle.
        juce::Image picture (juce::Image::RGB, 16, 16, true);
        picture.clear ({ 0, 0, 8, 16 }, juce::Colours::red);
        return PictureFixtures::makeJpeg (picture, 0.8f);
    }

    juce::MemoryBlock smallGif()
    {
        PictureFixtures::Gif gif;
        gif.screenWidth = 6;
        gif.screenHeight = 4;
        gif.frameWidth = 6;
        gif.frameHeight = 4;
        gif.colours = { 0, 0, 0, 255, 255, 255 };
        gif.transparentIndex = 0;
        // All 6 x 4 pixels use colour 1, while colour 0 is the transparent one, so the frame
        // covers the whole screen with opaque pixels.
        gif.indices.assign (24, 1);
        return PictureFixtures::makeGif (gif);
    }

    juce::MemoryBlock changed (juce::MemoryBlock block, int offset, juce::uint8 value)
    {
        // Changes its own copy, so the intact picture can be damaged again in another way. An
        // offset outside the block, a negative one included, gives the copy back unchanged.
        if (juce::isPositiveAndBelow (offset, (int) block.getSize()))
            block[offset] = (char) value;

        return block;
    }

    std::vector<DamagedPicture> damagedPictures()
    {
        std::vector<DamagedPicture> pictures;
        // The cuts and offsets below are taken from this picture's chunks, not written as fixed
        // positions, so another smallPng moves them along.
        const auto png = smallPng();
        const auto ihdr = PictureFixtures::findPngChunk (png, "IHDR");
        const auto idat = PictureFixtures::findPngChunk (png, "IDAT");

        // The cuts fall right after the signature, inside IHDR where the width is there but not
        // the height, four bytes into the image data, and one byte before the closing IEND chunk,
        // which takes twelve bytes.
        for (auto cut : { (size_t) 8, (size_t) 20, (size_t) idat + 12, png.getSize() - 13 })
            pictures.push_back ({ "a PNG truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (png, cut) });

        // The offset skips the chunk's length and type and the 13 bytes of IHDR data, which leads
        // to the first CRC byte. XOR with 0xff makes sure that the new value differs from the old
        // one.
        pictures.push_back ({ "a PNG with a bad IHDR CRC", changed (png, ihdr + 8 + 13, (juce::uint8) (png[ihdr + 8 + 13] ^ 0xff)) });
        pictures.push_back ({ "a PNG with changed image data", changed (png, idat + 8 + 6, 0x55) });
        pictures.push_back ({ "a PNG of zero width", PictureFixtures::withPngSize (png, 0, 6) });
        pictures.push_back ({ "a PNG declaring 30000 x 30000 with little data", PictureFixtures::withPngSize (png, 30000, 30000) });
        pictures.push_back ({ "a PNG declaring 4294967295 x 4294967295", PictureFixtures::withPngSize (png, 0xffffffffu, 0xffffffffu) });

        const auto jpeg = smallJpeg();
        // A JPEG of two bytes is nothing but its start marker; cutting two bytes off the end
        // removes just the end marker, with all the picture data still there.
        for (auto cut : { (size_t) 2, (size_t) 100, jpeg.getSize() / 2, jpeg.getSize() - 2 })
            pictures.push_back ({ "a JPEG truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (jpeg, cut) });

        if (const auto frame = PictureFixtures::findJpegFrameHeader (jpeg); frame >= 0)
        {
            // In a frame header the height stands at +5 and the width at +7, each as two
            // big-endian bytes. Both are raised here, while the copy made below sets the width
            // alone to 0.
            auto huge = jpeg;
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 5, 30000);
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 7, 30000);
            pictures.push_back ({ "a JPEG declaring 30000 x 30000", huge });

            auto zero = jpeg;
            PictureFixtures::writeBigEndian16 (zero, (size_t) frame + 7, 0);
            pictures.push_back ({ "a JPEG of zero width", zero });
        }

        const auto gif = smallGif();
        // Six bytes are the signature, 13 add the screen description, and one byte less than the
        // whole file takes away the trailer.
        for (auto cut : { (size_t) 6, (size_t) 13, gif.getSize() / 2, gif.getSize() - 1 })
            pictures.push_back ({ "a GIF truncated to " + juce::String ((int) cut) + " bytes", PictureFixtures::prefix (gif, cut) });

        auto screen = gif;
        PictureFixtures::writeLittleEndian16 (screen, 6, 65535);
        // This raises the screen only; the frame keeps its 6 x 4. The tiny GIF after it is the
        // reverse, a small screen with a huge frame.
        PictureFixtures::writeLittleEndian16 (screen, 8, 65535);
        pictures.push_back ({ "a GIF claiming a 65535 x 65535 screen", screen });

        const juce::uint8 tinyFrame[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                          0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 8 };
        pictures.push_back ({ "a 24-byte GIF with a 65535 x 65535 frame", juce::MemoryBlock (tinyFrame, sizeof (tinyFrame)) });
        // Fifteen is the length of the words without the terminating zero.
        pictures.push_back ({ "text named like a picture", juce::MemoryBlock ("just some words", 15) });
        return pictures;
    }

    /** The size a header declares: PNG's IHDR, GIF's screen, the JPEG frame. */
    bool declaredSize (const juce::MemoryBlock& bytes, int& width, int& height)
    {
        // Reads the size straight from the bytes, apart from the decoder, so that a row can hold
        // the decoder to it; only the format is asked of PictureDecoder. When no size can be read
        // it returns false and leaves width and height as they were.
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto format = PictureDecoder::detectFormat (b, bytes.getSize());

        // Eight bytes of signature, then the chunk's length and type, then width at 16 and height
        // at 20: 24 bytes have to be there before either is read.
        if (format == PictureDecoder::Format::png && bytes.getSize() >= 24)
        {
            width = (int) juce::ByteOrder::bigEndianInt (b + 16);
            height = (int) juce::ByteOrder::bigEndianInt (b + 20);
            return true;
        }

        if (format == PictureDecoder::Format::gif && bytes.getSize() >= 10)
        {
            // Little-endian, low byte first: 6 followed by 0 is 6, and two bytes of 0xff are
            // 65535.
            width = b[6] | (b[7] << 8);
            height = b[8] | (b[9] << 8);
            return true;
        }

        if (format == PictureDecoder::Format::jpeg)
        {
            auto frame = PictureFixtures::findJpegFrameHeader (bytes);

            // Height and width end nine bytes after the marker, so a picture cut inside its frame
            // header declares nothing.
            if (frame >= 0 && (size_t) frame + 9 <= bytes.getSize())
            {
                // Height comes before width in a JPEG. The bytes 0x75 and 0x30 give 30000.
                height = (b[frame + 5] << 8) | b[frame + 6];
                width = (b[frame + 7] << 8) | b[frame + 8];
                return true;
            }
        }

        return false;
    }

    //==========================================================================
    // Settings rows: the file in the test home, put back to nothing after.

    juce::String settingsRow (const std::function<void (const juce::File&)>& prepare, const juce::String& expectedFolder,
                              bool fileMustStay)
    {
        Problems p;
        const auto file = AppSettings::location();
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        prepare (file);

        const auto before = file.existsAsFile() ? bytesOf (file) : juce::MemoryBlock();
        const bool wasFolder = file.isDirectory();

        p.check (AppSettings::readLastFolder() == expectedFolder, "LastFolder read as \"" + AppSettings::readLastFolder() + "\"");
        p.check (! AppSettings::readKeepOrder(), "KeepOrder read as on");

        if (fileMustStay)
        {
            p.check (file.isDirectory() == wasFolder, "the folder in the file's place went away");
            p.check (wasFolder || bytesOf (file) == before, "reading changed the settings file");
        }

        // Writing afterwards must neither crash nor destroy a folder of the user's.
        AppSettings::writeLastFolder (kmtest::testHome());
        p.check (! wasFolder || file.isDirectory(), "writing replaced the folder in the file's place");
        p.check (wasFolder || AppSettings::readLastFolder() == kmtest::testHome().getFullPathName(), "LastFolder could not be written afterwards");
        AppSettings::writeKeepOrder (true);
        p.check (! wasFolder || file.isDirectory(), "writing KeepOrder replaced the folder in the file's place");
        p.check (wasFolder || AppSettings::readKeepOrder(), "KeepOrder could not be written afterwards");
        p.check (wasFolder || AppSettings::readLastFolder() == kmtest::testHome().getFullPathName(), "writing KeepOrder lost LastFolder");
        file.deleteRecursively();
        return p.text();
    }

    //==========================================================================
    // Rig rows: the shapes the rig-edit fuzzer drives a rig into.

    Rig chainRig()
    {
        Rig rig;

        for (auto* name : { "background", "torso", "arm", "hand" })
            rig.addPart (name, {}, { 10.0f, 20.0f });

        rig.linkToParent (2, 1);
        rig.linkToParent (3, 2);
        rig.editPart (2, [&] (RigPart& edited) { edited.pivotX = 5.0f; });
        rig.editPart (3, [&] (RigPart& edited) { edited.pivotY = 30.0f; });
        return rig;
    }

    bool rigIsFinite (const Rig& rig)
    {
        // Covers the IK target as well as the parts, since the IK rows could spoil the target
        // while all the poses stay finite.
        for (const auto& part : rig.getParts())
            if (! allFinite (part))
                return false;

        return std::isfinite (rig.getIkTarget().x) && std::isfinite (rig.getIkTarget().y);
    }

    //==========================================================================
    /** A PNG of width x height blank pixels in a few kilobytes: one bit of
        grey a pixel, every row the same. */
    juce::MemoryBlock blankPng (juce::uint32 width, juce::uint32 height)
    {
        const auto rowBytes = 1 + (width + 7) / 8;   // the filter byte, then the bits
        std::vector<juce::uint8> rows ((size_t) rowBytes * height, 0);
        auto compressedSize = compressBound ((uLong) rows.size());
        std::vector<juce::uint8> compressed (compressedSize);
        compress2 (compressed.data(), &compressedSize, rows.data(), (uLong) rows.size(), 9);

        juce::uint8 header[13] = {};
        const juce::uint32 sides[] = { width, height };

        for (int side = 0; side < 2; ++side)
            for (int byte = 0; byte < 4; ++byte)
                header[side * 4 + byte] = (juce::uint8) (sides[side] >> (24 - 8 * byte));

        header[8] = 1;   // bit depth; colour type 0, grey

        juce::MemoryBlock file ("\x89PNG\r\n\x1a\n", 8);

        for (const auto& chunk : { PictureFixtures::pngChunk ("IHDR", header, sizeof (header)),
                                   PictureFixtures::pngChunk ("IDAT", compressed.data(), compressedSize),
                                   PictureFixtures::pngChunk ("IEND", nullptr, 0) })
            file.append (chunk.getData(), chunk.getSize());

        return file;
    }

    /** An OpenRaster file of the stack's layers, each naming "p.png", a
        picture of one pixel. */
    juce::MemoryBlock oraOfLayers (const std::string& layers)
    {
        PictureFixtures::Png png;
        png.samples = { 200, 100, 50, 255 };
        return kmtest::ZipFixtures::makeOra ("<image><stack>" + layers + "</stack></image>", { { "p.png", PictureFixtures::makePng (png) } });
    }

    std::function<void()> importOf (const juce::MemoryBlock& ora)
    {
        return [ora] { OpenRasterImport::importData (ora.getData(), ora.getSize(), {}); };
    }

    std::string repeatedText (const char* utf8, int count)
    {
        return juce::String::repeatedString (juce::String::fromUTF8 (utf8), count).toStdString();
    }

    /** The 2^pairs distinct names of that many pairs, each "a\u4e65" or
        "b\u4e00": JUCE's string hash, a polynomial of base 101 with no key,
        gives both pairs 29866, so all the names hash alike. Not colliding,
        the pairs are "a\u4e00" and "b\u4e65", of as many bytes. Both are their
        own case, so a name folded to ignore case still collides. */
    std::vector<juce::String> namesOfPairs (int pairs, bool colliding)
    {
        const char* const zero = colliding ? "a\xe4\xb9\xa5" : "a\xe4\xb8\x80";
        const char* const one = colliding ? "b\xe4\xb8\x80" : "b\xe4\xb9\xa5";
        std::vector<juce::String> names;

        for (int i = 0; i < (1 << pairs); ++i)
        {
            std::string name;

            for (int bit = 0; bit < pairs; ++bit)
                name += ((i >> bit) & 1) != 0 ? one : zero;

            names.push_back (juce::String::fromUTF8 (name.data(), (int) name.size()));
        }

        return names;
    }

    /** What is wrong with a hostile set of names that should share one hash
        of JUCE's strings and a control that should share none. */
    juce::String sharesOneJuceHash (const std::vector<juce::String>& hostile, const std::vector<juce::String>& control)
    {
        std::set<size_t> hostileHashes, controlHashes;

        for (const auto& name : hostile)
            hostileHashes.insert (std::hash<juce::String>() (name));

        for (const auto& name : control)
            controlHashes.insert (std::hash<juce::String>() (name));

        Problems p;
        p.check (hostileHashes.size() == 1, "the names do not all share one hash");
        p.check (controlHashes.size() == control.size(), "the control's names share hashes");
        return p.text();
    }

    std::vector<Row> rows (const juce::File& folder)
    {
        std::vector<Row> table;

        //----------------------------------------------------------------------
        // Project loading: every failure row of the loading table.
        table.push_back ({ "an empty project file", "refused as not JSON, nothing read",
                           [=] { return refusedFile (writeFile (folder.getChildFile ("empty.kmx"), juce::String())); } });
        table.push_back ({ "a missing project file", "refused, nothing read",
                           [=] { return refusedFile (folder.getChildFile ("missing.kmx")); } });
        table.push_back ({ "a folder named like a project", "refused, nothing read, the folder stays",
                           [=] {
                               const auto dir = folder.getChildFile ("folder.kmx");
                               dir.createDirectory();
                               auto problems = refusedFile (dir);
                               return dir.isDirectory() ? problems : problems + "; the folder went away";
                           } });
        table.push_back ({ "text that is not JSON", "refused", [] { return refusedText ("this is not { JSON"); } });
        table.push_back ({ "a top-level array", "refused", [] { return refusedText ("[{\"bones\": []}]"); } });
        table.push_back ({ "a top-level string", "refused", [] { return refusedText ("\"bones\""); } });
        table.push_back ({ "a top-level number", "refused", [] { return refusedText ("42"); } });
        table.push_back ({ "an object without \"bones\"", "parsed, no parts", [] { return acceptedText ("{\"other\": [1]}", 0); } });
        table.push_back ({ "\"bones\" not an array", "parsed, no parts", [] { return acceptedText ("{\"bones\": {\"name\": \"a\"}}", 0); } });
        table.push_back ({ "\"bones\" an empty array", "parsed, no parts", [] { return acceptedText ("{\"bones\": []}", 0); } });
        table.push_back ({ "elements that are not objects", "one part each with every missing value", [] {
            return acceptedText ("{\"bones\": [1, \"two\", null, [], true, 2.5]}", 6, [] (const juce::Array<RigPart>& parts, Problems& p) {
                for (const auto& part : parts)
                    p.check (hasDefaultSavedValues (part), "an element that is not an object gave non-default values");
            });
        } });

        //----------------------------------------------------------------------
        // A member of each wrong type: juce::var's conversions, never a crash.
        const struct
        {
            const char* member;
            std::function<bool (const RigPart&)> holds;
            const char* expected;
        } wrongTypes[] = {
            { "\"x\": \"12.5\"",           [] (const RigPart& r) { return r.x == 12.5f; }, "x 12.5 from a string" },
            { "\"x\": true",               [] (const RigPart& r) { return r.x == 1.0f; }, "x 1 from true" },
            { "\"x\": [1, 2]",             [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from an array" },
            { "\"x\": {\"y\": 1}",         [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from an object" },
            { "\"x\": null",               [] (const RigPart& r) { return r.x == 0.0f; }, "x 0 from null" },
            { "\"name\": 12",              [] (const RigPart& r) { return r.name == "12"; }, "name \"12\" from a number" },
            { "\"name\": [\"a\"]",         [] (const RigPart&) { return true; }, "some name from an array" },
            { "\"parent\": {\"a\": 1}",    [] (const RigPart&) { return true; }, "some parent from an object" },
            { "\"IKDir\": 0",              [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from a number" },
            { "\"IKDir\": \"cw\"",         [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from \"cw\"" },
            { "\"IKDir\": [\"CW\"]",       [] (const RigPart& r) { return r.IKDir == 1; }, "IKDir 1 from an array" },
            { "\"ikAbs\": 1",              [] (const RigPart& r) { return r.ikAbs; }, "ikAbs true from 1" },
            { "\"ikAbs\": \"true\"",       [] (const RigPart& r) { return r.ikAbs; }, "ikAbs true from \"true\"" },
            { "\"locked\": \"yes\"",       [] (const RigPart& r) { return r.locked; }, "locked true from \"yes\"" },
            { "\"locked\": []",            [] (const RigPart& r) { return r.locked == static_cast<bool> (juce::var (juce::Array<juce::var>())); },
                                                                                         "locked as juce::var converts an empty array" },
            { "\"actionId\": \"7\"",       [] (const RigPart& r) { return r.actionId == 7; }, "actionId 7 from a string" },
            { "\"actionId\": 2.9",         [] (const RigPart& r) { return r.actionId == 2; }, "actionId 2 from 2.9" },
            { "\"actionId\": 1e300",       [] (const RigPart&) { return true; }, "some actionId from 1e300" },
            { "\"action2Id\": {}",         [] (const RigPart& r) { return r.action2Id == 0; }, "action2Id 0 from an object" },
        };

        for (const auto& w : wrongTypes)
        {
            const juce::String member (w.member);
            const auto holds = w.holds;
            const juce::String expected (w.expected);
            table.push_back ({ "a member of the wrong type: " + member, expected, [=] {
                return acceptedText (bonesWith (member), 1, [=] (const juce::Array<RigPart>& parts, Problems& p) {
                    p.check (parts.size() == 1 && holds (parts[0]), "not " + expected);
                });
            } });
        }

        //----------------------------------------------------------------------
        // Hostile sizes, nesting, encodings and numbers.
        table.push_back ({ "100,000 nested brackets", "refused as not JSON within the time", [=] {
            const auto text = "{\"bones\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";
            const auto problems = refusedText (text);
            return problems + refusedFile (writeFile (folder.getChildFile ("deep.kmx"), text));
        } });
        table.push_back ({ "100,000 nested objects inside a name's neighbour", "refused as not JSON", [] {
            return refusedText ("{\"bones\": [{\"name\": \"a\", \"x\": " + juce::String::repeatedString ("{\"a\":", 100000) + "1"
                                + juce::String::repeatedString ("}", 100000) + "}]}");
        } });
        table.push_back ({ "brackets inside strings, 100,000 deep", "parsed: nesting is counted outside strings", [] {
            return acceptedText (bonesWith ("\"name\": \"" + juce::String::repeatedString ("[{", 50000) + "\""), 1);
        } });
        table.push_back ({ "a 300 MB project file", "refused before it is read, the file unchanged", [=] {
            const auto file = folder.getChildFile ("huge.kmx");
            writeFile (file, juce::String ("{\"bones\": ["));
            const bool grown = kmtest::growSparse (file, (juce::int64) 300 * 1024 * 1024);

            if (! grown)
                return juce::String ("could not make the sparse file");

            auto problems = refusedFile (file);
            file.deleteFile();
            return problems;
        }, 20 });
        table.push_back ({ "invalid UTF-8 in a name", "no crash; what loads saves and loads the same", [=] {
            juce::MemoryBlock bytes;
            bytes.append ("{\"bones\": [{\"name\": \"arm", 25);
            bytes.append ("\xff\xfe\xc3\x28\xe2\x82\xf0\x9f", 8);
            bytes.append ("\", \"parent\": \"\xc0\xaf\", \"x\": 1}]}", 29);
            const auto file = writeFile (folder.getChildFile ("utf8.kmx"), bytes.getData(), bytes.getSize());
            const auto result = ProjectFile::readProjectFile (file);
            Problems p;
            p.check (bytesOf (file) == bytes, "reading changed the file");

            if (result.parsed)
                return p.text() + acceptedText (ProjectFile::buildProjectJson (result.parts), result.parts.size());

            return p.text();
        } });
        table.push_back ({ "numbers 1e999, -1e999 and 1e39", "infinite floats, saved as null, exported and walked without a crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": 1e999, \"y\": -1e999, \"rot\": 1e39, \"L1\": \"1e999\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::isinf (parts[0].x) && parts[0].x > 0, "1e999 did not read as +inf");
                p.check (parts.size() == 1 && std::isinf (parts[0].y) && parts[0].y < 0, "-1e999 did not read as -inf");
                p.check (parts.size() == 1 && std::isinf (parts[0].rot), "1e39 did not overflow the float");
                p.check (parts.size() == 1 && std::isinf (parts[0].L1), "\"1e999\" did not read as +inf");
                p.check (ProjectFile::buildProjectJson (parts).contains ("\"x\": null"), "+inf was not saved as null");
            });
        } });
        table.push_back ({ "a 30-digit integer", "read as the nearest double; an id saturates", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": 123456789012345678901234567890, "
                                            "\"actionId\": -999999999999999999999999999999"), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && parts[0].x == 1.2345679e29f, "the integer did not read as 1.23e29");
                p.check (parts.size() == 1 && parts[0].actionId == std::numeric_limits<int>::min(), "the id did not saturate");
            });
        } });
        table.push_back ({ "a 30-digit integer in a string", "read through the string conversion, no crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": \"123456789012345678901234567890\", "
                                            "\"actionId\": \"123456789012345678901234567890\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::abs (parts[0].x - 1.2345679e29f) < 1.0e23f, "the string did not read as 1.23e29");
            });
        } });
        table.push_back ({ "an exponent of 30 digits", "read as infinite or zero", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": 1e123456789012345678901234567890, "
                                            "\"y\": -1e-123456789012345678901234567890"), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::isinf (parts[0].x) && parts[0].y == 0.0f, "not +inf and -0");
            });
        } });
        table.push_back ({ "an exponent of 30 digits in a string", "read as 0 or infinite, no crash", [] {
            return acceptedText (bonesWith ("\"name\": \"a\", \"x\": \"1e123456789012345678901234567890\", "
                                            "\"y\": \"1e-123456789012345678901234567890\""), 1,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                p.check (parts.size() == 1 && std::isinf (parts[0].x) && parts[0].y == 0.0f, "not +inf and 0");
            });
        } });

        //----------------------------------------------------------------------
        // Inputs built to be slow: each costs what a control of its size costs.
        table.push_back ({ "150,000 names colliding in FNV-1a's low 20 bits, checked and exported",
                           "as fast as other names of that size", [] {
            std::mt19937 random (17);
            const auto hostileNames = fnvCollidingNames (150000, 16, random);
            const auto controlNames = randomNames (150000, 16, random);
            const auto hostile = partsNamed (hostileNames, shiftedByOne (hostileNames));
            const auto control = partsNamed (controlNames, shiftedByOne (controlNames));
            const auto checkAndExport = [] (const juce::Array<RigPart>& parts)
            {
                return [&parts] { CommandLineTool::findProblems (parts, {}); BoneExport::buildExportJson (parts); };
            };

            Problems p;
            std::set<juce::uint32> lowBits;

            for (const auto& name : hostileNames)
                lowBits.insert (fnv1a (name.toStdString()) & 0xfffff);

            p.check (lowBits.size() == 1, "the names do not all collide");
            return p.text() + worksLikeTheControl (slotsProbed, checkAndExport (hostile), checkAndExport (control));
        }, 120 });
        table.push_back ({ "80,000 colliding names on the canvas, repainted twice with the arrows on",
                           "as fast as other names; the name index is built once, not per paint", [] {
            std::mt19937 random (18);
            const auto hostileNames = fnvCollidingNames (160000, 16, random);
            const auto controlNames = randomNames (160000, 16, random);
            const auto half = [] (const std::vector<juce::String>& names, bool second)
            {
                return std::vector<juce::String> (names.begin() + (second ? 80000 : 0), names.begin() + (second ? 160000 : 80000));
            };

            // The parents name nobody: every lookup of a paint misses.
            CanvasWithModel hostileModel;
            auto& hostile = hostileModel.workspace;
            CanvasWithModel controlModel;
            auto& control = controlModel.workspace;
            hostile.getRig().replaceAll (partsNamed (half (hostileNames, false), half (hostileNames, true)));
            control.getRig().replaceAll (partsNamed (half (controlNames, false), half (controlNames, true)));

            const auto repaintTwice = [] (RiggingWorkspace& canvas)
            {
                return [&canvas] {
                    juce::Image image (juce::Image::ARGB, 600, 600, true);
                    juce::Graphics g (image);
                    canvas.paint (g);
                    canvas.paint (g);
                };
            };
            return worksLikeTheControl (slotsProbed, repaintTwice (hostile), repaintTwice (control));
        }, 120 });
        table.push_back ({ "one bone with 300,000 extra members", "loads as fast as the same members spread over 10,000 bones", [] {
            std::string oneBone ("{\"bones\": [{\"name\": \"a\""), spread ("{\"bones\": [");

            for (int i = 0; i < 300000; ++i)
            {
                const auto member = ", \"k" + std::to_string (i) + "\": " + std::to_string (i);
                oneBone += member;

                if (i % 30 == 0)
                    spread += std::string (i > 0 ? "}, " : "") + "{\"name\": \"a\"";

                spread += member;
            }

            oneBone += "}]}";
            spread += "}]}";
            const auto load = [] (const std::string& text) { return [&text] { ProjectFile::parseProjectData (text.data(), text.size()); }; };
            const WorkCount keysCompared { "member keys compared with the fields' keys", [] { return ProjectReader::keysComparedOnThisThread(); } };
            auto problems = worksLikeTheControl (keysCompared, load (oneBone), load (spread));
            const auto loaded = ProjectFile::parseProjectData (oneBone.data(), oneBone.size());
            return problems + (loaded.parsed && loaded.parts.size() == 1 && loaded.parts[0].name == "a" ? "" : "; the bone did not load");
        }, 60 });
        table.push_back ({ "a 2,000-part chain of 1,000-character names that differ only at their ends, dragged by its root",
                           "as fast as the same chain of names that differ at their start", [] {
            const auto chain = [] (bool sharedPrefix)
            {
                Rig rig;
                rig.addPart ("bg", {}, {});
                const auto padding = juce::String::repeatedString ("n", 990);

                for (int i = 0; i < 2000; ++i)
                {
                    const auto number = juce::String (i).paddedLeft ('0', 10);
                    rig.append (rigtest::makePart (sharedPrefix ? padding + number : number + padding,
                                                   i == 0 ? juce::String() : rig[i].name));
                }

                return rig;
            };

            // A press on the root brings it to the front; thirty drag steps follow.
            auto hostile = chain (true);
            auto control = chain (false);
            const auto drag = [] (Rig& rig)
            {
                return [&rig, root = rig[1].name] {
                    const auto top = rig.select (rig.findPartByName (root), Rig::SelectionPlace::bringToFront);

                    for (int step = 0; step < 30; ++step)
                        rig.moveWithDescendants (top, 1.0f, 0.5f);
                };
            };

            auto problems = worksLikeTheControl (nameBytesRead, drag (hostile), drag (control));
            Problems p;

            for (int i = 1; i < hostile.size(); ++i)
                p.check (hostile[i].x == 30.0f && hostile[i].y == 15.0f, "part " + juce::String (i) + " did not follow its root");

            return problems + p.text();
        }, 60 });
        table.push_back ({ "the joints of pictures built to be slow: two 2000 x 2000 noise pictures apart, strips of 16384 x 1 and 1 x 16384 a million units apart",
                           "found on the part's outline within the time limit; the sampling grid stays within its bound", [] {
            const auto placed = [] (const juce::Image& image, float x, float y)
            {
                auto part = rigtest::makePart ("part", {}, x, y);
                part.image = image;
                return part;
            };
            const auto noise = []
            {
                juce::Random random (3);
                juce::Image image (juce::Image::ARGB, 2000, 2000, true);
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < 2000; ++y)
                    for (int x = 0; x < 2000; ++x)
                        if (random.nextBool())
                            pixels.setPixelColour (x, y, juce::Colours::white);

                return image;
            };
            const auto strip = [] (int width, int height)
            {
                juce::Image image (juce::Image::ARGB, width, height, true);
                image.clear (image.getBounds(), juce::Colours::white);
                return image;
            };

            Problems p;
            const auto upper = placed (noise(), 0.0f, 0.0f), lower = placed (noise(), 2010.0f, 0.0f);
            const auto beside = JointFinder::find (lower, &upper);
            p.check (beside.joint.has_value() && beside.joint->canvas.x >= 2010.0f && beside.joint->canvas.x <= 2012.0f,
                     "the noise pair's joint is not on the lower picture's near edge");

            const auto across = placed (strip (16384, 1), 0.0f, 0.0f), down = placed (strip (1, 16384), 1.0e6f, 1.0e6f);
            const auto far = JointFinder::find (down, &across);
            p.check (far.joint.has_value(), "the strips' joint was not found");
            return p.text();
        }, 60 });
        table.push_back ({ "a part 1e30 units from its parent, and a parent turned by NaN", "a joint found far out, and one refused as not a number", [] {
            auto parent = rigtest::makePart ("upper");
            parent.image = juce::Image (juce::Image::ARGB, 4, 4, true);
            parent.image.clear (parent.image.getBounds(), juce::Colours::white);
            auto part = parent;
            part.x = 1.0e30f;

            Problems p;
            const auto far = JointFinder::find (part, &parent);
            p.check (far.joint.has_value() && std::isfinite (far.joint->canvas.x) && std::isfinite (far.joint->picture.x),
                     "no finite joint 1e30 units out");

            parent.rot = std::numeric_limits<float>::quiet_NaN();
            part.x = 0.0f;
            const auto turned = JointFinder::find (part, &parent);
            p.check (! turned.joint.has_value() && turned.problem == JointFinder::Problem::notFinite, "a NaN rotation was not refused");
            return p.text();
        } });
        table.push_back ({ "a name written as a surrogate-pair escape", "one character; its picture is found; saved as valid UTF-8", [=] {
            const auto projectFolder = folder.getChildFile ("smile");
            projectFolder.createDirectory();
            const auto png = smallPng();
            writeFile (projectFolder.getChildFile (juce::String::fromUTF8 ("\xf0\x9f\x98\x80.png")), png.getData(), png.getSize());

            Problems p;
            auto parts = ProjectFile::parseProject (bonesWith ("\"name\": \"\\ud83d\\ude00\", \"parent\": \"\\ud83d\"")).parts;
            ProjectFile::attachPictures (parts, projectFolder);
            p.check (parts.size() == 1 && parts[0].name == juce::String::fromUTF8 ("\xf0\x9f\x98\x80"), "the pair is not one character");
            p.check (parts.size() == 1 && parts[0].image.isValid(), "the picture was not found");
            const auto saved = ProjectFile::buildProjectJson (parts);
            p.check (Utf8Text::isClean (saved.toRawUTF8(), saved.getNumBytesAsUTF8()), "the save is not valid UTF-8");
            return p.text() + acceptedText (saved, 1);
        } });

        //----------------------------------------------------------------------
        // Links that loop.
        table.push_back ({ "a part that is its own parent", "loads; walks, links and export end", [] {
            return acceptedText ("{\"bones\": [{\"name\": \"a\", \"parent\": \"a\"}]}", 1, [] (const juce::Array<RigPart>& parts, Problems& p) {
                Rig rig;
                rig.replaceAll (parts);
                p.check (! rig.linkToParent (0, 0), "a part was linked under itself");
                rig.setCurrentPart (0);
                rig.setIkMode (true);
                rig.beginIK();
                rig.applyIK();
                rig.endIK();
                p.check (rigIsFinite (rig), "a non-finite value after IK on a self-parented part");
            });
        } });
        table.push_back ({ "a two-part loop", "loads; walks, links and export end", [] {
            return acceptedText ("{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}, {\"name\": \"b\", \"parent\": \"a\"}]}", 2,
                                 [] (const juce::Array<RigPart>& parts, Problems& p) {
                Rig rig;
                rig.replaceAll (parts);
                rig.moveWithDescendants (0, 5.0f, 5.0f);
                p.check (rig[0].x == 5.0f && rig[1].x == 5.0f, "a loop's move did not move both parts exactly once");
                p.check (! rig.linkToParent (0, 1) || rig[0].parent == "b", "a link inside the loop went wrong");
            });
        } });

        //----------------------------------------------------------------------
        // Pictures: each damaged kind, directly and as a part's picture.
        for (const auto& picture : damagedPictures())
        {
            const auto bytes = picture.bytes;
            table.push_back ({ "picture: " + picture.name, "refused, or decoded to its declared size; the part keeps its name", [=] {
                Problems p;
                const auto image = PictureDecoder::decode (bytes.getData(), bytes.getSize());
                int width = 0, height = 0;

                if (image.isValid())
                    p.check (declaredSize (bytes, width, height) && image.getWidth() == width && image.getHeight() == height,
                             "decoded to " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())
                             + ", not the declared size");

                const auto projectFolder = folder.getChildFile ("pictures");
                projectFolder.createDirectory();
                const auto file = writeFile (projectFolder.getChildFile ("limb.png"), bytes.getData(), bytes.getSize());
                auto parts = ProjectFile::parseProject (bonesWith ("\"name\": \"limb\"")).parts;
                ProjectFile::attachPictures (parts, projectFolder);
                p.check (parts.size() == 1 && parts[0].name == "limb", "the part was lost");
                p.check (parts.size() != 1 || parts[0].image.isValid() == image.isValid(), "loading and decoding disagree");
                p.check (bytesOf (file) == bytes, "the picture file changed");
                return p.text();
            } });
        }

        table.push_back ({ "picture paths that leave the folder, and a backslash in a name",
                           "null images, names kept; a name inside the folder, backslash or not, still finds its picture", [=] {
            Problems p;
            const auto projectFolder = folder.getChildFile ("project");
            projectFolder.createDirectory();
            const auto png = smallPng();
            writeFile (folder.getChildFile ("outside.png"), png.getData(), png.getSize());
            writeFile (projectFolder.getChildFile ("inside.png"), png.getData(), png.getSize());
            writeFile (projectFolder.getChildFile ("back\\slash.png"), png.getData(), png.getSize());
            const auto outside = folder.getChildFile ("outside").getFullPathName();

            const juce::StringArray names { "../outside", outside, "~/outside", "..\\outside", "sub/../../outside", "inside", "back\\slash" };
            juce::Array<RigPart> parts;

            for (const auto& name : names)
            {
                RigPart part;
                part.name = name;
                parts.add (part);
            }

            ProjectFile::attachPictures (parts, projectFolder);

            for (int i = 0; i < parts.size(); ++i)
            {
                p.check (parts[i].name == names[i], "a name changed");
                p.check (parts[i].image.isValid() == (names[i] == "inside" || names[i] == "back\\slash"), "\"" + names[i] + "\" "
                         + (parts[i].image.isValid() ? "found a picture outside the folder" : "found no picture"));
            }

            return p.text();
        } });
        table.push_back ({ "a 300 MB picture file", "refused before it is read", [=] {
            const auto png = smallPng();
            const auto file = writeFile (folder.getChildFile ("huge.png"), png.getData(), png.getSize());
            const bool grown = kmtest::growSparse (file, (juce::int64) 300 * 1024 * 1024);

            Problems p;
            p.check (grown, "could not make the sparse file");
            p.check (! PictureDecoder::decodeFile (file).isValid(), "a 300 MB file was decoded");
            file.deleteFile();
            return p.text();
        }, 20 });

        //----------------------------------------------------------------------
        // The settings file.
        table.push_back ({ "a valid settings file", "its LastFolder", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"LastFolder\" val=\"/srv/rigs\"/>\n</PROPERTIES>\n"));
            }, "/srv/rigs", true);
        } });
        table.push_back ({ "a malformed settings file", "empty LastFolder, the file unchanged by the read", [] {
            return settingsRow ([] (const juce::File& f) { writeFile (f, juce::String ("<PROPERTIES><VALUE name=\"LastFolder\" val=\"/x")); }, {}, true);
        } });
        table.push_back ({ "a settings file nested 40,000 deep", "empty LastFolder, no stack overflow", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, "<PROPERTIES>" + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</PROPERTIES>");
            }, {}, true);
        } });
        table.push_back ({ "a folder in the settings file's place", "empty LastFolder, the folder stays", [] {
            return settingsRow ([] (const juce::File& f) { f.createDirectory(); f.getChildFile ("keep.txt").replaceWithText ("mine"); }, {}, true);
        } });
        table.push_back ({ "a settings file of invalid UTF-8 after \"<?\"", "empty LastFolder within the time", [] {
            const auto regression = juce::File (KINEMORPHICA_TEST_DATA).getChildFile ("regressions/settings/invalid-utf8-after-processing-instruction-hang");
            const auto bytes = bytesOf (regression);

            if (bytes.isEmpty())
                return juce::String ("the regression input is missing");

            return settingsRow ([=] (const juce::File& f) { writeFile (f, bytes.getData(), bytes.getSize()); }, {}, true);
        }, 20 });
        table.push_back ({ "a settings file whose KeepOrder holds markup", "Keep order off, LastFolder still read", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<PROPERTIES><VALUE name=\"KeepOrder\"><b>1</b></VALUE>"
                                            "<VALUE name=\"LastFolder\" val=\"/srv/rigs\"/></PROPERTIES>"));
            }, "/srv/rigs", true);
        } });
        table.push_back ({ "a settings file whose VALUE holds elements after text", "empty LastFolder, no crash in JUCE's writer", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<PROPERTIES><VALUE name=\"LastFolder\"><x>t<y><z/></y></x></VALUE></PROPERTIES>"));
            }, {}, true);
        } });
        table.push_back ({ "a processing instruction inside the settings element, then text", "empty LastFolder within the time", [] {
            return settingsRow ([] (const juce::File& f) { writeFile (f, juce::String ("<PROPERTIES><?x?>x")); }, {}, true);
        }, 20 });
        table.push_back ({ "an overlong UTF-8 form in the settings file", "empty LastFolder, no buffer overrun", [] {
            return settingsRow ([] (const juce::File& f) {
                const char bytes[] = "<PROPERTIES><VALUE name=\"LastFolder\" val=\"/\xc1\xb9\"/></PROPERTIES>";
                writeFile (f, bytes, sizeof (bytes) - 1);
            }, {}, true);
        } });
        table.push_back ({ "unknown entities and an unclosed \"&#x\" in the settings file", "empty LastFolder, nothing read past the text", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, juce::String ("<PROPERTIES><a>&<a><b>;<VALUE name=\"LastFolder\" val=\"/x\"/></a>&#x"));
            }, {}, true);
        } });
        table.push_back ({ "a 2 MB settings file", "empty LastFolder, the file unchanged", [] {
            return settingsRow ([] (const juce::File& f) {
                writeFile (f, "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"k\" val=\"v\"/>", 100000) + "</PROPERTIES>");
            }, {}, true);
        } });

        //----------------------------------------------------------------------
        // Rig shapes of the rig-edit fuzzer.
        table.push_back ({ "the current part and the link source removed", "both none", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (2);
            rig.setLinkSource (2);
            rig.remove (2);
            p.check (rig.getCurrentIndex() == -1 && rig.getLinkSourceIndex() == -1, "a reference survived its part");
            return p.text();
        } });
        table.push_back ({ "a part removed below the current part", "the current part is still the same part", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (3);
            rig.remove (1);
            p.check (rig.getCurrentPart() != nullptr && rig.getCurrentPart()->name == "hand", "the reference moved to another part");
            return p.text();
        } });
        table.push_back ({ "the current part brought to front", "it stays current, on top", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (1);
            rig.setLinkSource (2);
            p.check (rig.bringToFront (1) == 3, "not moved to the top");
            p.check (rig.getCurrentPart() != nullptr && rig.getCurrentPart()->name == "torso", "current lost its part");
            p.check (rig.getLinkSource() != nullptr && rig.getLinkSource()->name == "arm", "the link source lost its part");
            return p.text();
        } });
        table.push_back ({ "indices -1 and one past the end", "nothing changes", [] {
            Problems p;
            auto rig = chainRig();
            const auto before = ProjectFile::buildProjectJson (rig.getParts());

            for (int index : { -1, rig.size(), 1000000 })
            {
                rig.remove (index);
                p.check (rig.bringToFront (index) == -1, "bringToFront of a stale index");
                rig.moveWithDescendants (index, 1.0f, 1.0f);
                rig.rotateWithDescendants (index, 1.0f, {});
                rig.setPivot (index, {});
                rig.setTargetPoint (index, {});
                rig.clearParent (index);
                p.check (! rig.linkToParent (index, 1) && ! rig.linkToParent (1, index), "a link to a stale index");
                rig.setCurrentPart (index);
                p.check (rig.getCurrentIndex() == -1, "a stale index became current");
            }

            p.check (ProjectFile::buildProjectJson (rig.getParts()) == before, "the rig changed");
            return p.text();
        } });
        table.push_back ({ "a link that would close a loop", "refused, the rig unchanged", [] {
            Problems p;
            auto rig = chainRig();
            p.check (! rig.linkToParent (1, 3), "a part was linked under its own descendant");
            p.check (rig[1].parent.isEmpty(), "the refused link changed the parent");
            return p.text();
        } });
        table.push_back ({ "a three-part loop edited by hand, then moved, rotated and re-pivoted", "every walk ends, floats finite", [] {
            Problems p;
            auto rig = chainRig();
            rig.editPart (1, [&] (RigPart& edited) { edited.parent = "hand"; });

            for (int i = 0; i < rig.size(); ++i)
            {
                rig.moveWithDescendants (i, 2.0f, -2.0f);
                rig.rotateWithDescendants (i, 0.25f, { 1.0f, 1.0f });
                rig.setPivot (i, { 3.0f, 3.0f });
            }

            p.check (rigIsFinite (rig), "a non-finite value");
            return p.text();
        } });
        table.push_back ({ "IK with zero-length bones and the target on the root", "finite pose", [] {
            Problems p;
            auto rig = chainRig();
            rig.editPart (2, [&] (RigPart& edited) { edited.pivotX = edited.pivotY = 0.0f; });
            rig.editPart (3, [&] (RigPart& edited) { edited.x = rig[2].x; });
            rig.editPart (3, [&] (RigPart& edited) { edited.y = rig[2].y; });
            rig.editPart (3, [&] (RigPart& edited) { edited.pivotX = edited.pivotY = 0.0f; });
            rig.setCurrentPart (3);
            rig.setIkMode (true);
            rig.beginIK();
            rig.setIkTarget ({ rig[2].x, rig[2].y });
            rig.applyIK();
            rig.setIkTarget ({ 1.0e30f, -1.0e30f });
            rig.applyIK();
            rig.endIK();
            p.check (rigIsFinite (rig), "a non-finite value after IK");
            return p.text();
        } });
        table.push_back ({ "IK left on while the current part is removed, saved and loaded", "no part current, IK does nothing", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (3);
            rig.setIkMode (true);
            rig.beginIK();
            rig.remove (3);
            p.check (! rig.applyIK().has_value(), "IK solved for a removed part");
            const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson (rig.getParts()));
            rig.replaceAll (loaded.parts);
            p.check (loaded.parsed && rig.size() == 3, "the rig did not survive save and load");
            p.check (rig.getCurrentIndex() == -1 && ! rig.applyIK().has_value(), "a part became current through a load");
            rig.endIK();
            p.check (rigIsFinite (rig), "a non-finite value");
            return p.text();
        } });
        table.push_back ({ "every part removed, then edited", "nothing to edit, no crash", [] {
            Problems p;
            auto rig = chainRig();
            rig.setCurrentPart (2);
            rig.clear();
            rig.beginIK();
            rig.applyIK();
            rig.endIK();
            rig.resetRotation (rig.getCurrentIndex());
            p.check (rig.isEmpty() && rig.getCurrentIndex() == -1, "an empty rig has a current part");
            return p.text();
        } });

        return table;
    }

    //==========================================================================
    // The hostile world: outputs that are not plain files, reads that would
    // never end, inputs built to be slow or huge, memory that runs out, values
    // that wrap. Every row also checks that nothing but its target changed.

    struct ToolRun
    {
        // Starts at a value the tool is not expected to give, so a run that never set it does not
        // look like a success.
        int exitCode = -1;
        juce::String out, err;
    };

    ToolRun runTool (const juce::StringArray& args)
    {
        // Runs the tool inside this process with its two streams kept in memory. A file named with
        // -o is opened by the tool itself, and the rows that need the real program with real
        // descriptors use kmtest::runProgram instead.
        juce::MemoryOutputStream out, err;
        ToolRun run;
        run.exitCode = CommandLineTool::run (args, out, err);
        run.out = out.toUTF8();
        run.err = err.toUTF8();
        return run;
    }

    /** A folder of its own holding a project of three parts and their
        pictures; gives the project file. */
    juce::File makeProject (const juce::File& folder)
    {
        // The folder is emptied first, so it must belong to the row alone.
        folder.deleteRecursively();
        folder.createDirectory();
        juce::Array<RigPart> parts;

        for (auto* name : { "body", "arm", "hand" })
        {
            RigPart part;
            part.name = name;
            // Each part is the child of the one added just before it, and the first has no parent.
            // The x values are 0, 12.5 and 25.
            part.parent = parts.isEmpty() ? juce::String() : parts.getLast().name;
            part.x = 12.5f * (float) parts.size();
            parts.add (part);

            const auto png = smallPng();
            // Each part gets a real picture, so what a row finds wrong with the project comes from
            // the change it makes itself.
            writeFile (folder.getChildFile (juce::String (name) + ".png"), png.getData(), png.getSize());
        }

        return writeFile (folder.getChildFile ("hero.kmx"), ProjectFile::buildProjectJson (parts));
    }

    juce::String exportOf (const juce::File& project)
    {
        // The expected output is made by the same loader and export as the tool's, so the rows
        // that use it test how the text arrives and not what is in it.
        return BoneExport::buildExportJson (ProjectFile::readProjectFile (project).parts);
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** The project of 2,000,000 trivial parts (4 MB) whose export and resave
        took 2.5 GB and more. */
    juce::File makeHugeTrivialProject (const juce::File& file)
    {
        juce::MemoryOutputStream text;
        text << "{\"bones\": [";

        // Each element is the number 1, which is not an object and so becomes a part of default
        // values: two bytes of text for a whole part in memory.
        for (int i = 0; i < 2000000; ++i)
            text << (i == 0 ? "1" : ",1");

        text << "]}";
        return writeFile (file, text.getData(), text.getDataSize());
    }

    std::vector<Row> hostileWorldRows (const juce::File& folder)
    {
        std::vector<Row> table;

        //----------------------------------------------------------------------
        // Writing where the target is not a plain file.
        table.push_back ({ "-o onto a null device node (made by the test)", "written to as it stands, exit 0, the node stays a device", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("null-device"));
            const auto node = project.getSiblingFile ("null");
            p.check (kmtest::makeCharacterDevice (node, 1, 3), "could not make the device node");
            const auto before = kmtest::namesIn (node.getParentDirectory());

            const auto run = runTool ({ "export", project.getFullPathName(), "-o", node.getFullPathName() });
            p.check (run.exitCode == 0, "exit code " + juce::String (run.exitCode) + ": " + run.err);
            p.check (kmtest::kindAt (node) == 'c', "the device node was replaced");
            p.check (kmtest::namesIn (node.getParentDirectory()) == before, "other files appeared or went");
            return p.text();
        }, 30, 0, true });
        table.push_back ({ "-o onto a full device node (made by the test)", "exit 2 with the reason on one line, the node stays a device", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("full-device"));
            const auto node = project.getSiblingFile ("full");
            p.check (kmtest::makeCharacterDevice (node, 1, 7), "could not make the device node");
            const auto before = kmtest::namesIn (node.getParentDirectory());

            const auto run = runTool ({ "export", project.getFullPathName(), "-o", node.getFullPathName() });
            p.check (run.exitCode == 2, "exit code " + juce::String (run.exitCode));
            p.check (run.err.contains ("No space left") && run.err.trimEnd().indexOfChar ('\n') < 0, "the reason was not given on one line: " + run.err);
            p.check (kmtest::kindAt (node) == 'c', "the device node was replaced");
            p.check (kmtest::namesIn (node.getParentDirectory()) == before, "other files appeared or went");
            return p.text();
        }, 30, 0, true });
        table.push_back ({ "-o onto a pipe that a reader drains", "the reader gets the export, exit 0, the pipe stays a pipe", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("read-pipe"));
            const auto pipe = project.getSiblingFile ("out.json");
            p.check (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");
            const auto before = kmtest::namesIn (pipe.getParentDirectory());

            kmtest::PipeDrain reader (pipe);
            const auto run = runTool ({ "export", project.getFullPathName(), "-o", pipe.getFullPathName() });
            const auto received = reader.finish();

            p.check (run.exitCode == 0, "exit code " + juce::String (run.exitCode) + ": " + run.err);
            p.check (received == bytesOf (exportOf (project)), "the reader got " + juce::String ((int) received.getSize()) + " bytes, not the export");
            p.check (kmtest::kindAt (pipe) == 'p', "the pipe was replaced");
            p.check (kmtest::namesIn (pipe.getParentDirectory()) == before, "other files appeared or went");
            return p.text();
        }, 20 });
        table.push_back ({ "-o onto a pipe that nobody reads", "refused at once with the reason, the pipe stays a pipe", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("lonely-pipe"));
            const auto pipe = project.getSiblingFile ("out.json");
            p.check (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");
            const auto before = kmtest::namesIn (pipe.getParentDirectory());

            const auto run = runTool ({ "export", project.getFullPathName(), "-o", pipe.getFullPathName() });
            p.check (run.exitCode == 2, "exit code " + juce::String (run.exitCode));
            p.check (run.err.contains ("nobody reads"), "no reason given: " + run.err);
            p.check (kmtest::kindAt (pipe) == 'p', "the pipe was replaced");
            p.check (kmtest::namesIn (pipe.getParentDirectory()) == before, "other files appeared or went");
            return p.text();
        }, 10 });
        table.push_back ({ "-o onto a socket", "refused with the reason, the socket stays", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("socket"));
            const auto socket = project.getSiblingFile ("s");
            const auto handle = kmtest::makeSocket (socket);
            p.check (handle >= 0, "could not make the socket");
            const auto before = kmtest::namesIn (socket.getParentDirectory());

            const auto run = runTool ({ "resave", project.getFullPathName(), "-o", socket.getFullPathName() });
            p.check (run.exitCode == 2, "exit code " + juce::String (run.exitCode));
            p.check (run.err.contains ("socket"), "no reason given: " + run.err);
            p.check (kmtest::kindAt (socket) == 's', "the socket was replaced");
            p.check (kmtest::namesIn (socket.getParentDirectory()) == before, "other files appeared or went");
            ::close (handle);
            return p.text();
        } });
        table.push_back ({ "-o /dev/stdout, /dev/fd/1 and /proc/self/fd/1 with standard output appended to a file",
                           "each export appended to the file, which is neither cut nor replaced", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("appended"));
            const auto log = writeFile (project.getSiblingFile ("log.txt"), juce::String ("before\n"));
            struct stat original {};
            ::stat (log.getFullPathName().toRawUTF8(), &original);

            const auto handle = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND);
            p.check (handle >= 0 && ::dup2 (handle, 1) == 1, "could not put standard output on the file");
            const auto before = kmtest::namesIn (log.getParentDirectory());
            juce::String expected ("before\n");

            for (auto* name : { "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1" })
            {
                const auto run = runTool ({ "export", project.getFullPathName(), "-o", name });
                p.check (run.exitCode == 0, juce::String (name) + ": exit code " + juce::String (run.exitCode) + ": " + run.err);
                expected += exportOf (project);
            }

            struct stat after {};
            ::stat (log.getFullPathName().toRawUTF8(), &after);
            p.check (after.st_ino == original.st_ino, "the file was replaced");
            p.check (bytesOf (log) == bytesOf (expected), "the file holds " + juce::String ((int) log.getSize()) + " bytes, not the line and three exports");
            p.check (kmtest::namesIn (log.getParentDirectory()) == before, "other files appeared or went");
            return p.text();
        } });
        table.push_back ({ "-o -", "standard output, and no file named \"-\"", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("dash"));
            project.getParentDirectory().setAsCurrentWorkingDirectory();
            const auto before = kmtest::namesIn (project.getParentDirectory());

            const auto run = runTool ({ "export", project.getFullPathName(), "-o", "-" });
            p.check (run.exitCode == 0 && run.out == exportOf (project), "the export did not go to standard output: " + run.err);
            p.check (kmtest::namesIn (project.getParentDirectory()) == before, "a file was written");
            return p.text();
        } });
        table.push_back ({ "standard output on a full device node (the real program)", "exit 2 with a message on standard error", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("full-stdout"));
            const auto node = project.getSiblingFile ("full");
            p.check (kmtest::makeCharacterDevice (node, 1, 7), "could not make the device node");
            const auto handle = ::open (node.getFullPathName().toRawUTF8(), O_WRONLY);
            p.check (handle >= 0, "could not open the device node");

            for (auto* command : { "export", "resave", "check", "--help" })
            {
                const auto run = kmtest::runProgram ({ command, project.getFullPathName() }, handle);
                const bool hasOutput = juce::String (command) != "check";
                p.check (! hasOutput || (run.exited && run.exitCode == 2), juce::String (command) + ": " + run.describe());
                p.check (! hasOutput || run.errorText.contains ("standard output"), juce::String (command) + ": no message: " + run.errorText);
            }

            ::close (handle);
            return p.text();
        }, 30, 0, true });
        table.push_back ({ "standard output whose reader went away (the real program and the stream)",
                           "ends quietly with a status that is not 0, by SIGPIPE or, with SIGPIPE ignored, exit 2", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("closed-pipe"));

            for (bool ignored : { false, true })
            {
                int ends[2];
                p.check (::pipe (ends) == 0, "could not make a pipe");
                ::close (ends[0]);
                const auto run = kmtest::runProgram ({ "export", project.getFullPathName() }, ends[1], ignored);
                ::close (ends[1]);

                const bool quietFailure = run.errorText.isEmpty()
                                       && ((run.exited && run.exitCode != 0) || run.signal == SIGPIPE);
                p.check (quietFailure, juce::String (ignored ? "SIGPIPE ignored: " : "SIGPIPE default: ") + run.describe());
            }

            // The same through the stream in this process.
            ::signal (SIGPIPE, SIG_IGN);
            int ends[2];
            p.check (::pipe (ends) == 0, "could not make a pipe");
            ::close (ends[0]);
            juce::MemoryOutputStream err;
            int code = 0;

            {
                DescriptorOutputStream out (ends[1]);
                code = CommandLineTool::run ({ "export", project.getFullPathName() }, out, err);
                p.check (out.readerWentAway(), "the stream did not see the closed pipe");
            }

            ::close (ends[1]);
            p.check (code == 2 && err.getDataSize() == 0, "exit code " + juce::String (code) + ", message " + err.toString());
            return p.text();
        } });
        table.push_back ({ "a DragonBones export whose skeleton name is taken by a folder, the old atlas and sheet beside it",
                           "exit 2 naming the folder; the old atlas and sheet byte for byte, no temporary left (a mixed set)", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("mixed-set"));
            const auto out = project.getSiblingFile ("out");
            p.check (out.getChildFile ("Hero_ske.json").createDirectory(), "could not make the folder");
            writeFile (out.getChildFile ("Hero_tex.json"), juce::String ("old atlas"));
            writeFile (out.getChildFile ("Hero_tex.png"), juce::String ("old sheet"));
            const auto before = kmtest::namesIn (out);

            const auto run = runTool ({ "export", "--format", "dragonbones", project.getFullPathName(), "-o", out.getChildFile ("Hero").getFullPathName() });
            p.check (run.exitCode == 2, "exit code " + juce::String (run.exitCode));
            p.check (run.err.contains ("Hero_ske.json") && run.err.contains ("is a folder"), "the reason was not given: " + run.err);
            p.check (bytesOf (out.getChildFile ("Hero_tex.json")) == bytesOf (juce::String ("old atlas")), "the atlas was replaced");
            p.check (bytesOf (out.getChildFile ("Hero_tex.png")) == bytesOf (juce::String ("old sheet")), "the sheet was replaced");
            p.check (kmtest::namesIn (out) == before, "other files appeared or went");
            return p.text();
        } });
        table.push_back ({ "a DragonBones export to -o game/assets/ (a trailing slash), with game/assets_ske.json an old file",
                           "the three files inside game/assets/ under the project's name; the file beside the folder untouched; "
                           "a missing folder refused with nothing written", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("trailing-slash"));
            const auto game = project.getSiblingFile ("game");
            const auto assets = game.getChildFile ("assets");
            p.check (assets.createDirectory(), "could not make the folder");
            const auto beside = writeFile (game.getChildFile ("assets_ske.json"), juce::String ("keep me"));

            auto run = runTool ({ "export", "--format", "dragonbones", project.getFullPathName(), "-o", assets.getFullPathName() + "/" });
            p.check (run.exitCode == 0, "exit code " + juce::String (run.exitCode) + ": " + run.err);
            p.check (kmtest::namesIn (assets) == juce::StringArray { "hero_ske.json", "hero_tex.json", "hero_tex.png" },
                     "inside the folder: " + kmtest::namesIn (assets).joinIntoString (", "));
            p.check (bytesOf (beside) == bytesOf (juce::String ("keep me")), "the file beside the folder was replaced");
            p.check (kmtest::namesIn (game) == juce::StringArray { "assets", "assets_ske.json" }, "beside the folder: " + kmtest::namesIn (game).joinIntoString (", "));

            const auto missing = game.getChildFile ("missing");
            run = runTool ({ "export", "--format", "dragonbones", project.getFullPathName(), "-o", missing.getFullPathName() + "/" });
            p.check (run.exitCode == 2 && run.err.contains ("no such folder"), "a missing folder: exit code " + juce::String (run.exitCode) + ": " + run.err);
            p.check (kmtest::namesIn (game) == juce::StringArray { "assets", "assets_ske.json" }, "a missing folder: " + kmtest::namesIn (game).joinIntoString (", "));
            return p.text();
        } });
        table.push_back ({ "a target name of 250 and of 255 bytes", "written; nothing else left in the folder", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("long-names");
            dir.deleteRecursively();
            dir.createDirectory();

            for (int length : { 250, 255 })
            {
                const auto target = dir.getChildFile (juce::String::repeatedString ("n", length - 4) + ".kmx");
                const auto result = SafeFileWriter::tryWriteText (target, "{}");
                p.check (result.wasOk(), juce::String (length) + " bytes: " + result.getErrorMessage());
                p.check (bytesOf (target) == bytesOf (juce::String ("{}")), juce::String (length) + " bytes: not written");
                result.wasOk() ? (void) SafeFileWriter::tryWriteText (target, "[]") : (void) 0;
                p.check (bytesOf (target) == bytesOf (juce::String ("[]")), juce::String (length) + " bytes: not replaced");
                p.check (kmtest::namesIn (dir) == juce::StringArray { target.getFileName() }, "left: " + kmtest::namesIn (dir).joinIntoString (", "));
                target.deleteFile();
            }

            return p.text();
        } });
        table.push_back ({ "saving over a private project (mode 0600)", "the new content is never in a file others may read, not even while it is written", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("private");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto target = writeFile (dir.getChildFile ("secret.kmx"), juce::String ("old"));
            ::chmod (target.getFullPathName().toRawUTF8(), 0600);
            ::umask (022);

            const auto watch = ::inotify_init1 (IN_NONBLOCK);
            p.check (watch >= 0 && ::inotify_add_watch (watch, dir.getFullPathName().toRawUTF8(), IN_CREATE) >= 0, "could not watch the folder");

            // Large enough that the write takes a while after the creation.
            const auto text = juce::String::repeatedString ("private ", 2 * 1024 * 1024);
            std::atomic<bool> done { false };
            auto result = juce::Result::ok();
            std::thread writer ([&] { result = SafeFileWriter::tryWriteText (target, text); done = true; });

            int created = 0, widest = 0;
            alignas (inotify_event) char events[8192];

            for (bool last = false; ! last;)
            {
                last = done;
                pollfd ready { watch, POLLIN, 0 };
                ::poll (&ready, 1, 10);
                const auto got = ::read (watch, events, sizeof (events));

                for (ssize_t offset = 0; offset < got;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (events + offset);
                    struct stat info {};

                    if (event->len > 0 && ::lstat (dir.getChildFile (event->name).getFullPathName().toRawUTF8(), &info) == 0)
                    {
                        ++created;
                        widest |= (int) (info.st_mode & 0777);
                    }

                    offset += (ssize_t) (sizeof (inotify_event) + event->len);
                }
            }

            writer.join();
            ::close (watch);

            struct stat finalInfo {};
            ::stat (target.getFullPathName().toRawUTF8(), &finalInfo);
            p.check (result.wasOk(), result.getErrorMessage());
            p.check (created > 0, "no temporary file was seen");
            p.check ((widest & 077) == 0, "a file of mode 0" + juce::String ((widest >> 6) & 7) + juce::String ((widest >> 3) & 7)
                                          + juce::String (widest & 7) + " held the content");
            p.check ((finalInfo.st_mode & 0777) == 0600, "the project is no longer private");
            p.check (target.getSize() == (juce::int64) text.getNumBytesAsUTF8(), "the content was not written");
            p.check (kmtest::namesIn (dir) == juce::StringArray { "secret.kmx" }, "left: " + kmtest::namesIn (dir).joinIntoString (", "));
            return p.text();
        } });
        table.push_back ({ "saving over a project owned by nobody (as root)", "owner, group and mode stay", [=] {
            Problems p;
            const auto* nobody = ::getpwnam ("nobody");

            if (nobody == nullptr)
                return juce::String ("there is no user \"nobody\"");

            const auto dir = folder.getChildFile ("given-away");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto target = writeFile (dir.getChildFile ("theirs.kmx"), juce::String ("old"));
            p.check (::chown (target.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid) == 0, "could not give the file away");
            ::chmod (target.getFullPathName().toRawUTF8(), 0664);

            const auto result = SafeFileWriter::tryWriteText (target, "new");
            struct stat info {};
            ::stat (target.getFullPathName().toRawUTF8(), &info);
            p.check (result.wasOk(), result.getErrorMessage());
            p.check (bytesOf (target) == bytesOf (juce::String ("new")), "not written");
            p.check (info.st_uid == nobody->pw_uid && info.st_gid == nobody->pw_gid,
                     "now owned by " + juce::String ((int) info.st_uid) + ":" + juce::String ((int) info.st_gid));
            p.check ((info.st_mode & 07777) == 0664, "the mode changed");
            p.check (kmtest::namesIn (dir) == juce::StringArray { "theirs.kmx" }, "left: " + kmtest::namesIn (dir).joinIntoString (", "));
            return p.text();
        }, 30, 0, true });

        //----------------------------------------------------------------------
        // The state folder: links and folders the program did not make there.

        table.push_back ({ "recovery/ a link to a folder of the user's holding photos/p",
                           "nothing of the user's touched; the editor starts and says recovery is off, naming the link", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("linked-recovery");
            const auto state = dir.getChildFile ("state");
            const auto users = dir.getChildFile ("users");
            dir.deleteRecursively();
            users.getChildFile ("photos").createDirectory();
            users.getChildFile ("photos/p").replaceWithText ("a photo");
            state.createDirectory();
            ::symlink (users.getFullPathName().toRawUTF8(), state.getChildFile ("recovery").getFullPathName().toRawUTF8());
            const auto before = kmtest::treeOf (users);

            ProjectDocument document (LastFolderStore { [=] { return dir.getFullPathName(); }, {} }, state);
            p.check (! document.lookForAbandonedWork(), "something was offered");
            const auto said = document.getRecoveryStatus().getMessage();
            p.check (said == "Recovery is off: " + FileOutcome::notOurFolderWords (state.getChildFile ("recovery")), "the status said: " + said);

            // Edits that would be written, then a quit that keeps them.
            RigPart part;
            part.name = "arm";
            RecoveryStore store (state, 0);
            store.write (RecoveryStore::Snapshot::take ({ part }, {}, "Hero", dir, false, 1));
            store.waitUntilIdle();
            store.quitKeeping (RecoveryStore::Snapshot::take ({ part }, {}, "Hero", dir, false, 1));
            document.quit();

            p.check (kmtest::treeOf (users) == before, "the user's folder changed");
            p.check (users.getChildFile ("photos/p").loadFileAsString() == "a photo", "photos/p is gone");
            return p.text();
        } });
        table.push_back ({ "discarded/ a link to a folder of the user's holding 14 folders, and a copy to set aside at a clean quit",
                           "nothing foreign deleted; the copy stays to be offered again", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("linked-discarded");
            const auto state = dir.getChildFile ("state");
            const auto users = dir.getChildFile ("users");
            dir.deleteRecursively();

            for (int i = 0; i < 14; ++i)
            {
                const auto name = i % 2 == 0 ? "2024-01-01_00-00-00-0" + juce::String (10 + i) : "album " + juce::String (i);
                users.getChildFile (name).createDirectory();
                users.getChildFile (name).getChildFile ("p").replaceWithText ("mine");
            }

            RigPart part;
            part.name = "arm";
            {
                RecoveryStore crashed (state, 0);
                crashed.write (RecoveryStore::Snapshot::take ({ part }, {}, "Hero", dir, false, 1));
                crashed.waitUntilIdle();
            }

            ::symlink (users.getFullPathName().toRawUTF8(), state.getChildFile ("discarded").getFullPathName().toRawUTF8());
            const auto before = kmtest::treeOf (users);

            {
                ProjectDocument document (LastFolderStore { [=] { return dir.getFullPathName(); }, {} }, state);
                p.check (document.lookForAbandonedWork(), "the copy was not offered");
                document.quit();
            }

            p.check (kmtest::treeOf (users) == before, "the user's folder changed");
            RecoveryStore next (state, 0);
            p.check (next.claimAbandonedCopy().has_value(), "the copy was not kept to be offered again");
            return p.text();
        } });
        table.push_back ({ "a folder of the user's in recovery/ named like a copy, without lock or recovery.json",
                           "kept as it was (no lock file put in it), and named", [=] {
            Problems p;
            const auto state = folder.getChildFile ("foreign-copy");
            state.deleteRecursively();
            const auto foreign = state.getChildFile ("recovery/4711-0a1b2c3d");
            foreign.getChildFile ("photos").createDirectory();
            foreign.getChildFile ("photos/p").replaceWithText ("a photo");
            const auto before = kmtest::treeOf (foreign);

            {
                RecoveryStore store (state, 0);
                p.check (! store.claimAbandonedCopy().has_value(), "it was offered");
                const auto said = store.getStatus().getMessage();
                p.check (said == "Recovery is off: " + FileOutcome::notOurFolderWords (foreign), "the status said: " + said);
                store.quitWithNothingUnsaved();
            }

            p.check (kmtest::treeOf (foreign) == before, "the folder changed");
            return p.text();
        } });
        table.push_back ({ "a 0600 project saved and kept as a recovery copy, the state folders already there with mode 0755",
                           "every file the program keeps there is 0600", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("modes");
            const auto state = dir.getChildFile ("state");
            dir.deleteRecursively();
            ::umask (022);

            for (auto* name : { "", "recovery", "backups", "discarded" })
            {
                state.getChildFile (name).createDirectory();
                ::chmod (state.getChildFile (name).getFullPathName().toRawUTF8(), 0755);
            }

            const auto project = writeFile (dir.getChildFile ("secret.kmx"), juce::String ("{\"bones\": []}"));
            ::chmod (project.getFullPathName().toRawUTF8(), 0600);

            const BackupStore backups (state);
            p.check (backups.keepPrevious (project, juce::String ("{\"bones\": [{}]}")).backup.existsAsFile(), "no backup was kept");

            juce::Image picture (juce::Image::ARGB, 3, 3, true);
            RigPart part;
            part.name = "arm";
            part.image = picture;
            RecoveryStore store (state, 0);
            store.write (RecoveryStore::Snapshot::take ({ part }, {}, "secret", dir, false, 1));
            store.waitUntilIdle();
            p.check (! store.isRecoveryOff(), store.getStatus().getMessage());

            const auto open = kmtest::filesOpenToOthers (state);
            p.check (open.isEmpty(), "open to others: " + open.joinIntoString (", "));
            return p.text();
        } });

        //----------------------------------------------------------------------
        // Reads that never end.
        table.push_back ({ "a pipe named like a project, with no writer", "refused at once as a pipe, by the loader and by check", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("pipe-project");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto pipe = dir.getChildFile ("hero.kmx");
            p.check (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");

            const auto loaded = ProjectFile::readProjectFile (pipe);
            p.check (! loaded.parsed && loaded.error.contains ("pipe"), "not refused as a pipe: " + loaded.error);

            const auto run = runTool ({ "check", pipe.getFullPathName() });
            p.check (run.exitCode == 2 && run.err.contains ("is a pipe"), "check: " + juce::String (run.exitCode) + " " + run.err);
            p.check (kmtest::kindAt (pipe) == 'p' && kmtest::namesIn (dir) == juce::StringArray { "hero.kmx" }, "the folder changed");
            return p.text();
        }, 10 });
        table.push_back ({ "a picture swapped between a pipe and a PNG while it is read", "every read ends, with the picture or without", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("swapped");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto png = smallPng();
            const auto picture = dir.getChildFile ("limb.png");
            const auto storedPng = writeFile (dir.getChildFile ("stored.png"), png.getData(), png.getSize());
            const auto storedPipe = dir.getChildFile ("stored.pipe");
            p.check (::mkfifo (storedPipe.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");

            std::atomic<bool> stop { false };
            std::thread swapper ([&]
            {
                const auto name = picture.getFullPathName().toStdString();

                while (! stop)
                {
                    ::rename (storedPipe.getFullPathName().toRawUTF8(), name.c_str());
                    ::rename (name.c_str(), storedPipe.getFullPathName().toRawUTF8());
                    ::rename (storedPng.getFullPathName().toRawUTF8(), name.c_str());
                    ::rename (name.c_str(), storedPng.getFullPathName().toRawUTF8());
                }
            });

            int decoded = 0;

            for (int i = 0; i < 2000; ++i)
                if (PictureDecoder::decodeFile (picture).isValid())
                    ++decoded;

            stop = true;
            swapper.join();
            p.check (kmtest::namesIn (dir) == juce::StringArray { "stored.pipe", "stored.png" }, "the folder changed");
            return p.text();
        }, 20 });
        table.push_back ({ "a pipe named like a picture of a project (check)", "reported as a pipe within the time", [=] {
            Problems p;
            const auto project = makeProject (folder.getChildFile ("pipe-picture"));
            const auto picture = project.getSiblingFile ("arm.png");
            picture.deleteFile();
            p.check (::mkfifo (picture.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");

            const auto run = runTool ({ "check", project.getFullPathName() });
            p.check (run.exitCode == 1, "exit code " + juce::String (run.exitCode) + ": " + run.err);
            p.check (run.out.contains ("part 2 \"arm\": picture \"arm.png\" is a pipe, not a file"), "not reported: " + run.out);

            auto parts = ProjectFile::readProjectFile (project).parts;
            const auto refusals = ProjectFile::attachPictures (parts, project.getParentDirectory());
            p.check (parts.size() == 3 && ! parts[1].image.isValid() && parts[0].image.isValid(), "the parts or their pictures went wrong");
            p.check (refusals == juce::StringArray { "picture \"arm.png\" is a pipe, not a file" }, "the load gave: " + refusals.joinIntoString ("; "));
            return p.text();
        }, 10 });
        table.push_back ({ "a pipe in the settings file's place", "LastFolder reads empty within the time; the next write replaces it", [] {
            Problems p;
            const auto file = AppSettings::location();
            file.deleteRecursively();
            file.getParentDirectory().createDirectory();
            p.check (::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0, "could not make the pipe");

            p.check (AppSettings::readLastFolder().isEmpty(), "LastFolder read from a pipe");
            p.check (kmtest::kindAt (file) == 'p', "reading changed the pipe");

            AppSettings::writeLastFolder (kmtest::testHome());
            p.check (AppSettings::readLastFolder() == kmtest::testHome().getFullPathName(), "LastFolder could not be written afterwards");
            file.deleteRecursively();
            return p.text();
        }, 10 });

        //----------------------------------------------------------------------
        // Inputs built to be slow: the work counted against a control of the same size.
        table.push_back ({ "three parts whose pictures are progressive JPEGs of 451 scans",
                           "refused with the reason, with less decoding work than a control of the same size and 6 scans takes", [=] {
            Problems p;
            const auto hostile = PictureFixtures::makeProgressiveJpeg (2048, 2048, 451);
            const auto control = PictureFixtures::makeProgressiveJpeg (2048, 2048, 6);

            // The decoders count each pass over a picture's pixels: a scan of
            // a progressive JPEG is one.
            const auto decodingWork = [&] (const juce::String& name, const juce::MemoryBlock& picture, juce::Array<RigPart>& parts)
            {
                const auto dir = folder.getChildFile (name);
                dir.deleteRecursively();
                dir.createDirectory();
                parts.clear();

                for (int i = 0; i < 3; ++i)
                {
                    RigPart part;
                    part.name = "part" + juce::String (i);
                    parts.add (part);
                    writeFile (dir.getChildFile (part.name + ".png"), picture.getData(), picture.getSize());
                }

                const auto before = PictureDecoder::pixelPassesOnThisThread();
                ProjectFile::attachPictures (parts, dir);
                return PictureDecoder::pixelPassesOnThisThread() - before;
            };

            juce::Array<RigPart> hostileParts, controlParts;
            const auto controlWork = decodingWork ("scans-control", control, controlParts);
            const auto hostileWork = decodingWork ("scans-hostile", hostile, hostileParts);

            for (const auto& part : controlParts)
                p.check (part.image.getWidth() == 2048, "the control did not decode");

            for (const auto& part : hostileParts)
                p.check (! part.image.isValid(), "a picture of 451 scans was decoded");

            p.check (hostileWork < controlWork, "the hostile pictures took " + juce::String ((juce::int64) hostileWork) + " pixel passes, the control "
                                                + juce::String ((juce::int64) controlWork));

            const auto project = writeFile (folder.getChildFile ("scans-hostile").getChildFile ("slow.kmx"),
                                            ProjectFile::buildProjectJson (hostileParts));
            const auto run = runTool ({ "check", project.getFullPathName() });
            p.check (run.out.contains ("picture \"part0.png\" is a JPEG of 451 scans"), "check gave: " + run.out);
            return p.text();
        }, 60 });

        table.push_back ({ "a PSD file cut short at each of its bytes", "each cut refused as cut short or read, none crashes", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            document.layers = { kmtest::PsdFixtures::solid ("a", 0, 0, 5, 4, 1, 2, 3), kmtest::PsdFixtures::groupEnd(),
                                kmtest::PsdFixtures::solid ("b", 2, 1, 3, 3, 4, 5, 6), kmtest::PsdFixtures::groupStart ("g") };
            const auto whole = kmtest::PsdFixtures::make (document);

            for (size_t size = 0; size < whole.getSize(); ++size)
            {
                const auto result = PsdImport::importData (whole.getData(), size, {});
                p.check (! result.succeeded() || result.parts.size() == 2, juce::String ((int) size) + " bytes gave "
                         + juce::String (result.parts.size()) + " parts");
            }

            p.check (PsdImport::importData (whole.getData(), whole.getSize() - 40, {}).error.startsWith ("it is cut short"), "no cut-short reason");
            return p.text();
        } });

        table.push_back ({ "a PSD layer whose PackBits row lengths claim 60,000 bytes more than it holds", "refused: \"its row lengths add up to more than its pixels\"", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            auto layer = kmtest::PsdFixtures::solid ("lying", 0, 0, 4, 2, 1, 2, 3);
            layer.firstRowLengthLie = 60000;
            document.layers = { layer };
            const auto psd = kmtest::PsdFixtures::make (document);
            const auto result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            p.check (result.error == "layer \"lying\": its row lengths add up to more than its pixels", "gave: " + result.error);
            return p.text();
        } });

        table.push_back ({ "a PSD file declaring 300000 x 300000 pixels, and a PSB layer of 300000 x 300000",
                           "both refused before a pixel is made, under 256 MB of address space", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            document.width = document.height = 300000;
            document.layers = { kmtest::PsdFixtures::solid ("a", 0, 0, 1, 1, 1, 2, 3) };
            auto psd = kmtest::PsdFixtures::make (document);
            auto result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            p.check (result.error == "it declares a size of 300000 x 300000; at most 30000 x 30000 is valid", "PSD gave: " + result.error);

            document.version = 2;
            auto huge = kmtest::PsdFixtures::solid ("huge", 0, 0, 1, 1, 1, 2, 3);
            huge.right = huge.bottom = 300000;
            huge.packBits = false;

            for (auto& channel : huge.channels)
                channel.second.clear();

            document.layers = { huge };
            psd = kmtest::PsdFixtures::make (document);
            result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            p.check (result.error == LayeredImport::tooManyPixels(), "PSB gave: " + result.error);
            return p.text();
        }, 30, 256LL * 1024 * 1024 });

        table.push_back ({ "a PSD layer declaring 10000 x 10000 pixels with 2 bytes behind each channel",
                           "refused as cut short before its pixels are made, under 256 MB of address space", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            auto layer = kmtest::PsdFixtures::solid ("vast", 0, 0, 1, 1, 1, 2, 3);
            layer.right = layer.bottom = 10000;

            for (auto& channel : layer.channels)
                channel.second.clear();

            for (auto packBits : { false, true })
            {
                layer.packBits = packBits;

                if (packBits)
                    for (int id : { -1, 0, 1, 2 })
                        layer.packedRows[id] = {};

                document.layers = { layer };
                const auto psd = kmtest::PsdFixtures::make (document);
                const auto result = PsdImport::importData (psd.getData(), psd.getSize(), {});
                p.check (result.error == "layer \"vast\": its pixels are cut short", (packBits ? "PackBits gave: " : "raw gave: ") + result.error);
            }

            return p.text();
        }, 30, 256LL * 1024 * 1024 });

        table.push_back ({ "a PSD file of 100,000 layers", "refused by the layer cap before the records are read", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            document.layers.assign (100000, kmtest::PsdFixtures::solid ("x", 0, 0, 1, 1, 1, 2, 3));
            const auto psd = kmtest::PsdFixtures::make (document);
            const auto result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            // The count is 16 bits: 100,000 reads as 34,464, -31,072 with its sign.
            p.check (result.error == "it has 31072 layers; at most 10000 can be imported", "gave: " + result.error);
            return p.text();
        } });

        table.push_back ({ "PSD group dividers that never close, 9,000 deep", "refused: nested more than 64 deep, or a group that never ends", [] {
            Problems p;
            kmtest::PsdFixtures::Document document;
            document.layers = { kmtest::PsdFixtures::solid ("x", 0, 0, 1, 1, 1, 2, 3) };

            for (int i = 0; i < 9000; ++i)
                document.layers.push_back (kmtest::PsdFixtures::groupStart ("g"));

            auto psd = kmtest::PsdFixtures::make (document);
            auto result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            p.check (result.error == "its groups nest more than 64 deep", "deep gave: " + result.error);

            document.layers.resize (3);
            psd = kmtest::PsdFixtures::make (document);
            result = PsdImport::importData (psd.getData(), psd.getSize(), {});
            p.check (result.error == "its group \"g\" / \"g\" never ends", "open gave: " + result.error);
            return p.text();
        } });

        table.push_back ({ "an OpenRaster file of 1.4 KB whose layer has a 1,000,000-byte name",
                           "imported under a name cut to 200 bytes at a character, as fast as 1,000 layers of 1,000-byte names", [] {
            Problems p;
            const auto longName = repeatedText ("\xc3\xa9", 500000);
            const auto hostile = oraOfLayers ("<layer name='" + longName + "' src='p.png'/>");
            std::string shortNames;

            for (int i = 0; i < 1000; ++i)
                shortNames += "<layer name='" + repeatedText ("\xc3\xa9", 500) + "' src='p.png'/>";

            const auto control = oraOfLayers (shortNames);
            p.check (hostile.getSize() < 4096, "the file takes " + juce::String ((int) hostile.getSize()) + " bytes");

            const auto result = OpenRasterImport::importData (hostile.getData(), hostile.getSize(), {});
            p.check (result.parts.size() == 1, "imported " + juce::String (result.parts.size()) + " parts: " + result.error);

            if (result.parts.size() == 1)
                p.check (result.parts[0].name == juce::String::fromUTF8 (repeatedText ("\xc3\xa9", 100).c_str()), "named with "
                         + juce::String ((int) result.parts[0].name.getNumBytesAsUTF8()) + " bytes");

            // Timed, not counted: what could grow here is the long text
            // copied again as it is built (in the reader's value, the cleaned
            // name), work done inside std::string and juce::String where no
            // count of this code's own sees it.
            return p.text() + costsLikeTheControl (importOf (hostile), importOf (control));
        }, 60 });
        table.push_back ({ "an OpenRaster layer of 200,000 attributes", "imported as fast as ten layers of 20,000 attributes each", [] {
            // The control has the same attributes per layer shape, so what both
            // cost per attribute is alike; a check that grows with the
            // attributes before it would cost ten times the control here.
            Problems p;
            std::string attributes, tenLayers;

            for (int i = 0; i < 200000; ++i)
                attributes += " a" + std::to_string (i) + "=''";

            for (int layer = 0; layer < 10; ++layer)
            {
                tenLayers += "<layer name='arm' src='p.png'";

                for (int i = 0; i < 20000; ++i)
                    tenLayers += " a" + std::to_string (i) + "=''";

                tenLayers += "/>";
            }

            const auto hostile = oraOfLayers ("<layer name='arm' src='p.png'" + attributes + "/>");
            const auto control = oraOfLayers (tenLayers);
            const auto result = OpenRasterImport::importData (hostile.getData(), hostile.getSize(), {});
            p.check (result.parts.size() == 1 && result.parts[0].name == "arm", "not imported: " + result.error);
            return p.text() + worksLikeTheControl (attributeNamesCompared, importOf (hostile), importOf (control));
        }, 60 });
        table.push_back ({ "an OpenRaster layer of 131,072 attributes whose names share one hash of JUCE's strings",
                           "imported as fast as a layer of as many attributes of such names that do not", [] {
            // JUCE's string hash is a polynomial of base 101 with no key:
            // "a\u01f0" and "b\u018b" hash alike, and so does every name of
            // 17 such pairs. The control's pairs are the other way round.
            const auto layerOf = [] (bool colliding, std::set<size_t>& hashes)
            {
                std::string layer = "<layer name='arm' src='p.png'";

                for (int i = 0; i < (1 << 17); ++i)
                {
                    std::string name;

                    for (int bit = 0; bit < 17; ++bit)
                        name += ((i >> bit) & 1) != 0 ? (colliding ? "b\xc6\x8b" : "b\xc7\xb0") : (colliding ? "a\xc7\xb0" : "a\xc6\x8b");

                    hashes.insert (juce::String::fromUTF8 (name.data(), (int) name.size()).hash());
                    layer += " " + name + "=''";
                }

                return oraOfLayers (layer + "/>");
            };

            Problems p;
            std::set<size_t> hostileHashes, controlHashes;
            const auto hostile = layerOf (true, hostileHashes);
            const auto control = layerOf (false, controlHashes);
            p.check (hostileHashes.size() == 1, "the names do not all share one hash");
            p.check (controlHashes.size() == (size_t) (1 << 17), "the control's names share hashes");

            const auto result = OpenRasterImport::importData (hostile.getData(), hostile.getSize(), {});
            p.check (result.parts.size() == 1 && result.parts[0].name == "arm", "not imported: " + result.error);
            return p.text() + worksLikeTheControl (attributeNamesCompared, importOf (hostile), importOf (control));
        }, 60 });
        table.push_back ({ "10,000 OpenRaster layers sharing one 200-byte name", "each a name of its own, as fast as 10,000 distinct names", [] {
            Problems p;
            const auto name = std::string (200, 'n');
            std::string shared, distinct;

            for (int i = 0; i < 10000; ++i)
            {
                shared += "<layer name='" + name + "' src='p.png'/>";
                const auto number = std::to_string (i);
                distinct += "<layer name='" + number + name.substr (number.size()) + "' src='p.png'/>";
            }

            const auto hostile = oraOfLayers (shared);
            const auto control = oraOfLayers (distinct);
            const auto result = OpenRasterImport::importData (hostile.getData(), hostile.getSize(), {});
            p.check (result.parts.size() == 10000, "imported " + juce::String (result.parts.size()) + " parts: " + result.error);
            std::set<juce::String> names;

            for (const auto& part : result.parts)
            {
                names.insert (part.name.toLowerCase());
                p.check (part.name.getNumBytesAsUTF8() <= (size_t) OpenRasterImport::maximumNameBytes, "a name of "
                         + juce::String ((int) part.name.getNumBytesAsUTF8()) + " bytes");
            }

            p.check (names.size() == (size_t) result.parts.size(), "names repeat");
            const WorkCount namesTried { "names tried", [] { return LayeredImport::namesTriedOnThisThread(); } };
            return p.text() + worksLikeTheControl (namesTried, importOf (hostile), importOf (control));
        }, 60 });

        // JUCE's string hash has no key (see namesOfPairs); no count of this
        // code's own sees the work inside the hash containers, so these rows
        // compare CPU time with a control of the same size.
        table.push_back ({ "an OpenRaster file of 100 layers imported into a rig of 65,536 parts whose names share one hash of JUCE's strings, the layers named like parts",
                           "imported as fast as into a rig of as many names of such pairs that do not", [] {
            const auto hostileNames = namesOfPairs (16, true);
            const auto controlNames = namesOfPairs (16, false);
            const auto rigOf = [] (const std::vector<juce::String>& names)
            {
                return partsNamed (names, std::vector<juce::String> (names.size()));
            };
            const auto oraNaming = [] (const std::vector<juce::String>& names)
            {
                std::string layers;

                for (size_t i = 0; i < 100; ++i)
                    layers += "<layer name='" + names[i * 97].toStdString() + "' src='p.png'/>";

                return oraOfLayers (layers);
            };

            const auto hostileRig = rigOf (hostileNames), controlRig = rigOf (controlNames);
            const auto hostile = oraNaming (hostileNames), control = oraNaming (controlNames);
            const auto importInto = [] (const juce::MemoryBlock& ora, const juce::Array<RigPart>& rig)
            {
                return [&ora, &rig] { OpenRasterImport::importData (ora.getData(), ora.getSize(), rig); };
            };

            Problems p;
            const auto result = OpenRasterImport::importData (hostile.getData(), hostile.getSize(), hostileRig);
            p.check (result.parts.size() == 100, "not imported: " + result.error);

            for (const auto& part : result.parts)
                p.check (part.name.endsWith ("_2"), "\"" + part.name + "\" was not renamed");

            return sharesOneJuceHash (hostileNames, controlNames) + p.text()
                 + costsLikeTheControl (importInto (hostile, hostileRig), importInto (control, controlRig));
        }, 60 });
        table.push_back ({ "a DragonBones export of 65,536 parts whose 32,768 names share one hash of JUCE's strings, each name held by two parts, with an IK chain",
                           "built as fast as for as many names of such pairs that do not", [] {
            const auto hostileNames = namesOfPairs (15, true);
            const auto controlNames = namesOfPairs (15, false);
            const auto partsOf = [] (const std::vector<juce::String>& names)
            {
                auto parts = partsNamed (names, std::vector<juce::String> (names.size()));
                parts.addArray (partsNamed (names, std::vector<juce::String> (names.size())));

                // The second part is a straight two-bone chain on the first.
                auto& lower = parts.getReference (1);
                lower.parent = names[0];
                lower.x = 10.0f;
                lower.L1 = lower.L2 = 10.0f;
                lower.targetX = 10.0f;
                return parts;
            };

            const auto hostile = partsOf (hostileNames), control = partsOf (controlNames);
            const auto exportOf = [] (const juce::Array<RigPart>& parts)
            {
                return [&parts] { DragonBonesExport::Files files; DragonBonesExport::build (parts, "Hero", files); };
            };

            Problems p;
            DragonBonesExport::Files files;
            p.check (DragonBonesExport::build (hostile, "Hero", files).wasOk(), "not built");
            p.check (files.skeletonJson.contains ("\"ik\"") && files.skeletonJson.contains (hostileNames[1] + "_2"),
                     "no IK chain, or the second part of a name was not renamed");
            return sharesOneJuceHash (hostileNames, controlNames) + p.text() + costsLikeTheControl (exportOf (hostile), exportOf (control));
        }, 60 });
        table.push_back ({ "a zip archive of 65,534 entries, the most that is not ZIP64, whose names share one hash of JUCE's strings",
                           "opened as fast as one of as many entries named by such pairs that do not", [] {
            const auto hostileNames = namesOfPairs (16, true);
            const auto controlNames = namesOfPairs (16, false);
            const auto zipOf = [] (const std::vector<juce::String>& names)
            {
                std::vector<kmtest::ZipFixtures::Entry> entries;

                for (size_t i = 0; i < 65534; ++i)
                    entries.push_back (kmtest::ZipFixtures::entry (names[i].toStdString(), std::string(), false));

                return kmtest::ZipFixtures::makeZip (entries);
            };

            const auto hostile = zipOf (hostileNames), control = zipOf (controlNames);
            const auto open = [] (const juce::MemoryBlock& zip)
            {
                return [&zip] {
                    GuardedZipReader reader ({});
                    reader.open (std::make_unique<juce::MemoryInputStream> (zip, false));
                };
            };

            Problems p;
            GuardedZipReader reader ({});
            const auto opened = reader.open (std::make_unique<juce::MemoryInputStream> (hostile, false));
            p.check (opened.wasOk() && reader.indexOf (hostileNames[65533]) == 65533, "not opened: " + opened.getErrorMessage());
            return sharesOneJuceHash (hostileNames, controlNames) + p.text() + costsLikeTheControl (open (hostile), open (control));
        }, 60 });

        //----------------------------------------------------------------------
        // Memory that runs out.
        table.push_back ({ "four OpenRaster layers naming one 8192 x 8192 PNG of a few KB, under 700 MB of address space (the real program)",
                           "decoded once: exit 0, four parts; three such pictures of their own: exit 2, not enough memory, nothing written", [=] {
            if (! kmtest::BoundedChild::canLimitAddressSpace())
                return juce::String();   // the sanitizer's reservations do not fit under any cap

            Problems p;
            const auto dir = folder.getChildFile ("layers-memory");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto png = blankPng (8192, 8192);
            p.check (png.getSize() < 16 * 1024, "the picture takes " + juce::String ((int) png.getSize()) + " bytes");

            const auto shared = dir.getChildFile ("shared.ora");
            const auto own = dir.getChildFile ("own.ora");
            const auto ora = [] (const juce::File& file, const std::string& layers, const std::vector<std::pair<std::string, juce::MemoryBlock>>& pictures)
            {
                const auto bytes = kmtest::ZipFixtures::makeOra ("<image><stack>" + layers + "</stack></image>", pictures);
                return writeFile (file, bytes.getData(), bytes.getSize());
            };

            ora (shared, "<layer name='a' src='p.png'/><layer name='b' src='p.png'/><layer name='c' src='p.png'/><layer name='d' src='p.png'/>",
                 { { "p.png", png } });
            ora (own, "<layer name='a' src='a.png'/><layer name='b' src='b.png'/><layer name='c' src='c.png'/>",
                 { { "a.png", png }, { "b.png", png }, { "c.png", png } });

            const auto sink = ::open (dir.getChildFile ("stdout.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            constexpr juce::int64 limit = (juce::int64) 700 << 20;

            const auto sharedOut = dir.getChildFile ("shared");
            auto run = kmtest::runProgram ({ "import-layers", shared.getFullPathName(), "-o", sharedOut.getChildFile ("Four.kmx").getFullPathName() },
                                           sink, false, limit);
            p.check (run.exited && run.exitCode == 0, "shared: " + run.describe());
            p.check (kmtest::namesIn (sharedOut) == juce::StringArray ({ "Four.kmx", "a.png", "b.png", "c.png", "d.png" }),
                     "shared: wrote " + kmtest::namesIn (sharedOut).joinIntoString (", "));
            const auto written = ProjectFile::readProjectFile (sharedOut.getChildFile ("Four.kmx"));
            p.check (written.parts.size() == 4, "shared: the project holds " + juce::String (written.parts.size()) + " parts");

            const auto ownOut = dir.getChildFile ("own");
            run = kmtest::runProgram ({ "import-layers", own.getFullPathName(), "-o", ownOut.getChildFile ("Three.kmx").getFullPathName() },
                                      sink, false, limit);
            p.check (run.exited && run.exitCode == 2, "own pictures: " + run.describe());
            p.check (run.errorText.contains ("not enough memory"), "own pictures: no message: " + run.errorText);
            p.check (! ownOut.exists(), "own pictures: wrote " + kmtest::namesIn (ownOut).joinIntoString (", "));

            ::close (sink);
            const auto printed = dir.getChildFile ("stdout.txt").loadFileAsString();
            p.check (! printed.contains ("cannot be decoded"), "a layer was reported as damaged: " + printed);
            return p.text();
        }, 120 });
        table.push_back ({ "twelve parts named like one picture declaring 16384 x 4096 (256 MB decoded)",
                           "decoded once and shared by all twelve, within an address space that holds one copy", [=] {
            Problems p;
            auto jpeg = smallJpeg();
            const auto frame = PictureFixtures::findJpegFrameHeader (jpeg);
            p.check (frame >= 0, "no frame header");
            PictureFixtures::writeBigEndian16 (jpeg, (size_t) frame + 5, 4096);
            PictureFixtures::writeBigEndian16 (jpeg, (size_t) frame + 7, 16384);

            const auto dir = folder.getChildFile ("shared-picture");
            dir.deleteRecursively();
            dir.createDirectory();
            writeFile (dir.getChildFile ("limb.png"), jpeg.getData(), jpeg.getSize());

            auto parts = ProjectFile::parseProject ("{\"bones\": [" + juce::String::repeatedString ("{\"name\": \"limb\"},", 11)
                                                    + "{\"name\": \"limb\"}]}").parts;
            const auto refusals = ProjectFile::attachPictures (parts, dir);

            p.check (parts.size() == 12, "parts were lost");
            p.check (refusals.isEmpty(), "refused: " + refusals.joinIntoString ("; "));

            for (const auto& part : parts)
            {
                p.check (part.image.getWidth() == 16384 && part.image.getHeight() == 4096, "a part has no picture");
                p.check (part.image.getPixelData() == parts[0].image.getPixelData(), "a part holds a copy of its own");
            }

            return p.text();
        }, 60, kmtest::BoundedChild::canLimitAddressSpace() ? (juce::int64) 1024 * 1024 * 1024 : 0 });
        table.push_back ({ "pictures of one load beyond its bound on decoded bytes", "the later ones refused with the reason, a picture loaded before still shared", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("load-bound");
            dir.deleteRecursively();
            dir.createDirectory();

            for (auto* name : { "a.png", "b.png", "c.png" })
            {
                PictureFixtures::Png png;
                png.width = png.height = 64;
                png.samples.assign (64 * 64 * 4, (int) name[0]);
                const auto bytes = PictureFixtures::makePng (png);
                writeFile (dir.getChildFile (name), bytes.getData(), bytes.getSize());
            }

            // Room for two pictures of 16 KB decoded.
            PictureLoader pictures (40 * 1024);
            const auto a = pictures.load (dir.getChildFile ("a.png"));
            const auto b = pictures.load (dir.getChildFile ("b.png"));
            const auto c = pictures.load (dir.getChildFile ("c.png"));
            const auto again = pictures.load (dir.getChildFile ("a.png"));

            p.check (a.wasDecoded() && b.wasDecoded(), "a picture within the bound was refused");
            p.check (c.verdict == PictureDecoder::Verdict::refused && c.reason.contains ("this load would take more than"),
                     "the third was not refused for the bound: " + c.reason);
            p.check (again.wasDecoded() && again.image.getPixelData() == a.image.getPixelData(), "the first was not shared");
            p.check (pictures.getDecodedBytes() == 2 * 64 * 64 * 4, "counted " + juce::String (pictures.getDecodedBytes()) + " bytes");
            return p.text();
        } });
        table.push_back ({ "export and resave of 2,000,000 trivial parts under 3 GB, 1.5 GB and 768 MB of address space (the real program)",
                           "done, or exit 2 with a message and the old output file kept byte for byte; no file left", [=] {
            if (! kmtest::BoundedChild::canLimitAddressSpace())
                return juce::String();   // the sanitizer's reservations do not fit under any cap

            Problems p;
            const auto dir = folder.getChildFile ("out-of-memory");
            dir.deleteRecursively();
            dir.createDirectory();
            const auto project = makeHugeTrivialProject (dir.getChildFile ("trivial.kmx"));
            const auto sink = ::open (dir.getChildFile ("..").getChildFile ("oom-stdout.txt").getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);

            // The text of 2,000,000 bones (1.1 GB of export) fits under the
            // first cap now that it is written straight from the parts; not
            // under the last.
            for (auto limit : { (juce::int64) 3 << 30, (juce::int64) 3 << 29, (juce::int64) 3 << 28 })
            {
                for (auto* command : { "export", "resave" })
                {
                    const auto what = juce::String (command) + " under " + juce::String (limit >> 20) + " MB: ";
                    const auto kept = writeFile (dir.getChildFile (juce::String (command) + juce::String (limit >> 20) + ".out"), juce::String ("old output"));
                    const auto before = kmtest::namesIn (dir);
                    const auto run = kmtest::runProgram ({ command, project.getFullPathName(), "-o", kept.getFullPathName() }, sink, false, limit);
                    const auto done = run.exited && run.exitCode == 0;

                    if (done)
                    {
                        p.check (limit > (juce::int64) 3 << 28, what + "done with too little memory to hold the text");
                        p.check (kept.getSize() > 1000000, what + "done, but the output is short");
                    }
                    else
                    {
                        p.check (run.exited && run.exitCode == 2, what + run.describe());
                        p.check (run.errorText.contains ("not enough memory"), what + "no message: " + run.errorText);
                        p.check (bytesOf (kept) == bytesOf (juce::String ("old output")), what + "the old output file changed");
                    }

                    p.check (kmtest::namesIn (dir) == before, what + "left: " + kmtest::namesIn (dir).joinIntoString (", "));
                    kept.deleteFile();
                }
            }

            ::close (sink);
            return p.text();
        }, 240 });
        table.push_back ({ "reading 2,000,000 trivial parts with 64 MB of address space to spare", "not read, for want of memory; no exception escapes", [=] {
            const auto project = makeHugeTrivialProject (folder.getChildFile ("trivial-in-process.kmx"));
            Problems p;

            if (kmtest::BoundedChild::canLimitAddressSpace())
            {
                kmtest::BoundedChild::limitAddressSpace (64 * 1024 * 1024);
                const auto loaded = ProjectFile::readProjectFile (project);
                p.check (! loaded.parsed && loaded.error.contains ("not enough memory"), "read: " + loaded.error);
                p.check (loaded.parts.isEmpty(), "parts of a half-read project were handed on");
            }

            return p.text();
        }, 60 });

        //----------------------------------------------------------------------
        // Values that wrap.
        table.push_back ({ "action ids that are not whole numbers within the int range",
                           "read by the loading rule (4294967297 as 1), every one reported by check, none taken for a valid action", [=] {
            Problems p;
            const auto dir = folder.getChildFile ("ids");
            dir.deleteRecursively();
            dir.createDirectory();

            const char* values[] = { "4294967297", "2.5", "\"7x\"", "true", "-2147483649", "[1]", "1e300", "\"1e99999\"", "{}" };
            juce::StringArray bones;

            for (auto* value : values)
                bones.add ("{\"name\": \"p" + juce::String (bones.size()) + "\", \"actionId\": " + value + "}");

            bones.add ("{\"name\": \"q\", \"actionId\": \"7\", \"action2Id\": 2147483647}");
            const auto project = writeFile (dir.getChildFile ("ids.kmx"), "{\"bones\": [" + bones.joinIntoString (", ") + "]}");

            const auto loaded = ProjectFile::readProjectFile (project);
            p.check (loaded.parsed && loaded.parts.size() == 10, "not loaded");
            p.check (loaded.parts.size() == 10 && loaded.parts[0].actionId == 1 && loaded.parts[9].actionId == 7,
                     "the loading rule changed");

            const auto run = runTool ({ "check", project.getFullPathName() });
            p.check (run.exitCode == 1, "exit code " + juce::String (run.exitCode));

            for (int i = 0; i < (int) std::size (values); ++i)
            {
                const auto expected = "part " + juce::String (i + 1) + " \"p" + juce::String (i) + "\": actionId ";
                p.check (run.out.contains (expected) && run.out.fromFirstOccurrenceOf (expected, false, false)
                                                               .upToFirstOccurrenceOf ("\n", false, false)
                                                               .endsWith ("is not a whole number within the int range"),
                         juce::String (values[i]) + " was not reported as out of range");
            }

            p.check (! run.out.contains ("actionId 1 is not"), "the wrapped value was judged as 1");
            p.check (run.out.contains ("part 10 \"q\": action2Id 2147483647 is not in the second action list"), "a whole number in range was not judged");
            p.check (! run.out.contains ("part 10 \"q\": actionId"), "\"7\" was reported");
            return p.text();
        } });

        //----------------------------------------------------------------------
        // The settings file: depth, not the number of elements; every key kept.
        table.push_back ({ "a flat settings file of 71 keys", "LastFolder read; the next write keeps all 71", [] {
            Problems p;
            const auto file = AppSettings::location();
            file.deleteRecursively();
            file.getParentDirectory().createDirectory();

            juce::String body;

            for (int i = 0; i < 70; ++i)
                body << "  <VALUE name=\"Key" << i << "\" val=\"value " << i << "\"/>\n";

            body << "  <VALUE name=\"LastFolder\" val=\"/srv/rigs\"/>\n";
            writeFile (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + body + "</PROPERTIES>\n");

            p.check (AppSettings::readLastFolder() == "/srv/rigs", "LastFolder read as \"" + AppSettings::readLastFolder() + "\"");
            AppSettings::writeLastFolder (kmtest::testHome());

            juce::PropertiesFile written (file, AppSettings::options());
            p.check (written.getAllProperties().size() == 71, juce::String (written.getAllProperties().size()) + " keys after the write");

            for (int i = 0; i < 70; ++i)
                p.check (written.getValue ("Key" + juce::String (i)) == "value " + juce::String (i), "Key" + juce::String (i) + " was lost");

            p.check (AppSettings::readLastFolder() == kmtest::testHome().getFullPathName(), "LastFolder not written");
            file.deleteRecursively();
            return p.text();
        } });
        table.push_back ({ "settings values that start with '<' and could not be handed to the XML reader", "each kept exactly at the next write, and again at the one after", [] {
            Problems p;
            const auto file = AppSettings::location();
            file.deleteRecursively();
            file.getParentDirectory().createDirectory();

            const juce::StringArray hostile { "<" + juce::String::repeatedString ("<a>", 5000), "<!DOCTYPE x [<!ENTITY a \"&a;\">]><x>&a;</x>",
                                              "<not closed", "<a b=c>", "<x>t<y><z/></y></x>", "  <b>fine</b>" };
            juce::String body ("  <VALUE name=\"LastFolder\" val=\"/before\"/>\n");

            for (int i = 0; i < hostile.size(); ++i)
            {
                juce::XmlElement value ("VALUE");
                value.setAttribute ("name", "K" + juce::String (i));
                value.setAttribute ("val", hostile[i]);
                body << "  " << value.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "\n";
            }

            writeFile (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + body + "</PROPERTIES>\n");
            p.check (AppSettings::readLastFolder() == "/before", "the file was not read");

            for (auto* folderName : { "first", "second" })
            {
                AppSettings::writeLastFolder (kmtest::testHome().getChildFile (folderName));
                p.check (AppSettings::readLastFolder() == kmtest::testHome().getChildFile (folderName).getFullPathName(), "LastFolder not written");
                juce::PropertiesFile written (file, AppSettings::options());

                for (int i = 0; i < hostile.size(); ++i)
                {
                    // The one value that is plain XML comes back as the framework stores XML.
                    const auto expected = i == hostile.size() - 1 ? juce::String ("<b>fine</b>") : hostile[i];
                    p.check (written.getValue ("K" + juce::String (i)) == expected,
                             juce::String (folderName) + " write: K" + juce::String (i) + " came back as \"" + written.getValue ("K" + juce::String (i)).substring (0, 40) + "\"");
                }
            }

            file.deleteRecursively();
            return p.text();
        } });

        //----------------------------------------------------------------------
        // The hand-over socket of the running editor.
        const auto rawSocket = [] (const juce::File& socket, bool bindOnly)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto path = socket.getFullPathName().toStdString();
            std::memcpy (address.sun_path, path.c_str(), std::min (path.size(), sizeof (address.sun_path) - 1));
            const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            const auto* where = reinterpret_cast<const sockaddr*> (&address);
            const auto done = bindOnly ? ::bind (fd, where, sizeof (address)) : ::connect (fd, where, sizeof (address));

            if (done == 0 && ! bindOnly)
                return fd;

            ::close (fd);
            return done == 0 ? 0 : -1;
        };

        table.push_back ({ "a hand-over socket left by an editor that crashed", "the start is not stopped: it takes the socket's place and is handed files", [=] {
            Problems p;
            const auto socket = folder.getChildFile ("stale-hand-over/editor.socket");
            socket.getParentDirectory().createDirectory();
            p.check (rawSocket (socket, true) == 0, "could not leave a socket behind");
            p.check (! FileHandOver::handToRunningEditor (socket, folder.getChildFile ("a.kmx"), 2000), "a dead socket took a file");

            std::atomic<int> taken { 0 };
            FileHandOver editor (socket, [&] (const juce::File&) { ++taken; });
            p.check (editor.isListening(), "the new editor does not listen");
            p.check (FileHandOver::handToRunningEditor (socket, folder.getChildFile ("a.kmx")), "the new editor took no file");
            p.check (taken == 1, "the file did not reach the editor");
            return p.text();
        } });

        table.push_back ({ "a hand-over peer that connects and never writes", "given up on; the next start's file is taken", [=] {
            Problems p;
            const auto socket = folder.getChildFile ("silent-hand-over/editor.socket");
            std::atomic<int> taken { 0 };
            FileHandOver editor (socket, [&] (const juce::File&) { ++taken; });
            const auto silent = rawSocket (socket, false);
            p.check (silent > 0, "could not connect");
            p.check (FileHandOver::handToRunningEditor (socket, folder.getChildFile ("a.kmx"), 15000), "the next start's file was not taken");
            p.check (taken == 1, "the file did not reach the editor");
            ::close (silent);
            return p.text();
        } });

        return table;
    }
}

namespace
{
    /** The row's input as a test name: its words in UpperCamelCase, letters
        and digits only, so that every runner can name it in a filter. */
    std::string testNameOf (const juce::String& input)
    {
        std::string name;
        bool wordStart = true;

        for (auto c : input)
        {
            if (c == '\'')
                continue;   // "the user's" is one word

            if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            {
                name += (char) (wordStart ? juce::CharacterFunctions::toUpperCase (c) : c);
                wordStart = false;
            }
            else
            {
                wordStart = true;
            }
        }

        return name.empty() ? std::string ("Row") : name;
    }

    /** The rows' scratch folder, made before the tests are listed and removed
        after the last one ran, while the temporary home still exists. */
    class RowFolder final : public ::testing::Environment
    {
    public:
        const juce::File& get()       { if (scratch == nullptr) scratch = std::make_unique<kmtest::ScratchFolder>(); return scratch->get(); }
        void TearDown() override      { scratch.reset(); }

    private:
        std::unique_ptr<kmtest::ScratchFolder> scratch;
    };

    /** One row, run in a forked child with its time bound and address-space
        cap: a clear result, the process alive, nothing lost. */
    class BadInputRow final : public ::testing::Test
    {
    public:
        explicit BadInputRow (Row r) : row (std::move (r)) {}

        void TestBody() override
        {
            if (row.needsRoot && ! kmtest::isRoot())
                GTEST_SKIP() << "device nodes and files given to another user need root";

            kmtest::LogCapture quiet;   // the children inherit it: no link and pivot lines
            SCOPED_TRACE ((row.input + " -> " + row.outcome).toStdString());
            const auto outcome = kmtest::BoundedChild::run (row.check, row.timeLimitSeconds, row.extraAddressSpace);
            EXPECT_TRUE (outcome.passed()) << outcome.describe();
        }

    private:
        Row row;
    };

    // Every row is a test of its own, so that each passes or fails by itself.
    const kmtest::RunTimeTests badInputRows ([]
    {
        auto* folder = new RowFolder();   // gtest owns it
        ::testing::AddGlobalTestEnvironment (folder);

        auto table = rows (folder->get());

        for (auto& row : hostileWorldRows (folder->get()))
            table.push_back (std::move (row));

        std::set<std::string> taken;

        for (auto& row : table)
        {
            auto name = testNameOf (row.input);

            for (int n = 2; ! taken.insert (name).second; ++n)
                name = testNameOf (row.input) + std::to_string (n);

            ::testing::RegisterTest ("BadInputTable", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                     [row]() -> ::testing::Test* { return new BadInputRow (row); });
        }
    });
}
