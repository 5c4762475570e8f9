/*
 * Checks that writing a text file either puts the whole new content in place or leaves the old
 * content as it was. The tests set up a target, such as a read-only file, a link, a folder or a
 * full disk, call writeText and then compare bytes, permissions, log lines and the folder's
 * listing. The second half does the same for writeTogether, which takes several files as one set
 * and also reports which one failed and how many were replaced. The helpers at the top are shared
 * by both halves.
 */
#include "core/io/SafeFileWriter.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Reads the raw bytes, with no decoding or change of line breaks. A file that cannot be loaded
    // gives an empty block.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The byte count leaves out the terminating zero, so the block matches what a file with this
    // text holds.
    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    mode_t modeOf (const juce::File& file)
    {
        // lstat looks at the name itself and does not follow a link. The mask drops the file type
        // and keeps the permission bits with setuid, setgid and sticky.
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }

    // ASSERT_EQ needs a function that returns void. A failure here leaves this helper, while the
    // test that called it goes on.
    void setMode (const juce::File& file, mode_t mode)
    {
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    /** Everything in the folder but the named files: leftovers of a write. */
    juce::StringArray strayFiles (const juce::File& folder, const juce::StringArray& expected)
    {
        // The search does not go into subfolders, so a test with files in two folders has to call
        // this for both. With an empty list of expected names it returns the whole listing, which
        // the set tests use to compare before and after.
        juce::StringArray stray;

        // Hidden files included: that is where the temporary files go.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (! expected.contains (child.getFileName()))
                stray.add (child.getFileName());

        return stray;
    }

    // Holds CR LF breaks, and the new text a two-byte character and no final break, so any change
    // of line endings or encoding would show in a byte comparison.
    const juce::String oldText = "old content\r\nkept byte for byte\r\n";
    const juce::String newText = juce::String::fromUTF8 ("{\r\n  \"name\": \"h\xc3\xa9ros\"\r\n}");

    /** A small tmpfs mounted for the test's lifetime, to fill up on purpose. */
    class SmallDisk final
    {
    public:
        // Needs root to mount. If the user is not root, the folder cannot be made or the mount
        // fails, mounted stays false, and the tests that use this skip themselves.
        explicit SmallDisk (const juce::File& mountPoint) : folder (mountPoint)
        {
            if (::geteuid() != 0 || ! folder.createDirectory())
                return;

            // 64k is 65536 bytes for everything on the disk. The path is quoted because it goes
            // through a shell, and the command's exit status decides whether the disk counts as
            // mounted.
            const auto command = "mount -t tmpfs -o size=64k tmpfs " + folder.getFullPathName().quoted() + " 2>/dev/null";
            mounted = std::system (command.toRawUTF8()) == 0;
        }

        // Local variables are destroyed in reverse order. The tests declare the disk after their
        // scratch folder, so it is unmounted before the scratch folder's own clean-up runs.
        ~SmallDisk()
        {
            if (mounted)
                std::system (("umount " + folder.getFullPathName().quoted()).toRawUTF8());
        }

        bool mounted = false;
        juce::File folder;
    };
}

TEST (SafeFileWriter, WritesTheTextsBytesExactlyAndLeavesNoTemporaryFile)
{
    kmtest::ScratchFolder scratch;
    const auto target = scratch.file ("rig.kmx");

    // The first call creates the file and the second replaces it, two cases that must end with the
    // same exact bytes and nothing else in the folder.
    ASSERT_TRUE (SafeFileWriter::writeText (target, newText));
    EXPECT_EQ (bytesOf (target), bytesOf (newText));
    EXPECT_EQ (strayFiles (scratch.get(), { "rig.kmx" }), juce::StringArray());

    ASSERT_TRUE (SafeFileWriter::writeText (target, oldText));
    EXPECT_EQ (bytesOf (target), bytesOf (oldText));

    // An empty text is a valid content: the file stays and has zero bytes.
    ASSERT_TRUE (SafeFileWriter::writeText (target, {}));
    EXPECT_EQ (target.getSize(), 0);
    EXPECT_EQ (strayFiles (scratch.get(), { "rig.kmx" }), juce::StringArray());
}

TEST (SafeFileWriter, ReplacingKeepsTheOldFilesPermissions)
{
    kmtest::ScratchFolder scratch;
    const auto target = scratch.file ("private.kmx");
    ASSERT_TRUE (target.replaceWithText (oldText));
    setMode (target, 0600);

    ASSERT_TRUE (SafeFileWriter::writeText (target, newText));
    // Permissions belong to the file and not to its name, so a new file put in the old one's place
    // has to be given them.
    EXPECT_EQ (modeOf (target), (mode_t) 0600);
    EXPECT_EQ (bytesOf (target), bytesOf (newText));
}

TEST (SafeFileWriter, AReadOnlyFileIsNotReplaced)
{
    kmtest::ScratchFolder scratch;
    const auto target = scratch.file ("protected.kmx");
    // The null last argument keeps the line breaks as they are in the text. The byte comparison
    // below relies on that.
    ASSERT_TRUE (target.replaceWithText (oldText, false, false, nullptr));
    // Renaming another file over this one needs write permission on the folder alone, so the
    // file's own 0444 would not stop a replacement by itself. The refusal has to come from looking
    // at the target.
    setMode (target, 0444);

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (target, newText));
    EXPECT_EQ (bytesOf (target), bytesOf (oldText));
    EXPECT_EQ (modeOf (target), (mode_t) 0444);
    // One refused write logs exactly one line, which names the path and the reason. The size is
    // asserted first because the next lines read the first entry.
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (target.getFullPathName()));
    EXPECT_TRUE (log.lines[0].contains ("read-only"));
    EXPECT_EQ (strayFiles (scratch.get(), { "protected.kmx" }), juce::StringArray());
}

TEST (SafeFileWriter, AReadOnlyFolderGetsNoFileAndKeepsItsOldOne)
{
    kmtest::ScratchFolder scratch;
    const auto folder = scratch.file ("locked");
    ASSERT_TRUE (folder.createDirectory());
    const auto existing = folder.getChildFile ("rig.kmx");
    ASSERT_TRUE (existing.replaceWithText (oldText, false, false, nullptr));
    // Without write permission on the folder no entry can be added, renamed or removed in it,
    // neither for the existing file nor for a new one.
    setMode (folder, 0555);

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (existing, newText));
    EXPECT_FALSE (SafeFileWriter::writeText (folder.getChildFile ("new.kmx"), newText));

    // Restored before the checks, and so that the folder's entries can be deleted when the test is
    // over.
    setMode (folder, 0755);
    EXPECT_EQ (bytesOf (existing), bytesOf (oldText));
    EXPECT_FALSE (folder.getChildFile ("new.kmx").exists());
    EXPECT_EQ (strayFiles (folder, { "rig.kmx" }), juce::StringArray());
    // One line for each of the two refused writes.
    EXPECT_EQ (log.lines.size(), 2);
}

TEST (SafeFileWriter, ASymbolicLinkStaysALinkAndItsTargetIsWritten)
{
    kmtest::ScratchFolder scratch;
    const auto realFolder = scratch.file ("real");
    ASSERT_TRUE (realFolder.createDirectory());
    const auto real = realFolder.getChildFile ("rig.kmx");
    ASSERT_TRUE (real.replaceWithText (oldText, false, false, nullptr));

    const auto link = scratch.file ("link.kmx");
    ASSERT_TRUE (real.createSymbolicLink (link, false));
    const auto linkToLink = scratch.file ("link2.kmx");
    ASSERT_EQ (::symlink ("link.kmx", linkToLink.getFullPathName().toRawUTF8()), 0); // relative, through another link

    // The write goes through link2.kmx to link.kmx and on to real/rig.kmx. Replacing the first
    // name by a new file would turn the link into a plain file and leave the real one with its old
    // text.
    ASSERT_TRUE (SafeFileWriter::writeText (linkToLink, newText));
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (linkToLink.isSymbolicLink());
    EXPECT_EQ (bytesOf (real), bytesOf (newText));
    // resolveLinks gives the file at the end of the chain, not the next link in it.
    EXPECT_EQ (SafeFileWriter::resolveLinks (linkToLink), real);
    // Both folders are searched, since a leftover could lie beside the link as well as beside the
    // real file.
    EXPECT_EQ (strayFiles (scratch.get(), { "real", "link.kmx", "link2.kmx" }), juce::StringArray());
    EXPECT_EQ (strayFiles (realFolder, { "rig.kmx" }), juce::StringArray());

    // A link whose file does not exist yet: the file is made where it points.
    const auto dangling = scratch.file ("dangling.kmx");
    // A relative link is read from the folder the link is in, so this one points into the existing
    // folder "real" at a name that is not there yet.
    ASSERT_EQ (::symlink ("real/later.kmx", dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (SafeFileWriter::writeText (dangling, oldText));
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (bytesOf (realFolder.getChildFile ("later.kmx")), bytesOf (oldText));
}

TEST (SafeFileWriter, ALinkLoopIsRefused)
{
    kmtest::ScratchFolder scratch;
    // a.kmx points to b.kmx and b.kmx back to a.kmx, so following them never reaches a file. The
    // write has to give up, log once and leave the link in place.
    const auto a = scratch.file ("a.kmx");
    ASSERT_EQ (::symlink ("b.kmx", a.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("a.kmx", scratch.file ("b.kmx").getFullPathName().toRawUTF8()), 0);

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (a, newText));
    EXPECT_TRUE (a.isSymbolicLink());
    EXPECT_EQ (log.lines.size(), 1);
}

TEST (SafeFileWriter, AFolderOrAMissingFolderIsNoTarget)
{
    kmtest::ScratchFolder scratch;
    kmtest::LogCapture log;

    // Three paths that cannot be written: an existing folder, a file whose parent folders do not
    // exist, and an empty path. The missing parents are not created along the way, and each
    // refusal logs one line.
    EXPECT_FALSE (SafeFileWriter::writeText (scratch.get(), newText));
    EXPECT_TRUE (scratch.get().isDirectory());
    EXPECT_FALSE (SafeFileWriter::writeText (scratch.file ("no/such/folder.kmx"), newText));
    EXPECT_FALSE (scratch.file ("no").exists());
    EXPECT_FALSE (SafeFileWriter::writeText (juce::File(), newText));
    EXPECT_EQ (log.lines.size(), 3);
}

TEST (SafeFileWriter, AFullDiskLeavesTheOldFileByteForByte)
{
    kmtest::ScratchFolder scratch;
    // Declared after scratch so that it is unmounted first.
    SmallDisk disk (scratch.file ("small"));

    if (! disk.mounted)
        GTEST_SKIP() << "needs root to mount a small tmpfs";

    const auto target = disk.folder.getChildFile ("rig.kmx");
    const auto old = juce::String::repeatedString ("old line\r\n", 1000); // 10 KB
    ASSERT_TRUE (SafeFileWriter::writeText (target, old));

    // 10240 copies of ten characters are 102400 bytes, more than the whole disk of 65536, so this
    // write cannot succeed however it is done.
    const auto big = juce::String::repeatedString ("0123456789", 10 * 1024); // 100 KB into 54 KB free
    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (target, big));
    EXPECT_EQ (bytesOf (target), bytesOf (old));
    // The part of the new text that was written before the disk filled up has to be removed again.
    EXPECT_EQ (strayFiles (disk.folder, { "rig.kmx" }), juce::StringArray());
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (target.getFullPathName()));

    // A text that would fit on its own but not beside the old file: the old
    // one stays too, since it is only replaced once the new one is whole.
    const auto nearlyAll = juce::String::repeatedString ("x", 56 * 1024);
    // 56 * 1024 is 57344 bytes, which is under 65536. With the 10000 bytes of the old file it
    // comes to 67344, which is over.
    EXPECT_FALSE (SafeFileWriter::writeText (target, nearlyAll));
    EXPECT_EQ (bytesOf (target), bytesOf (old));

    // And the space left behind is usable again.
    const auto small = juce::String::repeatedString ("new line\r\n", 100);
    // 1000 bytes are enough to replace the file, provided the two failed writes gave back the
    // space they had taken.
    EXPECT_TRUE (SafeFileWriter::writeText (target, small));
    EXPECT_EQ (bytesOf (target), bytesOf (small));
    EXPECT_EQ (strayFiles (disk.folder, { "rig.kmx" }), juce::StringArray());
}

//==============================================================================
namespace
{
    /** Three files of a set in their own folder, each holding its old text. */
    struct OldSet
    {
        // Each file ends in its own name, so the three contents differ and a file that received
        // another one's text would be noticed.
        explicit OldSet (const juce::File& dir) : folder (dir)
        {
            folder.createDirectory();

            for (const auto& name : names)
                folder.getChildFile (name).replaceWithText (oldText + name);
        }

        // Pairs the contents with the names by position, so there may be at most three. A member
        // is built from a pointer to a string's bytes and their count, so the strings have to live
        // until the write is done. A list written directly in the call does, because temporaries
        // last until the end of the full expression.
        std::vector<SafeFileWriter::SetMember> members (const std::vector<juce::String>& contents) const
        {
            std::vector<SafeFileWriter::SetMember> set;

            for (size_t i = 0; i < contents.size(); ++i)
                set.push_back ({ folder.getChildFile (names[(int) i]), contents[i].toRawUTF8(), contents[i].getNumBytesAsUTF8() });

            return set;
        }

        /** Which of the three no longer hold their old text. */
        juce::StringArray changed() const
        {
            juce::StringArray result;

            for (const auto& name : names)
            {
                const auto file = folder.getChildFile (name);

                struct stat info {};
                // Names that are missing or are now a folder, a pipe or a link are passed over.
                // The blocking cases below put such things there themselves, and that is not a
                // change made by the write.
                const auto plain = ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);

                if (plain && bytesOf (file) != bytesOf (oldText + name))
                    result.add (name);
            }

            return result;
        }

        juce::File folder;
        // The order matters: 0 is the sheet, 1 the atlas and 2 the skeleton, and the failedIndex
        // values in the tests refer to it.
        const juce::StringArray names { "Hero_tex.png", "Hero_tex.json", "Hero_ske.json" };
    };
}

TEST (SafeFileWriterSet, AllFilesAreReplacedTogetherKeepingTheirModes)
{
    kmtest::ScratchFolder scratch;
    const OldSet set (scratch.file ("out"));
    // Only one of the three gets this mode, to show that modes are kept file by file and not taken
    // from one for the whole set.
    setMode (set.folder.getChildFile ("Hero_tex.json"), 0640);

    const std::vector<juce::String> contents { "sheet", "atlas", newText };
    const auto written = SafeFileWriter::writeTogether (set.members (contents));

    ASSERT_TRUE (written.result.wasOk()) << written.result.result.getErrorMessage();
    // On success the count equals the size of the set.
    EXPECT_EQ (written.replaced, 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (bytesOf (set.folder.getChildFile (set.names[i])), bytesOf (contents[(size_t) i])) << set.names[i];

    EXPECT_EQ (modeOf (set.folder.getChildFile ("Hero_tex.json")), (mode_t) 0640);
    EXPECT_EQ (strayFiles (set.folder, set.names), juce::StringArray());
}

TEST (SafeFileWriterSet, AnyTargetThatCannotBeWrittenLeavesTheWholeOldSet)
{
    // block spoils one target after the old set is on disk and before the write. failedIndex is
    // the position the writer has to name, and reason a part of its message.
    struct Case
    {
        const char* what;
        std::function<void (const OldSet&)> block;
        int failedIndex;
        const char* reason;
    };

    const auto file = [] (const OldSet& s, int i) { return s.folder.getChildFile (s.names[i]); };

    // Most cases spoil a later target, so files that could be written come before it. If files
    // were replaced one at a time as they were checked, those would already hold new text when the
    // failure is found.
    const Case cases[] =
    {
        { "the skeleton is a folder",        [&] (const OldSet& s) { file (s, 2).deleteFile(); file (s, 2).createDirectory(); }, 2, "is a folder" },
        { "the atlas is read-only",          [&] (const OldSet& s) { setMode (file (s, 1), 0444); }, 1, "read-only" },
        { "the skeleton is a pipe",          [&] (const OldSet& s) { file (s, 2).deleteFile();
                                                                     ::mkfifo (file (s, 2).getFullPathName().toRawUTF8(), 0600); }, 2, "not a plain file" },
        { "the sheet links to the skeleton", [&] (const OldSet& s) { file (s, 0).deleteFile();
                                                                     // Sheet and skeleton now lead to one file, and the
                                                                     // second would overwrite the first. The later of the
                                                                     // two is the one reported, so the index is 2
                                                                     // although the link is at 0.
                                                                     file (s, 2).createSymbolicLink (file (s, 0), true); }, 2, "same file" },
        { "the skeleton links into a missing folder",
                                             [&] (const OldSet& s) { file (s, 2).deleteFile();
                                                                     // The folder "gone" is not created, so the link
                                                                     // leads to a place where no file can be made.
                                                                     s.folder.getChildFile ("gone/x").createSymbolicLink (file (s, 2), true); }, 2, "does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kmtest::ScratchFolder scratch;
        const OldSet set (scratch.file ("out"));
        c.block (set);
        // Taken after block has run, so it includes whatever the case put there. The empty list
        // makes this the full listing.
        const auto before = strayFiles (set.folder, {});

        const auto written = SafeFileWriter::writeTogether (set.members ({ "sheet", "atlas", newText }));

        EXPECT_TRUE (written.result.failed());
        EXPECT_EQ (written.failedIndex, c.failedIndex);
        // No file was replaced, not even those that come before the failing one.
        EXPECT_EQ (written.replaced, 0);
        EXPECT_TRUE (written.result.result.getErrorMessage().contains (c.reason)) << written.result.result.getErrorMessage();
        EXPECT_EQ (set.changed(), juce::StringArray());
        EXPECT_EQ (strayFiles (set.folder, {}), before);   // no temporary left behind
    }
}

TEST (SafeFileWriterSet, ASetThatDoesNotFitOnTheDiskReplacesNothing)
{
    kmtest::ScratchFolder scratch;
    SmallDisk disk (scratch.file ("small"));

    if (! disk.mounted)
        GTEST_SKIP() << "needs root to mount a small tmpfs";

    // The old files lie on the small disk as well and take up part of its space while the new ones
    // are written.
    const OldSet set (disk.folder.getChildFile ("out"));

    // The first two fit; the third does not beside them.
    const auto piece = juce::String::repeatedString ("x", 20 * 1024);
    // Each piece is 20480 bytes. With 4 KB pages the three old files take 12288, so two pieces
    // bring it to 53248 and the third to 73728, past the 65536 there are. The three pieces alone,
    // at 61440, would fit.
    const auto written = SafeFileWriter::writeTogether (set.members ({ piece, piece, piece }));

    EXPECT_TRUE (written.result.failed());
    EXPECT_EQ (written.failedIndex, 2);
    // A full disk has its own failure value, so a caller can tell it from other errors without
    // reading the message.
    EXPECT_EQ (written.result.failure, SafeFileWriter::Failure::diskFull);
    EXPECT_EQ (set.changed(), juce::StringArray());
    EXPECT_EQ (strayFiles (set.folder, set.names), juce::StringArray());
}
