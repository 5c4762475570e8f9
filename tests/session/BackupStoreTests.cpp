/*
 * Checks where the editor's state folder lies and how old versions of a saved file are kept there.
 * A save is two calls in a fixed order: keepPrevious() copies the file about to be replaced, then
 * SafeFileWriter writes the new text. The tests count and read the copies after many saves,
 * repeated saves and refused ones, and plant links, folders and oddly named files to see that the
 * store leaves them alone. Each BackupStore test works in its own scratch folder.
 */
#include "session/BackupStore.h"
#include "core/io/StateFolder.h"
#include "support/FileTree.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** A save as the project code does it: keep the old file, then write. */
    SafeFileWriter::WriteResult save (const BackupStore& backups, const juce::File& target, const juce::String& text)
    {
        // Must come before the write, which destroys the old content. The new text is passed too,
        // so that a save that changes nothing can be told from one that replaces something.
        EXPECT_TRUE (backups.keepPrevious (target, text).written.wasOk());
        return SafeFileWriter::writeTextReporting (target, text);
    }
}

TEST (StateFolder, FollowsXdgStateHomeAndFallsBackForARelativeOrMissingOne)
{
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that follow.
    const juce::String saved (std::getenv ("XDG_STATE_HOME"));
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    ::setenv ("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ (StateFolder::location(), juce::File ("/somewhere/state/Lanternfold/Kinemorphica"));

    ::setenv ("XDG_STATE_HOME", "relative/state", 1);
    // A relative value is treated like a missing one: both lead to .local/state under the home
    // folder.
    EXPECT_EQ (StateFolder::location(), home.getChildFile (".local/state/Lanternfold/Kinemorphica"));

    ::unsetenv ("XDG_STATE_HOME");
    EXPECT_EQ (StateFolder::location(), home.getChildFile (".local/state/Lanternfold/Kinemorphica"));

    ::setenv ("XDG_STATE_HOME", saved.toRawUTF8(), 1);
    // Confirms that the restored value points into the test home again, away from the real user's
    // state.
    EXPECT_TRUE (StateFolder::location().isAChildOf (kmtest::testHome()));
}

TEST (BackupStore, EachReplacedVersionIsKeptAndTheNewestTwentyStay)
{
    kmtest::ScratchFolder scratch;
    const BackupStore backups (scratch.file ("state"));
    const auto target = scratch.file ("Hero.kmx");

    // The first save replaces nothing.
    ASSERT_TRUE (save (backups, target, "version 0").wasOk());
    // With no old file there is nothing to copy, and keepPrevious() still reports success, as
    // save() expects.
    EXPECT_TRUE (backups.backupsOf ("Hero.kmx").isEmpty());

    // Saving version n keeps version n - 1, so these 25 saves make copies of versions 0 to 24.
    // Twenty stay, which drops 0 to 4.
    for (int version = 1; version <= 25; ++version)
        ASSERT_TRUE (save (backups, target, "version " + juce::String (version)).wasOk());

    const auto kept = backups.backupsOf ("Hero.kmx");
    ASSERT_EQ (kept.size(), BackupStore::keptPerName);

    // Newest first: the version replaced last is 24, the oldest kept is 5.
    EXPECT_EQ (kept.getFirst().loadFileAsString(), "version 24");
    EXPECT_EQ (kept.getLast().loadFileAsString(), "version 5");
    // The stamp goes between the name and its extension, and the year opens it: "Hero.20" matches
    // any year from 2000 to 2099.
    EXPECT_TRUE (kept.getFirst().getFileName().startsWith ("Hero.20"));
    EXPECT_TRUE (kept.getFirst().getFileName().endsWith (".kmx"));
    // Counts everything in the folder, so a leftover temporary file would show up here as well.
    EXPECT_EQ (backups.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), BackupStore::keptPerName);
}

TEST (BackupStore, SavingTheSameBytesAgainKeepsNoCopyAndPushesNothingOut)
{
    kmtest::ScratchFolder scratch;
    const BackupStore backups (scratch.file ("state"));
    const auto target = scratch.file ("Hero.kmx");

    ASSERT_TRUE (save (backups, target, "first").wasOk());
    ASSERT_TRUE (save (backups, target, "second").wasOk());

    // Thirty is more than the store keeps per name: if each identical save made a copy, "first"
    // would be pushed out.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (save (backups, target, "second").wasOk());

    ASSERT_EQ (backups.backupsOf ("Hero.kmx").size(), 1);
    EXPECT_EQ (backups.backupsOf ("Hero.kmx").getFirst().loadFileAsString(), "first");
}

TEST (BackupStore, SeriesAreByFileNameAndIgnoreOtherFiles)
{
    kmtest::ScratchFolder scratch;
    const BackupStore backups (scratch.file ("state"));
    // Two files with the same name in different folders share one series, while the same stem with
    // another extension has its own.
    const auto a = scratch.file ("one").getChildFile ("Hero.kmx");
    const auto b = scratch.file ("two").getChildFile ("Hero.kmx");
    const auto json = scratch.file ("one").getChildFile ("Hero.json");
    a.getParentDirectory().createDirectory();
    b.getParentDirectory().createDirectory();

    for (const auto& file : { a, b, json })
    {
        // The first save of each file only creates it; the second replaces it and so makes exactly
        // one backup.
        ASSERT_TRUE (save (backups, file, "old " + file.getFullPathName()).wasOk());
        ASSERT_TRUE (save (backups, file, "new").wasOk());
    }

    // Near misses: one has an extra extension, the other has the right shape but no date where the
    // stamp belongs.
    backups.getFolder().getChildFile ("Hero.kmx.txt").replaceWithText ("not a backup");
    backups.getFolder().getChildFile ("Hero.not-a-date.kmx").replaceWithText ("not a backup");

    EXPECT_EQ (backups.backupsOf ("Hero.kmx").size(), 2);
    EXPECT_EQ (backups.backupsOf ("Hero.json").size(), 1);
    EXPECT_EQ (backups.backupsOf ("Hero.json").getFirst().loadFileAsString(), "old " + json.getFullPathName());
    // A series is asked for by the full file name; the stem alone matches nothing.
    EXPECT_TRUE (backups.backupsOf ("Hero").isEmpty());
}

TEST (BackupStore, AFailedSaveLeavesTheOldFileAndItsBackupUntouched)
{
    kmtest::ScratchFolder scratch;
    const BackupStore backups (scratch.file ("state"));
    const auto folder = scratch.file ("project");
    folder.createDirectory();
    const auto target = folder.getChildFile ("Hero.kmx");

    ASSERT_TRUE (save (backups, target, "older").wasOk());
    ASSERT_TRUE (save (backups, target, "old").wasOk());
    // Held by path, so that the same copy can be read again after the refused save.
    const auto backup = backups.backupsOf ("Hero.kmx").getFirst();
    ASSERT_EQ (backup.loadFileAsString(), "older");

    // The target is protected: the backup of "old" is made, the write refused.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0444), 0);
    const auto kept = backups.keepPrevious (target, juce::String ("new"));
    const auto written = SafeFileWriter::writeTextReporting (target, "new");

    EXPECT_TRUE (written.failed());
    EXPECT_EQ (written.failure, SafeFileWriter::Failure::fileProtected);
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (backup.loadFileAsString(), "older");
    // An empty File means that no copy was made, so this must be checked before the copy is read.
    ASSERT_NE (kept.backup, juce::File());
    EXPECT_EQ (kept.backup.loadFileAsString(), "old");

    // Trying again keeps no second copy of the same old file.
    EXPECT_EQ (backups.keepPrevious (target, juce::String ("new")).backup, juce::File());
    EXPECT_EQ (backups.backupsOf ("Hero.kmx").size(), 2);
}

TEST (BackupStore, AStateFolderThatCannotBeWrittenIsReportedAndTheSaveGoesOn)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    state.createDirectory();
    // Mode 0555 lets the folder be listed and entered but refuses new entries, so the backups
    // folder cannot be made inside it.
    ASSERT_EQ (::chmod (state.getFullPathName().toRawUTF8(), 0555), 0);

    const BackupStore backups (state);
    const auto target = scratch.file ("Hero.kmx");
    // Written directly rather than through save(), which expects the backup to succeed.
    ASSERT_TRUE (target.replaceWithText ("old"));

    const auto kept = backups.keepPrevious (target, juce::String ("new"));
    EXPECT_TRUE (kept.written.failed());
    EXPECT_EQ (kept.written.failure, SafeFileWriter::Failure::folderReadOnly);

    const auto saved = FileOutcome::ofWrite (FileOutcome::Operation::save, target, SafeFileWriter::writeTextReporting (target, "new"));
    // addedTo() keeps the outcome of the save and appends the reason for the missing backup, so
    // the user learns of both in one message.
    EXPECT_EQ (kept.addedTo (saved).getMessage(), "Saved Hero.kmx in " + FileOutcome::describeFolder (scratch.get()) + "; no backup of the old file: cannot write: the folder is read-only");
    EXPECT_EQ (target.loadFileAsString(), "new");
}

TEST (BackupStore, ALinkedBackupsFolderIsNeverWrittenThroughNorPruned)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const auto users = scratch.file ("users");
    users.createDirectory();

    // The user's own files, named as backups of Hero.kmx would be.
    for (int i = 0; i < 25; ++i)
        users.getChildFile ("Hero.2024-01-01_00-00-00-0" + juce::String (10 + i) + ".kmx").replaceWithText ("mine " + juce::String (i));

    state.createDirectory();
    ASSERT_EQ (::symlink (users.getFullPathName().toRawUTF8(), state.getChildFile ("backups").getFullPathName().toRawUTF8()), 0);
    // Taken before the store is used; comparing whole trees catches an added file as well as a
    // removed or altered one.
    const auto before = kmtest::treeOf (users);

    const BackupStore backups (state);
    const auto target = scratch.file ("Hero.kmx");
    ASSERT_TRUE (target.replaceWithText ("old"));

    const auto kept = backups.keepPrevious (target, juce::String ("new"));
    EXPECT_TRUE (kept.written.failed());
    EXPECT_EQ (kept.backup, juce::File());
    // Listing refuses the link too, although 25 matching names lie behind it.
    EXPECT_TRUE (backups.backupsOf ("Hero.kmx").isEmpty());

    const auto saved = FileOutcome::ofWrite (FileOutcome::Operation::save, target, SafeFileWriter::writeTextReporting (target, "new"));
    EXPECT_EQ (kept.addedTo (saved).getMessage(),
               "Saved " + FileOutcome::describeFile (target) + "; no backup of the old file: " + FileOutcome::notOurFolderWords (state.getChildFile ("backups")));
    EXPECT_EQ (kmtest::treeOf (users), before);
}

TEST (BackupStore, OnlyPlainFilesNamedAsBackupsAreCountedAndPruned)
{
    kmtest::ScratchFolder scratch;
    const BackupStore backups (scratch.file ("state"));
    const auto target = scratch.file ("Hero.kmx");

    // The first save creates the file and the next two make the backups folder and two copies, so
    // the link and the folder below can be placed beside them.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (save (backups, target, "version " + juce::String (i)).wasOk());

    // Older than every backup, so the first to go if it counted: a link to a
    // file of the user's, and a folder.
    const auto mine = scratch.file ("mine.kmx");
    ASSERT_TRUE (mine.replaceWithText ("the user's"));
    // The year 2000 sorts before each real stamp, which puts this entry at the end of the series
    // where pruning starts.
    const auto linked = backups.getFolder().getChildFile ("Hero.2000-01-01_00-00-00-000.kmx");
    ASSERT_EQ (::symlink (mine.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (backups.getFolder().getChildFile ("Hero.2000-01-01_00-00-00-001.kmx").createDirectory());

    // With these 27 saves, versions 0 to 28 have been replaced: 29 copies against a limit of
    // twenty, so pruning runs repeatedly while the link and the folder are there.
    for (int i = 3; i < 30; ++i)
        ASSERT_TRUE (save (backups, target, "version " + juce::String (i)).wasOk());

    EXPECT_EQ (backups.backupsOf ("Hero.kmx").size(), BackupStore::keptPerName);
    // Both sides of the link are checked: the link itself must remain, and the file it points to
    // must keep its text.
    EXPECT_TRUE (linked.isSymbolicLink());
    EXPECT_EQ (mine.loadFileAsString(), "the user's");
    EXPECT_TRUE (backups.getFolder().getChildFile ("Hero.2000-01-01_00-00-00-001.kmx").isDirectory());
}
