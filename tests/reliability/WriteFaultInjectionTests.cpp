// Faults of the file system under a project save and an export over existing
// files: a full disk, protections, a link, a folder that vanished and a
// process killed mid-write. Each time the result is clear, a failure is
// logged, and no old file loses a byte.

#include "BoundedChild.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include "editor/MainComponent.h"
#include "formats/exchange/BoneExport.h"
#include "formats/project/ProjectFile.h"
#include "core/io/SafeFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The parts form one chain, each the child of the one before it. smallRig (3, "old") gives
    // old0 without a parent, old1 under old0 and old2 under old1, with x at 0, 10.5 and 21. The
    // values depend on the index alone, so a larger count or a longer prefix is all it takes to
    // get a bigger text.
    juce::Array<RigPart> smallRig (int count, const juce::String& prefix = "part")
    {
        juce::Array<RigPart> parts;

        for (int i = 0; i < count; ++i)
        {
            RigPart part;
            part.name = prefix + juce::String (i);
            part.parent = i > 0 ? prefix + juce::String (i - 1) : juce::String();
            part.x = 10.5f * (float) i;
            part.y = -3.25f * (float) i;
            part.rot = 0.1f * (float) i;
            parts.add (part);
        }

        return parts;
    }

    // A file that cannot be read gives an empty block, not an error. Two unreadable files would
    // therefore compare as equal, which is why SavedFiles checks that its reference bytes are not
    // empty.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** The two files a user keeps next to each other, written once with the
        old rig, so every fault below can be checked against their bytes. */
    struct SavedFiles
    {
        juce::File project, exported;
        juce::MemoryBlock oldProject, oldExport;

        // The folder must exist and still be writable, so a test sets up its protection, full disk
        // or read-only mount after this has run. The checks are EXPECTs because GoogleTest's
        // ASSERT macros return from the function and cannot be used in a constructor.
        explicit SavedFiles (const juce::File& folder)
            : project (folder.getChildFile ("Hero.kmx")),
              exported (folder.getChildFile ("Hero.json"))
        {
            const auto parts = smallRig (3, "old");
            EXPECT_TRUE (SafeFileWriter::writeText (project, ProjectFile::buildProjectJson (parts)));
            EXPECT_TRUE (SafeFileWriter::writeText (exported, BoneExport::buildExportJson (parts)));
            oldProject = bytesOf (project);
            oldExport = bytesOf (exported);
            // Without these two checks a failed first write would leave an empty reference, and
            // unchanged() would then hold for a file that is missing or empty.
            EXPECT_GT (oldProject.getSize(), 0u);
            EXPECT_GT (oldExport.getSize(), 0u);
        }

        // Reads both files from disk again on each call and compares whole contents, so a
        // truncated or half-written file counts as changed.
        bool unchanged() const
        {
            return bytesOf (project) == oldProject && bytesOf (exported) == oldExport;
        }
    };

    /** Files in the folder that are neither of the saved files nor expected
        (hidden ones included): leftovers of a failed write. */
    juce::StringArray strayFilesIn (const juce::File& folder, const SavedFiles& files, const juce::StringArray& expected = {})
    {
        juce::StringArray stray;

        // Folders are listed as well as files, but only directly in this folder. The names are
        // returned rather than a count, so that a failed comparison with an empty array prints
        // what was left behind.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (f != files.project && f != files.exported && ! expected.contains (f.getFileName()))
                stray.add (f.getFileName());

        return stray;
    }

    // Looks for the file name only, not the path. Hero.kmx and Hero.json differ in their
    // extension, so a line that names one of them does not count for the other.
    bool logMentions (const kmtest::LogCapture& log, const juce::File& file)
    {
        for (const auto& line : log.lines)
            if (line.contains (file.getFileName()))
                return true;

        return false;
    }

    /** A small tmpfs mounted on a fresh folder for as long as it lives. */
    class SmallDisk final
    {
    public:
        // Mounting needs root; for any other user the && stops before the mount call and mounted
        // stays false. The folder is then an ordinary directory on the real disk, so a test must
        // check isMounted() and skip before it fills anything.
        SmallDisk (const juce::File& where, int kilobytes) : folder (where)
        {
            folder.createDirectory();
            const auto options = "size=" + juce::String (kilobytes) + "k,mode=0755";
            mounted = ::geteuid() == 0
                   && ::mount ("kinemorphica-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        }

        ~SmallDisk()
        {
            // MNT_DETACH takes the mount out of the folder tree at once, even if a file on it is
            // still open. The tests declare the disk after the ScratchFolder, so it is destroyed
            // first and the mount is gone before the scratch folder's own destructor runs.
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        bool isMounted() const noexcept { return mounted; }

        /** Mounts the disk again read-only, as a write-protected card or a
            read-only share is. */
        bool makeReadOnly()
        {
            // A remount changes the flags of the mount already at this path, so source and file
            // system type can be null. Files written before it stay readable.
            return mounted && ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        }

        /** Fills the disk with a filler file until at most `leave` bytes are free. */
        void fillLeaving (juce::int64 leave)
        {
            auto filler = folder.getChildFile ("filler");
            // The old filler goes first, so that one disk can be filled again to another level.
            // After fillLeaving (0), a call with 52 KB would otherwise find no free space and
            // return at once, and the stream would append to the old filler.
            filler.deleteFile();
            juce::FileOutputStream out (filler);
            const juce::HeapBlock<char> chunk (4096, true);

            for (;;)
            {
                // Free space is measured again each round rather than worked out once, because a
                // file system hands out whole blocks and a write can take more room than its byte
                // count.
                const auto free = folder.getBytesFreeOnVolume();

                if (free <= leave)
                    break;

                // At most 4096 bytes a round, and no more than the distance to the goal. With
                // 61440 bytes free and 53248 to leave, 8192 are too many: one step of 4096 brings
                // it to 57344, the next to 53248, and the loop ends.
                const auto step = (size_t) juce::jmin ((juce::int64) 4096, juce::jmax ((juce::int64) 1, free - leave));

                if (! out.write (chunk, step))
                    break;

                // The stream buffers what it is given. Without the flush the free space would not
                // fall from round to round, and a full disk would show up late, as the error
                // appears only when the bytes reach the file.
                out.flush();

                if (out.getStatus().failed())
                    break;
            }
        }

        juce::File folder;

    private:
        bool mounted = false;

        JUCE_DECLARE_NON_COPYABLE (SmallDisk)
    };
}

//==============================================================================
TEST (WriteFaults, AFullDiskFailsTheSaveAndTheExportAndKeepsBothOldFiles)
{
    kmtest::ScratchFolder scratch;
    SmallDisk disk (scratch.file ("disk"), 256);

    if (! disk.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    SavedFiles files (disk.folder);

    // The new rig is far bigger than the old one, so the write cannot fit.
    const auto bigRig = smallRig (400, "new part with a long name ");
    const auto newProject = ProjectFile::buildProjectJson (bigRig);
    const auto newExport = BoneExport::buildExportJson (bigRig);
    // The second round below leaves 52 KB free, so the text has to be clearly larger than that for
    // the refusal to be certain.
    ASSERT_GT (newProject.getNumBytesAsUTF8(), 100u * 1024u);

    // With 0 bytes left there is no room for any of the text. With 52 KB there is room for a part
    // of it, so a write can begin and still not finish, which is the case where a partial file
    // might stay behind.
    for (const juce::int64 leave : { (juce::int64) 0, (juce::int64) 52 * 1024 })
    {
        SCOPED_TRACE ("free bytes left: " + std::to_string (leave));
        disk.fillLeaving (leave);

        // A new capture for each round, so that lines logged in the first cannot satisfy the
        // checks of the second.
        kmtest::LogCapture log;
        EXPECT_FALSE (SafeFileWriter::writeText (files.project, newProject));
        EXPECT_FALSE (SafeFileWriter::writeText (files.exported, newExport));

        EXPECT_TRUE (files.unchanged());
        EXPECT_TRUE (logMentions (log, files.project)) << log.lines.joinIntoString ("\n");
        EXPECT_TRUE (logMentions (log, files.exported)) << log.lines.joinIntoString ("\n");
        EXPECT_EQ (strayFilesIn (disk.folder, files, { "filler" }), juce::StringArray());
    }

    // With room again the same writes go through: the refusals were the disk's.
    disk.folder.getChildFile ("filler").deleteFile();
    EXPECT_TRUE (SafeFileWriter::writeText (files.project, newProject));
    EXPECT_EQ (files.project.loadFileAsString(), newProject);
}

TEST (WriteFaults, AReadOnlyTargetIsLeftAloneAndKeepsItsProtection)
{
    kmtest::ScratchFolder scratch;
    SavedFiles files (scratch.get());
    // Only the two files are protected; their folder stays writable. POSIX allows a file to be
    // renamed over a read-only one in such a folder, so a writer that goes through a temporary
    // file meets this protection only if it looks for it.
    ASSERT_TRUE (files.project.setReadOnly (true));
    ASSERT_TRUE (files.exported.setReadOnly (true));

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (files.project, ProjectFile::buildProjectJson (smallRig (5))));
    EXPECT_FALSE (SafeFileWriter::writeText (files.exported, BoneExport::buildExportJson (smallRig (5))));

    EXPECT_TRUE (files.unchanged());
    struct stat info;
    ASSERT_EQ (::stat (files.project.getFullPathName().toRawUTF8(), &info), 0);
    // 0222 is the write bit of owner, group and others together. A mode of 0444 gives 0 here,
    // while a file replaced by a new one with 0644 would give 0200.
    EXPECT_EQ (info.st_mode & 0222, 0u);
    EXPECT_TRUE (logMentions (log, files.project));
    EXPECT_TRUE (logMentions (log, files.exported));
    EXPECT_EQ (strayFilesIn (scratch.get(), files), juce::StringArray());
}

TEST (WriteFaults, AReadOnlyFolderFailsTheWriteAndKeepsTheOldFiles)
{
    kmtest::ScratchFolder scratch;
    const auto folder = scratch.file ("protected");
    folder.createDirectory();
    SavedFiles files (folder);
    // 0555 lets the folder be listed and entered, but no name in it can be added, removed or
    // replaced. The files keep their own modes, so the folder alone is the obstacle. The last line
    // of the test gives the write bit back so that the contents can be deleted.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (files.project, ProjectFile::buildProjectJson (smallRig (5))));
    EXPECT_FALSE (SafeFileWriter::writeText (files.exported, BoneExport::buildExportJson (smallRig (5))));
    // A name that does not exist yet must be refused as well. Had it been created, strayFilesIn
    // would list New.kmx, since it is not among the expected names.
    EXPECT_FALSE (SafeFileWriter::writeText (folder.getChildFile ("New.kmx"), ProjectFile::buildProjectJson (smallRig (5))));

    EXPECT_TRUE (files.unchanged());
    EXPECT_EQ (strayFilesIn (folder, files), juce::StringArray());
    EXPECT_TRUE (logMentions (log, files.project));
    EXPECT_TRUE (logMentions (log, files.exported));
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST (WriteFaults, ALinkIsFollowedAndStaysALink)
{
    kmtest::ScratchFolder scratch;
    const auto realFolder = scratch.file ("real");
    realFolder.createDirectory();
    SavedFiles files (realFolder);

    const auto projectLink = scratch.file ("Hero.kmx");
    const auto exportLink = scratch.file ("Hero.json");
    // JUCE creates the link at the path given as argument, pointing to the file the method is
    // called on. So Hero.kmx in the scratch folder leads to real/Hero.kmx.
    ASSERT_TRUE (files.project.createSymbolicLink (projectLink, false));
    ASSERT_TRUE (files.exported.createSymbolicLink (exportLink, false));

    const auto newProject = ProjectFile::buildProjectJson (smallRig (4, "new"));
    const auto newExport = BoneExport::buildExportJson (smallRig (4, "new"));
    EXPECT_TRUE (SafeFileWriter::writeText (projectLink, newProject));
    EXPECT_TRUE (SafeFileWriter::writeText (exportLink, newExport));

    // Renaming a new file onto the link's path would turn the link into a plain file and leave the
    // old text in the real folder. The link checks and the two content checks together rule that
    // out.
    EXPECT_TRUE (projectLink.isSymbolicLink());
    EXPECT_TRUE (exportLink.isSymbolicLink());
    EXPECT_EQ (files.project.loadFileAsString(), newProject);
    EXPECT_EQ (files.exported.loadFileAsString(), newExport);
    EXPECT_EQ (strayFilesIn (realFolder, files), juce::StringArray());
}

TEST (WriteFaults, AFolderThatVanishedAfterTheDialogFailsTheWriteAndIsNotRecreated)
{
    kmtest::ScratchFolder scratch;
    const auto folder = scratch.file ("chosen");
    folder.createDirectory();
    const auto project = folder.getChildFile ("Hero.kmx");
    const auto exported = folder.getChildFile ("Hero.json");

    // The dialog returned these files; then the folder went away.
    ASSERT_TRUE (folder.deleteRecursively());

    kmtest::LogCapture log;
    EXPECT_FALSE (SafeFileWriter::writeText (project, ProjectFile::buildProjectJson (smallRig (2))));
    EXPECT_FALSE (SafeFileWriter::writeText (exported, BoneExport::buildExportJson (smallRig (2))));
    EXPECT_FALSE (folder.exists());
    // Exactly one line for each of the two refused writes: a silent failure or a fault logged
    // twice would both change the count.
    EXPECT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n");
}

TEST (WriteFaults, AProcessKilledInTheMiddleOfALargeSaveLeavesTheOldFile)
{
    kmtest::ScratchFolder scratch;
    SavedFiles files (scratch.get());

    // Some 100 MB of project text, built before the fork so the child only writes.
    juce::Array<RigPart> parts;
    // "limb" repeated 512 * 1024 times is 2 MB, and 50 such names make about 100 MB. The number
    // added to each name keeps them distinct.
    const auto longName = juce::String::repeatedString ("limb", 512 * 1024);

    for (int i = 0; i < 50; ++i)
    {
        RigPart part;
        part.name = longName + juce::String (i);
        parts.add (part);
    }

    const auto bigProject = ProjectFile::buildProjectJson (parts);
    ASSERT_GT (bigProject.getNumBytesAsUTF8(), 90u * 1024u * 1024u);

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    // The child owns copies of the parent's objects, the ScratchFolder among them. It leaves
    // through _exit so that no destructor or GoogleTest report runs twice, and the alarm ends it
    // if the write hangs.
    if (child == 0)
    {
        ::alarm (120);
        SafeFileWriter::writeText (files.project, bigProject);
        ::_exit (0);
    }

    // Kill it as soon as its temporary file holds some bytes, mid-way.
    bool killedMidWay = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        for (const auto& f : scratch.get().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        {
            // The temporary file's name is not assumed: any file besides the two saved ones counts
            // once it is over 1 MB. As the whole text is over 90 MB, most of it is still to be
            // written at that size.
            if (f != files.project && f != files.exported && f.getSize() > 1024 * 1024)
            {
                ::kill (child, SIGKILL);
                killedMidWay = true;
                break;
            }
        }

        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its id once it has ended, which
        // also reaps it. After a kill the || skips this call, so the child is left for the
        // blocking wait below.
        if (killedMidWay || ::waitpid (child, &status, WNOHANG) == child)
            break;
    }

    int status = 0;
    // SIGKILL takes effect at some point after kill returns. Waiting here makes sure that the
    // child is gone before the files are compared.
    if (killedMidWay)
        ::waitpid (child, &status, 0);

    ASSERT_TRUE (killedMidWay) << "the save finished (or never started) before it could be killed";
    // Leftovers are not checked here, because a process ended by SIGKILL gets no chance to remove
    // its temporary file.
    EXPECT_TRUE (files.unchanged());
    // The three parts are those of smallRig (3, "old"), so the old file is also still readable as
    // a project.
    EXPECT_EQ (ProjectFile::readProjectFile (files.project).parts.size(), 3);
}

TEST (WriteFaults, TheEditorsSaveAndExportOnAFullDiskAreLoggedAndKeepTheOldFiles)
{
    kmtest::ScratchFolder scratch;
    SmallDisk disk (scratch.file ("disk"), 256);

    if (! disk.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    SavedFiles files (disk.folder);

    // Loading Hero.kmx makes it the project and its folder the last folder.
    MainComponent editor (LastFolderStore {});
    editor.completeLoad (files.project);
    ASSERT_EQ (editor.getDocument().getProjectName(), "Hero");

    {
        // The step covers all 400 appends, and the braces end it before the save, so the document
        // is saved with no edit still open.
        const RigHistory::ScopedStep step (editor.getHistory());

        for (const auto& part : smallRig (400, "new part with a long name "))
            editor.getRig().append (part);
    }

    // Filled only now, since the old files had to be written and loaded first.
    disk.fillLeaving (0);
    kmtest::LogCapture log;

    // "Save" writes Hero.kmx in the project's folder; "Export JSON..." over Hero.json.
    // The status line says so each time, and the rig stays unsaved.
    editor.saveProject();
    // The document holds one last outcome, which the export below replaces, so the message has to
    // be read between the two.
    EXPECT_EQ (editor.getDocument().getLastOutcome()->getMessage(), FileOutcome::describeFile (files.project) + " not saved: cannot write: the disk is full");
    EXPECT_TRUE (editor.getDocument().hasUnsavedChanges());
    editor.writeExportFile (files.exported, BoneExport::buildExportJson (editor.getRig().getParts()));
    EXPECT_EQ (editor.getDocument().getLastOutcome()->getMessage(), FileOutcome::describeFile (files.exported) + " not exported: cannot write: the disk is full");

    EXPECT_TRUE (files.unchanged());
    EXPECT_TRUE (logMentions (log, files.project)) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (logMentions (log, files.exported)) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (strayFilesIn (disk.folder, files, { "filler" }), juce::StringArray());
}

// On a disk mounted read-only no permission helps: the editor says so rather
// than blaming the file's or the folder's protection.
TEST (WriteFaults, SavingOntoAReadOnlyDiskSaysTheDiskIsReadOnly)
{
    kmtest::ScratchFolder scratch;
    SmallDisk disk (scratch.file ("disk"), 256);

    if (! disk.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    SavedFiles files (disk.folder);
    // The old files are already on the disk, as nothing can be written to it from here on. If the
    // remount fails, errno gives the reason.
    ASSERT_TRUE (disk.makeReadOnly()) << std::strerror (errno);

    // The state folder lies in the scratch folder, off the read-only disk, so that the project's
    // disk is the only one that refuses writes.
    MainComponent editor (LastFolderStore {}, scratch.file ("state"));
    editor.completeLoad (files.project);
    ASSERT_EQ (editor.getDocument().getProjectName(), "Hero");

    {
        const RigHistory::ScopedStep step (editor.getHistory());
        editor.getRig().append (smallRig (1, "new").getFirst());
    }

    // One way to write from the editor, the file it aims at and the end of the message it must
    // leave. The functions capture the editor and the files by reference, so the cases must not
    // outlive them.
    struct Case
    {
        const char* what;
        std::function<void()> write;
        juce::File target;
        const char* words;
    };

    const Case cases[] = {
        { "Save over the loaded file", [&] { editor.saveProject(); },
          files.project, " not saved: cannot write: the disk is read-only" },
        { "SaveAs... a new file", [&] { editor.completeSaveAs (disk.folder.getChildFile ("New.kmx"), editor.getDocument().projectText()); },
          disk.folder.getChildFile ("New.kmx"), " not saved: cannot write: the disk is read-only" },
        { "Export JSON... over the old export", [&] { editor.writeExportFile (files.exported, editor.getDocument().exportText()); },
          files.exported, " not exported: cannot write: the disk is read-only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.write();
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE (editor.getDocument().getLastOutcome().has_value());
        // Each case has its own target, so its full message differs from the others. An outcome
        // left over from the case before cannot pass for this one.
        EXPECT_EQ (editor.getDocument().getLastOutcome()->getMessage(), FileOutcome::describeFile (c.target) + c.words);
        EXPECT_TRUE (files.unchanged());
    }

    // Neither the refused save nor the refused SaveAs... may mark the rig as saved.
    EXPECT_TRUE (editor.getDocument().hasUnsavedChanges());
    // Checks the mapping from the error number directly, apart from the mount and the editor.
    EXPECT_EQ (SafeFileWriter::failureForErrno (EROFS), SafeFileWriter::Failure::diskReadOnly);
}
