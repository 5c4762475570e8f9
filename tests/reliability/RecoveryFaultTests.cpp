// The state folder, a project's folder and the backups on a full disk and on
// a read-only volume: each fault is told in plain words, nothing else fails,
// and no copy or file that was whole before loses a byte. Mounting needs
// root; without it these skip.

#include "support/TestHome.h"

#include "session/BackupStore.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectPictures.h"
#include "session/RecoveryStore.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace
{
    /** A small tmpfs on a fresh folder for as long as it lives. */
    class Volume final
    {
    public:
        Volume (const juce::File& where, int kilobytes) : folder (where)
        {
            folder.createDirectory();
            const auto options = "size=" + juce::String (kilobytes) + "k,mode=0755";
            mounted = ::geteuid() == 0
                   && ::mount ("kinemorphica-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        }

        ~Volume()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        bool isMounted() const noexcept { return mounted; }

        bool makeReadOnly()
        {
            return ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        }

        /** Fills the volume until no byte is free. */
        void fill()
        {
            juce::FileOutputStream out (folder.getChildFile ("filler"));
            const juce::HeapBlock<char> chunk (4096, true);

            while (out.write (chunk, 4096))
            {
                out.flush();

                if (out.getStatus().failed())
                    break;
            }
        }

        void empty() { folder.getChildFile ("filler").deleteFile(); }

        juce::File folder;

    private:
        bool mounted = false;

        JUCE_DECLARE_NON_COPYABLE (Volume)
    };

    /** Parts with pictures made in memory, each a few kilobytes as PNG. */
    juce::Array<RigPart> rigOf (int count, int seed)
    {
        juce::Array<RigPart> parts;
        juce::Random random (seed);

        for (int i = 0; i < count; ++i)
        {
            RigPart part;
            part.name = "part " + juce::String (i);
            part.x = (float) (i * 3);
            part.image = juce::Image (juce::Image::ARGB, 40, 40, true);

            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    part.image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

            parts.add (part);
        }

        return parts;
    }

    RecoveryStore::Snapshot snapshotOf (const juce::Array<RigPart>& parts, const PictureSources& sources)
    {
        return RecoveryStore::Snapshot::take (parts, sources, "Hero", juce::File ("/home/someone/rigs"), false, 1);
    }

    juce::StringArray hiddenFilesBelow (const juce::File& folder)
    {
        juce::StringArray hidden;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, ".*", juce::File::FollowSymlinks::no))
            hidden.add (f.getFileName());

        return hidden;
    }
}

TEST (RecoveryFaults, AFullStateFolderTurnsRecoveryOffAndKeepsTheLastWholeCopy)
{
    kmtest::ScratchFolder scratch;
    Volume disk (scratch.file ("state"), 512);

    if (! disk.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    PictureSources sources;
    const auto small = rigOf (3, 1);
    auto store = std::make_unique<RecoveryStore> (disk.folder, 0);
    store->write (snapshotOf (small, sources));
    store->waitUntilIdle();
    ASSERT_FALSE (store->isRecoveryOff()) << store->getStatus().getMessage();

    // The next state is far larger than the room that is left.
    disk.fill();
    store->write (snapshotOf (rigOf (200, 2), sources));
    store->waitUntilIdle();

    EXPECT_TRUE (store->isRecoveryOff());
    EXPECT_EQ (store->getStatus().getMessage(), "Recovery is off: cannot write: the disk is full");
    EXPECT_TRUE (hiddenFilesBelow (store->getOwnCopy()).isEmpty()) << hiddenFilesBelow (store->getOwnCopy()).joinIntoString (", ");

    // As if the program died now: the copy on disk is the last whole one.
    store.reset();
    disk.empty();

    RecoveryStore next (disk.folder, 0);
    const auto offer = next.claimAbandonedCopy();
    ASSERT_TRUE (offer.has_value());
    EXPECT_FALSE (offer->damaged);
    PictureSources restoredSources;
    const auto restored = next.restoreClaimed (restoredSources);
    EXPECT_EQ (restored.projectText, ProjectFile::buildProjectJson (small));
    EXPECT_EQ (restored.outcome.getNumMissingPictures(), 0);

    // With room again, recovery is on again at the next write.
    next.write (snapshotOf (small, sources));
    next.waitUntilIdle();
    EXPECT_FALSE (next.isRecoveryOff());
}

TEST (RecoveryFaults, AReadOnlyStateVolumeTurnsRecoveryOffButStillOffersItsCopy)
{
    kmtest::ScratchFolder scratch;
    Volume disk (scratch.file ("state"), 1024);

    if (! disk.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    PictureSources sources;
    const auto rig = rigOf (4, 3);

    {
        RecoveryStore crashed (disk.folder, 0);
        crashed.write (snapshotOf (rig, sources));
        crashed.waitUntilIdle();
        ASSERT_FALSE (crashed.isRecoveryOff());
    }

    ASSERT_TRUE (disk.makeReadOnly());

    RecoveryStore next (disk.folder, 0);
    next.write (snapshotOf (rig, sources));
    next.waitUntilIdle();
    EXPECT_TRUE (next.isRecoveryOff());
    EXPECT_EQ (next.getStatus().getMessage(), "Recovery is off: cannot write: the disk is read-only");

    const auto offer = next.claimAbandonedCopy();
    ASSERT_TRUE (offer.has_value());
    EXPECT_FALSE (offer->damaged);
    PictureSources restoredSources;
    const auto restored = next.restoreClaimed (restoredSources);
    ASSERT_FALSE (restored.outcome.wasRefused());
    EXPECT_EQ (restored.projectText, ProjectFile::buildProjectJson (rig));

    // Discard cannot move it, and nothing breaks.
    next.discardClaimed();
    next.quitWithNothingUnsaved();

    // Backups on that volume are refused in words too; the save goes on.
    const BackupStore backups (disk.folder);
    const auto target = scratch.file ("Hero.kmx");
    ASSERT_TRUE (target.replaceWithText ("old"));
    const auto kept = backups.keepPrevious (target, juce::String ("new"));
    EXPECT_EQ (FileOutcome::reasonFor (kept.written.failure), FileOutcome::Reason::diskReadOnly);
}

TEST (RecoveryFaults, AFullProjectDiskIsNamedForTheSaveThePicturesAndTheBackup)
{
    kmtest::ScratchFolder scratch;
    Volume disk (scratch.file ("project"), 256);
    Volume state (scratch.file ("state"), 256);

    if (! disk.isMounted() || ! state.isMounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";

    PictureSources sources;
    const auto target = disk.folder.getChildFile ("Hero.kmx");
    const auto oldText = ProjectFile::buildProjectJson (rigOf (1, 4));
    ASSERT_TRUE (SafeFileWriter::writeText (target, oldText));

    const BackupStore backups (state.folder);
    const auto rig = rigOf (60, 5);
    const auto newText = ProjectFile::buildProjectJson (rig);

    // The disk is full: the backup (on its own volume) is made, the save refused.
    disk.fill();
    const auto kept = backups.keepPrevious (target, newText);
    const auto written = SafeFileWriter::writeTextReporting (target, newText);
    EXPECT_TRUE (kept.written.wasOk());
    EXPECT_EQ (FileOutcome::ofWrite (FileOutcome::Operation::save, target, written).getMessage(),
               FileOutcome::describeFile (target) + " not saved: cannot write: the disk is full");
    EXPECT_EQ (target.loadFileAsString(), oldText);
    EXPECT_EQ (kept.backup.loadFileAsString(), oldText);

    // Room for the text, not for 60 pictures: those not written are named.
    disk.empty();
    ASSERT_TRUE (SafeFileWriter::writeText (target, newText));
    const auto report = ProjectPictures::writeMissing (rig, disk.folder, sources);
    EXPECT_GT (report.written, 0);
    EXPECT_FALSE (report.notWritten.isEmpty());
    EXPECT_EQ (report.failure, SafeFileWriter::Failure::diskFull);
    EXPECT_TRUE (report.addedTo (FileOutcome::succeeded (FileOutcome::Operation::save, target)).getMessage()
                 .endsWith (" not written: cannot write: the disk is full"));
    EXPECT_TRUE (hiddenFilesBelow (disk.folder).isEmpty());

    // A full state folder: no backup, said so, and the save itself is fine.
    state.fill();
    const auto noBackup = backups.keepPrevious (target, oldText);
    EXPECT_EQ (noBackup.written.failure, SafeFileWriter::Failure::diskFull);
    EXPECT_EQ (backups.backupsOf ("Hero.kmx").size(), 1);
}
