/*
 * Checks the keys that place a part's pivot at the joint with its parent: Ctrl+J for the current
 * part, Ctrl+Shift+J for the parts that still have their pivot at 0, 0. A Character supplies a
 * small rig with joints worked out by hand; the tests pick a part, press the keys and read back
 * the pivots, the status line and the undo history. State and step count are taken after the
 * set-up and before the key press, so that the command's own effect is what gets compared. One
 * test repeats the placement as a Shift-drag on a second Character and expects equal results.
 */
#include "UndoFixtures.h"

#include "editor/StatusLine.h"
#include "support/LogCapture.h"

using namespace undotest;

namespace
{
    constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;
    constexpr int shiftKey = juce::ModifierKeys::shiftModifier;
    constexpr float pi = 3.1415927f;

    // With alpha 0 the picture keeps its size but has no opaque pixel, which is what makes the
    // cape impossible to place.
    juce::Image bar (int width, int height, juce::uint8 alpha = 255)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), juce::Colour (0xFFC08040).withAlpha (alpha));
        return image;
    }

    // Sets no pivot, so the rotation is about the picture's top left corner. For the forearm at
    // (100, 150), a turn of -pi / 2 takes pixel (5, 5) to (100 + 5, 150 - 5) = (105, 145).
    RigPart pictured (const juce::String& name, const juce::String& parent, const juce::Image& image,
                      float x, float y, float rot = 0.0f)
    {
        auto part = makePart (name, parent, x, y);
        part.image = image;
        part.rot = rot;
        return part;
    }

    /** A small character with known joints (canvas units):
        - upper (under torso) overlaps the torso's bottom right in [100, 110) x [90, 100): joint (105, 95);
        - fore (under upper) hangs from the upper arm's bottom, turned a quarter
          counter-clockwise so that it points right: it overlaps the upper
          arm in [100, 110) x [140, 150), joint (105, 145), pixel (5, 5) of its picture;
        - hand (under fore) touches the forearm's right end along x = 140, y in [140, 150): joint (140, 145);
        - torso has no parent; cape (under torso) is transparent; ghost names a parent no part bears. */
    struct Character
    {
        // Members are built in this order: driver and rig refer to panel and have to stand below
        // it, while the log capture is in place before the panel is built and outlives it.
        kmtest::LogCapture quiet;
        MainComponent panel { LastFolderStore {} };
        PanelDriver driver { panel };
        Rig& rig = panel.getRig();

        // Indices into the rig in the order the constructor adds the parts, with "bg" at 0. A part
        // inserted in that list shifts these numbers.
        static constexpr int torso = 1, upper = 2, fore = 3, hand = 4, cape = 5, ghost = 6;

        Character()
        {
            addParts (panel, { pictured ("bg", {}, bar (20, 20), 0.0f, 0.0f),
                               pictured ("torso", {}, bar (60, 50), 50.0f, 50.0f),
                               pictured ("upper", "torso", bar (10, 60), 100.0f, 90.0f),
                               pictured ("fore", "upper", bar (10, 40), 100.0f, 150.0f, -pi / 2.0f),
                               pictured ("hand", "fore", bar (10, 10), 140.0f, 140.0f),
                               pictured ("cape", "torso", bar (20, 20, 0), 60.0f, 60.0f),
                               pictured ("ghost", "nobody", bar (5, 5), 0.0f, 0.0f) });
        }

        juce::String status()
        {
            return childOf<StatusLine> (panel).getContent().message;
        }

        bool statusIsWarning()
        {
            return childOf<StatusLine> (panel).getContent().messageIsWarning;
        }

        void pick (int index)
        {
            // The tests go on using the constants as indices after this call, so the selection
            // must leave the order of the parts alone.
            rig.select (index, Rig::SelectionPlace::keep);
        }

        bool press (int modifiers)
        {
            // The key code follows the Shift state, 'J' with it and 'j' without. The result tells
            // whether the panel took the key.
            return panel.keyPressed (juce::KeyPress ((modifiers & shiftKey) != 0 ? 'J' : 'j', modifiers, 0));
        }

        juce::Point<float> pivot (int index)
        {
            return { rig[index].pivotX, rig[index].pivotY };
        }
    };
}

TEST (PlacePivotAtJoint, CtrlJPutsTheCurrentPartsPivotAtItsJointAsOneStep)
{
    struct Case
    {
        const char* what;
        int part;
        juce::Point<float> pivot;   // image pixels
        const char* status;
    };

    // The point in brackets is the part's position plus its pivot, ignoring rotation. For the
    // forearm that is (100 + 5, 150 + 5) = (105, 155), although the joint is seen at (105, 145)
    // before the command.
    const Case cases[] = {
        { "overlapping rectangles", Character::upper, { 5.0f, 5.0f },  "Pivot placed at the joint: upper at 5, 5 (105, 95)" },
        { "a turned forearm",       Character::fore,  { 5.0f, 5.0f },  "Pivot placed at the joint: fore at 5, 5 (105, 155)" },
        { "touching at an edge",    Character::hand,  { 0.5f, 5.0f },  "Pivot placed at the joint: hand at 0, 4 (140, 144)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Character character;
        character.pick (c.part);
        // Taken after the pick, so that selecting the part does not count as a change or as a
        // step.
        const auto before = stateOf (character.panel);
        const auto steps = character.panel.getHistory().getNumUndoSteps();

        EXPECT_TRUE (character.press (ctrlKey));

        // The tolerance allows for a joint found from whole pixels. The hand's message reads 0, 4,
        // but a pivot of exactly that would be about 1.12 from (0.5, 5) and fail: the message
        // shows whole numbers for a pivot that has fractions.
        EXPECT_LE (character.pivot (c.part).getDistanceFrom (c.pivot), 1.0f) << character.pivot (c.part).toString();
        EXPECT_EQ (character.status(), juce::String (c.status));
        EXPECT_FALSE (character.statusIsWarning());

        // Only the pivot of that part moved.
        for (int i = 0; i < character.rig.size(); ++i)
        {
            if (i == c.part)
                continue;

            // Works because the character's parts start with their pivots at 0, 0.
            EXPECT_EQ (character.pivot (i), juce::Point<float>()) << i;
        }

        EXPECT_EQ (character.panel.getHistory().getNumUndoSteps(), steps + 1);
        ASSERT_TRUE (character.panel.undo());
        EXPECT_EQ (stateOf (character.panel), before);
    }
}

TEST (PlacePivotAtJoint, ThePivotIsSetAsAShiftDragSetsIt)
{
    // The command hands the rig's pivot edit the point that puts the pivot on
    // the joint's pixel, read as if the part were unrotated: a Shift-drag to
    // that point on the canvas leaves the part the same. An upright part
    // keeps its picture where it was; the turned forearm turns about its new
    // pivot, as after the drag.
    struct Case
    {
        int part;
        // The point must lie on this part alone, as the press decides which part is dragged. (105,
        // 120) is below the torso, which ends at y = 100, and above the forearm, which starts at y
        // = 140; (120, 145) is right of the upper arm and left of the hand.
        juce::Point<float> pressAt;   // on the part's opaque pixels, canvas units
    };

    for (const auto& c : { Case { Character::upper, { 105.0f, 120.0f } }, Case { Character::fore, { 120.0f, 145.0f } } })
    {
        SCOPED_TRACE (c.part);
        Character byKey, byDrag;
        const auto name = byKey.rig[c.part].name;
        byKey.pick (c.part);
        byKey.press (ctrlKey);
        const auto& placed = byKey.rig[c.part];
        // Position plus pivot without the rotation, about (105, 95) for the upper arm and (105,
        // 155) for the forearm. Aiming at the visible joint of the turned forearm instead would
        // give another pivot.
        const juce::Point<float> dragTo (placed.x + placed.pivotX, placed.y + placed.pivotY);

        byDrag.driver.gesture (c.pressAt, { dragTo }, wstest::shift);

        // Found by name, so the comparison holds wherever the gesture leaves the part in the
        // order.
        const auto& dragged = wstest::part (byDrag.rig, name);
        // Compared without a tolerance: key and drag have to give the very same floats.
        EXPECT_EQ (dragged.pivotX, placed.pivotX);
        EXPECT_EQ (dragged.pivotY, placed.pivotY);
        EXPECT_EQ (dragged.x, placed.x);
        EXPECT_EQ (dragged.y, placed.y);
        EXPECT_EQ (dragged.rot, placed.rot);
    }
}

TEST (PlacePivotAtJoint, CtrlShiftJPlacesEveryPartWithAParentAndNoPivotAndSaysWhichItCouldNot)
{
    Character character;
    character.rig.editPart (Character::hand, [] (RigPart& p)
    {
        p.pivotX = 3.0f;   // placed already: left alone
        p.pivotY = 2.0f;
    });
    // Taken after the hand's pivot is set, so the undo below has to return to 3, 2 for the hand
    // and not to 0, 0.
    const auto before = stateOf (character.panel);

    EXPECT_TRUE (character.press (ctrlKey | shiftKey));

    EXPECT_LE (character.pivot (Character::upper).getDistanceFrom ({ 5.0f, 5.0f }), 1.0f);
    EXPECT_LE (character.pivot (Character::fore).getDistanceFrom ({ 5.0f, 5.0f }), 1.0f);
    EXPECT_EQ (character.pivot (Character::hand), juce::Point<float> (3.0f, 2.0f));
    // The torso has no parent, so this command passes over it and names it in neither list. Ctrl+J
    // on the torso, by contrast, reports "no parent".
    EXPECT_EQ (character.pivot (Character::torso), juce::Point<float>());
    EXPECT_EQ (character.pivot (Character::cape), juce::Point<float>());
    EXPECT_EQ (character.status(), juce::String ("Pivots placed at the joints: upper at 5, 5 (105, 95), fore at 5, 5 (105, 155); "
                                                 "not placed: cape (no opaque pixels), ghost (parent \"nobody\" not found)"));
    // Parts that could not be placed make the message a warning even though two others were
    // placed.
    EXPECT_TRUE (character.statusIsWarning());

    // All of it one step.
    ASSERT_TRUE (character.panel.undo());
    EXPECT_EQ (stateOf (character.panel), before);
}

TEST (PlacePivotAtJoint, WhatCannotBePlacedIsSaidAndChangesNothing)
{
    struct Case
    {
        const char* what;
        // Runs before the state and the step count are taken, so clicking the IK button or editing
        // pivots here is not mistaken for an effect of the key.
        std::function<void (Character&)> setUp;
        int modifiers;
        const char* status;
    };

    const Case cases[] = {
        { "a part without a parent",    [] (Character& c) { c.pick (Character::torso); },  ctrlKey, "No pivot placed: torso (no parent)" },
        { "a transparent part",         [] (Character& c) { c.pick (Character::cape); },   ctrlKey, "No pivot placed: cape (no opaque pixels)" },
        { "no part selected",           [] (Character&) {},                                ctrlKey, "No pivot placed: no part is selected" },
        { "IK mode on",                 [] (Character& c) { c.pick (Character::fore); c.driver.clickButton (EditorLayout::ikModeButton); },
                                        ctrlKey, "No pivot placed: IK mode is on" },
        { "every pivot placed already", [] (Character& c)
          {
              // Setting pivotX alone is enough for a pivot to count as placed; pivotY stays 0. The
              // cape and the ghost are passed over as well, so their own reasons do not appear in
              // the message.
              for (int i = 0; i < c.rig.size(); ++i)
                  c.rig.editPart (i, [] (RigPart& p) { p.pivotX = 1.0f; });
          },
          ctrlKey | shiftKey, "No pivot placed: no part with a parent has its pivot at 0, 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Character character;
        c.setUp (character);
        const auto before = stateOf (character.panel);
        const auto steps = character.panel.getHistory().getNumUndoSteps();

        // The key counts as handled even when nothing could be placed.
        EXPECT_TRUE (character.press (c.modifiers));

        EXPECT_EQ (character.status(), juce::String (c.status));
        EXPECT_TRUE (character.statusIsWarning());
        EXPECT_EQ (stateOf (character.panel), before);
        EXPECT_EQ (character.panel.getHistory().getNumUndoSteps(), steps);
    }
}

TEST (PlacePivotAtJoint, TheNextFileOperationSpeaksInTheStatusLineAgain)
{
    const kmtest::ScratchFolder folder;
    Character character;
    character.pick (Character::upper);
    character.press (ctrlKey);
    // Without the pivot message in place first, the last check could not show that the export
    // replaced it.
    ASSERT_TRUE (character.status().startsWith ("Pivot placed"));

    character.panel.writeExportFile (folder.file ("Hero.json"), character.panel.getDocument().exportText());

    EXPECT_TRUE (character.status().startsWith ("Exported Hero.json in ")) << character.status();
}
