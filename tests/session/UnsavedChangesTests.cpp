#include "support/ProjectFixtures.h"

#include <functional>

using namespace sessiontest;

TEST (UnsavedChanges, AreWhatSaveWouldWriteDifferently)
{
    Workbench bench;
    auto& rig = bench.rig;
    auto& document = bench.document;
    auto& history = bench.history;
    const auto edit = [&] (const std::function<void()>& change)
    {
        {
            const RigHistory::ScopedStep step (history);
            change();
        }

        document.noteRigChanged();
    };

    EXPECT_FALSE (document.hasUnsavedChanges()); // an empty rig at start
    bench.importLoose ("bg");
    bench.importLoose ("arm");
    ASSERT_TRUE (document.saveProject());
    EXPECT_FALSE (document.hasUnsavedChanges());

    // What Save does not write leaves the rig clean.
    edit ([&] { rig.select (1, Rig::SelectionPlace::keep); });
    edit ([&] { rig.setIkMode (true); rig.setIkDirection (0); });
    edit ([&] { rig.editPart (1, [&] (RigPart& edited) { edited.visible = false; }); });
    edit ([&] { rig.setIkMode (false); });   // undo waits for IK mode to end
    EXPECT_FALSE (document.hasUnsavedChanges());

    // An export is no save.
    edit ([&] { rig.editPart (1, [&] (RigPart& edited) { edited.x += 1.0f; }); });
    EXPECT_TRUE (document.hasUnsavedChanges());
    document.writeExportFile (bench.project.getChildFile ("Rig.json"), document.exportText());
    EXPECT_TRUE (document.hasUnsavedChanges());

    // The save-as text is the rig as the dialog opened; an edit made meanwhile is still unsaved.
    const auto text = document.projectText();
    const auto revisionOfText = history.getRevision();
    edit ([&] { rig.editPart (1, [&] (RigPart& edited) { edited.rot = 1.0f; }); });
    ASSERT_TRUE (document.completeSaveAs (bench.project.getChildFile ("Rig.kmx"), text, revisionOfText));
    EXPECT_TRUE (document.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (document.hasUnsavedChanges()) << "back at the text saved";
    ASSERT_TRUE (history.redo());

    ASSERT_TRUE (document.saveProject());
    EXPECT_FALSE (document.hasUnsavedChanges());

    // The drawing order is saved: raising a part is a change.
    edit ([&] { rig.bringToFront (0); });
    EXPECT_TRUE (document.hasUnsavedChanges());

    ASSERT_TRUE (document.completeLoad (bench.project.getChildFile ("Rig.kmx")));
    EXPECT_FALSE (document.hasUnsavedChanges());
}
