/*
 * Exercises the recovery copies that let a session survive a crash, on real folders, links, pipes
 * and processes. A store writes snapshots into a folder of its own under recovery in the state
 * folder; a store destroyed without a quit call leaves that folder as a crash would. A later store
 * claims it with claimAbandonedCopy and then restores or discards it, the latter moving it to a
 * dated folder under discarded. Writes finish in the background, so a test calls waitUntilIdle
 * before it looks at the disk. The last test covers file modes, together with the backup store.
 */
#include "session/BackupStore.h"
#include "core/text/JsonTextWriter.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectPictures.h"
#include "session/RecoveryStore.h"
#include "support/PictureFixtures.h"
#include "support/FileTree.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using kmtest::PictureFixtures;

    // Makes a small PNG, two pixels high, whose samples depend on the seed, so pictures of
    // different seeds differ in their bytes. Each pixel gets four samples: seed 1 gives 37, 5, 0,
    // 1 for the first pixel and 48, 6, 90, 61 for the second. The remainder by 256 keeps them
    // within a byte.
    juce::MemoryBlock pngOf (int width, int seed)
    {
        PictureFixtures::Png png;
        png.width = width;
        png.height = 2;

        for (int i = 0; i < width * 2; ++i)
            for (const auto sample : { (seed * 37 + i * 11) % 256, (seed * 5 + i) % 256, (i * 90) % 256, (seed + i * 60) % 256 })
                png.samples.push_back (sample);

        return PictureFixtures::makePng (png);
    }

    /** A rig as a user builds it: pictures imported from a folder outside
        any project (one used by two parts), one made in memory with no file,
        and state that a project file does not keep. */
    struct Session
    {
        // Holds the PNG bytes of imported pictures, looked up by image. A snapshot is taken with
        // it, so it has to be the same object that the imports went through.
        PictureSources sources;
        juce::Array<RigPart> parts;
        juce::String projectName = "Hero";
        juce::File projectFolder;
        juce::File projectFile;   // the project's own file, in a folder other than the dialogs' last one
        bool ikModeOn = true;
        int ikDirection = 0;

        // Builds six parts whose positions the tests rely on: 0 to 2 have imported pictures, 3 has
        // the drawn one, 4 shares the picture of part 0, and 5 has none. That makes four distinct
        // pictures. The project folder and file are named here but not created, as just their
        // paths go into the snapshot.
        Session (const juce::File& outside, int seed)
            : projectFolder (outside.getChildFile ("project")),
              projectFile (outside.getChildFile ("rigs").getChildFile ("Hero.kmx"))
        {
            outside.createDirectory();

            for (int i = 0; i < 3; ++i)
            {
                const auto file = outside.getChildFile ("picture" + juce::String (seed) + "-" + juce::String (i) + ".png");
                const auto bytes = pngOf (3 + i, seed + i);
                file.replaceWithData (bytes.getData(), bytes.getSize());
                add ("part " + juce::String (i), sources.importFile (file).image);
            }

            juce::Image drawn (juce::Image::ARGB, 5, 4, true);
            // A partly transparent pixel is the hard case for an exact round trip, because an ARGB
            // image in JUCE holds its colours multiplied by alpha.
            drawn.setPixelAt (1, 2, juce::Colour::fromRGBA (200, 100, 50, 77));
            // An accent, a quote, a backslash and a four-byte character in one name test the
            // escaping and the UTF-8 handling of both text files in the copy.
            add (juce::String::fromUTF8 ("h\xc3\xa9ros \"\\ \xf0\x9f\x98\x80"), drawn);
            add ("shares part 0", parts[0].image);
            add ("no picture", {});

            // The values here are also search texts in the table of damaged copies further down:
            // "ikBaseX": 7.5 is looked up in recovery.json, and so is the false visible of part 4.
            // Changing them here means changing them there.
            auto& limb = parts.getReference (2);
            limb.parent = "part 1";
            limb.x = 120.0f;
            limb.y = 80.5f;
            limb.rot = 0.1f;
            limb.L1 = 33.25f;
            limb.IKDir = 0;
            limb.ikBaseX = 7.5f;
            limb.ikBaseY = -2.0f;
            limb.actionId = 3;
            limb.locked = true;
            parts.getReference (4).visible = false;
        }

        void add (const juce::String& name, const juce::Image& picture)
        {
            RigPart part;
            part.name = name;
            part.image = picture;
            // The size is read before the part is added, so part 0 stands at 0 and part 1 at 10.
            // The damage table looks for that "x": 10.0 in the project text.
            part.x = (float) parts.size() * 10.0f;
            parts.add (part);
        }

        RecoveryStore::Snapshot snapshot() const
        {
            auto snapshot = RecoveryStore::Snapshot::take (parts, sources, projectName, projectFolder, ikModeOn, ikDirection);
            // take has no parameter for the project's own file, so it is set afterwards. A
            // snapshot built by take alone goes out without one.
            snapshot.projectFile = projectFile;
            return snapshot;
        }
    };

    /** Writes the session's copy and leaves it as a crash would. */
    juce::File writeAbandonedCopy (const juce::File& state, const Session& session)
    {
        // The delay of 0 makes a write due at once. On return the store is destroyed with no quit
        // call, which gives up its hold on the folder but leaves the files. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        RecoveryStore store (state, 0);
        store.noteChanged();
        store.write (session.snapshot());
        store.waitUntilIdle();
        EXPECT_FALSE (store.isRecoveryOff()) << store.getStatus().getMessage();
        return store.getOwnCopy();
    }

    // Lists one level, files and folders alike, without following links. Sorting makes the result
    // comparable as a whole and puts dated names in order of time, oldest first. A folder that
    // does not exist gives an empty list, just as an empty one does.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    // Tells a file that was left alone from one replaced by a new file of the same name: the
    // replacement has another inode number even if its bytes are equal. lstat looks at a link
    // itself, and a failed call leaves the number at 0.
    ino_t inodeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_ino;
    }
}

//==============================================================================
TEST (RecoveryStore, ARestoredCopyGivesBackTheRigExactly)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const Session before (scratch.file ("downloads"), 1);
    // Built before anything is written, so the restored rig is measured against the session and
    // not against what the store made of it.
    const auto expectedText = ProjectFile::buildProjectJson (before.parts);

    writeAbandonedCopy (state, before);

    RecoveryStore next (state, 0);
    // Claiming comes first: restoreClaimed works on the copy that this call has taken hold of, and
    // the offer describes it without restoring anything.
    const auto offer = next.claimAbandonedCopy();
    ASSERT_TRUE (offer.has_value());
    EXPECT_FALSE (offer->damaged);
    EXPECT_EQ (offer->projectName, "Hero");
    EXPECT_EQ (offer->numParts, before.parts.size());

    // A new, empty object, so whatever PNG bytes it holds later can have come from the copy alone
    // and not from the session's imports.
    PictureSources sources;
    const auto restored = next.restoreClaimed (sources);

    ASSERT_FALSE (restored.outcome.wasRefused()) << restored.outcome.getMessage();
    EXPECT_EQ (restored.outcome.getMessage(), "Restored Hero.kmx in " + FileOutcome::describeFolder (before.projectFile.getParentDirectory())
                                              + " (6 parts)");
    EXPECT_EQ (restored.projectText, expectedText);
    EXPECT_EQ (ProjectFile::buildProjectJson (restored.parts), expectedText);
    EXPECT_EQ (restored.projectName, "Hero");
    EXPECT_EQ (restored.projectFolder, before.projectFolder);
    EXPECT_EQ (restored.projectFile, before.projectFile);
    EXPECT_TRUE (restored.ikModeOn);
    EXPECT_EQ (restored.ikDirection, 0);

    ASSERT_EQ (restored.parts.size(), before.parts.size());

    // Compares part by part because equal project text is not enough: a part also has state that
    // the project file does not keep, and pictures have to match in their pixels.
    for (int i = 0; i < before.parts.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& was = before.parts.getReference (i);
        const auto& now = restored.parts.getReference (i);
        EXPECT_EQ (now.name, was.name);
        EXPECT_EQ (now.visible, was.visible);
        EXPECT_EQ (now.ikBaseX, was.ikBaseX);
        EXPECT_EQ (now.ikBaseY, was.ikBaseY);
        EXPECT_EQ (now.image.isValid(), was.image.isValid());
        // Part 5 has no picture, so the first half of the condition lets it pass without a pixel
        // comparison. The line above has already checked that it came back without one.
        EXPECT_TRUE (! was.image.isValid() || ProjectPictures::samePixels (now.image, was.image));

        // A picture imported from a PNG file comes back with that file's bytes.
        if (const auto source = before.sources.pngFileOf (was.image))
        {
            ASSERT_NE (sources.pngFileOf (now.image), nullptr);
            EXPECT_EQ (*sources.pngFileOf (now.image), *source);
        }
    }

    // The shared picture is one picture again, as it was.
    EXPECT_EQ (restored.parts[4].image.getPixelData(), restored.parts[0].image.getPixelData());
}

// Writes the same session twice with an edit in between. Picture files still in use must stay the
// very same files, the one that lost its last user must go, and the project text moves on from
// project-1.kmx to project-2.kmx, with the older text removed.
TEST (RecoveryStore, PicturesAreStoredOnceAndUnchangedOnesAreNotRewritten)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session session (scratch.file ("downloads"), 2);

    RecoveryStore store (state, 0);
    store.write (session.snapshot());
    store.waitUntilIdle();

    const auto pictures = store.getOwnCopy().getChildFile ("pictures");
    const auto first = namesIn (pictures);

    // Four distinct pictures: three files and the one made in memory.
    ASSERT_EQ (first.size(), 4);

    std::map<juce::String, ino_t> inodes;

    for (const auto& name : first)
        inodes[name] = inodeOf (pictures.getChildFile (name));

    // An edit that moves a part and deletes another picture's last user.
    session.parts.getReference (1).x += 5.0f;
    // Part 3 is the sole user of the drawn picture, so four picture files become three. Part 4
    // moves down to index 3 and still shares its picture with part 0.
    session.parts.remove (3);
    store.noteChanged();
    store.write (session.snapshot());
    store.waitUntilIdle();

    const auto second = namesIn (pictures);
    EXPECT_EQ (second.size(), 3);

    for (const auto& name : second)
    {
        SCOPED_TRACE (name);
        // Checked before the lookup below, since operator[] on a map adds a missing name with the
        // value 0 and would hide that the file is new.
        ASSERT_EQ (inodes.count (name), 1u);
        EXPECT_EQ (inodeOf (pictures.getChildFile (name)), inodes[name]);
    }

    // Only the current text is left beside recovery.json.
    EXPECT_EQ (namesIn (store.getOwnCopy()), juce::StringArray ({ "lock", "pictures", "project-2.kmx", "recovery.json" }));
}

// Runs two stores on one state folder at the same time. Each must keep to its own copy under a
// burst of writes, and a third store must see both as belonging to live sessions.
TEST (RecoveryStore, TwoRunningSessionsKeepTheirOwnCopiesAndOfferNothing)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session one (scratch.file ("one"), 3);
    Session two (scratch.file ("two"), 4);
    two.projectName = "Villain";
    // JUCE cuts the range off at the end of the array, so this leaves parts 0 and 1. The second
    // session then differs from the first in its parts as well as its name.
    two.parts.removeRange (2, 10);

    RecoveryStore first (state, 0);
    RecoveryStore second (state, 0);

    for (int round = 0; round < 3; ++round)
    {
        first.write (one.snapshot());
        second.write (two.snapshot());
        // The edit follows the snapshot, and no write is waited for. The third and last snapshot
        // therefore has a rot of 1.0 for the first session, while the part itself ends at 1.5.
        one.parts.getReference (0).rot += 0.5f;
        two.parts.getReference (0).rot -= 0.5f;
    }

    first.waitUntilIdle();
    second.waitUntilIdle();
    ASSERT_NE (first.getOwnCopy(), second.getOwnCopy());

    // Neither live copy is offered to a third window starting now.
    RecoveryStore third (state, 0);
    EXPECT_FALSE (third.claimAbandonedCopy().has_value());

    PictureSources unused;
    // readCopy reads a folder without claiming it, which lets the test look into the copies while
    // their stores are still running.
    const auto readOne = RecoveryStore::readCopy (first.getOwnCopy(), unused);
    const auto readTwo = RecoveryStore::readCopy (second.getOwnCopy(), unused);
    // Takes back the edit made after the last snapshot, from 1.5 to 1.0 here and from -1.5 to -1.0
    // below, so the rigs equal what was written last.
    one.parts.getReference (0).rot -= 0.5f;
    two.parts.getReference (0).rot += 0.5f;
    EXPECT_EQ (readOne.projectText, ProjectFile::buildProjectJson (one.parts));
    EXPECT_EQ (readTwo.projectText, ProjectFile::buildProjectJson (two.parts));
    EXPECT_EQ (readTwo.projectName, "Villain");
}

TEST (RecoveryStore, TheCopyOfAKilledProcessIsOfferedAndALiveOneIsNot)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session mine (scratch.file ("mine"), 5);
    const Session killed (scratch.file ("killed"), 6);

    RecoveryStore live (state, 0);
    live.write (mine.snapshot());
    live.waitUntilIdle();

    // A real second process is needed, because the copy's folder name and lock carry the process
    // id. The child makes a store of its own after the fork, as a fork carries over just the
    // calling thread. SIGKILL then ends it without running destructors, so nothing is tidied up.
    // The alarm keeps a child that hangs from blocking waitpid for good.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::alarm (60);
        RecoveryStore store (state, 0);
        store.write (killed.snapshot());
        store.waitUntilIdle();
        ::kill (::getpid(), SIGKILL);
        ::_exit (1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // Had the kill failed, the child would have left through _exit, which also keeps it from
    // running on into the remaining tests, and this check would fail.
    ASSERT_TRUE (WIFSIGNALED (status));

    RecoveryStore starting (state, 0);
    const auto offer = starting.claimAbandonedCopy();
    ASSERT_TRUE (offer.has_value());
    EXPECT_FALSE (offer->damaged);
    EXPECT_NE (starting.getClaimedCopy(), live.getOwnCopy());
    // The folder name begins with the id of the process that wrote the copy, followed by a hyphen.
    // The lock file still has that id as text after the claim by another process.
    EXPECT_TRUE (starting.getClaimedCopy().getFileName().startsWith (juce::String ((int) child) + "-"));
    EXPECT_EQ (starting.getClaimedCopy().getChildFile ("lock").loadFileAsString().trim(), juce::String ((int) child));

    // A window starting at the same moment does not offer it a second time.
    RecoveryStore alsoStarting (state, 0);
    EXPECT_FALSE (alsoStarting.claimAbandonedCopy().has_value());

    PictureSources sources;
    EXPECT_EQ (starting.restoreClaimed (sources).projectText, ProjectFile::buildProjectJson (killed.parts));
}

// After a restore the store goes on in the claimed folder instead of opening a second one.
// Otherwise the old copy would stay behind and be offered again at a later start.
TEST (RecoveryStore, ARestoredCopyBecomesTheSessionsOwn)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session session (scratch.file ("downloads"), 7);
    const auto abandoned = writeAbandonedCopy (state, session);

    RecoveryStore next (state, 0);
    ASSERT_TRUE (next.claimAbandonedCopy().has_value());
    PictureSources sources;
    auto restored = next.restoreClaimed (sources);
    ASSERT_FALSE (restored.outcome.wasRefused());
    EXPECT_EQ (next.getOwnCopy(), abandoned);

    // Editing on writes into the same folder, and what is written reads back.
    restored.parts.getReference (0).x = 42.0f;
    next.noteChanged();
    // The sources filled by the restore are passed on here, so the pictures are known by their
    // original PNG bytes. That is why four picture files remain at the end, with no second set
    // beside them.
    next.write (RecoveryStore::Snapshot::take (restored.parts, sources, restored.projectName, restored.projectFolder,
                                               restored.ikModeOn, restored.ikDirection));
    next.waitUntilIdle();

    EXPECT_EQ (namesIn (state.getChildFile ("recovery")), juce::StringArray ({ abandoned.getFileName() }));
    PictureSources again;
    EXPECT_EQ (RecoveryStore::readCopy (abandoned, again).projectText, ProjectFile::buildProjectJson (restored.parts));
    EXPECT_EQ (namesIn (abandoned.getChildFile ("pictures")).size(), 4);
}

// Goes through the ways a session can end, one store per block, as the end of the block is the end
// of that session. What counts is what the next store finds under recovery.
TEST (RecoveryStore, QuitsAndSavesDecideWhatIsLeftForTheNextStart)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session session (scratch.file ("downloads"), 8);

    {
        // A clean quit with nothing unsaved leaves nothing.
        RecoveryStore store (state, 0);
        store.write (session.snapshot());
        store.waitUntilIdle();
        store.quitWithNothingUnsaved();
    }

    EXPECT_TRUE (namesIn (state.getChildFile ("recovery")).isEmpty());

    {
        // A save removes the copy; a crash after it offers nothing.
        RecoveryStore store (state, 0);
        store.write (session.snapshot());
        // The save is noted without waiting for the write before it. Whichever state that write is
        // in, the copy must not be offered afterwards.
        store.noteSaved();
        store.waitUntilIdle();
    }

    {
        RecoveryStore store (state, 0);
        // The claim also clears what a saved session left behind, so it has to come before the
        // check that the folder is empty.
        EXPECT_FALSE (store.claimAbandonedCopy().has_value());
        EXPECT_TRUE (namesIn (state.getChildFile ("recovery")).isEmpty());

        // A quit with unsaved changes writes the last state and keeps it.
        store.write (session.snapshot());
        session.parts.getReference (0).name = "renamed just before the quit";
        // The rename is in no earlier snapshot, so finding it again proves that the quit wrote
        // this last state. No wait follows: the store is destroyed right after, and the copy must
        // be complete by then.
        store.quitKeeping (session.snapshot());
    }

    RecoveryStore next (state, 0);
    ASSERT_TRUE (next.claimAbandonedCopy().has_value());
    PictureSources sources;
    EXPECT_EQ (next.restoreClaimed (sources).parts[0].name, "renamed just before the quit");
}

TEST (RecoveryStore, DiscardKeepsTheNewestTenDatedCopies)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    Session session (scratch.file ("downloads"), 9);

    // Twelve rounds, Take 0 to Take 11, are two more than are kept. Each round abandons a copy,
    // claims it with a new store and discards it, so the two oldest, Take 0 and Take 1, have to
    // drop out.
    for (int i = 0; i < 12; ++i)
    {
        session.projectName = "Take " + juce::String (i);
        writeAbandonedCopy (state, session);

        RecoveryStore next (state, 0);
        const auto offer = next.claimAbandonedCopy();
        ASSERT_TRUE (offer.has_value());
        EXPECT_EQ (offer->projectName, session.projectName);
        next.discardClaimed();
        EXPECT_FALSE (next.claimAbandonedCopy().has_value());
    }

    const auto dated = namesIn (state.getChildFile ("discarded"));
    // The dated names sort by time, which makes the last entry the newest and the first the oldest
    // of those kept. With ten kept out of twelve, the oldest is Take 2.
    ASSERT_EQ (dated.size(), RecoveryStore::keptDiscarded);
    EXPECT_TRUE (namesIn (state.getChildFile ("recovery")).isEmpty());

    // The newest is the last discarded, and it still reads whole.
    PictureSources sources;
    const auto newest = RecoveryStore::readCopy (state.getChildFile ("discarded").getChildFile (dated[dated.size() - 1]), sources);
    EXPECT_EQ (newest.projectName, "Take 11");
    const auto oldest = RecoveryStore::readCopy (state.getChildFile ("discarded").getChildFile (dated[0]), sources);
    EXPECT_EQ (oldest.projectName, "Take 2");
}

TEST (RecoveryStore, ACopyNotDecidedOnIsKeptDatedAtACleanQuit)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const Session session (scratch.file ("downloads"), 10);
    writeAbandonedCopy (state, session);

    RecoveryStore next (state, 0);
    ASSERT_TRUE (next.claimAbandonedCopy().has_value());
    // The copy was claimed but neither restored nor discarded. A clean quit clears the session's
    // own copy, yet this one is another session's unsaved work, so it moves to the dated folders
    // instead of being deleted.
    next.quitWithNothingUnsaved();

    EXPECT_TRUE (namesIn (state.getChildFile ("recovery")).isEmpty());
    EXPECT_EQ (namesIn (state.getChildFile ("discarded")).size(), 1);
}

TEST (RecoveryStore, WritesWaitForTheDelayAndGatherChanges)
{
    kmtest::ScratchFolder scratch;
    // A delay of one minute, in milliseconds: a change has been noted, but the write must not be
    // due yet when the test asks straight away.
    RecoveryStore slow (scratch.file ("state"), 60 * 1000);
    EXPECT_FALSE (slow.isWriteDue());
    slow.noteChanged();
    EXPECT_FALSE (slow.isWriteDue());

    RecoveryStore prompt (scratch.file ("state"), 0);
    EXPECT_FALSE (prompt.isWriteDue());
    prompt.noteChanged();
    // Two changes before a write make one write due, and a single call to write settles both. A
    // change noted after that makes the next one due.
    prompt.noteChanged();
    EXPECT_TRUE (prompt.isWriteDue());

    const Session session (scratch.file ("downloads"), 11);
    prompt.write (session.snapshot());
    EXPECT_FALSE (prompt.isWriteDue());
    prompt.waitUntilIdle();
    EXPECT_FALSE (prompt.isWriteDue());
    prompt.noteChanged();
    EXPECT_TRUE (prompt.isWriteDue());
}

TEST (RecoveryStore, AStateFolderThatCannotBeWrittenTurnsRecoveryOffUntilItCanAgain)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    ASSERT_TRUE (state.createDirectory());
    // Mode 0555 lets the folder be read and entered but nothing be created in it. This works for
    // an ordinary user, as root is not held back by the mode bits.
    ASSERT_EQ (::chmod (state.getFullPathName().toRawUTF8(), 0555), 0);
    const Session session (scratch.file ("downloads"), 12);

    RecoveryStore store (state, 0);
    // Nothing has been tried yet, so recovery still counts as on. The failed write below is what
    // turns it off here.
    EXPECT_FALSE (store.isRecoveryOff());
    store.write (session.snapshot());
    store.waitUntilIdle();

    EXPECT_TRUE (store.isRecoveryOff());
    EXPECT_EQ (store.getStatus().getMessage(), "Recovery is off: cannot write: the folder is read-only");
    EXPECT_FALSE (store.claimAbandonedCopy().has_value());

    ASSERT_EQ (::chmod (state.getFullPathName().toRawUTF8(), 0755), 0);
    // The same store is used again: being off is no final state, and the next write that succeeds
    // ends it.
    store.write (session.snapshot());
    store.waitUntilIdle();
    EXPECT_FALSE (store.isRecoveryOff()) << store.getStatus().getMessage();
}

//==============================================================================
namespace
{
    // Asserts that the searched text is there, so a table row that no longer fits the written
    // format fails instead of leaving the copy intact. The null line ending tells JUCE to leave
    // line breaks as they are; its default would rewrite them, and more than the named text would
    // change.
    void replaceInFile (const juce::File& file, const juce::String& from, const juce::String& to)
    {
        const auto text = file.loadFileAsString();
        ASSERT_TRUE (text.contains (from)) << from;
        ASSERT_TRUE (file.replaceWithText (text.replace (from, to), false, false, nullptr));
    }

    // Finds the project text by pattern, since the number in its name depends on how often the
    // store has written. With no match the result is an empty File.
    juce::File projectTextOf (const juce::File& copy)
    {
        return copy.findChildFiles (juce::File::findFiles, false, "project-*.kmx").getFirst();
    }
}

// Takes a good copy for each row, spoils it in one way and expects the same behaviour throughout:
// it is offered as damaged, restoring is refused with nothing loaded, and discarding keeps it
// among the dated copies. The user's work is not thrown away just because the program cannot read
// it.
TEST (RecoveryStore, ADamagedTruncatedFutureOrHostileCopyIsOfferedAsDamaged)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& copy)> damage;
    };

    // The rows go from unreadable JSON, through files that are no plain files, to readable values
    // that break a rule: a name with a path in it, a relative folder, a direction of 7, or 1e300,
    // which is far beyond the largest float of about 3.4e38.
    const Case cases[] = {
        { "recovery.json not JSON", [] (const juce::File& c) { c.getChildFile ("recovery.json").replaceWithText ("garbage{"); } },
        { "recovery.json cut short", [] (const juce::File& c)
          {
              const auto text = c.getChildFile ("recovery.json").loadFileAsString();
              c.getChildFile ("recovery.json").replaceWithText (text.substring (0, text.length() / 2));
          } },
        { "recovery.json empty", [] (const juce::File& c) { c.getChildFile ("recovery.json").replaceWithText ({}); } },
        { "recovery.json an array", [] (const juce::File& c) { c.getChildFile ("recovery.json").replaceWithText ("[1, 2]"); } },
        { "nested a million deep", [] (const juce::File& c)
          { c.getChildFile ("recovery.json").replaceWithText (juce::String::repeatedString ("[", 1000000)); } },
        { "recovery.json a pipe that never ends", [] (const juce::File& c)
          {
              // Opening a pipe for reading waits until something opens it for writing, which does
              // not happen here. Reading the manifest the plain way would hang the test.
              const auto manifest = c.getChildFile ("recovery.json");
              manifest.deleteFile();
              ASSERT_EQ (::mkfifo (manifest.getFullPathName().toRawUTF8(), 0600), 0);
          } },
        { "recovery.json a link to an endless device", [] (const juce::File& c)
          {
              // The device delivers zero bytes without end, so a reader that follows the link and
              // reads to the end of the file would not finish.
              const auto manifest = c.getChildFile ("recovery.json");
              manifest.deleteFile();
              juce::File ("/dev/zero").createSymbolicLink (manifest, true);
          } },
        { "from a newer version", [] (const juce::File& c) { replaceInFile (c.getChildFile ("recovery.json"), "\"format\": 1", "\"format\": 2"); } },
        { "format as text", [] (const juce::File& c) { replaceInFile (c.getChildFile ("recovery.json"), "\"format\": 1", "\"format\": \"1\""); } },
        { "project text truncated", [] (const juce::File& c)
          {
              // Ten characters less changes the length of the text. The later row that turns 10.0
              // into 90.0 keeps the length, so comparing sizes alone would miss it and the content
              // has to be checked.
              const auto text = projectTextOf (c).loadFileAsString();
              projectTextOf (c).replaceWithText (text.substring (0, text.length() - 10), false, false, nullptr);
          } },
        { "project text missing", [] (const juce::File& c) { projectTextOf (c).deleteFile(); } },
        { "project text edited, same length", [] (const juce::File& c) { replaceInFile (projectTextOf (c), "\"x\": 10.0", "\"x\": 90.0"); } },
        { "project text a link to an endless device", [] (const juce::File& c)
          {
              const auto text = projectTextOf (c);
              text.deleteFile();
              juce::File ("/dev/zero").createSymbolicLink (text, true);
          } },
        { "project file outside the copy", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"projectFile\": \"project-1.kmx\"", "\"projectFile\": \"../../x.kmx\""); } },
        { "project name leaving its folder", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"projectName\": \"Hero\"", "\"projectName\": \"../../Hero\""); } },
        { "project folder relative", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"projectFolder\": \"/", "\"projectFolder\": \""); } },
        { "picture name leaving the copy", [] (const juce::File& c)
          {
              // Cuts the first picture key out of the manifest, the text between "picture": " and
              // the next quote. The replacement then hits each place where the key stands,
              // including the entry of part 4, which shares the picture.
              const auto text = c.getChildFile ("recovery.json").loadFileAsString();
              const auto key = text.fromFirstOccurrenceOf ("\"picture\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
              replaceInFile (c.getChildFile ("recovery.json"), key, "../../../../etc/passwd");
          } },
        { "a part's state missing", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"visible\": false", "\"visibility\": false"); } },
        { "an IK base no float holds", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"ikBaseX\": 7.5", "\"ikBaseX\": 1e300"); } },
        { "IK direction out of range", [] (const juce::File& c)
          { replaceInFile (c.getChildFile ("recovery.json"), "\"ikDirection\": 0", "\"ikDirection\": 7"); } },
        { "more parts in the text than states", [] (const juce::File& c)
          {
              const auto manifest = c.getChildFile ("recovery.json");
              auto root = juce::JSON::parse (manifest.loadFileAsString());
              // A JUCE var shares its array between copies, so removing the last entry here
              // changes root itself. The manifest then has five states for the six parts in the
              // project text.
              root.getProperty ("parts", {}).getArray()->removeLast();
              manifest.replaceWithText (JsonTextWriter::toString (root), false, false, nullptr);
          } },
    };

    kmtest::ScratchFolder scratch;
    const Session session (scratch.file ("downloads"), 13);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = scratch.file ("state");
        // The rows share one state folder path. Without the clearing, copies discarded by earlier
        // rows would add to the count of one checked at the end.
        state.deleteRecursively();
        const auto copy = writeAbandonedCopy (state, session);
        c.damage (copy);

        RecoveryStore next (state, 0);
        const auto offer = next.claimAbandonedCopy();
        // Damage does not hide a copy: it must still be offered, with the flag set, so that it can
        // be dealt with.
        ASSERT_TRUE (offer.has_value());
        EXPECT_TRUE (offer->damaged);

        PictureSources sources;
        const auto restored = next.restoreClaimed (sources);
        EXPECT_TRUE (restored.outcome.wasRefused());
        EXPECT_EQ (restored.outcome.getReason(), FileOutcome::Reason::recoveryDamaged);
        EXPECT_TRUE (restored.parts.isEmpty());
        // A refused restore must not leave pictures behind in the caller's object, even where the
        // damage lies in one value and the picture files are still good.
        EXPECT_EQ (sources.size(), 0);

        // Discard still keeps it, dated, and it is never offered again.
        next.discardClaimed();
        EXPECT_FALSE (next.claimAbandonedCopy().has_value());
        EXPECT_EQ (namesIn (state.getChildFile ("discarded")).size(), 1);
    }
}

// A lost picture is milder than a damaged manifest or project text: the restore goes through with
// a warning, and the part stays in the rig without its picture.
TEST (RecoveryStore, AMissingOrDamagedPictureRestoresTheRestAndSaysSo)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const Session session (scratch.file ("downloads"), 14);
    const auto copy = writeAbandonedCopy (state, session);

    // Part 0 and part 4 share the first picture, which goes missing.
    const auto manifest = copy.getChildFile ("recovery.json").loadFileAsString();
    ASSERT_EQ (copy.getChildFile ("pictures").getNumberOfChildFiles (juce::File::findFiles, "*.png"), 4);

    // The key in the manifest plus ".png" is the name of the picture's file. The first key belongs
    // to part 0 and serves part 4 too, hence one missing picture of 2 parts in the message.
    const auto firstKey = manifest.fromFirstOccurrenceOf ("\"picture\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    copy.getChildFile ("pictures").getChildFile (firstKey + ".png").deleteFile();

    RecoveryStore next (state, 0);
    ASSERT_TRUE (next.claimAbandonedCopy().has_value());
    PictureSources sources;
    const auto restored = next.restoreClaimed (sources);

    ASSERT_FALSE (restored.outcome.wasRefused());
    EXPECT_TRUE (restored.outcome.isWarning());
    EXPECT_EQ (restored.outcome.getMessage(), "Restored Hero.kmx in " + FileOutcome::describeFolder (session.projectFile.getParentDirectory())
                                              + " (6 parts); a picture of 2 parts was not found");
    EXPECT_FALSE (restored.parts[0].image.isValid());
    EXPECT_TRUE (restored.parts[1].image.isValid());
    // The project text is stored apart from the pictures, so it comes back complete although part
    // 0 has lost its image.
    EXPECT_EQ (restored.projectText, ProjectFile::buildProjectJson (session.parts));
}

//==============================================================================
namespace
{
    /** A folder of the user's, as a link in the state folder may lead to one:
        photos/p, and folders named like the program's copies. */
    juce::File makeUsersFolder (const juce::File& where)
    {
        where.getChildFile ("photos").createDirectory();
        where.getChildFile ("photos/p").replaceWithText ("a photo");

        // Fourteen folders, more than the ten dated copies that are kept. The first seven look
        // like dated copies, from 2024-01-01 to 2024-01-07, the others like session copies, from
        // 4711-0a1b2c17 to 4711-0a1b2c23. A cleanup that went by names through a link would hit
        // them.
        for (int i = 0; i < 14; ++i)
        {
            const auto name = i < 7 ? "2024-01-0" + juce::String (1 + i % 9) + "_00-00-00-000" : "4711-0a1b2c" + juce::String (10 + i);
            where.getChildFile (name).createDirectory();
            where.getChildFile (name).getChildFile ("keep").replaceWithText ("mine " + juce::String (i));
        }

        return where;
    }

    // Makes a symbolic link at the second path that leads to the first. The folder that is to hold
    // the link must exist already, or the call fails and the path is shown.
    void link (const juce::File& target, const juce::File& at)
    {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    }

    // The status expected for a foreign item: it names the exact path found, so the user can tell
    // what stands in the way.
    juce::String offWords (const juce::File& found)
    {
        return "Recovery is off: " + FileOutcome::notOurFolderWords (found);
    }
}

// Puts something foreign in a place the store uses and runs a whole session over it: start, write,
// discard and quit. The store has to turn itself off and name what it found, and both the planted
// item and the user's folder must be unchanged at the end.
TEST (RecoveryStore, NothingItDidNotMakeIsFollowedOrRemovedAndRecoveryIsOffNamingIt)
{
    struct Case
    {
        const char* what;
        bool abandonedCopy;                                     // a copy to offer, written first
        // Sets up the foreign item. The rows without an abandoned copy create the state folder
        // themselves, because nothing has been written into it by then.
        std::function<void (const juce::File& state, const juce::File& users)> plant;
        const char* named;                                      // what the status names, under the state folder
    };

    const Case cases[] = {
        { "recovery/ a link to the user's folder", false,
          [] (const juce::File& state, const juce::File& users) { state.createDirectory(); link (users, state.getChildFile ("recovery")); },
          "recovery" },
        { "recovery/ a plain file", false,
          [] (const juce::File& state, const juce::File&) { state.createDirectory(); state.getChildFile ("recovery").replaceWithText ("mine"); },
          "recovery" },
        { "discarded/ a link to the user's folder", true,
          [] (const juce::File& state, const juce::File& users) { link (users, state.getChildFile ("discarded")); },
          "discarded" },
        { "a folder of the user's in recovery/, without lock or recovery.json", true,
          [] (const juce::File& state, const juce::File&)
          {
              state.getChildFile ("recovery/photos").createDirectory();
              state.getChildFile ("recovery/photos/p").replaceWithText ("a photo");
          },
          "recovery/photos" },
        { "a folder named like a copy in recovery/, without lock or recovery.json", true,
          [] (const juce::File& state, const juce::File&)
          {
              state.getChildFile ("recovery/4711-0a1b2c3d").createDirectory();
              state.getChildFile ("recovery/4711-0a1b2c3d/p").replaceWithText ("a photo");
          },
          "recovery/4711-0a1b2c3d" },
        { "a link named like a copy in recovery/, to the user's folder", true,
          [] (const juce::File& state, const juce::File& users) { link (users, state.getChildFile ("recovery/4711-0a1b2c3d")); },
          "recovery/4711-0a1b2c3d" },
        { "folders named like dated copies in discarded/, without recovery.json", true,
          [] (const juce::File& state, const juce::File&)
          {
              // The names run from 2024-01-01_00-00-00-010 to 2024-01-01_00-00-00-023, four more
              // than are kept. Thinning them out by name alone would delete the user's folders;
              // the status names the first one.
              for (int i = 0; i < 14; ++i)
              {
                  const auto dated = state.getChildFile ("discarded/2024-01-01_00-00-00-0" + juce::String (10 + i));
                  dated.createDirectory();
                  dated.getChildFile ("p").replaceWithText ("mine");
              }
          },
          "discarded/2024-01-01_00-00-00-010" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kmtest::ScratchFolder scratch;
        const auto state = scratch.file ("state");
        const auto users = makeUsersFolder (scratch.file ("users"));
        const Session session (scratch.file ("downloads"), 20);

        if (c.abandonedCopy)
            writeAbandonedCopy (state, session);

        // Planted after the copy is written, since a store that meets a foreign item refuses to
        // write, and there would be no copy to offer.
        c.plant (state, users);
        const auto found = state.getChildFile (c.named);
        // Both trees are recorded before the store starts, as a claim alone might already clear
        // things away.
        const auto usersBefore = kmtest::treeOf (users);
        const auto foundBefore = kmtest::treeOf (found);

        {
            // Said at the start, before any edit; abandoned work is still offered.
            RecoveryStore store (state, 0);
            const auto offer = store.claimAbandonedCopy();
            // The two rows that name recovery itself have no copy to offer. In the others, the
            // foreign item must not keep the abandoned work from being offered beside it.
            EXPECT_EQ (offer.has_value(), c.abandonedCopy && juce::String (c.named) != "recovery");
            EXPECT_TRUE (store.isRecoveryOff());
            EXPECT_EQ (store.getStatus().getMessage(), offWords (found));

            // A write refuses too, and says the same.
            store.write (session.snapshot());
            store.waitUntilIdle();
            EXPECT_EQ (store.getStatus().getMessage(), offWords (found));
            // The refused write has made no folder, so the store has no copy of its own to name.
            EXPECT_EQ (store.getOwnCopy(), juce::File());

            // Discard, and the clean quit that sets a claimed copy aside.
            store.discardClaimed();
            store.quitWithNothingUnsaved();
        }

        // Compared once the store is gone, so whatever its destructor does is covered as well.
        EXPECT_EQ (kmtest::treeOf (users), usersBefore);
        EXPECT_EQ (kmtest::treeOf (found), foundBefore);
    }
}

// Follows the leftovers of two saved sessions through two later starts. The first start removes
// what the program wrote, file by file, and keeps a folder as long as something else is in it; the
// second finds that remainder and treats it as foreign.
TEST (RecoveryStore, WhatASessionLeftIsClearedByTheNamesTheProgramWritesAndNothingElse)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const Session session (scratch.file ("downloads"), 21);
    juce::File savedCopy;

    // A session that saved and died leaves its folder without recovery.json,
    // and here something of the user's in it.
    {
        RecoveryStore saved (state, 0);
        saved.write (session.snapshot());
        saved.waitUntilIdle();
        saved.noteSaved();
        saved.waitUntilIdle();
        savedCopy = saved.getOwnCopy();
        // The save took the recovery data away but left the folder with its pictures directory,
        // which is where the foreign file goes now.
        ASSERT_TRUE (savedCopy.getChildFile ("pictures").isDirectory());
        savedCopy.getChildFile ("pictures/notes.txt").replaceWithText ("the user's");
    }

    // One more that saved and died, with nothing foreign in it, goes whole.
    {
        RecoveryStore saved (state, 0);
        saved.write (session.snapshot());
        saved.waitUntilIdle();
        saved.noteSaved();
        saved.waitUntilIdle();
    }

    // Both leftovers are still there, because neither store above asked for an abandoned copy, and
    // that is the call that clears them.
    ASSERT_EQ (namesIn (state.getChildFile ("recovery")).size(), 2);

    RecoveryStore next (state, 0);
    EXPECT_FALSE (next.claimAbandonedCopy().has_value());
    EXPECT_EQ (namesIn (state.getChildFile ("recovery")), juce::StringArray { savedCopy.getFileName() });
    // The lock is gone as well. From here on neither a lock nor recovery.json marks the folder as
    // a copy, which decides what the next start makes of it.
    EXPECT_EQ (namesIn (savedCopy), juce::StringArray { "pictures" });
    EXPECT_EQ (namesIn (savedCopy.getChildFile ("pictures")), juce::StringArray { "notes.txt" });

    // What is left is no copy of the program's any more: named, and kept.
    RecoveryStore after (state, 0);
    EXPECT_FALSE (after.claimAbandonedCopy().has_value());
    EXPECT_EQ (after.getStatus().getMessage(), offWords (savedCopy));
    EXPECT_EQ (savedCopy.getChildFile ("pictures/notes.txt").loadFileAsString(), "the user's");
}

// Fills backups, discarded and recovery inside folders that others may enter, and then looks for
// files open to others. The files' own modes have to protect them, since the folders do not.
TEST (StateFolder, FilesKeptThereAreTheUsersAloneWhateverTheFoldersModes)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    // With this mask a newly created file is normally readable by others, so files that come out
    // private were made so on purpose. The mask belongs to the whole process, hence the old value
    // is kept and put back before the checks.
    const auto previousMask = ::umask (022);

    // Folders an earlier version made, open to everyone for reading.
    for (auto* name : { "", "recovery", "backups", "discarded" })
    {
        // The empty name stands for the state folder itself, which therefore gets the same mode as
        // the three folders in it. It comes first, so its mode is set before theirs.
        state.getChildFile (name).createDirectory();
        ASSERT_EQ (::chmod (state.getChildFile (name).getFullPathName().toRawUTF8(), 0755), 0);
    }

    const auto project = scratch.file ("project/secret.kmx");
    project.getParentDirectory().createDirectory();
    ASSERT_TRUE (project.replaceWithText ("private"));
    ASSERT_EQ (::chmod (project.getFullPathName().toRawUTF8(), 0600), 0);

    const BackupStore backups (state);
    const auto kept = backups.keepPrevious (project, juce::String ("more private"));
    ASSERT_TRUE (kept.written.wasOk()) << kept.written.result.getErrorMessage();
    ASSERT_TRUE (kept.backup.existsAsFile());

    const Session session (scratch.file ("downloads"), 22);
    writeAbandonedCopy (state, session);
    {
        RecoveryStore next (state, 0);
        ASSERT_TRUE (next.claimAbandonedCopy().has_value());
        // The discard puts files into the discarded folder, and the copy written next stays in
        // recovery. With the backup made above, each of the three folders has something to check.
        next.discardClaimed();
    }
    writeAbandonedCopy (state, session);

    ::umask (previousMask);
    EXPECT_EQ (kmtest::filesOpenToOthers (state), juce::StringArray());
    EXPECT_EQ (namesIn (state.getChildFile ("discarded")).size(), 1);
    EXPECT_EQ (namesIn (state.getChildFile ("recovery")).size(), 1);
}
