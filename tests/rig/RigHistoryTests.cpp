/*
 * Checks that RigHistory brings a Rig back exactly. A step is opened and closed around an edit, by
 * ScopedStep or by beginStep and endStep, and is dropped if nothing differs when it closes; undo
 * and redo walk between the states at the ends of steps. stateOf turns a rig into text, and
 * comparing two texts shows whether a state has returned. Around this the tests cover revisions
 * and the saved mark, merge keys, bounds, shared pictures, participants and IK mode. A seeded
 * random run at the end checks the states reached against a list of those recorded.
 */
#include "RigTestHelpers.h"
#include "rig/RigHistory.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using rigtest::makePart;
using rigtest::makeRig;

namespace
{
    /** Everything undo must bring back, as readable lines: every field of
        every part in list order (floats by their bits, pictures by identity),
        each part's id, the current part and the link source. */
    juce::String stateOf (const Rig& rig)
    {
        juce::StringArray lines;

        for (int i = 0; i < rig.size(); ++i)
            lines.add ("#" + juce::String (rig.getId (i)) + " " + rigtest::fieldTexts (rig[i], false).joinIntoString (", "));

        lines.add ("current #" + juce::String (rig.getCurrentId()) + ", link source #" + juce::String (rig.getLinkSourceId()));
        return lines.joinIntoString ("\n");
    }

    juce::Image picture (int side)
    {
        return rigtest::makePicture (side, side);
    }

    /** bg, torso, arm under torso, hand under arm and a loose hat; the arm is
        current and every part has its own picture. */
    struct Scene
    {
        Rig rig = makeRig ({ makePart ("bg"),
                             makePart ("torso", {}, 100.0f, 50.0f, 10.0f, 5.0f),
                             makePart ("arm", "torso", 106.0f, 93.0f, 4.0f, 2.0f),
                             makePart ("hand", "arm", 108.0f, 120.0f, 1.0f, 1.0f),
                             makePart ("hat", {}, 30.0f, 20.0f) });
        // Declared after rig because members are built in that order and the history is given the
        // rig. It also exists before the constructor body runs, so the edits there are made
        // outside any step: they add nothing to undo, and the first undo leads back to the
        // finished scene.
        RigHistory history { rig };

        // Indices into the list as built. Removing or reordering parts shifts them, so a later
        // edit in the same step can find another part under the same index.
        static constexpr int torso = 1, arm = 2, hand = 3, hat = 4;

        Scene()
        {
            for (int i = 0; i < rig.size(); ++i)
                rig.editPart (i, [&] (RigPart& edited) { edited.image = picture (4 + i); });

            rig.editPart (arm, [&] (RigPart& edited) { edited.targetX = 4.0f; });
            rig.editPart (arm, [&] (RigPart& edited) { edited.targetY = 32.0f; });
            rig.setCurrentPart (arm);
        }

        /** One step around the edit. */
        void step (const std::function<void (Rig&)>& edit)
        {
            // The step closes when scope is destroyed, on return from here, so a test can see it
            // recorded only after step() has come back.
            const RigHistory::ScopedStep scope (history);
            edit (rig);
        }
    };

    /** A participant holding one text. */
    struct TextParticipant final : public RigHistory::Participant
    {
        juce::String text;

        // The bytes are the text in UTF-8 without a terminator, which getNumBytesAsUTF8 does not
        // count; the block carries the length.
        juce::MemoryBlock getHistoryState() const override
        {
            return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
        }

        void setHistoryState (const juce::MemoryBlock& state) override
        {
            text = state.toString();
        }
    };
}

//==============================================================================
TEST (RigHistorySteps, EachKindOfEditIsUndoneAndRedoneExactlyAndMovesTheRigsRevision)
{
    using Place = Rig::SelectionPlace;

    // A row with false touches just the selection, visibility or a picture, none of which makes a
    // saved rig unsaved. Where a part is hidden along with other changes, as in the row that also
    // flips the lock, the other changes make it true.
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> edit;
        bool changesTheFile;   // what a project file holds differs: unsaved after the step
    };

    // clang-format off
    const Case cases[] =
    {
        { "move with descendants",     [] (Rig& r) { r.moveWithDescendants (Scene::torso, 3.5f, -2.0f); },                  true },
        { "rotate with descendants",   [] (Rig& r) { r.rotateWithDescendants (Scene::torso, 0.7f, { 110.0f, 55.0f }); },     true },
        { "pivot",                     [] (Rig& r) { r.setPivot (Scene::arm, { 120.0f, 99.0f }); },                          true },
        { "target point",              [] (Rig& r) { r.setTargetPoint (Scene::arm, { 0.0f, 150.0f }); },                     true },
        { "link",                      [] (Rig& r) { r.linkToParent (Scene::hat, Scene::hand); },                            true },
        { "clear parent",              [] (Rig& r) { r.clearParent (Scene::hand); },                                         true },
        { "rotation reset",            [] (Rig& r) { r.editPart (Scene::arm, [&] (RigPart& edited) { edited.rot = 1.0f; }); r.resetRotation (Scene::torso); }, true },
        { "select, part stays",        [] (Rig& r) { r.select (Scene::hand, Place::keep); },                                 false },
        { "select, brought to front",  [] (Rig& r) { r.select (Scene::torso, Place::bringToFront); },                        true },
        { "clear the selection",       [] (Rig& r) { r.select (Scene::hat, Place::keep); r.clearSelection(); },              false },
        { "delete the current part",   [] (Rig& r) { r.clearSelection(); r.remove (Scene::arm); },                           true },
        { "import a picture",          [] (Rig& r) { r.addPart ("shoe", picture (9), { 0.0f, 0.0f }); },                     true },
        { "load another rig",          [] (Rig& r) { r.replaceAll ({ makePart ("a"), makePart ("b", "a", 5.0f, 6.0f) }); }, true },
        { "load an empty rig",         [] (Rig& r) { r.replaceAll ({}); },                                                   true },
        { "flip lock, visible, ikAbs", [] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.locked = true; }); r.editPart (Scene::arm, [&] (RigPart& edited) { edited.visible = false; }); r.editPart (Scene::hand, [&] (RigPart& edited) { edited.ikAbs = true; }); }, true },
        { "hide a part",               [] (Rig& r) { r.editPart (Scene::arm, [] (RigPart& edited) { edited.visible = false; }); }, false },
        { "a new picture",             [] (Rig& r) { r.editPart (Scene::hat, [] (RigPart& edited) { edited.image = picture (3); }); }, false },
        { "actions and parameters",    [] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.actionId = 3; }); r.editPart (Scene::hat, [&] (RigPart& edited) { edited.action = "x"; }); r.editPart (Scene::arm, [&] (RigPart& edited) { edited.aRot2 = 12.5f; }); }, true },
        { "IK direction",              [] (Rig& r) { r.flipIkDirection(); },                                                 true },
        { "several edits in one step", [] (Rig& r) { r.select (Scene::arm, Place::bringToFront); r.remove (1); r.addPart ("new", {}, { 1.0f, 2.0f }); r.editPart (0, [&] (RigPart& edited) { edited.x = 9.0f; }); }, true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const kmtest::LogCapture quiet;
        // Built anew for each row, so the single step below is the first.
        Scene scene;
        const auto before = stateOf (scene.rig);

        scene.step (c.edit);
        const auto after = stateOf (scene.rig);
        // An edit that changed nothing would be dropped as a step and prove nothing here.
        ASSERT_NE (after, before);
        ASSERT_EQ (scene.history.getNumUndoSteps(), 1);
        EXPECT_EQ (scene.history.hasUnsavedChanges(), c.changesTheFile);

        // The second round starts from a redone state, so it fails if the first undo or redo lost
        // something the next one needs.
        for (int round = 0; round < 2; ++round)
        {
            // Every state brought back is a new revision of the rig, so the
            // views that compare revisions (the table, the tick, the recovery
            // copy) show it.
            auto revision = scene.rig.getRevision();
            ASSERT_TRUE (scene.history.undo());
            EXPECT_EQ (stateOf (scene.rig), before);
            EXPECT_NE (scene.rig.getRevision(), revision) << "the undo left the rig's revision";
            // The scene counts as saved from the start, although markSaved is not called here, so
            // undoing the one step makes it saved again.
            EXPECT_FALSE (scene.history.hasUnsavedChanges());

            revision = scene.rig.getRevision();
            ASSERT_TRUE (scene.history.redo());
            EXPECT_EQ (stateOf (scene.rig), after);
            EXPECT_NE (scene.rig.getRevision(), revision) << "the redo left the rig's revision";
            EXPECT_EQ (scene.history.hasUnsavedChanges(), c.changesTheFile);
        }
    }
}

TEST (RigHistorySteps, AStepThatChangesNothingIsDroppedAndNestedStepsAreOne)
{
    const kmtest::LogCapture quiet;
    Scene scene;
    const auto revision = scene.history.getRevision();

    scene.step ([] (Rig&) {});
    scene.step ([] (Rig& r) { r.linkToParent (Scene::torso, Scene::hand); });   // refused: a loop
    scene.step ([] (Rig& r) { r.rotateWithDescendants (Scene::torso, 0.0f, {}); });
    // Moves the hat from 30 to 31 and back: the state at the end of the step is what counts, not
    // that edits were made.
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x += 1.0f; }); r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x -= 1.0f; }); });
    EXPECT_EQ (scene.history.getNumUndoSteps(), 0);
    EXPECT_EQ (scene.history.getRevision(), revision);

    const auto before = stateOf (scene.rig);
    // x is set before the inner step, as removing the hand shifts the hat from index 4 to 3.
    // Closing the inner step leaves the outer one open, and the removal becomes part of the outer
    // step.
    scene.step ([&scene] (Rig& r)
    {
        r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 1.0f; });
        scene.step ([] (Rig& inner) { inner.remove (Scene::hand); });
        EXPECT_TRUE (scene.history.isStepOpen());
        EXPECT_FALSE (scene.history.canUndo());
    });

    EXPECT_EQ (scene.history.getNumUndoSteps(), 1);
    EXPECT_TRUE (scene.history.undo());
    EXPECT_EQ (stateOf (scene.rig), before);
}

TEST (RigHistorySteps, NothingToUndoOrRedoChangesNothingAndANewEditDropsTheRedoSteps)
{
    Scene scene;
    const auto start = stateOf (scene.rig);

    EXPECT_FALSE (scene.history.canUndo());
    EXPECT_FALSE (scene.history.undo());
    EXPECT_FALSE (scene.history.redo());
    EXPECT_EQ (stateOf (scene.rig), start);

    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 1.0f; }); });
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 2.0f; }); });
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (scene.history.getNumRedoSteps(), 1);

    // Recorded after an undo, this step replaces the future: the undone x = 2 can no longer be
    // redone, while x = 1 stays.
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.y = 5.0f; }); });
    EXPECT_EQ (scene.history.getNumRedoSteps(), 0);
    EXPECT_FALSE (scene.history.redo());
    EXPECT_EQ (scene.rig[Scene::hat].x, 1.0f);

    // Two steps are left, x = 1 and y = 5; the third undo finds none and returns false.
    ASSERT_TRUE (scene.history.undo());
    ASSERT_TRUE (scene.history.undo());
    EXPECT_FALSE (scene.history.undo());
    EXPECT_EQ (stateOf (scene.rig), start);
}

TEST (RigHistorySteps, PartsKeepTheirIdsSoTheCurrentPartNeverDangles)
{
    Scene scene;
    const auto armId = scene.rig.getId (Scene::arm);

    scene.step ([] (Rig& r) { r.remove (Scene::arm); });
    EXPECT_EQ (scene.rig.getCurrentIndex(), -1);

    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (scene.rig.getId (Scene::arm), armId);
    EXPECT_EQ (scene.rig.getCurrentIndex(), Scene::arm);   // a live part again

    // A part that undo takes away is no longer current, and a later redo does
    // not bring it back as current behind the history's back.
    scene.step ([] (Rig& r) { r.addPart ("shoe", picture (3), {}); });
    const auto shoeId = scene.rig.getId (scene.rig.size() - 1);
    // Not recorded, so the history knows the arm as current on both sides of the step that added
    // the shoe.
    scene.rig.setCurrentPart (scene.rig.size() - 1);        // outside any step
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (scene.rig.indexOf (shoeId), -1);
    EXPECT_EQ (scene.rig.getCurrentId(), armId);

    // Redo restores the selection recorded with the step, the arm, not the shoe picked later.
    ASSERT_TRUE (scene.history.redo());
    EXPECT_EQ (scene.rig.getId (scene.rig.size() - 1), shoeId);
    EXPECT_EQ (scene.rig.getCurrentId(), armId);

    // Fresh parts never take an id the history may bring back.
    scene.step ([] (Rig& r) { r.addPart ("sock", {}, {}); });
    // Ids grow, and a new one must lie beyond those handed out before; otherwise a restored part
    // could share its id with a fresh one, and indexOf could not tell them apart.
    EXPECT_GT (scene.rig.getId (scene.rig.size() - 1), shoeId);
}

TEST (RigHistorySteps, PicturesAreSharedNeverCopied)
{
    Scene scene;
    // The address of the pixel data serves as the picture's identity; copying a juce::Image copies
    // a reference, not the pixels.
    const auto* pixels = scene.rig[Scene::hat].image.getPixelData();
    // 256 x 256 pixels of 4 bytes are 262144 bytes, 16 times the bound checked below, so one
    // copied picture would show.
    const auto big = picture (256);   // 256 KB of pixels

    scene.step ([] (Rig& r) { r.remove (Scene::hat); });
    scene.step ([&big] (Rig& r) { r.addPart ("poster", big, {}); });
    scene.step ([] (Rig& r) { r.remove (r.size() - 1); });

    // Three steps hold the two pictures without a copy of their pixels.
    EXPECT_LT (scene.history.getMemoryBytes(), (size_t) 16 * 1024);

    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (scene.rig[scene.rig.size() - 1].image.getPixelData(), big.getPixelData());
    ASSERT_TRUE (scene.history.undo());
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (scene.rig[Scene::hat].image.getPixelData(), pixels);
}

TEST (RigHistorySteps, BringingAPartToTheFrontCostsTheSameInAnyRig)
{
    // Returns the bytes that one step adds. The idle figure is taken off because the working copy
    // grows with the number of parts.
    auto stepBytes = [] (int numParts)
    {
        Rig rig;

        for (int i = 0; i < numParts; ++i)
            rig.addPart ("part " + juce::String (i), {}, { (float) i, 0.0f });

        RigHistory history (rig);
        const auto before = stateOf (rig);
        history.beginStep();   // takes the working copy, changes nothing
        history.endStep();
        const auto idle = history.getMemoryBytes();
        {
            // The inner braces close the step before the memory is read.
            const RigHistory::ScopedStep step (history);
            rig.select (numParts / 3, Rig::SelectionPlace::bringToFront);
        }

        const auto bytes = history.getMemoryBytes() - idle;
        EXPECT_TRUE (history.undo());
        EXPECT_EQ (stateOf (rig), before);
        return bytes;
    };

    EXPECT_LT (stepBytes (20), (size_t) 1024);
    // With 2000 parts, 1024 bytes are about half a byte per part, so the step cannot hold an entry
    // for each of them.
    EXPECT_LT (stepBytes (2000), (size_t) 1024);
}

TEST (RigHistorySteps, StepsWithOneMergeKeyInARowBecomeOne)
{
    Scene scene;
    const auto start = stateOf (scene.rig);
    constexpr juce::uint64 left = 1, up = 2;

    // Opens a step with a merge key; steps opened without one, as in Scene::step, are kept apart.
    auto nudge = [&scene] (juce::uint64 key, float dx)
    {
        const RigHistory::ScopedStep step (scene.history, key);
        scene.rig.editPart (Scene::arm, [&] (RigPart& edited) { edited.x += dx; });
    };

    nudge (left, -1.0f);
    nudge (left, -1.0f);
    nudge (left, -1.0f);
    EXPECT_EQ (scene.history.getNumUndoSteps(), 1);

    nudge (up, 0.5f);   // another key: a step of its own
    EXPECT_EQ (scene.history.getNumUndoSteps(), 2);
    // The merged step would run from x to x + 0.5 - 0.5, no change at all, so it is taken off and
    // the left step is on top again.
    nudge (up, -0.5f);  // back where that step began: it goes
    EXPECT_EQ (scene.history.getNumUndoSteps(), 1);

    // No merging across an undo or a save.
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (stateOf (scene.rig), start);
    // The undo emptied the list and this nudge makes step one; after markSaved the next makes step
    // two in spite of the equal key. Merged, the saved state would lie inside a step and undo
    // could not stop at it.
    nudge (left, -1.0f);
    scene.history.markSaved();
    nudge (left, -1.0f);
    EXPECT_EQ (scene.history.getNumUndoSteps(), 2);

    ASSERT_TRUE (scene.history.undo());
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (stateOf (scene.rig), start);
}

TEST (RigHistorySteps, TheHistoryIsBoundedByStepsAndBytesKeepingTheNewest)
{
    Rig rig = makeRig ({ makePart ("bg"), makePart ("a") });
    // At most 3 steps and 64 KB.
    RigHistory history (rig, { 3, 64 * 1024 });

    for (int i = 1; i <= 5; ++i)
    {
        const RigHistory::ScopedStep step (history);
        rig.editPart (1, [&] (RigPart& edited) { edited.x = (float) i; });
    }

    EXPECT_EQ (history.getNumUndoSteps(), 3);

    // From x = 5 the three kept steps lead back through 4 and 3 to 2.
    while (history.undo()) {}
    EXPECT_EQ (rig[1].x, 2.0f);   // the two oldest steps are gone

    // A step larger than the whole budget is still kept, alone.
    {
        const RigHistory::ScopedStep step (history);
        juce::Array<RigPart> many;

        // 33 bytes for each of the 2000 parts are enough to pass 64 KB.
        for (int i = 0; i < 2000; ++i)
            many.add (makePart ("long name of part number " + juce::String (i), "its parent"));

        rig.replaceAll (many);
    }

    // The three undone steps went when this one was recorded, and the byte limit does not remove
    // the newest step itself.
    EXPECT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_GT (history.getMemoryBytes(), (size_t) 64 * 1024);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (rig.size(), 2);
}

TEST (RigHistorySteps, RevisionsNameTheStatesReached)
{
    Scene scene;
    auto& history = scene.history;
    // Revisions are compared just for equality here: undo and redo give back the number of the
    // state they reach, while a new edit gets a number not met before.
    const auto start = history.getRevision();
    EXPECT_FALSE (history.hasUnsavedChanges());

    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 1.0f; }); });
    const auto first = history.getRevision();
    EXPECT_NE (first, start);
    EXPECT_TRUE (history.hasUnsavedChanges());

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (history.getRevision(), start);
    EXPECT_FALSE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (history.getRevision(), first);

    history.markSaved();
    EXPECT_FALSE (history.hasUnsavedChanges());
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 2.0f; }); });
    EXPECT_TRUE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (history.hasUnsavedChanges());

    // A new branch never meets an old revision again.
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 3.0f; }); });
    EXPECT_NE (history.getRevision(), first);
    EXPECT_NE (history.getRevision(), start);

    // Edits outside any step do not move it; clearing the history neither.
    const auto now = history.getRevision();
    scene.rig.editPart (Scene::hat, [&] (RigPart& edited) { edited.y = 7.0f; });
    // Forgets the steps, not the state: the rig and its revision stay.
    history.clear();
    EXPECT_EQ (history.getRevision(), now);
    EXPECT_FALSE (history.canUndo());
}

TEST (RigHistorySteps, WhatAProjectFileDoesNotKeepLeavesASavedRigSavedAcrossUndoAndRedo)
{
    Scene scene;
    auto& history = scene.history;
    const auto moveHat = [] (Rig& r) { r.moveWithDescendants (Scene::hat, 1.0f, 0.0f); };
    // Changes the current part, which undo restores but the saved state does not depend on, so it
    // makes a step without a new revision.
    const auto pickHand = [] (Rig& r) { r.select (Scene::hand, Rig::SelectionPlace::keep); };

    // The steps become move, pick, move, with the save after the first. The states before and
    // after the pick both count as the saved one; the states at either end do not.
    scene.step (moveHat);
    history.markSaved();
    const auto saved = history.getRevision();

    // A pick after the save: the file still holds the rig, before and after it.
    scene.step (pickHand);
    EXPECT_EQ (history.getRevision(), saved);
    EXPECT_FALSE (history.hasUnsavedChanges());

    // An edit and its undo; a redo past the saved state is unsaved again.
    scene.step (moveHat);
    EXPECT_TRUE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());   // the pick: still the saved rig
    EXPECT_FALSE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());   // before the save
    EXPECT_TRUE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.redo());
    EXPECT_FALSE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.redo());
    ASSERT_TRUE (history.redo());
    EXPECT_TRUE (history.hasUnsavedChanges());

    // A new branch from before the save never reaches it again, picks or not.
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    // Drops the three redo steps, and with them the way back to the saved state; a pick alone
    // leaves the rig at its unsaved start.
    scene.step (pickHand);
    EXPECT_TRUE (history.hasUnsavedChanges());
}

TEST (RigHistorySteps, ASaveMarkedInsideAStepIsForTheStateItEndsInUnlessTheRigChangesAfterIt)
{
    // A load marks the rig saved while the step around it is open (a drop):
    // the state the step ends in is the file's ...
    Scene scene;
    auto& history = scene.history;
    scene.step ([&] (Rig& r)
    {
        r.replaceAll ({ makePart ("a"), makePart ("b", "a") });
        // Called while the step is open, so which state is meant is not settled until the step
        // closes.
        history.markSaved();
        EXPECT_TRUE (history.isStepOpen());
    });

    EXPECT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_FALSE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (history.hasUnsavedChanges());
    ASSERT_TRUE (history.redo());
    EXPECT_FALSE (history.hasUnsavedChanges());

    // ... unless the step goes on to change the rig (a picture imported after
    // the load): then no state is, not even the one before the step.
    scene.step ([&] (Rig& r)
    {
        r.replaceAll ({ makePart ("c") });
        history.markSaved();
        r.addPart ("shoe", picture (3), { 0.0f, 0.0f });
    });

    EXPECT_TRUE (history.hasUnsavedChanges());
    // This leads to the rig loaded in the first step, which had counted as saved until the second
    // markSaved took the mark away.
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (history.hasUnsavedChanges());
}

TEST (RigHistorySteps, ParticipantsComeBackWithTheRig)
{
    Scene scene;
    TextParticipant document;
    document.text = "MyCharacter";
    // Undo and redo write into document through this registration, so it has to stay alive until
    // it is removed.
    scene.history.addParticipant (document);

    scene.step ([&document] (Rig& r) { r.replaceAll ({ makePart ("x") }); document.text = "Hero"; });
    scene.step ([&document] (Rig&) { document.text = "Villain"; });   // only the participant changed
    EXPECT_EQ (scene.history.getNumUndoSteps(), 2);

    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (document.text, "Hero");
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (document.text, "MyCharacter");
    EXPECT_EQ (scene.rig.size(), 5);
    ASSERT_TRUE (scene.history.redo());
    EXPECT_EQ (document.text, "Hero");

    // Once removed, it is left alone.
    scene.history.removeParticipant (document);
    document.text = "gone";
    // Undoes the first step a second time: the rig goes back to five parts while the text stays as
    // the test left it.
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (document.text, "gone");
    EXPECT_EQ (scene.rig.size(), 5);
}

TEST (RigHistorySteps, UndoWaitsWhileAStepIsOpenOrIKModeIsOn)
{
    Scene scene;
    scene.step ([] (Rig& r) { r.editPart (Scene::hat, [&] (RigPart& edited) { edited.x = 1.0f; }); });

    // An open step blocks undo even with a step to take back. It closes without a change, so it is
    // dropped and the hat's step stays on top.
    scene.history.beginStep();
    EXPECT_FALSE (scene.history.canUndo());
    EXPECT_FALSE (scene.history.undo());
    scene.history.endStep();

    // Undo is refused in IK mode as well; the step is still there once the mode is off.
    scene.rig.setIkMode (true);
    EXPECT_FALSE (scene.history.undo());
    EXPECT_EQ (scene.rig[Scene::hat].x, 1.0f);
    scene.rig.setIkMode (false);
    EXPECT_TRUE (scene.history.undo());
}

TEST (RigHistorySteps, InIKModeAStepHoldsThePoseTheNextPaintWouldSolve)
{
    Scene scene;
    auto& rig = scene.rig;
    const auto start = stateOf (rig);

    // Mode on, pull and mode off are three steps, each undone separately below.
    scene.step ([] (Rig& r) { r.setIkMode (true); r.beginIK(); });
    scene.step ([] (Rig& r) { r.setIkTarget ({ 140.0f, 110.0f }); });
    const auto pulled = stateOf (rig);

    // The pull's pose is in the rig already: a paint's solve changes nothing.
    rig.settleIK();
    EXPECT_EQ (stateOf (rig), pulled);
    EXPECT_NE (rig[Scene::arm].rot, 0.0f);

    scene.step ([] (Rig& r) { r.setIkMode (false); r.endIK(); });
    EXPECT_EQ (scene.history.getNumUndoSteps(), 3);

    ASSERT_TRUE (scene.history.undo());   // off: the pulled pose again
    EXPECT_EQ (stateOf (rig), pulled);
    // This undo works although the rig was in IK mode when the step was recorded, so undoing the
    // last step has not turned the mode on again; undo would refuse otherwise.
    ASSERT_TRUE (scene.history.undo());
    ASSERT_TRUE (scene.history.undo());
    EXPECT_EQ (stateOf (rig), start);
}

//==============================================================================
// Random edits of every kind, with undo and redo mixed in: every state the
// history can reach again is the state it was in, exactly.
TEST (RigHistoryProperty, EveryUndoAndRedoReachesTheStateItNames)
{
    const kmtest::LogCapture quiet;

    for (unsigned seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        // std::mt19937 gives the same numbers for the same seed, so the traced seed names the
        // failing run.
        std::mt19937 random (seed);
        // 0 to n - 1, and 0 for an empty range: in a rig without parts this yields index 0, which
        // names no part.
        auto pick = [&random] (int n) { return n <= 0 ? 0 : (int) (random() % (unsigned) n); };
        auto number = [&random] { return (float) (random() % 2000) / 10.0f - 50.0f; };

        Rig rig;
        const auto numParts = 3 + pick (12);

        for (int i = 0; i < numParts; ++i)
        {
            // The parent is one of the earlier parts, so the links start out without a loop; about
            // two in three of the later parts get one.
            auto part = makePart ("p" + juce::String (i), i > 0 && pick (3) > 0 ? "p" + juce::String (pick (i)) : juce::String(),
                                  number(), number(), number() * 0.1f, number() * 0.1f);
            part.image = picture (2 + pick (3));
            part.targetY = number();
            rig.append (part);
        }

        RigHistory history (rig);
        std::vector<juce::String> states { stateOf (rig) };
        // states[position] is the state the rig is in, and position equals the number of steps
        // that can be undone.
        size_t position = 0;
        int fresh = 0;

        auto randomEdit = [&] (Rig& r)
        {
            const auto n = r.size();
            const auto any = pick (n);

            switch (pick (15))
            {
                case 0:  r.moveWithDescendants (any, number(), number()); break;
                case 1:  r.rotateWithDescendants (any, number() * 0.01f, { number(), number() }); break;
                case 2:  r.setPivot (any, { number(), number() }); break;
                case 3:  r.setTargetPoint (any, { number(), number() }); break;
                case 4:  r.linkToParent (any, pick (n)); break;
                case 5:  r.clearParent (any); break;
                case 6:  r.select (any, pick (2) == 0 ? Rig::SelectionPlace::keep : Rig::SelectionPlace::bringToFront); break;
                case 7:  r.remove (any); break;
                case 8:  r.addPart ("new" + juce::String (fresh++), picture (3), { number(), number() }); break;
                // An empty rig has no r[any] to read or edit, hence the check.
                case 9:  if (n > 0) r.editPart (any, [&] (RigPart& edited) { edited.visible = ! r[any].visible; }); break;
                case 10: if (n > 0) r.editPart (any, [&] (RigPart& edited) { edited.aMoveX = number(); }); break;
                case 11: r.bringToFront (any); break;
                case 12:
                {
                    juce::Array<RigPart> kept;

                    // Keeps about half of the parts in their order; a kept part may name a parent
                    // that is gone.
                    for (int i = 0; i < n; ++i)
                        if (pick (2) == 0)
                            kept.add (r[i]);

                    r.replaceAll (kept);
                    break;
                }
                case 13: r.setCurrentPart (any); break;
                default: r.resetRotation (r.getCurrentIndex()); break;
            }
        };

        for (int action = 0; action < 80; ++action)
        {
            // 0 undoes, 1 redoes and 2 starts IK if a part is current. With nothing to undo or
            // redo, 0 and 1 fall through to a plain step of edits.
            const auto kind = pick (10);

            if (kind == 0 && history.canUndo())
            {
                ASSERT_TRUE (history.undo());
                --position;
                ASSERT_EQ (stateOf (rig), states[position]) << "after an undo to " << position;
                continue;
            }

            if (kind == 1 && history.canRedo())
            {
                ASSERT_TRUE (history.redo());
                ++position;
                ASSERT_EQ (stateOf (rig), states[position]) << "after a redo to " << position;
                continue;
            }

            // One step of one to three edits; IK on, a pull and off now and then.
            auto recordStep = [&] (const std::function<void()>& edit)
            {
                const auto before = history.getNumUndoSteps();
                {
                    const RigHistory::ScopedStep step (history);
                    edit();
                }

                // The edits may cancel out or be refused; then the step is dropped and the rig has
                // to be just as it was.
                if (history.getNumUndoSteps() == before)
                {
                    ASSERT_EQ (stateOf (rig), states[position]) << "a step that recorded nothing";
                    return;
                }

                // Holds as long as no old step is dropped: 80 actions of at most three steps are
                // 240, which must fit the default bounds.
                ASSERT_EQ (history.getNumUndoSteps(), before + 1);
                // Forgets the states that were undone: at position 2 of 5 states, three are kept
                // and the new one becomes states[3].
                states.resize (++position);
                states.push_back (stateOf (rig));
            };

            recordStep ([&]
            {
                if (kind == 2 && rig.getCurrentPart() != nullptr)
                {
                    rig.setIkMode (true);
                    rig.beginIK();
                }

                for (int e = 1 + pick (3); --e >= 0;)
                    randomEdit (rig);
            });

            // Pull and mode off are steps of their own. The mode must be off before the next
            // action, since undo is refused while it is on.
            if (rig.isIkModeOn())
            {
                recordStep ([&] { rig.setIkTarget ({ number(), number() }); });
                recordStep ([&] { rig.setIkMode (false); rig.endIK(); });
            }
        }

        // Undoes until nothing is left, which must take exactly position steps; otherwise a step
        // was lost or recorded twice.
        while (history.undo())
        {
            --position;
            ASSERT_EQ (stateOf (rig), states[position]) << "undoing back to " << position;
        }

        EXPECT_EQ (position, (size_t) 0);
        EXPECT_EQ (stateOf (rig), states.front());

        // Redoing everything ends in the newest recorded state, also when the run stopped after
        // some undos.
        while (history.redo()) {}
        EXPECT_EQ (history.getNumRedoSteps(), 0);
        EXPECT_EQ (stateOf (rig), states.back());
    }
}
