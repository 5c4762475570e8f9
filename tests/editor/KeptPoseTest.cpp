#include "UndoFixtures.h"

#include "support/LogCapture.h"

using namespace undotest;

namespace
{
    constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;
    constexpr int shiftKey = juce::ModifierKeys::shiftModifier;

    juce::Image bar (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), juce::Colour (0xFFC08040));
        return image;
    }

    /** The button clicked with the mouse, as the window delivers it: a press
        and a release over it with these keys held. */
    void clickWithKeys (juce::Button& button, int keys)
    {
        const juce::Point<float> at (5.0f, 5.0f);
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (int buttons)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys (keys | buttons), juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &button, &button, now, at, now, 1, false);
        };

        // The component's own entry points, where the window delivers mouse events.
        juce::Component& target = button;
        target.mouseDown (event (juce::ModifierKeys::leftButtonModifier));
        target.mouseUp (event (0));
    }

    /** An arm whose forearm hangs straight below the upper arm's pivot, as the
        solver poses from: the shoulder at (105, 55), the elbow 45 below, the
        tip 35 below that. The forearm is selected and IK mode is on. */
    struct Arm
    {
        kmtest::LogCapture quiet;
        MainComponent panel { LastFolderStore {} };
        PanelDriver driver { panel };
        Rig& rig = panel.getRig();

        static constexpr int upper = 1, fore = 2;

        explicit Arm (bool startInIkMode = true)
        {
            auto upperPart = makePart ("upper", {}, 100.0f, 50.0f);
            upperPart.image = bar (10, 50);
            upperPart.pivotX = 5.0f;
            upperPart.pivotY = 5.0f;
            auto forePart = makePart ("fore", "upper", 100.0f, 95.0f);
            forePart.image = bar (10, 40);
            forePart.pivotX = 5.0f;
            forePart.pivotY = 5.0f;
            forePart.targetX = 5.0f;
            forePart.targetY = 40.0f;
            addParts (panel, { makePart ("bg"), upperPart, forePart });

            if (startInIkMode)
            {
                rig.select (fore, Rig::SelectionPlace::keep);
                driver.clickButton (EditorLayout::ikModeButton);
            }
        }

        void pull (juce::Point<float> to)
        {
            driver.gesture ({ 10.0f, 10.0f }, { to });
        }

        juce::TextButton& ikButton()
        {
            return button (panel, EditorLayout::ikModeButton);
        }

        /** The pose: both rotations and the forearm's position. */
        std::vector<float> pose()
        {
            return { rig[upper].rot, rig[fore].rot, rig[fore].x, rig[fore].y };
        }
    };

    void expectNear (const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], tolerance) << "value " << i;
    }
}

TEST (KeptPose, ShiftClickAndCtrlKEndIkModeKeepingThePoseAndAPlainClickStillRestoresRest)
{
    struct Case
    {
        const char* what;
        std::function<void (Arm&)> end;
        bool keeps;
    };

    const Case cases[] = {
        { "a plain click",         [] (Arm& a) { clickWithKeys (a.ikButton(), 0); },                                  false },
        { "a Shift+click",         [] (Arm& a) { clickWithKeys (a.ikButton(), shiftKey); },                           true },
        { "Ctrl+K",                [] (Arm& a) { a.panel.keyPressed (juce::KeyPress ('k', ctrlKey, 0)); },            true },
        { "a Ctrl+click",          [] (Arm& a) { clickWithKeys (a.ikButton(), ctrlKey); },                            false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Arm arm;
        arm.pull ({ 150.0f, 90.0f });
        const auto posed = arm.pose();
        ASSERT_NE (posed[0], 0.0f);

        c.end (arm);

        EXPECT_FALSE (arm.rig.isIkModeOn());
        EXPECT_EQ (arm.ikButton().getButtonText(), "IK Mode: OFF");

        if (c.keeps)
            EXPECT_EQ (arm.pose(), posed);
        else
            EXPECT_EQ (arm.pose(), (std::vector<float> { 0.0f, 0.0f, 100.0f, 95.0f }));
    }
}

TEST (KeptPose, CtrlKWithIkModeOffTurnsItOn)
{
    Arm arm (false);
    arm.rig.select (Arm::fore, Rig::SelectionPlace::keep);

    EXPECT_TRUE (arm.panel.keyPressed (juce::KeyPress ('k', ctrlKey, 0)));

    EXPECT_TRUE (arm.rig.isIkModeOn());
    EXPECT_EQ (arm.ikButton().getButtonText(), "IK Mode: ON");
    EXPECT_FLOAT_EQ (arm.rig[Arm::fore].L1, 45.0f);
}

TEST (KeptPose, TheNextSetUpStartsFromTheKeptPose)
{
    // Kept, then IK on again: the chain is solved from where it stands, so
    // it stays, and a further pull bends it from there with the elbow still
    // at the end of the upper arm.
    Arm arm;
    arm.pull ({ 150.0f, 90.0f });
    clickWithKeys (arm.ikButton(), shiftKey);
    const auto kept = arm.pose();

    arm.driver.clickButton (EditorLayout::ikModeButton);
    render (arm.panel);   // a paint solves the chain
    expectNear (arm.pose(), kept, 1.0e-3f);

    arm.pull ({ 60.0f, 100.0f });
    const auto shoulder = pivotOnCanvas (arm.rig[Arm::upper]);
    const auto elbow = pivotOnCanvas (arm.rig[Arm::fore]);
    const auto endOfUpperArm = shoulder + juce::Point<float> (0.0f, 45.0f).rotatedAboutOrigin (arm.rig[Arm::upper].rot);
    EXPECT_LE (elbow.getDistanceFrom (endOfUpperArm), 1.0e-3f);
}

TEST (KeptPose, AKeptPoseSavesAndReloadsAsPosedAndTheReloadedChainStartsFromIt)
{
    const kmtest::ScratchFolder folder;
    const auto file = folder.file ("Arm.kmx");
    std::vector<float> kept;

    {
        Arm arm;
        arm.pull ({ 150.0f, 90.0f });
        clickWithKeys (arm.ikButton(), shiftKey);
        kept = arm.pose();
        arm.panel.completeSaveAs (file, arm.panel.getDocument().projectText());
        ASSERT_TRUE (file.existsAsFile());
    }

    Arm reloaded (false);
    reloaded.panel.completeLoad (file);
    ASSERT_EQ (reloaded.rig.size(), 3);
    EXPECT_EQ (reloaded.pose(), kept);

    reloaded.rig.select (Arm::fore, Rig::SelectionPlace::keep);
    reloaded.driver.clickButton (EditorLayout::ikModeButton);
    render (reloaded.panel);
    expectNear (reloaded.pose(), kept, 1.0e-3f);
}

TEST (KeptPose, KeepingIsNoStepOfItsOwnAndUndoWalksBackThroughThePulls)
{
    // The pose the last pull gave is what the keep leaves: it adds nothing
    // to undo, and with IK mode off the pulls' steps can be undone at once.
    Arm arm;
    arm.pull ({ 150.0f, 90.0f });
    const auto afterFirst = stateOf (arm.panel);
    arm.pull ({ 80.0f, 110.0f });
    const auto afterSecond = stateOf (arm.panel);
    const auto steps = arm.panel.getHistory().getNumUndoSteps();
    EXPECT_FALSE (arm.panel.undo());   // the solver owns the pose while IK mode is on

    clickWithKeys (arm.ikButton(), shiftKey);

    EXPECT_EQ (stateOf (arm.panel), afterSecond);
    EXPECT_EQ (arm.panel.getHistory().getNumUndoSteps(), steps);
    ASSERT_TRUE (arm.panel.undo());
    EXPECT_EQ (stateOf (arm.panel), afterFirst);
    ASSERT_TRUE (arm.panel.redo());
    EXPECT_EQ (stateOf (arm.panel), afterSecond);
    EXPECT_FALSE (arm.rig.isIkModeOn());
}
