/*
 * Checks what the user is told about files and unsaved work, and that the words match what
 * happened on disk. Some tests run a document alone on a Workbench and read the status content
 * computed from it; others build the whole panel and look at the line's buttons, timers or pixels.
 * The recovery tests play several sessions one after another on one state folder: a session ends
 * when its store or panel goes out of scope, and the next one finds the copy it left. Writing
 * happens apart from the caller, so tests wait for the store to become idle before they read the
 * folder.
 */
#include "EditorFixtures.h"

#include "editor/EditorColours.h"
#include "editor/StatusLine.h"
#include "session/BackupStore.h"
#include "support/FileTree.h"
#include "support/ZipFixtures.h"

#include <cstring>
#include <functional>
#include <unistd.h>

// JUCE's own one-message step of the Linux message loop; this build permits
// no modal loops, so runDispatchLoopUntil is not there to pump with.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace edtest;

namespace
{
    /** The document's workbench, and what the status line shows of it. */
    struct Workbench : sessiontest::Workbench
    {
        // Computed afresh from the document on each call, so a test can compare the status before
        // and after an operation without a panel.
        StatusLine::Content status() const { return StatusLine::Content::of (document); }
    };

    /** Leaves the recovery copy a session would leave when it is killed: the
        store is gone, its lock with it, and the copy stays. */
    void leaveAbandonedCopy (const juce::File& state, const juce::Array<RigPart>& parts,
                             const juce::String& name, const juce::File& folder, bool ikModeOn = false)
    {
        // The store lives only in this function. Its end without a save or a discard is what makes
        // the copy count as abandoned for the next session on the same state folder.
        RecoveryStore store (state, 0);
        PictureSources sources;
        store.noteChanged();
        store.write (RecoveryStore::Snapshot::take (parts, sources, name, folder, ikModeOn, 1));
        // The copy has to be on disk before the store is destroyed, and the result of the write is
        // known only then.
        store.waitUntilIdle();
        // A failed ASSERT leaves just this function, not the test, which is why the callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_FALSE (store.isRecoveryOff()) << store.getStatus().getMessage();
    }

    juce::Array<RigPart> twoParts()
    {
        // The parts differ in picture size, colour, place and rotation, and the arm hangs on bg,
        // so a restore that mixed them up or lost a field would show in the comparison.
        auto bg = makePart ("bg");
        bg.image = pictureWithHole (8, 8, juce::Colour (0xFF208040));
        auto arm = makePart ("arm", "bg", 30.0f, 40.0f);
        arm.image = pictureWithHole (4, 6, juce::Colour (0xFFC04020));
        arm.rot = 0.25f;
        return { bg, arm };
    }

    juce::TextButton* statusButton (MainComponent& panel, const juce::String& caption)
    {
        // Finds a button by its caption whether it is visible or not, and gives nullptr if no
        // child has that caption. A test of what the user sees must therefore ask isVisible as
        // well.
        for (auto* child : childOf<StatusLine> (panel).getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == caption)
                return b;

        return nullptr;
    }

    bool isShownAt (MainComponent& panel, juce::TextButton* b, EditorLayout::Box place)
    {
        // The layout boxes are in the panel's coordinates while the button's bounds are its own,
        // so they are converted before the exact comparison.
        return b != nullptr && b->isVisible() && panel.getLocalArea (b, b->getLocalBounds()) == place.toRectangle();
    }

    /** Delivers messages (the timers' among them) until the condition holds
        or the time is up. */
    bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // The time limit is checked between messages, so one slow message can overrun it. With a
        // condition that stays false the function serves as a plain wait that keeps the timers
        // running.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);

        // Asked once more after the loop, so a condition fulfilled by the last message still
        // counts when the time is up.
        return condition();
    }

    /** The copy this session keeps, read back as a restore would read it. */
    RecoveryStore::Recovered ownCopy (const ProjectDocument& document)
    {
        // The sources are local because the callers look only at the recovered project text. Call
        // hasOwnCopy first where the copy may not exist yet.
        PictureSources sources;
        return RecoveryStore::readCopy (document.getRecoveryStore().getOwnCopy(), sources);
    }

    bool hasOwnCopy (const ProjectDocument& document)
    {
        // The store may have no copy, which shows as an empty File, or a folder in which
        // recovery.json is not written yet. Both count as having none.
        const auto copy = document.getRecoveryStore().getOwnCopy();
        return copy != juce::File() && copy.getChildFile ("recovery.json").existsAsFile();
    }

    const juce::File heroLayers { juce::String (KINEMORPHICA_SOURCE_DIR) + "/examples/hero/Hero.ora" };

    /** An OpenRaster file of four layers, top first: one half opaque, one in
        a blend mode, one hidden and a plain one at the bottom. */
    juce::File writeLayersWithEffects (const juce::File& file)
    {
        // One orange picture serves all four layers; they differ only in the attributes that the
        // import has to report.
        juce::Image picture (juce::Image::ARGB, 4, 4, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);

        const char* stack = "<?xml version='1.0' encoding='UTF-8'?>"
                            "<image w=\"4\" h=\"4\"><stack>"
                            "<layer name=\"veil\" src=\"data/p.png\" opacity=\"0.5\"/>"
                            "<layer name=\"glow\" src=\"data/p.png\" composite-op=\"svg:screen\"/>"
                            "<layer name=\"sketch\" src=\"data/p.png\" visibility=\"hidden\"/>"
                            "<layer name=\"paper\" src=\"data/p.png\"/>"
                            "</stack></image>";

        // Our own zip writer: JUCE's builder shifts a negative value for an entry without a date.
        const auto ora = kmtest::ZipFixtures::makeOra (stack, { { "data/p.png", png.getMemoryBlock() } });
        file.replaceWithData (ora.getData(), ora.getSize());
        return file;
    }

    /** A PNG header that declares a picture far beyond the decoder's bounds. */
    juce::File writeOversizedPng (const juce::File& file)
    {
        const juce::uint8 header[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40, 8, 6, 0, 0, 0 };
        // Nothing follows the header, so the answer "picture too large" has to come from the
        // declared size, before a pixel is decoded.
        file.replaceWithData (header, sizeof (header));
        return file;
    }
} // namespace

//==============================================================================
TEST (StatusWords, EachFileOperationSaysWhatItDid)
{
    // One file operation and the state it must leave: the exact words, whether they are a warning,
    // and whether unsaved changes remain. The last two are independent: a save without a backup
    // warns but leaves nothing unsaved, while an export succeeds and leaves the changes unsaved.
    struct Case
    {
        const char* what;
        std::function<void (Workbench&)> run;
        // {P}, {L} and {S} stand for the project folder, the folder of loose pictures and the
        // folder of the hero example. They are filled in after the run, because the first two
        // belong to the workbench made for that case.
        const char* words;
        bool warning;
        bool unsavedAfter;
    };

    // Writes a project of three parts by hand and a picture for bg alone, so torso and arm are the
    // "2 parts" of the expected message.
    const auto heroWithTwoPicturesMissing = [] (Workbench& w)
    {
        Rig rig;
        addParts (rig, { makePart ("bg"), makePart ("torso"), makePart ("arm", "torso") });
        w.project.getChildFile ("Hero.kmx").replaceWithText (ProjectFile::buildProjectJson (rig.getParts()));
        writePng (w.project.getChildFile ("bg.png"));
    };

    // Gives the file contents first and then makes it read-only, so a write to it must fail while
    // the folder itself stays writable.
    const auto protect = [] (const juce::File& file) { file.replaceWithText ("precious"); file.setReadOnly (true); };

    // clang-format off
    const Case cases[] =
    {
        { "an imported PNG",             [] (Workbench& w) { w.importLoose ("arm"); },
          "Imported arm.png in {L}", false, true },
        { "an import of no picture",     [] (Workbench& w) { w.loose.getChildFile ("bad.png").replaceWithText ("not a picture");
                                                             // The name promises a PNG but the contents are plain
                                                             // text, so the refusal has to come from decoding the
                                                             // file.
                                                             w.document.importImageFile (w.loose.getChildFile ("bad.png")); },
          "bad.png in {L} not imported: not a picture or damaged", true, false },
        { "an import too large",         [] (Workbench& w) { w.document.importImageFile (writeOversizedPng (w.loose.getChildFile ("huge.png"))); },
          "huge.png in {L} not imported: picture too large", true, false },
        { "an import of a vanished file", [] (Workbench& w) { w.document.importImageFile (w.loose.getChildFile ("gone.png")); },
          "gone.png in {L} not imported: cannot read the file", true, false },
        { "an imported OpenRaster file", [] (Workbench& w) { w.document.importImageFile (heroLayers); },
          "Imported Hero.ora in {S}; layer \"sketch\" is hidden: skipped; layer \"background\" is the background", true, true },
        { "an OpenRaster file with effects", [] (Workbench& w) { w.document.importImageFile (writeLayersWithEffects (w.loose.getChildFile ("Fx.ora"))); },
          "Imported Fx.ora in {L}; layer \"veil\" has opacity 0.5: imported fully opaque; "
          "layer \"glow\" has blend mode svg:screen: imported as normal; layer \"sketch\" is hidden: skipped; "
          "layer \"paper\" is the background", true, true },
        { "a damaged OpenRaster file",   [] (Workbench& w) { w.loose.getChildFile ("broken.ora").replaceWithText ("PK this is no archive");
                                                             // Starts with the letters of a zip archive and then
                                                             // breaks off into text, and the message must give
                                                             // that reason after the general one.
                                                             w.document.importImageFile (w.loose.getChildFile ("broken.ora")); },
          "broken.ora in {L} not imported: not a picture or damaged; it is not a zip archive", true, false },
        { "Save",                        [] (Workbench& w) { w.importIntoProject ("arm"); w.document.saveProject(); },
          "Saved MyCharacter.kmx in {P}", false, false },
        { "SaveAs... beside another arm.png", [] (Workbench& w) { w.importLoose ("arm");
                                                                  // Another picture of the same name is already in the
                                                                  // target folder, with its own size and colour. The
                                                                  // save still counts as done, but the words must warn
                                                                  // that the folder's picture is not the part's.
                                                                  writePng (w.project.getChildFile ("arm.png"), 6, 5, juce::Colour (0xFF0000FF));
                                                                  w.document.completeSaveAs (w.project.getChildFile ("Hero.kmx"), w.document.projectText()); },
          "Saved Hero.kmx in {P}; arm.png in the folder differs from the part's picture", true, false },
        { "Save over a protected file",  [&] (Workbench& w) { w.importIntoProject ("arm"); protect (w.project.getChildFile ("MyCharacter.kmx"));
                                                              w.document.saveProject(); },
          "MyCharacter.kmx in {P} not saved: cannot write: the file is protected", true, true },
        { "Save into a vanished folder", [] (Workbench& w) { w.importIntoProject ("arm"); w.project.deleteRecursively(); w.document.saveProject(); },
          "MyCharacter.kmx in {P} not saved: cannot write: the folder does not exist", true, true },
        { "Save without a backup",       [] (Workbench& w) { w.importIntoProject ("arm"); w.project.getChildFile ("MyCharacter.kmx").replaceWithText ("old");
                                                             // The old project file gives the save something to
                                                             // back up, and the read-only state folder makes that
                                                             // backup impossible. The save must go through all
                                                             // the same and mention the lack.
                                                             w.state.createDirectory(); w.state.setReadOnly (true);
                                                             w.document.saveProject(); },
          "Saved MyCharacter.kmx in {P}; no backup of the old file: cannot write: the folder is read-only", true, false },
        { "SaveAs...",                   [] (Workbench& w) { w.importLoose ("arm");
                                                             w.document.completeSaveAs (w.project.getChildFile ("Hero.kmx"), w.document.projectText()); },
          "Saved Hero.kmx in {P}", false, false },
        { "SaveAs... a protected file",  [&] (Workbench& w) { w.importLoose ("arm"); protect (w.project.getChildFile ("Hero.kmx"));
                                                              w.document.completeSaveAs (w.project.getChildFile ("Hero.kmx"), w.document.projectText()); },
          "Hero.kmx in {P} not saved: cannot write: the file is protected", true, true },
        { "Export JSON...",              [] (Workbench& w) { w.importLoose ("arm");
                                                             // An export does not count as a save: the import
                                                             // stays unsaved although the file was written.
                                                             w.document.writeExportFile (w.project.getChildFile ("Hero.json"), w.document.exportText()); },
          "Exported Hero.json in {P}", false, true },
        { "Export over a protected file", [&] (Workbench& w) { w.importLoose ("arm"); protect (w.project.getChildFile ("Hero.json"));
                                                               w.document.writeExportFile (w.project.getChildFile ("Hero.json"), w.document.exportText()); },
          "Hero.json in {P} not exported: cannot write: the file is protected", true, true },
        { "Export DragonBones...",       [] (Workbench& w) { w.importIntoProject ("arm");
                                                             w.document.writeDragonBonesFiles (w.project.getChildFile ("Hero_ske.json"), w.rig.getParts()); },
          "Exported Hero_ske.json in {P}", false, true },
        { "Export DragonBones... over a protected atlas", [&] (Workbench& w) { w.importIntoProject ("arm");
                                                                               // The atlas is protected, not the skeleton file that
                                                                               // was asked for, and the message must name the file
                                                                               // that failed.
                                                                               protect (w.project.getChildFile ("Hero_tex.json"));
                                                                               w.document.writeDragonBonesFiles (w.project.getChildFile ("Hero_ske.json"), w.rig.getParts()); },
          "Hero_tex.json in {P} not exported: cannot write: the file is protected", true, true },
        { "Load...",                     [&] (Workbench& w) { w.importLoose ("arm"); heroWithTwoPicturesMissing (w);
                                                              // The import beforehand is unsaved work that a
                                                              // successful load replaces, so nothing is unsaved
                                                              // afterwards.
                                                              w.document.completeLoad (w.project.getChildFile ("Hero.kmx")); },
          "Loaded Hero.kmx in {P} (3 parts); a picture of 2 parts was not found", true, false },
        { "Load... with every picture",  [] (Workbench& w) { w.importIntoProject ("arm"); w.document.saveProject(); w.importLoose ("hand");
                                                             // The hand is imported after the save and is not in
                                                             // the file. Loading must drop it, which gives "1
                                                             // part" and no unsaved change.
                                                             w.document.completeLoad (w.project.getChildFile ("MyCharacter.kmx")); },
          "Loaded MyCharacter.kmx in {P} (1 part)", false, false },
        { "Load... of no project",       [] (Workbench& w) { w.importLoose ("arm"); w.project.getChildFile ("notes.kmx").replaceWithText ("shopping list");
                                                             // The text is no project at all, unlike a file that
                                                             // merely lists no parts. The load is refused, and
                                                             // the imported arm stays in place as unsaved work.
                                                             w.document.completeLoad (w.project.getChildFile ("notes.kmx")); },
          "notes.kmx in {P} not loaded: not a project file", true, true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new workbench for each case, so that read-only files, deleted folders and earlier
        // messages cannot reach the next one.
        Workbench bench;
        c.run (bench);

        const auto status = bench.status();
        const auto words = juce::String (c.words).replace ("{P}", FileOutcome::describeFolder (bench.project))
                                                 .replace ("{L}", FileOutcome::describeFolder (bench.loose))
                                                 .replace ("{S}", FileOutcome::describeFolder (heroLayers.getParentDirectory()));
        EXPECT_EQ (status.message, words);
        EXPECT_EQ (status.messageIsWarning, c.warning);
        EXPECT_EQ (bench.document.hasUnsavedChanges(), c.unsavedAfter);
        EXPECT_EQ (status.indicator, c.unsavedAfter ? "Unsaved changes" : "");
        // None of these operations concerns recovered work, so the line must not offer the Restore
        // and Discard buttons.
        EXPECT_FALSE (status.offersRestore || status.offersDiscard);
    }
}

TEST (StatusWords, ACancelledDialogLeavesTheLineAsItWas)
{
    Workbench bench;
    auto& document = bench.document;
    EXPECT_FALSE (document.getLastOutcome().has_value());
    EXPECT_EQ (bench.status(), StatusLine::Content()); // nothing to say before the first operation

    bench.importLoose ("arm");
    const auto shown = bench.status();

    // An empty File is what a cancelled dialog hands over. The operations return false for it and
    // record no outcome, so the message of the import before it stays.
    EXPECT_FALSE (document.importImageFile ({}));
    EXPECT_FALSE (document.completeLoad ({}));
    EXPECT_FALSE (document.completeSaveAs ({}, "text"));
    EXPECT_FALSE (document.writeExportFile ({}, "text"));
    EXPECT_EQ (bench.status(), shown);
}

TEST (StatusWords, AFailedSaveAsMovesNeitherTheNameNorTheFolderAndALaterOneDoes)
{
    Workbench bench;
    auto& document = bench.document;
    bench.importIntoProject ("arm");

    // The missing folder makes the first SaveAs fail. Name, folder and unsaved mark may move only
    // once the file is written, or the next plain Save would go to a place that was never saved
    // to.
    const auto hero = bench.project.getChildFile ("elsewhere/Hero.kmx"); // its folder does not exist
    EXPECT_FALSE (document.completeSaveAs (hero, document.projectText()));
    EXPECT_EQ (bench.status().message, "Hero.kmx in " + FileOutcome::describeFolder (hero.getParentDirectory())
                                       + " not saved: cannot write: the folder does not exist");
    EXPECT_EQ (document.getProjectName(), "MyCharacter");
    EXPECT_EQ (document.getLastFolder(), bench.project);
    EXPECT_TRUE (document.hasUnsavedChanges());

    hero.getParentDirectory().createDirectory();
    // The same call with the same arguments, now that the folder exists.
    EXPECT_TRUE (document.completeSaveAs (hero, document.projectText()));
    EXPECT_EQ (document.getProjectName(), "Hero");
    EXPECT_EQ (document.getLastFolder(), hero.getParentDirectory());
    EXPECT_FALSE (document.hasUnsavedChanges());
}

//==============================================================================
TEST (PicturesFollowTheProject, ASaveWritesThePicturesItsFolderLacksAndALoadFindsThem)
{
    Workbench bench;
    auto& document = bench.document;
    bench.importLoose ("bg");
    // A part can come from a JPEG, but its picture is looked for as a PNG beside the project, so
    // the save has to write hand.png.
    const auto hand = writeJpeg (bench.loose.getChildFile ("hand.jpg"), 8, 6);
    ASSERT_TRUE (document.importImageFile (hand));

    const auto hero = bench.project.getChildFile ("Hero.kmx");
    ASSERT_TRUE (document.completeSaveAs (hero, document.projectText()));
    EXPECT_EQ (bench.status().message, "Saved Hero.kmx in " + FileOutcome::describeFolder (bench.project));

    // The PNG byte for byte as it was imported; the JPEG as a PNG of its pixels.
    juce::MemoryBlock source, written;
    // Compared as raw bytes, since a picture that was decoded and encoded again could look the
    // same and still differ as a file.
    bench.loose.getChildFile ("bg.png").loadFileAsData (source);
    bench.project.getChildFile ("bg.png").loadFileAsData (written);
    EXPECT_EQ (written, source);
    const auto handPng = juce::ImageFileFormat::loadFrom (bench.project.getChildFile ("hand.png"));
    ASSERT_TRUE (handPng.isValid());
    EXPECT_EQ (handPng.getWidth(), 8);

    // The project text is exactly what it always was.
    EXPECT_EQ (hero.loadFileAsString(), ProjectFile::buildProjectJson (bench.rig.getParts()));

    // A second workbench starts without the first one's parts and pictures, so valid images here
    // show that the load itself found them.
    Workbench reader;
    ASSERT_TRUE (reader.document.completeLoad (hero));
    EXPECT_EQ (reader.status().message, "Loaded Hero.kmx in " + FileOutcome::describeFolder (bench.project) + " (2 parts)");
    EXPECT_TRUE (reader.rig[0].image.isValid());
    EXPECT_TRUE (reader.rig[1].image.isValid());
}

//==============================================================================
TEST (Backups, AFailedSaveLeavesTheOldFileAndItsBackupAndSaysSo)
{
    Workbench bench;
    auto& document = bench.document;
    const BackupStore backups (bench.state);
    const auto target = bench.project.getChildFile ("MyCharacter.kmx");
    // A file the document did not write is already at the target, so the first save has something
    // to back up.
    ASSERT_TRUE (target.replaceWithText ("the first version"));

    bench.importIntoProject ("bg");
    ASSERT_TRUE (document.saveProject());
    const auto saved = target.loadFileAsString();
    auto series = backups.backupsOf ("MyCharacter.kmx");
    ASSERT_EQ (series.size(), 1);
    EXPECT_EQ (series[0].loadFileAsString(), "the first version");

    {
        // The block closes the history step before the save below, so the edit is complete and
        // counts as an unsaved change.
        const RigHistory::ScopedStep step (bench.history);
        bench.rig.editPart (0, [&] (RigPart& edited) { edited.x = 12.0f; });
    }

    // Only the project file is protected, not the state folder. The backup is made before the
    // write is tried, so it is there although the save fails.
    target.setReadOnly (true);
    EXPECT_FALSE (document.saveProject());

    EXPECT_EQ (bench.status().message, "MyCharacter.kmx in " + FileOutcome::describeFolder (bench.project)
                                       + " not saved: cannot write: the file is protected");
    EXPECT_TRUE (bench.status().messageIsWarning);
    EXPECT_TRUE (document.hasUnsavedChanges());
    EXPECT_EQ (target.loadFileAsString(), saved);

    // The old file's backup is there, and the one before it untouched.
    series = backups.backupsOf ("MyCharacter.kmx");
    // The newest backup comes first: index 0 is the file as saved above, index 1 the text that
    // stood there before that save.
    ASSERT_EQ (series.size(), 2);
    EXPECT_EQ (series[0].loadFileAsString(), saved);
    EXPECT_EQ (series[1].loadFileAsString(), "the first version");

    // An export keeps the file it replaces too.
    const auto exported = bench.project.getChildFile ("Rig.json");
    ASSERT_TRUE (exported.replaceWithText ("older bones"));
    ASSERT_TRUE (document.writeExportFile (exported, document.exportText()));
    // Backups are listed by file name, so the export starts a series of its own with one entry.
    ASSERT_EQ (backups.backupsOf ("Rig.json").size(), 1);
    EXPECT_EQ (backups.backupsOf ("Rig.json")[0].loadFileAsString(), "older bones");
}

//==============================================================================
TEST (RecoveryOffer, RestoreBringsBackTheRigNameFolderAndIkModeAsUnsavedWork)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    // This folder is not created yet. It is just a path in the recovery copy, and the restore has
    // to bring it back although nothing is there.
    const auto folder = scratch.file ("rigs");
    const auto parts = twoParts();
    ASSERT_NO_FATAL_FAILURE (leaveAbandonedCopy (state, parts, "Hero", folder, true));

    // The folder store is empty, so the last folder checked below can come only from the restored
    // copy.
    MainComponent panel (LastFolderStore {}, state);
    const auto& document = panel.getDocument();

    // Offered before anything else is said, with its two buttons.
    ASSERT_TRUE (document.getRecoveryOffer().has_value());
    auto status = childOf<StatusLine> (panel).getContent();
    // Only the beginning is compared, because the words after "from" depend on when the copy was
    // written.
    EXPECT_TRUE (status.message.startsWith ("Found unsaved work of Hero (2 parts) from ")) << status.message;
    EXPECT_FALSE (status.messageIsWarning);
    EXPECT_TRUE (isShownAt (panel, statusButton (panel, "Restore"), EditorLayout::restoreButton));
    EXPECT_TRUE (isShownAt (panel, statusButton (panel, "Discard"), EditorLayout::discardButton));

    // Runs the button's handler directly, without mouse events or a window.
    statusButton (panel, "Restore")->onClick();

    const auto& rig = panel.getRig();
    ASSERT_EQ (rig.size(), 2);
    // The project text covers the saved fields in one comparison; the picture is checked
    // separately on the next line.
    EXPECT_EQ (ProjectFile::buildProjectJson (rig.getParts()), ProjectFile::buildProjectJson (parts));
    EXPECT_TRUE (rig[1].image.isValid());
    EXPECT_EQ (document.getProjectName(), "Hero");
    EXPECT_EQ (document.getLastFolder(), folder);
    EXPECT_TRUE (panel.getRig().isIkModeOn());
    EXPECT_EQ (button (panel, EditorLayout::ikModeButton).getButtonText(), "IK Mode: ON");
    EXPECT_EQ (button (panel, EditorLayout::loadImageButton).getButtonText(), "Load Image...");
    // Restored work is not in a project file yet, so it must count as unsaved even though the user
    // has edited nothing.
    EXPECT_TRUE (document.hasUnsavedChanges());

    status = childOf<StatusLine> (panel).getContent();
    EXPECT_EQ (status.message, "Restored Hero.kmx in " + FileOutcome::describeFolder (folder) + " (2 parts)");
    EXPECT_EQ (status.indicator, "Unsaved changes");
    EXPECT_FALSE (statusButton (panel, "Restore")->isVisible());
    EXPECT_FALSE (statusButton (panel, "Discard")->isVisible());

    // The copy is this session's own now; saving removes it.
    EXPECT_EQ (document.getRecoveryStore().getOwnCopy().getParentDirectory(), state.getChildFile ("recovery"));
    // The save needs the folder that existed only as a path until now; without it the save would
    // fail and the copy would stay.
    folder.createDirectory();
    panel.saveProject();
    EXPECT_EQ (childOf<StatusLine> (panel).getContent().indicator, "");
    // The copy is removed by the store, so the check waits for it to finish.
    document.getRecoveryStore().waitUntilIdle();
    EXPECT_FALSE (hasOwnCopy (document));
}

TEST (RecoveryOffer, RestoreIsOneStepThatUndoTakesBackAfterTheEditsBeforeIt)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const auto parts = twoParts();
    ASSERT_NO_FATAL_FAILURE (leaveAbandonedCopy (state, parts, "Hero", scratch.file ("rigs")));

    MainComponent panel (LastFolderStore {}, state);
    auto& rig = panel.getRig();
    // These parts are put in without an undo step, as the count of 2 below shows: one for the
    // nudge and one for the restore.
    addParts (panel, { makePart ("bg"), makePart ("shoe", {}, 5.0f, 6.0f) });
    const auto start = ProjectFile::buildProjectJson (rig.getParts());

    // An edit made while the offer stands, then the restore.
    rig.setCurrentPart (1);
    // The arrow key moves the shoe and forms a step of its own. The restore must not merge with it
    // or clear it.
    ASSERT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    const auto edited = ProjectFile::buildProjectJson (rig.getParts());
    statusButton (panel, "Restore")->onClick();
    ASSERT_EQ (ProjectFile::buildProjectJson (rig.getParts()), ProjectFile::buildProjectJson (parts));
    EXPECT_EQ (panel.getHistory().getNumUndoSteps(), 2);

    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (ProjectFile::buildProjectJson (rig.getParts()), edited);
    // The name belongs to the restored step as well: undo gives back the default name, and redo
    // brings "Hero" again.
    EXPECT_EQ (panel.getDocument().getProjectName(), "MyCharacter");
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (ProjectFile::buildProjectJson (rig.getParts()), start);

    ASSERT_TRUE (panel.redo());
    ASSERT_TRUE (panel.redo());
    EXPECT_EQ (ProjectFile::buildProjectJson (rig.getParts()), ProjectFile::buildProjectJson (parts));
    EXPECT_EQ (panel.getDocument().getProjectName(), "Hero");
}

TEST (RecoveryOffer, DiscardKeepsADatedCopyAndADamagedOneIsOfferedOnlyForDiscard)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    ASSERT_NO_FATAL_FAILURE (leaveAbandonedCopy (state, twoParts(), "Hero", scratch.get()));

    {
        MainComponent panel (LastFolderStore {}, state);
        ASSERT_NE (statusButton (panel, "Discard"), nullptr);
        statusButton (panel, "Discard")->onClick();

        EXPECT_FALSE (panel.getDocument().getRecoveryOffer().has_value());
        EXPECT_FALSE (statusButton (panel, "Discard")->isVisible());
        EXPECT_EQ (panel.getRig().size(), 0);
        EXPECT_EQ (childOf<StatusLine> (panel).getContent().message, "");

        const auto dated = state.getChildFile ("discarded").findChildFiles (juce::File::findDirectories, false);
        ASSERT_EQ (dated.size(), 1);
        // Discarding moves the work aside instead of deleting it: the copy lies complete in a
        // folder of its own under "discarded".
        EXPECT_TRUE (dated[0].getChildFile ("recovery.json").existsAsFile());
    }

    {
        MainComponent panel (LastFolderStore {}, state);
        EXPECT_FALSE (panel.getDocument().getRecoveryOffer().has_value()); // never offered again
        panel.quitting();
    }

    // A damaged copy: said so in amber, and only Discard is there.
    ASSERT_NO_FATAL_FAILURE (leaveAbandonedCopy (state, twoParts(), "Hero", scratch.get()));
    for (const auto& copy : state.getChildFile ("recovery").findChildFiles (juce::File::findDirectories, false))
        copy.getChildFile ("recovery.json").replaceWithText ("{ \"format\": 1, \"parts\": [");

    MainComponent panel (LastFolderStore {}, state);
    const auto status = childOf<StatusLine> (panel).getContent();
    EXPECT_TRUE (status.message.endsWith (", but the recovery copy is damaged")) << status.message;
    EXPECT_TRUE (status.messageIsWarning);
    EXPECT_FALSE (statusButton (panel, "Restore")->isVisible());
    EXPECT_TRUE (isShownAt (panel, statusButton (panel, "Discard"), EditorLayout::discardButton));
    EXPECT_EQ (panel.getRig().size(), 0);
}

//==============================================================================
TEST (RecoveryCopy, FollowsAChangeOnItsOwnTimerButNeverHalfAGesture)
{
    kmtest::ScratchFolder scratch;
    const auto pictures = scratch.file ("pictures");
    pictures.createDirectory();

    MainComponent panel (LastFolderStore {}, scratch.file ("state"));
    panel.stopTimer(); // the panel's tick may sleep while idle; the copy must not depend on it
    const auto& document = panel.getDocument();
    auto& canvas = childOf<RiggingWorkspace> (panel);

    // The first picture becomes the background and the second a part; the drag below moves
    // something in this rig.
    panel.importImageFile (writePng (pictures.getChildFile ("bg.png"), 10, 10));
    panel.importImageFile (writePng (pictures.getChildFile ("arm.png"), 20, 20, juce::Colour (0xFF2040C0)));
    ASSERT_EQ (panel.getRig().size(), 2);
    // Waits on the running timers instead of calling for a write, since the point is that a change
    // reaches the copy without help.
    ASSERT_TRUE (runMessagesUntil ([&] { return hasOwnCopy (document); }, 6000)) << "no recovery copy after an import";
    EXPECT_EQ (ownCopy (document).projectText, ProjectFile::buildProjectJson (panel.getRig().getParts()));

    // A drag held half-way is not written, however long it is held.
    const auto event = [&] (juce::Point<float> at)
    {
        // Builds a left-out-of-nothing mouse event at the given place on the canvas, with one
        // click and the current time, so the handlers can be called without a real pointer.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &canvas, &canvas, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    };

    const auto before = ownCopy (document).projectText;
    canvas.mouseDown (event ({ 10.0f, 10.0f }));
    canvas.mouseDrag (event ({ 50.0f, 30.0f }));
    // Lets a write that was already under way finish, so that it cannot be mistaken for one caused
    // by the drag.
    document.getRecoveryStore().waitUntilIdle();
    const auto halfWay = ProjectFile::buildProjectJson (panel.getRig().getParts());
    // Proves that the drag has already changed the rig. Otherwise an unchanged copy below would
    // say nothing.
    ASSERT_NE (halfWay, before);
    panel.timerCallback(); // the tick that sees the change

    // The condition stays false on purpose: this waits the full write delay and three more keeper
    // intervals, long enough for a wrong write to happen.
    runMessagesUntil ([] { return false; }, RecoveryStore::defaultWriteDelayMs + 3 * RecoveryKeeper::intervalMs);
    document.getRecoveryStore().waitUntilIdle();
    EXPECT_EQ (ownCopy (document).projectText, before);

    canvas.mouseDrag (event ({ 90.0f, 50.0f }));
    canvas.mouseUp (event ({ 90.0f, 50.0f }));
    panel.timerCallback();
    const auto released = ProjectFile::buildProjectJson (panel.getRig().getParts());

    // The gesture ends with mouseUp, and from then on the copy may follow. hasOwnCopy is asked
    // first so that ownCopy does not read a folder without a finished copy.
    EXPECT_TRUE (runMessagesUntil ([&] { return hasOwnCopy (document) && ownCopy (document).projectText == released; }, 6000))
        << "the released drag was not written";
}

TEST (RecoveryCopy, AQuitKeepsItOnlyWithUnsavedChanges)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    // Counts the folders under "recovery", one for each kept copy.
    const auto copies = [&] { return state.getChildFile ("recovery").findChildFiles (juce::File::findDirectories, false).size(); };

    {
        MainComponent panel (LastFolderStore { [&] { return scratch.get().getFullPathName(); }, {} }, state);
        panel.importImageFile (writePng (scratch.file ("bg.png")));
        // The quit itself has to write the copy, as no messages have run since the import.
        panel.quitting(); // at once, before any timer wrote a copy
    }

    ASSERT_EQ (copies(), 1);

    {
        // The next session on the same state folder must be offered the part from the first one.
        // Restoring makes the copy its own, and saving leaves nothing to recover, so this quit
        // removes it.
        MainComponent panel (LastFolderStore { [&] { return scratch.get().getFullPathName(); }, {} }, state);
        ASSERT_TRUE (panel.getDocument().getRecoveryOffer().has_value());
        EXPECT_EQ (panel.getDocument().getRecoveryOffer()->numParts, 1);
        statusButton (panel, "Restore")->onClick();
        panel.saveProject();
        EXPECT_FALSE (panel.getDocument().hasUnsavedChanges());
        panel.quitting();
    }

    EXPECT_EQ (copies(), 0);
}

TEST (RecoveryCopy, AStateFolderThatCannotBeWrittenTurnsRecoveryOffAndEditingGoesOn)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    state.createDirectory();
    // Unlike a folder that is missing, this one exists and refuses new entries, so the failure
    // shows up only when the copy is written.
    state.setReadOnly (true);

    MainComponent panel (LastFolderStore { [&] { return scratch.get().getFullPathName(); }, {} }, state);
    panel.stopTimer();
    panel.importImageFile (writePng (scratch.file ("bg.png")));

    auto& line = childOf<StatusLine> (panel);
    ASSERT_TRUE (runMessagesUntil ([&] { return line.getContent().indicatorIsWarning; }, 6000));
    EXPECT_TRUE (panel.getDocument().isRecoveryOff());
    const auto status = line.getContent();
    // The failure must not push out the message about the import; it goes into the indicator
    // beside it, joined to the unsaved changes.
    EXPECT_EQ (status.message, "Imported bg.png in " + FileOutcome::describeFolder (scratch.get()));
    EXPECT_EQ (status.indicator, "Unsaved changes; Recovery is off: cannot write: the folder is read-only");
    EXPECT_TRUE (status.indicatorIsWarning);
    EXPECT_EQ (panel.getRig().size(), 1);
}

TEST (RecoveryCopy, ALinkedRecoveryFolderLeavesTheUsersFolderAloneAndTurnsRecoveryOffFromTheStart)
{
    kmtest::ScratchFolder scratch;
    const auto state = scratch.file ("state");
    const auto users = scratch.file ("users");
    // A file one level down, so that removing or replacing something inside the linked folder
    // would change the tree compared at the end.
    users.getChildFile ("photos").createDirectory();
    ASSERT_TRUE (users.getChildFile ("photos/p").replaceWithText ("a photo"));
    state.createDirectory();
    // "recovery" now leads to the user's folder, so whatever followed the link to write or tidy up
    // would do it there.
    ASSERT_EQ (::symlink (users.getFullPathName().toRawUTF8(), state.getChildFile ("recovery").getFullPathName().toRawUTF8()), 0);
    const auto before = kmtest::treeOf (users);
    const auto off = "Recovery is off: " + FileOutcome::notOurFolderWords (state.getChildFile ("recovery"));

    {
        MainComponent panel (LastFolderStore { [&] { return scratch.get().getFullPathName(); }, {} }, state);
        auto& line = childOf<StatusLine> (panel);

        // Before any edit: the user may look first.
        EXPECT_EQ (line.getContent().indicator, off);
        EXPECT_TRUE (line.getContent().indicatorIsWarning);

        // Editing goes on, and the copy it would write goes nowhere.
        panel.importImageFile (writePng (scratch.file ("bg.png")));
        // Waits until the pending recovery work is over; checking earlier would miss a write that
        // was still to come.
        ASSERT_TRUE (runMessagesUntil ([&] { return ! panel.getDocument().isRecoveryWorkPending(); }, 6000));
        EXPECT_EQ (line.getContent().indicator, "Unsaved changes; " + off);
        EXPECT_EQ (panel.getRig().size(), 1);
        panel.quitting();
    }

    // Compared after the panel has quit and is gone, so its shutdown is covered too. The link
    // itself must also still be a link, not a folder put in its place.
    EXPECT_EQ (kmtest::treeOf (users), before);
    EXPECT_TRUE (state.getChildFile ("recovery").isSymbolicLink());
}

//==============================================================================
TEST (StatusLinePaint, TheWordsArePaintedInThePanelsFontBelowTheButtons)
{
    kmtest::ScratchFolder scratch;
    MainComponent panel (LastFolderStore { [&] { return scratch.get().getFullPathName(); }, {} }, scratch.file ("state"));
    const auto background = panel.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    /** The box as the panel shows it, and as the panel's text would be drawn there. */
    const auto painted = [&] (EditorLayout::Box box) { return render (panel).getClippedImage (box.toRectangle()); };
    const auto expected = [&] (EditorLayout::Box box, const juce::String& text, juce::Colour colour, juce::Justification justification)
    {
        // Drawn from its own origin on a plain background, with the font size, justification and
        // shortening of long text that the line is expected to use.
        juce::Image image (juce::Image::ARGB, box.width, box.height, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setFont (juce::Font (16.0f, juce::Font::plain));
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<int> (box.width, box.height), justification, true);
        return image;
    };
    // Alike but for a level of rounding: right-aligned glyphs land on other
    // fractions of a pixel far from the origin.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        // Checked first, because the loop reads both pictures at the same places and their sizes
        // must agree for that.
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                // Allows a difference of 2 in each colour channel, enough for rounding but far
                // less than the gap between white and amber words.
                if (std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2
                    || std::abs (p.getBlue() - q.getBlue()) > 2)
                    return false;
            }

        return true;
    };

    // Nothing at first, then the import and the unsaved changes in white.
    const auto nothing = [&] (EditorLayout::Box box) { return expected (box, {}, EditorColours::panelText, juce::Justification::centred); };
    EXPECT_TRUE (same (painted (EditorLayout::statusLine), nothing (EditorLayout::statusLine)));
    panel.importImageFile (writePng (scratch.file ("bg.png")));
    EXPECT_TRUE (same (painted (EditorLayout::statusMessage),
                       expected (EditorLayout::statusMessage, "Imported bg.png in " + FileOutcome::describeFolder (scratch.get()), EditorColours::panelText, juce::Justification::centredLeft)));
    EXPECT_TRUE (same (painted (EditorLayout::unsavedIndicator),
                       expected (EditorLayout::unsavedIndicator, "Unsaved changes", EditorColours::panelText, juce::Justification::centredRight)));

    // A failure in amber, until the next operation.
    scratch.file ("MyCharacter.kmx").replaceWithText ("kept");
    // The existing read-only file makes the save fail; lifting the protection further down lets
    // the same call succeed and the words turn white again.
    scratch.file ("MyCharacter.kmx").setReadOnly (true);
    panel.saveProject();
    EXPECT_TRUE (same (painted (EditorLayout::statusMessage),
                       expected (EditorLayout::statusMessage, "MyCharacter.kmx in " + FileOutcome::describeFolder (scratch.get())
                                                                 + " not saved: cannot write: the file is protected",
                                 EditorColours::warningText, juce::Justification::centredLeft)));

    scratch.file ("MyCharacter.kmx").setReadOnly (false);
    panel.saveProject();
    EXPECT_TRUE (same (painted (EditorLayout::statusMessage),
                       expected (EditorLayout::statusMessage, "Saved MyCharacter.kmx in " + FileOutcome::describeFolder (scratch.get()), EditorColours::panelText, juce::Justification::centredLeft)));
    EXPECT_TRUE (same (painted (EditorLayout::unsavedIndicator), nothing (EditorLayout::unsavedIndicator)));

    // The line covers nothing else the panel places: the buttons above and the help below look as before.
    MainComponent fresh (LastFolderStore {}, scratch.file ("other state"));
    fresh.importImageFile (scratch.file ("bg.png")); // the same caption on the image button
    // The two strips span 610 to 780 and 810 to 950, leaving out just the 30 pixels between them.
    // One panel has a message and the other a different history, so a line reaching beyond that
    // gap would make the strips differ.
    const auto above = juce::Rectangle<int> (0, 610, 1700, 170), below = juce::Rectangle<int> (0, 810, 1700, 140);
    EXPECT_TRUE (same (render (panel).getClippedImage (above), render (fresh).getClippedImage (above)));
    EXPECT_TRUE (same (render (panel).getClippedImage (below), render (fresh).getClippedImage (below)));
}

TEST (RecoveryOffer, RestoredWorkOfALoadedProjectIsSavedToThatProjectsFile)
{
    Workbench bench;
    const auto rigFile = bench.project.getChildFile ("Rig.kmx");
    rigFile.replaceWithText (ProjectFile::buildProjectJson ({ makePart ("body") }));

    {
        // A session that loads the project, imports from elsewhere and dies.
        ProjectDocument session (LastFolderStore {}, bench.state);
        ASSERT_TRUE (session.completeLoad (rigFile));
        // The import moves the last folder to the loose pictures while the project file stays
        // where it was loaded. From here on the two differ, which is what the rest of the test
        // relies on.
        ASSERT_TRUE (session.importImageFile (writePng (bench.loose.getChildFile ("hat.png"))));
        // Asks for the copy directly instead of waiting for a timer, then waits until it is
        // written.
        session.writeRecoveryCopy();
        session.getRecoveryStore().waitUntilIdle();
    }

    // Looked for only after the other session is gone, when its copy is free to be taken over.
    ASSERT_TRUE (bench.document.lookForAbandonedWork());
    ASSERT_TRUE (bench.document.restoreRecoveredWork());
    EXPECT_EQ (bench.status().message, "Restored Rig.kmx in " + FileOutcome::describeFolder (bench.project) + " (2 parts)");
    EXPECT_EQ (bench.document.getLastFolder(), bench.loose);   // the dialogs start where the import was

    // The save must go to the project's own file and not to a Rig.kmx in the last folder; the two
    // checks below cover both places.
    ASSERT_TRUE (bench.document.saveProject());
    EXPECT_TRUE (rigFile.loadFileAsString().contains ("\"hat\""));
    EXPECT_FALSE (bench.loose.getChildFile ("Rig.kmx").exists());
}
