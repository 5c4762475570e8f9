/*
 * Drives a ProjectDocument without any window, through import, undo, redo and a recovery copy. The
 * document owns the rig and history that the test looks at, so they are only valid while it lives.
 */
#include "session/ProjectDocument.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST (DocumentModel, AnImportItsUndoAndARecoveryCopyRunOnTheDocumentsOwnRigWithNoWindow)
{
    kmtest::ScratchFolder folder;
    kmtest::PictureFixtures::Png picture;
    picture.width = 2;
    picture.height = 2;
    // Four samples for each of the 2 x 2 pixels make 16.
    picture.samples.assign (16, 200);
    const auto png = kmtest::PictureFixtures::makePng (picture);
    const auto hand = folder.file ("hand.png");
    ASSERT_TRUE (hand.replaceWithData (png.getData(), png.getSize()));

    ProjectDocument document (LastFolderStore {}, folder.file ("state"), 0);
    auto& rig = document.getRig();
    auto& history = document.getHistory();
    EXPECT_TRUE (rig.isEmpty());
    EXPECT_FALSE (document.hasUnsavedChanges());

    ASSERT_TRUE (document.importImageFile (hand));
    ASSERT_EQ (rig.size(), 1);
    EXPECT_EQ (rig[0].name, "hand");
    EXPECT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_TRUE (document.hasUnsavedChanges());

    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (rig.isEmpty());
    // Undoing the only step leads back to the starting state, so the document no longer counts as
    // changed.
    EXPECT_FALSE (document.hasUnsavedChanges());

    // Redone, the unsaved import is kept in a recovery copy; the document then
    // goes with its worker, before the rig and the history the copy was taken from.
    ASSERT_TRUE (history.redo());
    document.noteRigChanged();
    ASSERT_TRUE (document.isRecoveryWriteDue());
    document.writeRecoveryCopy();
    // The copy is written by a worker, so its result can only be checked once that is idle.
    document.getRecoveryStore().waitUntilIdle();
    EXPECT_FALSE (document.isRecoveryOff());
    EXPECT_TRUE (document.getRecoveryStore().getOwnCopy().exists());
}
