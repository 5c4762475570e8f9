/*
 * Checks the status text that file operations leave behind, first on outcomes built by hand and
 * then on outcomes of real writes and picture imports in scratch folders. The table tests share
 * one pattern: a local struct pairs an input with its expected words, and a loop compares the two
 * exactly, so a change of wording has to be made in the tables too. The real-file tests set up
 * files and permissions first, run the writer or importer, and check the message that comes out.
 * The last test follows the bytes kept for an imported picture until they are dropped.
 */
#include "core/io/FileOutcome.h"
#include "formats/project/PictureSources.h"
#include "core/io/SafeFileWriter.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Operation = FileOutcome::Operation;
    using Reason = FileOutcome::Reason;
    using Kind = FileOutcome::Kind;

    // This path lies outside the test's home folder, so its folder is expected in full as
    // /srv/pictures, not shortened with a tilde.
    const juce::File arm ("/srv/pictures/arm.png");
}

// Builds outcomes straight from an operation, a file and a reason or part count, without touching
// the disk, so that wording can be tested for causes that are hard to bring about, such as a full
// disk.
TEST (FileOutcome, EveryOutcomeReadsAsTheStatusLineShowsIt)
{
    struct Case
    {
        FileOutcome outcome;
        Kind kind;
        // Kept apart from the kind because a success can warn too: a load with missing pictures
        // stays Kind::loaded and a save with a warning note stays Kind::saved, yet both expect
        // true here.
        bool warning;
        const char* words;
    };

    // Under the (test's) home folder, which the line shows as ~.
    const auto hero = kmtest::testHome().getChildFile ("rigs/Hero.kmx");
    const auto heroJson = kmtest::testHome().getChildFile ("rigs/Hero.json");

    // The part count shows for load and restore but not for save: 12 gives "(12 parts)", 1 gives
    // "(1 part)", while the save with 3 parts ends after the folder. Extra findings follow a
    // semicolon. A recovery refusal starts with "Recovery is off" and names the path only for
    // notOurFolder. Edit texts come through unchanged.
    const Case cases[] = {
        { FileOutcome::succeeded (Operation::save, hero, 3), Kind::saved, false, "Saved Hero.kmx in ~/rigs" },
        { FileOutcome::succeeded (Operation::exportBones, heroJson), Kind::exported, false, "Exported Hero.json in ~/rigs" },
        { FileOutcome::succeeded (Operation::load, hero, 12), Kind::loaded, false, "Loaded Hero.kmx in ~/rigs (12 parts)" },
        { FileOutcome::succeeded (Operation::load, hero, 1), Kind::loaded, false, "Loaded Hero.kmx in ~/rigs (1 part)" },
        { FileOutcome::succeeded (Operation::load, hero, 12).withMissingPictures (3), Kind::loaded, true,
          "Loaded Hero.kmx in ~/rigs (12 parts); a picture of 3 parts was not found" },
        { FileOutcome::succeeded (Operation::import, arm), Kind::imported, false, "Imported arm.png in /srv/pictures" },
        { FileOutcome::succeeded (Operation::restore, hero, 5), Kind::restored, false, "Restored Hero.kmx in ~/rigs (5 parts)" },
        { FileOutcome::refused (Operation::save, hero, Reason::folderReadOnly), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: the folder is read-only" },
        { FileOutcome::refused (Operation::save, hero, Reason::diskReadOnly), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: the disk is read-only" },
        { FileOutcome::refused (Operation::import, arm.getParentDirectory(), Reason::isAFolder), Kind::refused, true,
          "pictures in /srv not imported: it is a folder" },
        { FileOutcome::refused (Operation::load, hero, Reason::secondProject), Kind::refused, true,
          "Hero.kmx in ~/rigs not loaded: only the first project of a drop is loaded" },
        { FileOutcome::refused (Operation::save, hero, Reason::diskFull), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: the disk is full" },
        { FileOutcome::refused (Operation::exportBones, heroJson, Reason::fileProtected), Kind::refused, true,
          "Hero.json in ~/rigs not exported: cannot write: the file is protected" },
        { FileOutcome::refused (Operation::save, hero, Reason::folderMissing), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: the folder does not exist" },
        { FileOutcome::refused (Operation::save, hero, Reason::notAFile), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: it is not a file" },
        { FileOutcome::refused (Operation::save, hero, Reason::writeFailed), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: cannot write: the system refused" },
        { FileOutcome::refused (Operation::load, hero, Reason::notAProjectFile), Kind::refused, true,
          "Hero.kmx in ~/rigs not loaded: not a project file" },
        { FileOutcome::refused (Operation::load, hero, Reason::unreadable), Kind::refused, true,
          "Hero.kmx in ~/rigs not loaded: cannot read the file" },
        { FileOutcome::refused (Operation::import, arm, Reason::notAPicture), Kind::refused, true,
          "arm.png in /srv/pictures not imported: not a picture or damaged" },
        { FileOutcome::refused (Operation::import, arm, Reason::pictureTooLarge), Kind::refused, true,
          "arm.png in /srv/pictures not imported: picture too large" },
        { FileOutcome::refused (Operation::restore, hero, Reason::recoveryDamaged), Kind::refused, true,
          "Hero.kmx in ~/rigs not restored: the recovery copy is damaged" },
        { FileOutcome::refused (Operation::save, hero, Reason::outOfMemory), Kind::refused, true,
          "Hero.kmx in ~/rigs not saved: not enough memory" },
        { FileOutcome::refused (Operation::recovery, hero, Reason::diskFull), Kind::refused, true,
          "Recovery is off: cannot write: the disk is full" },
        { FileOutcome::refused (Operation::recovery, kmtest::testHome().getChildFile (".local/state/L/K/recovery"), Reason::notOurFolder),
          Kind::refused, true, "Recovery is off: ~/.local/state/L/K/recovery is not a folder of this program" },
        { FileOutcome::refused (Operation::recovery, juce::File ("/srv/state/recovery"), Reason::notOurFolder),
          Kind::refused, true, "Recovery is off: /srv/state/recovery is not a folder of this program" },
        { FileOutcome::succeeded (Operation::save, hero).withNote ("arm.png in the folder differs from the part's picture", true),
          Kind::saved, true, "Saved Hero.kmx in ~/rigs; arm.png in the folder differs from the part's picture" },
        { FileOutcome::ofEdit ("Pivot placed at the joint: hand at 3, 2 (150, 130)", false), Kind::edited, false,
          "Pivot placed at the joint: hand at 3, 2 (150, 130)" },
        { FileOutcome::ofEdit ("No pivot placed: torso (no parent)", true), Kind::edited, true,
          "No pivot placed: torso (no parent)" },
    };

    for (const auto& c : cases)
    {
        // The checks below are the same lines for each row, so a failure could not be matched to
        // its row without this trace.
        SCOPED_TRACE (c.words);
        EXPECT_EQ (c.outcome.getMessage(), juce::String (c.words));
        EXPECT_EQ (c.outcome.getKind(), c.kind);
        EXPECT_EQ (c.outcome.isWarning(), c.warning);
    }
}

// Covers the file description by itself, including the edges of the home folder, the root folder
// and an empty file.
TEST (FileOutcome, AFileIsNamedWithItsFolderAndTheHomeFolderAsATilde)
{
    const auto home = kmtest::testHome();

    struct Case
    {
        juce::File file;
        // Null marks the row whose expected text contains the home folder's real path and so
        // cannot be a literal.
        const char* words;
    };

    // A file directly in the home folder gives a bare "~", and one in the root gives "/". The
    // "-other" row guards against a plain prefix comparison: with a home of /tmp/h, the file
    // /tmp/h-other/Rig.kmx must read "Rig.kmx in /tmp/h-other", not "~-other". An empty juce::File
    // gives empty text.
    const Case cases[] = {
        { home.getChildFile ("proj/Rig.kmx"),        "Rig.kmx in ~/proj" },
        { home.getChildFile ("a/b c/Rig.kmx"),       "Rig.kmx in ~/a/b c" },
        { home.getChildFile ("Rig.kmx"),             "Rig.kmx in ~" },
        { juce::File ("/srv/rigs/Rig.kmx"),          "Rig.kmx in /srv/rigs" },
        { juce::File ("/Rig.kmx"),                   "Rig.kmx in /" },
        // A folder whose name only begins like the home's is not in it.
        { juce::File (home.getFullPathName() + "-other/Rig.kmx"), nullptr },
        { juce::File(),                              "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto expected = c.words != nullptr ? juce::String (c.words)
                                                 : "Rig.kmx in " + home.getFullPathName() + "-other";
        EXPECT_EQ (FileOutcome::describeFile (c.file), expected);
    }

    // Ties the description to the full message: the words after "Saved" must match the first row
    // of the table.
    EXPECT_EQ (FileOutcome::succeeded (Operation::save, home.getChildFile ("proj/Rig.kmx")).getMessage(), "Saved Rig.kmx in ~/proj");
}

// Provokes real write failures and passes the writer's result through ofWrite, so the path from
// the system's refusal to the words shown is tested as a whole.
TEST (FileOutcome, ARealFailedWriteNamesItsCause)
{
    kmtest::ScratchFolder scratch;

    const auto protectedFile = scratch.file ("Protected.kmx");
    ASSERT_TRUE (protectedFile.replaceWithText ("old"));
    // The text has to be written before the write permission goes. The scratch folder itself stays
    // writable, and on POSIX replacing a file by renaming needs permission on the folder alone, so
    // the refusal expected here has to come from the file's own mode.
    ASSERT_EQ (::chmod (protectedFile.getFullPathName().toRawUTF8(), 0444), 0);

    const auto readOnlyFolder = scratch.file ("locked");
    ASSERT_TRUE (readOnlyFolder.createDirectory());
    // 0555 keeps reading and searching allowed but forbids new entries, so the missing New.kmx
    // inside can be looked up but not created.
    ASSERT_EQ (::chmod (readOnlyFolder.getFullPathName().toRawUTF8(), 0555), 0);

    // A folder with a project's name: the target exists but can't be written as a file.
    const auto aFolder = scratch.file ("Folder.kmx");
    ASSERT_TRUE (aFolder.createDirectory());

    struct Case
    {
        juce::File target;
        const char* words;
    };

    // The words begin with a space because the loop puts the file's description in front of them.
    // The folder "gone" is never created, which gives the missing-folder case.
    const Case cases[] = {
        { protectedFile, " not saved: cannot write: the file is protected" },
        { readOnlyFolder.getChildFile ("New.kmx"), " not saved: cannot write: the folder is read-only" },
        { scratch.file ("gone").getChildFile ("Hero.kmx"), " not saved: cannot write: the folder does not exist" },
        { aFolder, " not saved: cannot write: it is not a file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        const auto written = SafeFileWriter::writeTextReporting (c.target, "{}");
        EXPECT_TRUE (written.failed());
        EXPECT_EQ (FileOutcome::ofWrite (Operation::save, c.target, written).getMessage(),
                   FileOutcome::describeFile (c.target) + juce::String (c.words));
    }

    // A refused write must leave the old content whole, not just report the failure.
    EXPECT_EQ (protectedFile.loadFileAsString(), "old");
    // The counterpart to the failures: the same ofWrite turns a successful result into a "Saved"
    // message. Checking the start is enough, as the scratch path varies.
    EXPECT_TRUE (FileOutcome::ofWrite (Operation::save, scratch.file ("ok.kmx"), SafeFileWriter::writeTextReporting (scratch.file ("ok.kmx"), "{}")).getMessage()
                 .startsWith ("Saved"));
}

// Separates two refusals that both yield no image: contents that can't be decoded, and a picture
// whose stated size is too large.
TEST (FileOutcome, AnImportThatFailsSaysWhetherThePictureIsDamagedOrTooLarge)
{
    using kmtest::PictureFixtures;
    kmtest::ScratchFolder scratch;

    PictureFixtures::Png png;
    png.width = 2;
    png.height = 1;
    // Four samples for each pixel: 2 * 1 * 4 = 8 values.
    png.samples = { 255, 0, 0, 255, 0, 0, 255, 128 };
    const auto good = PictureFixtures::makePng (png);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* words;
    };

    // {F} stands for the scratch folder, known only at run time. A PNG's closing chunk takes 12
    // bytes, so cutting 20 also removes 8 bytes of the chunk before it. The last two rows state
    // sizes far beyond their data, 100000 * 100000 being ten thousand million pixels, and must be
    // reported as too large, not as damaged.
    const Case cases[] = {
        { "arm.png", good, "Imported arm.png in {F}" },
        { "notes.png", juce::MemoryBlock ("just some text", 14), "notes.png in {F} not imported: not a picture or damaged" },
        { "cut.png", PictureFixtures::prefix (good, good.getSize() - 20), "cut.png in {F} not imported: not a picture or damaged" },
        { "huge.png", PictureFixtures::pngHeaderOnly (100000, 100000), "huge.png in {F} not imported: picture too large" },
        { "wide.png", PictureFixtures::withPngSize (good, 268435457, 1), "wide.png in {F} not imported: picture too large" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // A new object for each row keeps one import from influencing the next.
        PictureSources sources;
        const auto imported = sources.importFile (file);
        EXPECT_EQ (imported.outcome.getMessage(), juce::String (c.words).replace ("{F}", FileOutcome::describeFolder (scratch.get())));
        // Image and outcome must agree: a valid image exactly when the import was not refused.
        EXPECT_EQ (imported.image.isValid(), ! imported.outcome.wasRefused());
    }
}

// Checks which imports keep their original file bytes, and how long those bytes can be looked up
// through the image.
TEST (FileOutcome, AnImportedPngKeepsItsOwnBytesAndOtherFormatsKeepNone)
{
    using kmtest::PictureFixtures;
    kmtest::ScratchFolder scratch;

    PictureFixtures::Png png;
    png.width = 1;
    png.height = 1;
    png.samples = { 10, 20, 30, 40 };
    const auto pngBytes = PictureFixtures::makePng (png);
    const auto pngFile = scratch.file ("hand.png");
    ASSERT_TRUE (pngFile.replaceWithData (pngBytes.getData(), pngBytes.getSize()));

    juce::Image picture (juce::Image::ARGB, 3, 3, true);
    picture.setPixelAt (1, 1, juce::Colours::red);
    const auto jpegBytes = PictureFixtures::makeJpeg (picture);
    // JPEG bytes under a .png name, so keeping the bytes has to depend on the contents and not on
    // the extension.
    const auto jpegFile = scratch.file ("photo.png");
    ASSERT_TRUE (jpegFile.replaceWithData (jpegBytes.getData(), jpegBytes.getSize()));

    PictureSources sources;
    const auto hand = sources.importFile (pngFile);
    const auto photo = sources.importFile (jpegFile);

    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE (sources.pngFileOf (hand.image), nullptr);
    // Compares whole files: the bytes must be those read from disk, and a picture encoded anew
    // could differ from them even with equal pixels.
    EXPECT_EQ (*sources.pngFileOf (hand.image), pngBytes);
    EXPECT_EQ (sources.pngFileOf (photo.image), nullptr);

    // A copy of the image is the same picture; a part that is gone drops it.
    const auto copy = hand.image;
    // Copying a juce::Image shares its pixel data, so the lookup must find the same entry through
    // either handle.
    EXPECT_NE (sources.pngFileOf (copy), nullptr);

    juce::Array<RigPart> parts;
    // The empty list means no part uses a picture any more. Both hand.image and copy are still
    // alive here, so the entry must go because of the list and not because the last image handle
    // was released.
    sources.forgetAllBut (parts);
    EXPECT_EQ (sources.pngFileOf (copy), nullptr);
}
