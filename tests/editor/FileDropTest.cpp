/*
 * Drops files on the panel, mostly by calling its drag and drop methods directly and once through
 * the window's peer. The fixture gives each test a new panel and scratch folder. Tests compare the
 * part order, the button caption, the status line and the number of undo steps, and use stateOf
 * before and after to show that an undo or a refused file leaves things as they were. A drop
 * counts as one undo step however many files it brings.
 */
#include "UndoFixtures.h"

#include "support/LogCapture.h"

#include <sys/stat.h>

using namespace undotest;

namespace
{
    const juce::Colour frameWhite { 0xFFFFFFFF };
    const juce::Colour canvasGrey { 0xFF555555 };

    // Gives full paths, as a window system does for dragged files; the panel shows no interest in
    // a bare name such as "a.png".
    juce::StringArray paths (std::initializer_list<juce::File> files)
    {
        juce::StringArray list;

        for (const auto& f : files)
            list.add (f.getFullPathName());

        return list;
    }

    juce::String order (MainComponent& panel)
    {
        return wstest::order (panel.getRig());
    }

    /** A picture file cut off half way through its bytes. */
    juce::File damagedPicture (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        writePng (file, 30, 30).loadFileAsData (bytes);
        file.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        return file;
    }

    // Makes a named pipe. Opening one to read normally blocks until somebody opens it to write,
    // and nobody does here, so the panel has to look at the kind of file before it opens it or the
    // test would hang.
    juce::File fifo (const juce::File& file)
    {
        mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return file;
    }

    /** hero/Hero.kmx: body and head, with their pictures beside it. */
    juce::File heroProject (const kmtest::ScratchFolder& folder)
    {
        const auto hero = folder.file ("hero");
        hero.createDirectory();
        writePng (hero.getChildFile ("body.png"), 10, 10);
        writePng (hero.getChildFile ("head.png"), 6, 6);
        const auto file = hero.getChildFile ("Hero.kmx");
        // The project text carries the parts, while their pictures are looked up beside the file
        // under the part names: body.png is 10 pixels wide, which the project test checks after
        // the load.
        file.replaceWithText (ProjectFile::buildProjectJson ({ makePart ("body"), makePart ("head", "body", 2.0f, 3.0f) }));
        return file;
    }

    // The state shared by the drop tests, built anew for each of them. The order of the members
    // matters: canvas and history are references into the panel, so the panel must be declared
    // before them.
    struct DropPanel : public ::testing::Test
    {
        kmtest::LogCapture quiet;
        kmtest::ScratchFolder folder;
        MainComponent panel { LastFolderStore {} };
        RiggingWorkspace& canvas = childOf<RiggingWorkspace> (panel);
        RigHistory& history = panel.getHistory();

        juce::String caption() { return button (panel, EditorLayout::loadImageButton).getButtonText(); }
    };
}

TEST_F (DropPanel, OnlyFilesAreOfInterestNeverFoldersAlone)
{
    const auto picture = writePng (folder.file ("a.png"));

    // Nothing at all, a folder, a missing file and a bare name are each no reason to take the
    // drag.
    EXPECT_FALSE (panel.isInterestedInFileDrag ({}));
    EXPECT_FALSE (panel.isInterestedInFileDrag (paths ({ folder.get() })));
    EXPECT_FALSE (panel.isInterestedInFileDrag (paths ({ folder.file ("missing.png") })));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ "a.png" }));   // not a path
    // One existing file is enough, even with a folder beside it.
    EXPECT_TRUE (panel.isInterestedInFileDrag (paths ({ folder.get(), picture })));
}

TEST_F (DropPanel, HoveringFilesFrameTheCanvasUntilTheyLeaveOrDrop)
{
    // The background is larger than the frame is wide and the pictures lie under its path, so a
    // frame painted below the parts would be hidden by them.
    addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 300), squarePart ("arm", {}, 100.0f, 100.0f, 20) });
    const auto plain = wstest::render (canvas);
    const auto dragged = paths ({ writePng (folder.file ("a.png")) });

    panel.fileDragEnter (dragged, 300, 300);
    EXPECT_TRUE (canvas.isDropFrameShown());
    const auto framed = wstest::render (canvas);

    // A frame four pixels wide along every edge, over the pictures; inside
    // it the canvas is as it was.
    for (auto p : { juce::Point<int> (0, 0), { 3, 300 }, { 599, 599 }, { 300, 596 }, { 598, 2 } })
        EXPECT_EQ (framed.getPixelAt (p.x, p.y), frameWhite) << p.toString();

    // The canvas is 600 pixels square, so the inside of the frame runs from 4 to 595. Steps of 7
    // give 85 by 85 samples, and ASSERT stops at the first difference instead of reporting
    // thousands.
    for (int y = 4; y < 596; y += 7)
        for (int x = 4; x < 596; x += 7)
            ASSERT_EQ (framed.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << ", " << y;

    panel.fileDragExit (dragged);
    EXPECT_FALSE (canvas.isDropFrameShown());
    const auto after = wstest::render (canvas);

    // After the drag has left, each pixel is compared, the edge included, so no trace of the frame
    // may remain.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            ASSERT_EQ (after.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << ", " << y;

    // No fileDragExit comes between entering and dropping, so filesDropped has to take the frame
    // away itself.
    panel.fileDragEnter (dragged, 300, 300);
    panel.filesDropped (dragged, 300, 300);
    EXPECT_FALSE (canvas.isDropFrameShown());
}

TEST_F (DropPanel, PicturesComeInTheOrderDroppedTheFirstAsTheBackgroundInOneStep)
{
    const auto before = stateOf (panel);
    panel.filesDropped (paths ({ writePng (folder.file ("sky.png"), 30, 30), writePng (folder.file ("tree.png")),
                                 writePng (folder.file ("cat.JPG.png")) }), 50, 50);

    // The names follow the order of the drop, and just the last extension is cut: "cat.JPG.png"
    // becomes "cat.JPG".
    EXPECT_EQ (order (panel), "sky tree cat.JPG");
    EXPECT_EQ (caption(), "Load Image...");
    EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());
    EXPECT_EQ (history.getNumUndoSteps(), 1);

    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
    EXPECT_EQ (caption(), "Load BackGround Image...");
}

TEST_F (DropPanel, AProjectIsLoadedAsLoadWouldWithThePicturesOnTop)
{
    addParts (panel, { makePart ("old") });
    const auto before = stateOf (panel);
    const auto project = heroProject (folder);
    const auto villain = folder.file ("Villain.kmx");
    villain.replaceWithText (ProjectFile::buildProjectJson ({ makePart ("villain") }));

    // The first project is loaded, a second one would only replace it.
    panel.filesDropped (paths ({ writePng (folder.file ("hat.png")), project, villain }), 50, 50);

    // The hat was dropped before the project yet lies on top. The project replaces the rig first
    // and the pictures are added after it; the other way round the load would wipe out the hat.
    EXPECT_EQ (order (panel), "body head hat");
    EXPECT_EQ (panel.getDocument().getProjectName(), "Hero");
    EXPECT_EQ (panel.getDocument().getLastFolder(), folder.get());   // the picture's folder, imported after the load
    EXPECT_EQ (panel.getRig()[0].image.getWidth(), 10);
    // The load and the import together make one step, so a single undo brings back the rig with
    // "old" in it.
    EXPECT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_TRUE (history.hasUnsavedChanges());   // the hat is not in the file

    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
    ASSERT_TRUE (panel.redo());
    EXPECT_EQ (order (panel), "body head hat");

    // A project alone leaves the rig as the file holds it.
    panel.filesDropped (paths ({ project }), 50, 50);
    EXPECT_FALSE (history.hasUnsavedChanges());
}

TEST_F (DropPanel, ALayeredPictureBringsItsLayersAsTheImageButtonDoesInTheSameStep)
{
    const juce::File heroLayers (juce::String (KINEMORPHICA_SOURCE_DIR) + "/examples/hero/Hero.ora");
    const auto before = stateOf (panel);

    panel.filesDropped (paths ({ heroLayers, writePng (folder.file ("hat.png")) }), 50, 50);

    // Six layers, bottom first, and then the hat: two files give seven parts, still in one undo
    // step.
    EXPECT_EQ (order (panel), "background legs torso head arm hand hat");
    EXPECT_EQ (caption(), "Load Image...");
    EXPECT_EQ (history.getNumUndoSteps(), 1);
    ASSERT_TRUE (panel.undo());
    EXPECT_EQ (stateOf (panel), before);
}

TEST_F (DropPanel, WhatCannotBeReadChangesNothingForThatFile)
{
    // One unreadable file and the reason expected for it. The words follow the description of the
    // file, and differ for projects ("not loaded") and pictures ("not imported").
    struct Case
    {
        const char* what;
        juce::File file;
        const char* words;   // what the status line says of the file, after its name and folder
    };

    auto emptyFile = folder.file ("empty.png");
    emptyFile.create();
    const auto text = folder.file ("notes.png");
    text.replaceWithText ("not a picture");
    // A folder with a picture's extension: the name alone would let it pass as a picture.
    const auto subfolder = folder.file ("pictures.png");
    subfolder.createDirectory();
    const auto layered = folder.file ("layers.ora");
    layered.replaceWithText ("PK");

    const Case cases[] = {
        { "a folder",             subfolder,                       " not imported: it is a folder" },
        { "a pipe",               fifo (folder.file ("pipe.png")), " not imported: cannot read the file" },
        { "a pipe named .kmx",    fifo (folder.file ("pipe.kmx")), " not loaded: cannot read the file" },
        { "an empty file",        emptyFile,                       " not imported: not a picture or damaged" },
        { "an empty project",     [&] { auto f = folder.file ("zero.kmx"); f.create(); return f; }(), " not loaded: not a project file" },
        { "a damaged picture",    damagedPicture (folder.file ("torn.png")), " not imported: not a picture or damaged" },
        { "text named .png",      text,                            " not imported: not a picture or damaged" },
        { "a missing file",       folder.file ("gone.png"),        " not imported: cannot read the file" },
        { "damaged layers",       layered,                         " not imported: not a picture or damaged; it is not a zip archive" },
        { "a pipe named .ora",    fifo (folder.file ("pipe.ora")), " not imported: cannot read the file" },
    };

    // A background is already there, so the good picture dropped later lands above it as an
    // ordinary part.
    addParts (panel, { squarePart ("bg", {}, 0.0f, 0.0f, 20) });
    const auto good = writePng (folder.file ("good.png"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = stateOf (panel);
        // Counted anew for each case and compared as a difference, so the check does not depend on
        // what earlier cases left in the history.
        const auto steps = history.getNumUndoSteps();

        panel.filesDropped (paths ({ c.file }), 50, 50);
        EXPECT_EQ (stateOf (panel), before);
        EXPECT_EQ (history.getNumUndoSteps(), steps);

        // The status line names it and says why, as the buttons would.
        const auto passedOver = FileOutcome::describeFile (c.file) + c.words;
        // A lambda, because the line changes with each drop and has to be read again after the
        // second one.
        const auto status = [&] { return childOf<StatusLine> (panel).getContent(); };
        EXPECT_EQ (status().message, passedOver);
        EXPECT_TRUE (status().messageIsWarning);

        // Beside a good picture it is passed over, named after what the drop
        // did, and the drop is one step.
        panel.filesDropped (paths ({ c.file, good, c.file }), 50, 50);
        EXPECT_EQ (order (panel), "bg good");
        EXPECT_EQ (history.getNumUndoSteps(), steps + 1);

        const auto imported = "Imported " + FileOutcome::describeFile (good);
        const auto isProject = c.file.hasFileExtension ("kmx");
        const auto second = FileOutcome::describeFile (c.file) + " not loaded: only the first project of a drop is loaded";
        // For the missing picture the message is the import of good.png followed by the same
        // refusal twice. For a pipe named .kmx the second mention differs: the first project uses
        // up the one load of a drop even when it fails, so the next is turned away without being
        // read.
        EXPECT_EQ (status().message, imported + "; " + passedOver + "; " + (isProject ? second : passedOver));
        EXPECT_TRUE (status().messageIsWarning);

        ASSERT_TRUE (panel.undo());
        EXPECT_EQ (stateOf (panel), before);
    }
}

TEST_F (DropPanel, ADropFromTheWindowReachesThePanelThroughThePeer)
{
    // A component has a peer only while it is on the desktop, so this must come before getPeer.
    panel.addToDesktop (0);
    panel.setVisible (true);
    auto* peer = panel.getPeer();
    ASSERT_NE (peer, nullptr);

    juce::ComponentPeer::DragInfo info;
    info.files = paths ({ writePng (folder.file ("sky.png")), writePng (folder.file ("tree.png")) });
    // The point is given in the window's coordinates, which here are those of the panel.
    info.position = EditorLayout::canvas.centre();

    EXPECT_TRUE (peer->handleDragMove (info));
    EXPECT_TRUE (canvas.isDropFrameShown());

    // Over the table too: the whole window takes the drop.
    info.position = EditorLayout::partTable.centre();
    EXPECT_TRUE (peer->handleDragMove (info));
    EXPECT_TRUE (peer->handleDragDrop (info));
    // JUCE hands the dropped files over in a later message, not inside handleDragDrop, so the rig
    // fills only once messages are pumped.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getRig().size() == 2; }));
    EXPECT_EQ (order (panel), "sky tree");
    EXPECT_FALSE (canvas.isDropFrameShown());

    // Files that leave again take the frame with them.
    EXPECT_TRUE (peer->handleDragMove (info));
    EXPECT_TRUE (canvas.isDropFrameShown());
    peer->handleDragExit (info);
    EXPECT_FALSE (canvas.isDropFrameShown());

    panel.removeFromDesktop();
}
