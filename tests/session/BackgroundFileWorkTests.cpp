/*
 * Checks that saving and importing can be stopped part-way without leaving traces. The document
 * prepares a job or lends its parts, a static function does the file work while reporting to a
 * JobProgress, and an apply call brings the result back into the document. Both tests first stop
 * the work and compare the file, rig and history with their earlier state, then run it unstopped
 * to show that the stop alone made the difference.
 */
#include "support/ProjectFixtures.h"

#include "support/LogCapture.h"

#include <functional>
#include <vector>

using namespace sessiontest;

namespace
{
    /** Asks to stop once the work reports the share given; keeps every share reported. */
    struct StopsAtShare final : JobProgress
    {
        explicit StopsAtShare (double shareToStopAt) : stopAt (shareToStopAt) {}

        void report (double fraction) override
        {
            // The base still has to see each share, because getShareDone() is asked for it
            // afterwards.
            JobProgress::report (fraction);
            shares.push_back (fraction);

            // Compared with >= because the reported shares may step over the exact value.
            if (fraction >= stopAt)
                requestStop();
        }

        double stopAt;
        std::vector<double> shares;
    };
} // namespace

TEST (BackgroundSave, AStopBeforeTheFileIsReplacedLeavesTheOldFileWholeAndNoBackupOrPicture)
{
    kmtest::LogCapture quiet;
    kmtest::ScratchFolder folder;
    // The lambda names the scratch folder as the last one used, which is where prepareSave(),
    // given no path, finds MyCharacter.kmx.
    ProjectDocument document { LastFolderStore { [&folder] { return folder.get().getFullPathName(); }, {} },
                               folder.file ("state") };
    auto& rig = document.getRig();
    auto& history = document.getHistory();

    const auto old = folder.file ("MyCharacter.kmx");
    old.replaceWithText ("the old project");

    {
        const RigHistory::ScopedStep step (history);
        addParts (rig, { squarePart ("bg", {}, 0.0f, 0.0f, 20), squarePart ("torso", {}, 10.0f, 10.0f, 20) });
    }

    document.noteRigChanged();

    struct Case
    {
        const char* what;
        // Held as a function so that each job is prepared inside the loop, from the document as it
        // stands then.
        std::function<ProjectDocument::SaveWork()> work;
    };

    const Case cases[] = {
        { "Save",    [&] { return document.prepareSave(); } },
        { "SaveAs",  [&] { return document.prepareSaveAs (old, document.projectText()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JobProgress stopped;
        // Requested before writeSave() starts, so the stop is already set whenever the work first
        // looks for it.
        stopped.requestStop();

        EXPECT_FALSE (ProjectDocument::writeSave (c.work(), stopped).has_value());
        EXPECT_EQ (old.loadFileAsString(), "the old project");
        EXPECT_FALSE (folder.file ("torso.png").exists());
        EXPECT_TRUE (document.getBackups().backupsOf ("MyCharacter.kmx").isEmpty());
        // No result was applied, so the rig still counts as unsaved and the next case starts from
        // the same state.
        EXPECT_TRUE (document.hasUnsavedChanges());
    }

    // Unstopped, the same work writes.
    JobProgress unattended;
    const auto work = document.prepareSave();
    const auto written = ProjectDocument::writeSave (work, unattended);
    ASSERT_TRUE (written.has_value());
    // Takes the job that was written together with its result; the document must count as saved
    // after this call.
    EXPECT_TRUE (document.applySave (work, *written));
    EXPECT_TRUE (old.loadFileAsString().contains ("\"torso\""));
    EXPECT_FALSE (document.hasUnsavedChanges());
}

TEST (BackgroundImport, AStopMidWayThroughAManyLayerOraLeavesTheRigAndTheHistoryAsTheyWere)
{
    kmtest::LogCapture quiet;
    kmtest::ScratchFolder folder;
    ProjectDocument document { LastFolderStore { [&folder] { return folder.get().getFullPathName(); }, {} },
                               folder.file ("state") };
    auto& rig = document.getRig();
    auto& history = document.getHistory();

    {
        const RigHistory::ScopedStep step (history);
        addParts (rig, { squarePart ("bg", {}, 0.0f, 0.0f, 20), squarePart ("torso", {}, 10.0f, 10.0f, 20) });
    }

    constexpr int layers = 400;
    const auto ora = folder.file ("Crowd.ora");
    const auto bytes = manyLayerOra (layers);
    ASSERT_TRUE (ora.replaceWithData (bytes.getData(), bytes.getSize()));

    // These are values of their own, while rig and history are live references that would show any
    // change on both sides of the comparison.
    const auto partsBefore = rig.getParts();
    const auto stepsBefore = history.getNumUndoSteps();
    const auto revisionBefore = history.getRevision();
    const auto unsavedBefore = document.hasUnsavedChanges();

    // Stopped half-way through the layers: the share moved layer by layer up
    // to there, and no further.
    StopsAtShare halfWay (0.5);
    const auto read = ProjectDocument::readImport (ora, rig.getParts(), halfWay);

    // With 400 layers and a stop at 0.5, about 200 reports are expected; more than 100 is enough
    // to rule out progress made in a few large jumps.
    EXPECT_GT ((int) halfWay.shares.size(), layers / 4) << "the share does not move per layer";
    ASSERT_FALSE (halfWay.shares.empty());
    // The gap between 0.5 and 0.75 leaves room for some reports between the request and the moment
    // the work notices it.
    EXPECT_LT (halfWay.shares.back(), 0.75) << "the import went on after the stop";
    EXPECT_LT (halfWay.getShareDone(), 1.0);
    EXPECT_TRUE (read.parts.isEmpty());
    ASSERT_TRUE (read.outcome.has_value());
    EXPECT_EQ (read.outcome->getMessage(), FileOutcome::describeFile (ora) + " not imported: cancelled");

    // A cancelled read carries an outcome but no parts: applying it returns false and passes the
    // message on, yet must not open an undo step.
    EXPECT_FALSE (document.applyImport (read));
    EXPECT_EQ (document.getLastOutcome()->getMessage(), FileOutcome::describeFile (ora) + " not imported: cancelled");
    ASSERT_EQ (rig.size(), partsBefore.size());

    for (int i = 0; i < rig.size(); ++i)
        EXPECT_EQ (rig[i].name, partsBefore[i].name);

    EXPECT_EQ (history.getNumUndoSteps(), stepsBefore);
    EXPECT_EQ (history.getRevision(), revisionBefore);
    EXPECT_EQ (document.hasUnsavedChanges(), unsavedBefore);
    EXPECT_TRUE (document.isBackgroundPending()) << "the image button lost its background wording";

    // Unstopped, the same file brings in every layer as one step.
    JobProgress unattended;
    EXPECT_TRUE (document.applyImport (ProjectDocument::readImport (ora, rig.getParts(), unattended)));
    // 2 parts and 400 layers make 402, all added under a single undo step.
    EXPECT_EQ (rig.size(), partsBefore.size() + layers);
    EXPECT_EQ (history.getNumUndoSteps(), stepsBefore + 1);
    EXPECT_DOUBLE_EQ (unattended.getShareDone(), 1.0);
    EXPECT_FALSE (document.isBackgroundPending());
}
