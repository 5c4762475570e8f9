#include "EditorSession.h"

#include <cmath>

using namespace kme2e;

namespace
{
    // Colours of the example character's pictures (scripts/make-example.sh).
    const juce::Colour shirt  { 0xff2e5fa8 };
    const juce::Colour sleeve { 0xff3a6fc0 };
    const juce::Colour fist   { 0xffd99a6c };

    constexpr float halfPi = 1.5707964f;

    /** A part's placement as the project file holds it. */
    struct Placement
    {
        juce::String name, parent;
        double x = 0, y = 0, pivotX = 0, pivotY = 0, rot = 0;

        static Placement from (const juce::var& bone)
        {
            return { bone["name"].toString(), bone["parent"].toString(),
                     (double) bone["x"], (double) bone["y"],
                     (double) bone["pivotX"], (double) bone["pivotY"], (double) bone["rot"] };
        }

        juce::Point<double> pivotOnCanvas() const { return { x + pivotX, y + pivotY }; }

        /** An image pixel of this part on the canvas: turned by rot about the pivot. */
        juce::Point<double> toCanvas (double u, double v) const
        {
            const auto c = std::cos (rot), s = std::sin (rot);
            return { c * (u - pivotX) - s * (v - pivotY) + x + pivotX,
                     s * (u - pivotX) + c * (v - pivotY) + y + pivotY };
        }

        /** A canvas point in this part's image pixels: the inverse of toCanvas. */
        juce::Point<double> toImage (juce::Point<double> q) const
        {
            const auto c = std::cos (rot), s = std::sin (rot);
            const auto dx = q.x - (x + pivotX), dy = q.y - (y + pivotY);
            return { c * dx + s * dy + pivotX, -s * dx + c * dy + pivotY };
        }
    };

    juce::var readJson (const juce::File& file)
    {
        return juce::JSON::parse (file.loadFileAsString());
    }

    juce::Array<juce::var> bonesOf (const juce::var& root)
    {
        juce::Array<juce::var> result;
        if (auto* bones = root["bones"].getArray())
            result = *bones;
        return result;
    }

    juce::var boneNamed (const juce::Array<juce::var>& bones, const juce::String& name)
    {
        for (auto& b : bones)
            if (b["name"].toString() == name)
                return b;
        return {};
    }

    juce::StringArray namesOf (const juce::Array<juce::var>& bones)
    {
        juce::StringArray names;
        for (auto& b : bones)
            names.add (b["name"].toString());
        return names;
    }

    juce::Point<int> px (juce::Point<double> canvasPoint)
    {
        return layout::canvas ((float) canvasPoint.x, (float) canvasPoint.y);
    }
}

/** One whole rigging session, the way a user goes through it: first start,
    four pictures, the gestures, the table, IK, save, restart, load, export,
    delete, save again. */
class RiggingSession : public EditorSession
{
protected:
    juce::File heroFolder() const { return documents().getChildFile ("Hero"); }
    juce::File heroProject() const { return heroFolder().getChildFile ("Hero.kmx"); }

    void copyPictures()
    {
        auto source = juce::File (KINEMORPHICA_SOURCE_DIR).getChildFile ("examples/hero");
        heroFolder().createDirectory();

        for (auto name : { "background.png", "torso.png", "arm.png", "hand.png" })
            ASSERT_TRUE (source.getChildFile (name).copyFileTo (heroFolder().getChildFile (name))) << name;
    }

    juce::Colour canvasPixel (float cx, float cy) const
    {
        return app->pixelAt (layout::canvas (cx, cy));
    }

    bool waitForCanvas (float cx, float cy, juce::Colour colour, int tolerance = 10) const
    {
        return app->waitForPixel (layout::canvas (cx, cy), colour, tolerance);
    }

    bool waitForRow (int row, juce::Colour colour) const
    {
        return app->waitForPixel (layout::rowBackground (row), colour, 2);
    }


    void importPicture (const juce::String& title, const juce::String& typed, int newRow)
    {
        ASSERT_TRUE (answerDialog (layout::loadImageButton, title, typed)) << "dialog \"" << title << "\" for " << typed;
        ASSERT_TRUE (waitForRow (newRow, plainRow (newRow))) << "no table row " << newRow << " for " << typed;
    }

    /** Drags along an arc about a canvas centre, from angle a0 to a1 (radians,
        clockwise positive), pressing at radius r0 and ending at radius r1. */
    void arcDrag (juce::Point<float> centre, float r0, float a0, float r1, float a1, int modifiers) const
    {
        juce::Array<juce::Point<int>> path;
        const int steps = 12;

        for (int i = 1; i <= steps; ++i)
        {
            const auto t = (float) i / (float) steps;
            const auto a = a0 + (a1 - a0) * t;
            const auto r = r0 + (r1 - r0) * t;
            path.add (layout::canvas (centre.x + r * std::cos (a), centre.y + r * std::sin (a)));
        }

        // The last point exactly, so the swept angle is exact.
        path.set (steps - 1, layout::canvas (centre.x + r1 * std::round (std::cos (a1)),
                                             centre.y + r1 * std::round (std::sin (a1))));

        app->drag (layout::canvas (centre.x + r0 * std::round (std::cos (a0)),
                                   centre.y + r0 * std::round (std::sin (a0))),
                   path, modifiers);
    }

    void canvasDrag (juce::Point<float> from, juce::Point<float> to, int modifiers = noKeys) const
    {
        app->drag (layout::canvas (from.x, from.y), { layout::canvas (to.x, to.y) }, modifiers);
    }

    /** Progress on the test's output, so a slow or stuck step shows itself. */
    void step (const char* what)
    {
        std::cerr << "  [" << juce::String ((juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0, 1) << " s] "
                  << what << std::endl;
    }

    double startedAt = juce::Time::getMillisecondCounterHiRes();

    bool waitForFileChange (const juce::File& file, const juce::String& before, int timeoutMs = 10000) const
    {
        return app->waitUntil ([&]
        {
            return file.existsAsFile() && file.loadFileAsString() != before
                   && file.loadFileAsString().endsWith ("}");
        }, timeoutMs, 50);
    }
};

TEST_F (RiggingSession, AUserRigsTheHeroSavesItAndFindsItAgainAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE (copyPictures());
    ASSERT_NO_FATAL_FAILURE (startApp());

    //==============================================================================
    step ("first start");
    // First start: an empty grey canvas, and the first dialog opens in Documents.
    // Typing a path relative to the dialog's folder finds the picture only there.
    ASSERT_TRUE (waitForCanvas (150, 150, layout::background, 0));
    ASSERT_FALSE (settingsFile().exists());

    const auto buttonBefore = app->screenshot().getClippedImage (EditorLayout::loadImageButton.toRectangle());
    ASSERT_NO_FATAL_FAILURE (importPicture ("Select background image to load...", "Hero/background.png", 0));
    ASSERT_FALSE (AppDriver::colourNear (canvasPixel (150, 100), layout::background, 10)) << "no background drawn";

    // The caption changed ("Load Image..."), and so did the next title.
    {
        auto buttonAfter = app->screenshot().getClippedImage (EditorLayout::loadImageButton.toRectangle());
        int differing = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                differing += buttonAfter.getPixelAt (x, y) != buttonBefore.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 20) << "the image button still shows its first caption";
    }

    EXPECT_TRUE (app->waitUntil ([&] { return settingsFile().loadFileAsString().contains (heroFolder().getFullPathName()); }, 10000))
        << "LastFolder is not the pictures' folder";

    step ("more pictures");
    // Later dialogs open in the pictures' folder, so the bare names are enough.
    ASSERT_NO_FATAL_FAILURE (importPicture ("Select an image to load...", "torso.png", 1));
    ASSERT_NO_FATAL_FAILURE (importPicture ("Select an image to load...", "arm.png", 2));
    ASSERT_NO_FATAL_FAILURE (importPicture ("Select an image to load...", "hand.png", 3));
    // Rig order now: background, torso, arm, hand, all at the canvas origin.

    //==============================================================================
    step ("pick through transparency");
    // The hand lies on top, but its corner at image pixel (1, 15) is transparent:
    // the press reaches the arm below, which comes to the top and turns cyan.
    app->click (layout::canvas (1.5f, 15.5f));
    // Order: background, torso, hand, arm.
    ASSERT_TRUE (waitForRow (3, layout::cyan)) << "the arm was not picked through the hand";
    EXPECT_TRUE (waitForRow (1, plainRow (1)));
    EXPECT_TRUE (waitForRow (2, plainRow (2)));
    EXPECT_TRUE (waitForCanvas (0.5f, 40, layout::cyan, 2)) << "no cyan frame round the arm";

    step ("plain drags");
    // Plain drags put the parts in place; each press raises its part.
    canvasDrag ({ 30, 60 }, { 150, 140 });     // torso to (120, 80); order bg, hand, arm, torso
    ASSERT_TRUE (waitForCanvas (130, 120, shirt));
    canvasDrag ({ 7, 45 }, { 157, 130 });      // arm to (150, 85); order bg, hand, torso, arm
    ASSERT_TRUE (waitForCanvas (162, 110, sleeve));
    canvasDrag ({ 8, 36 }, { 157, 169 });      // hand to (149, 133); order bg, torso, arm, hand
    ASSERT_TRUE (waitForCanvas (157, 169, fist));

    step ("pivots");
    // Shift-drags place the pivots: chest, shoulder, wrist.
    canvasDrag ({ 130, 120 }, { 140, 90 }, shift);   // order bg, arm, hand, torso
    EXPECT_TRUE (waitForCanvas (133, 90, layout::red, 2)) << "no red pivot marker at the chest";
    canvasDrag ({ 162, 110 }, { 157, 90 }, shift);   // order bg, hand, torso, arm
    EXPECT_TRUE (waitForCanvas (150, 90, layout::red, 2)) << "no red pivot marker at the shoulder";
    canvasDrag ({ 157, 169 }, { 157, 136 }, shift);  // order bg, torso, arm, hand
    EXPECT_TRUE (waitForCanvas (157, 136 - 7, layout::red, 2)) << "no red pivot marker at the wrist";

    step ("links");
    // Alt-drags link the hand under the arm and the arm under the torso.
    // While the button is held, a yellow rubber band runs from the hand's pivot
    // (the wrist, 157, 136) to the mouse.
    app->dragAndHold (layout::canvas (157, 169), { layout::canvas (157, 110) }, alt);
    EXPECT_TRUE (waitForCanvas (157, 123, layout::yellow, 2)) << "no rubber band";
    app->release (alt);
    canvasDrag ({ 162, 110 }, { 130, 120 }, alt);    // order bg, torso, hand, arm
    EXPECT_TRUE (waitForCanvas (143, 90, layout::lightGreen, 2)) << "no arrow torso -> arm";
    EXPECT_TRUE (waitForCanvas (157, 110, layout::lightGreen, 2)) << "no arrow arm -> hand";
    EXPECT_TRUE (waitForRow (3, layout::cyan)) << "the arm's row is not cyan";
    EXPECT_TRUE (waitForRow (1, layout::yellow)) << "the torso's row is not yellow";
    EXPECT_TRUE (cellShows (3, 5, "torso", layout::cyan)) << "the arm's parent";
    EXPECT_TRUE (cellShows (2, 5, "arm")) << "the hand's parent";
    EXPECT_TRUE (cellShows (1, 5, "(none)", layout::yellow)) << "the torso's parent";
    EXPECT_TRUE (waitForCanvas (120.5f, 115, layout::yellow, 2)) << "no yellow frame round the arm's parent";
    app->keepScreenshot ("session-1-linked");

    step ("linkVisible");
    // The arrows can be switched off and on again.
    ASSERT_TRUE (clickButton (layout::linkVisibleButton));
    EXPECT_TRUE (waitForCanvas (157, 110, sleeve)) << "the arrow stayed with linkVisible off";
    ASSERT_TRUE (clickButton (layout::linkVisibleButton));
    EXPECT_TRUE (waitForCanvas (157, 110, layout::lightGreen, 2));

    //==============================================================================
    step ("rotate");
    // A Ctrl-drag a quarter turn clockwise round the chest: the arm and the hand
    // swing with it, the fist from below the shoulder to the left of the chest.
    arcDrag ({ 140, 90 }, 8, 0, 40, halfPi, ctrl);  // order bg, hand, arm, torso
    EXPECT_TRUE (waitForCanvas (61, 107, fist)) << "the hand did not follow the torso";
    app->keepScreenshot ("session-2-quarter-turn");
    // Order: background, hand, arm, torso. All three turned by 90 degrees.
    EXPECT_TRUE (cellShows (3, 10, "90", layout::cyan));
    EXPECT_TRUE (cellShows (2, 10, "90"));
    EXPECT_TRUE (cellShows (1, 10, "90"));
    EXPECT_FALSE (AppDriver::colourNear (canvasPixel (157, 169), fist, 10));

    step ("rotate back");
    // And back, a quarter turn the other way.
    arcDrag ({ 140, 90 }, 8, halfPi, 40, 0, ctrl);
    EXPECT_TRUE (waitForCanvas (157, 169, fist)) << "the hand did not come back";
    EXPECT_FALSE (AppDriver::colourNear (canvasPixel (61, 107), fist, 10));

    //==============================================================================
    step ("lock");
    // Lock the torso in the table (row 3); a plain drag then leaves it, and its
    // children, where they are.
    app->click (layout::cell (3, 2));
    EXPECT_TRUE (cellShows (3, 2, "Locked", layout::cyan));
    canvasDrag ({ 130, 120 }, { 100, 200 });

    // Hide the hand (row 1): once it is gone, the drag before has been handled too.
    app->click (layout::cell (1, 3));
    EXPECT_TRUE (app->waitUntil ([&] { return ! AppDriver::colourNear (canvasPixel (157, 169), fist, 10); }, 10000))
        << "the hidden hand is still drawn";
    EXPECT_TRUE (AppDriver::colourNear (canvasPixel (130, 120), shirt, 10)) << "the locked torso moved";
    EXPECT_FALSE (AppDriver::colourNear (canvasPixel (100, 200), shirt, 10)) << "the locked torso moved";

    // Show it again, where it was: a locked part's children stay put too.
    app->click (layout::cell (1, 3));
    EXPECT_TRUE (waitForCanvas (157, 169, fist)) << "the hand did not come back where it was";

    // Choose an action for the hand and type its rotation parameter.
    const auto scrolled = layout::fullyScrolledOffset();
    ASSERT_TRUE (scrollTableTo (true, layout::cell (1, 4))) << "the table did not scroll to its right end";

    // The action's list opens as a window of its own; the keys pick "Shake".
    const auto actionCell = layout::cell (1, 17, scrolled);
    const juce::Rectangle<int> actionText { actionCell.x - 70, actionCell.y - 8, 100, 16 };
    const auto noAction = app->screenshot().getClippedImage (actionText);
    const auto actionList = openList (actionCell);
    ASSERT_TRUE (actionList.isNotEmpty()) << "the action list did not open";
    app->pressKey ("Down");
    app->pressKey ("Down");
    app->pressKey ("Return");
    ASSERT_TRUE (app->waitForWindowGone (actionList)) << "the action list did not close";
    EXPECT_TRUE (app->waitUntil ([&] { return differingShare (app->screenshot().getClippedImage (actionText), noAction) > 0.02; }, 10000))
        << "the chosen action is not shown";

    const auto parameterCell = layout::cell (1, 20, scrolled);
    ASSERT_TRUE (openParameterEditor (parameterCell));
    app->typeText ("12.5");
    app->pressKey ("Return");
    EXPECT_TRUE (parameterEditorClosed (parameterCell)) << "the parameter's editor did not close";
    app->keepScreenshot ("session-3-action");

    ASSERT_TRUE (scrollTableTo (false, actionCell)) << "the table did not scroll back";

    //==============================================================================
    step ("IK target");
    // Ctrl+Shift-drag on the hand: its IK tip at the bottom of the fist (image y 41).
    canvasDrag ({ 157, 169 }, { 150, 174 }, ctrl | shift);   // order bg, arm, torso, hand
    EXPECT_TRUE (app->waitUntil ([&] { auto c = canvasPixel (159, 174); return c.getBlue() > 150 && c.getRed() < 120; }, 10000))
        << "no blue tip marker at the fist";

    step ("IK mode");
    // IK mode on: the button turns white, and a drag pulls the tip.
    ASSERT_TRUE (clickButton (layout::ikModeButton));
    EXPECT_TRUE (app->waitForPixel ({ 25, 755 }, layout::white, 16)) << "the IK mode button is not white";
    const juce::Point<float> reach { 197, 130 };
    canvasDrag ({ 190, 120 }, reach);
    EXPECT_TRUE (app->waitUntil ([&] { auto c = canvasPixel (reach.x + 2, reach.y); return c.getBlue() > 150 && c.getRed() < 120; }, 10000))
        << "the tip did not follow the pull";
    app->keepScreenshot ("session-4-ik-pull");

    //==============================================================================
    step ("SaveAs");
    // "SaveAs..." proposes MyCharacter.kmx in the pictures' folder; the user types Hero.kmx.
    ASSERT_TRUE (answerDialog (layout::saveAsButton, "Select save data...", "Hero.kmx"));
    ASSERT_TRUE (app->waitUntil ([&] { return heroProject().existsAsFile(); }, 10000));

    const auto savedText = heroProject().loadFileAsString();
    EXPECT_TRUE (savedText.startsWith ("{\r\n  \"bones\": [\r\n    {\r\n      \"name\": "));
    EXPECT_FALSE (savedText.replace ("\r\n", "").containsChar ('\n')) << "a line without CR";

    const auto saved = bonesOf (readJson (heroProject()));
    ASSERT_EQ (namesOf (saved), juce::StringArray ({ "background", "arm", "torso", "hand" }));

    const auto torso = Placement::from (boneNamed (saved, "torso"));
    const auto arm   = Placement::from (boneNamed (saved, "arm"));
    const auto hand  = Placement::from (boneNamed (saved, "hand"));

    EXPECT_EQ (torso.parent, "");
    EXPECT_EQ (arm.parent, "torso");
    EXPECT_EQ (hand.parent, "arm");
    EXPECT_NEAR (torso.x, 120, 1e-3);  EXPECT_NEAR (torso.y, 80, 1e-3);
    EXPECT_NEAR (torso.pivotX, 20, 1e-3);  EXPECT_NEAR (torso.pivotY, 10, 1e-3);
    EXPECT_NEAR (torso.rot, 0, 1e-6);
    EXPECT_TRUE ((bool) boneNamed (saved, "torso")["locked"]);
    EXPECT_FALSE ((bool) boneNamed (saved, "hand")["locked"]);
    EXPECT_NEAR (arm.pivotX, 7, 1e-3);  EXPECT_NEAR (arm.pivotY, 5, 1e-3);
    EXPECT_NEAR (arm.pivotOnCanvas().x, 157, 1e-3);  EXPECT_NEAR (arm.pivotOnCanvas().y, 90, 1e-3);
    EXPECT_NEAR (hand.pivotX, 8, 1e-3);  EXPECT_NEAR (hand.pivotY, 3, 1e-3);

    const auto handBone = boneNamed (saved, "hand");
    EXPECT_NEAR ((double) handBone["targetX"], 8, 1e-3);
    EXPECT_NEAR ((double) handBone["targetY"], 41, 1e-3);
    EXPECT_NEAR ((double) handBone["L1"], 46, 1e-3);
    EXPECT_NEAR ((double) handBone["L2"], 38, 1e-3);
    EXPECT_EQ (handBone["IKDir"].toString(), "CC");
    EXPECT_EQ ((int) handBone["actionId"], 1) << "\"Shake\" was not chosen";
    EXPECT_NEAR ((double) handBone["aRot"], 12.5, 1e-6);

    // The pulled pose: the elbow stays L1 from the shoulder, and the tip of the
    // posed hand, computed here from the saved placement, sits on the pull point.
    EXPECT_NEAR (hand.pivotOnCanvas().getDistanceFrom (arm.pivotOnCanvas()), 46, 1e-2);
    const auto tip = hand.toCanvas (8, 41);
    EXPECT_NEAR (tip.x, reach.x, 0.05);
    EXPECT_NEAR (tip.y, reach.y, 0.05);
    EXPECT_NEAR ((double) handBone["targetAbsX"], reach.x, 0.05);
    EXPECT_NEAR ((double) handBone["targetAbsY"], reach.y, 0.05);
    EXPECT_GT (std::abs (arm.rot), 0.1) << "the arm did not turn with the pull";

    EXPECT_TRUE (settingsFile().loadFileAsString().contains (heroFolder().getFullPathName()));

    const auto beforeQuit = app->screenshot();
    ASSERT_EQ (app->quit(), 0);

    //==============================================================================
    step ("restart and load");
    // Start again: the load dialog opens in Hero's folder, so "Hero.kmx" is enough.
    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (answerDialog (layout::loadButton, "Select load data...", "Hero.kmx"));

    // The same four rows, none highlighted, and the same pictures in the same places.
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE (waitForRow (row, plainRow (row))) << "row " << row;

    const auto fistCentre = hand.toCanvas (4.5, 37);   // off the IK chain lines, which run along the hand
    EXPECT_TRUE (waitForCanvas ((float) fistCentre.x, (float) fistCentre.y, fist)) << "the posed hand is not where it was";
    EXPECT_TRUE (waitForCanvas (130, 120, shirt));
    {
        const auto p = px (fistCentre);
        EXPECT_TRUE (AppDriver::colourNear (beforeQuit.getPixelAt (p.x, p.y), fist, 10));
    }

    //==============================================================================
    step ("export");
    // "Export JSON..." proposes Hero.json next to the project; the user accepts it.
    ASSERT_TRUE (answerDialog (layout::exportButton, "Select export location...", {}));
    const auto exportFile = heroFolder().getChildFile ("Hero.json");
    ASSERT_TRUE (app->waitUntil ([&] { return exportFile.existsAsFile(); }, 10000));

    const auto exported = bonesOf (readJson (exportFile));
    ASSERT_EQ (namesOf (exported), namesOf (saved));

    for (int i = 0; i < exported.size(); ++i)
    {
        const auto& bone = exported.getReference (i);
        const auto part = Placement::from (saved.getReference (i));
        SCOPED_TRACE (part.name.toStdString());

        EXPECT_EQ ((int) bone["z"], i + 1);
        EXPECT_EQ (bone["parent"].toString(), part.parent);
        EXPECT_NEAR ((double) bone["absPosX"], part.x, 1e-4);
        EXPECT_NEAR ((double) bone["absPosY"], part.y, 1e-4);

        const auto parentBone = boneNamed (saved, part.parent);
        if (parentBone.isVoid())
        {
            for (auto key : { "x", "y", "pivotX", "pivotY", "rotation" })
                EXPECT_TRUE (bone[key].isInt() && (int) bone[key] == 0) << key;
            continue;
        }

        // The pivot, seen in the parent's picture.
        const auto parent = Placement::from (parentBone);
        const auto local = parent.toImage (part.pivotOnCanvas());
        EXPECT_NEAR ((double) bone["x"], local.x, 1e-3);
        EXPECT_NEAR ((double) bone["y"], local.y, 1e-3);
        EXPECT_NEAR ((double) bone["pivotX"], part.pivotX, 1e-4);
        EXPECT_NEAR ((double) bone["pivotY"], part.pivotY, 1e-4);
        EXPECT_NEAR ((double) bone["rotation"], part.rot - parent.rot, 1e-5);
    }

    // The hand's IK target, in the torso's picture (the part its chain hangs from).
    {
        const auto bone = boneNamed (exported, "hand");
        const auto target = torso.toImage ({ (double) handBone["targetAbsX"], (double) handBone["targetAbsY"] });
        EXPECT_NEAR ((double) bone["targetX"], target.x, 1e-3);
        EXPECT_NEAR ((double) bone["targetY"], target.y, 1e-3);
        EXPECT_EQ (bone["action"].toString(), "Shake");
        EXPECT_NEAR ((double) bone["aRot"], 12.5, 1e-6);
        EXPECT_FALSE (boneNamed (exported, "arm").getDynamicObject()->hasProperty ("targetX"));
    }

    //==============================================================================
    step ("delete and save");
    // A right-button press deletes the hand; "Save" writes the rest back to Hero.kmx.
    app->click (px (fistCentre), MouseButton::right);
    EXPECT_TRUE (app->waitUntil ([&] { return ! AppDriver::colourNear (canvasPixel ((float) fistCentre.x, (float) fistCentre.y), fist, 10); }, 10000))
        << "the hand was not deleted";
    EXPECT_TRUE (app->waitUntil ([&] { return ! AppDriver::colourNear (app->pixelAt (layout::rowBackground (3)), plainRow (3), 2); }, 10000))
        << "the hand's row is still there";

    const auto beforeSave = heroProject().loadFileAsString();
    ASSERT_TRUE (clickButton (layout::saveButton));
    ASSERT_TRUE (waitForFileChange (heroProject(), beforeSave));
    EXPECT_EQ (namesOf (bonesOf (readJson (heroProject()))), juce::StringArray ({ "background", "arm", "torso" }));

    EXPECT_EQ (app->quit(), 0);
}
