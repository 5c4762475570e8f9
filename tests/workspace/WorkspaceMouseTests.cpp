/*
 * Drives the canvas with simulated presses, drags and releases and checks what they do to the rig,
 * the recorded gesture and the log. A press picks a part by its pixels, moves it to the end of the
 * list and records the values that later drags read. The keys held during a drag, not those of the
 * press, choose the edit, unless an Alt press has started a link, which the release then finishes.
 * IK mode replaces all this: presses are ignored and drags move the reach point. Because a press
 * reorders the list, indices taken before it may name another part afterwards, so the tests mostly
 * look parts up by name.
 */
#include "WorkspaceFixtures.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace wstest;
using kmtest::LogCapture;

namespace
{
    // Rotations are in radians. Canvas y grows downwards, so a positive quarter turn is clockwise
    // on screen: a point 20 right of a pivot ends up 20 below it.
    constexpr float quarterTurn = juce::MathConstants<float>::halfPi;

    /** Four parts: a small background in the top-left corner, an opaque torso
        with a ring of the same size over it (its middle, 110..130 canvas
        units, is transparent so presses fall through to the torso), and a
        square far away.

            0 background  50 x 50 at (0, 0)
            1 torso       40 x 40 at (100, 100)
            2 ring        40 x 40 at (100, 100), hole from 110 to 130
            3 far         20 x 20 at (200, 200)
    */
    void buildScene (RiggingWorkspace& workspace)
    {
        // The order of these calls matters. A part's place in the list decides what covers what,
        // and the first part plays the background, which a press does not pick.
        workspace.addPart ("background", opaqueSquare (50), { 0.0f, 0.0f });
        workspace.addPart ("torso", opaqueSquare (40), { 100.0f, 100.0f });
        workspace.addPart ("ring", squareWithHole (40, 10), { 100.0f, 100.0f });
        workspace.addPart ("far", opaqueSquare (20), { 200.0f, 200.0f });
    }

    // This point is local pixel (5, 5) of both torso and ring, and both are opaque there, so the
    // part later in the list wins.
    const juce::Point<float> onRing { 105.0f, 105.0f };
    const juce::Point<float> inHole { 120.0f, 120.0f };
    const juce::Point<float> onFar { 210.0f, 210.0f };
    const juce::Point<float> onBackground { 20.0f, 20.0f };
    // Lies right of the background, which ends at 50, and above far, which starts at y 200, so no
    // part covers it.
    const juce::Point<float> onNothing { 250.0f, 50.0f };

    // Joins the names in list order, which makes the expected strings depend on the order after a
    // press. Gives an empty string when nothing is selected.
    juce::String selectedNames (const Rig& rig)
    {
        juce::StringArray names;

        for (const auto& part : rig.getParts())
            if (part.selected)
                names.add (part.name);

        return names.joinIntoString (" ");
    }

    juce::String parentOfSelectedNames (const Rig& rig)
    {
        juce::StringArray names;

        for (const auto& part : rig.getParts())
            if (part.parentOfSelected)
                names.add (part.name);

        return names.joinIntoString (" ");
    }

    // Sets both flags on every part before a press, so a press that only added its own highlights
    // without clearing the old ones would leave extra names in the joined strings.
    void highlightEverything (Rig& rig)
    {
        for (int i = 0; i < rig.size(); ++i)
            rig.editPart (i, [&] (RigPart& edited) { edited.selected = edited.parentOfSelected = true; });
    }
}

//==============================================================================
TEST (WorkspacePress, PicksTheTopmostOpaquePixelAndBringsItsPartToTheFront)
{
    struct Case
    {
        const char* what;
        // Runs once the scene is built and before the press, to change the parts a case is about.
        std::function<void (Rig&)> prepare;
        juce::Point<float> at;
        int keys;
        Button button;
        const char* order;
        const char* current;
        const char* selected;
        const char* linkSource;
    };

    const auto nothing = [] (Rig&) {};

    // A pick moves its part to the end and closes the gap: taking ring from index 2 shifts far
    // from 3 to 2, which gives "background torso far ring". A delete drops the part and keeps the
    // others in order. Hidden parts, parts without a picture and transparent pixels let the press
    // through to the next part below.
    const Case cases[] = {
        { "opaque pixel of the top part", nothing, onRing, none, Button::left,
          "background torso far ring", "ring", "ring", "<none>" },
        { "transparent pixel falls through to the part below", nothing, inHole, none, Button::left,
          "background ring far torso", "torso", "torso", "<none>" },
        { "the background is never picked", nothing, onBackground, none, Button::left,
          "background torso ring far", "<none>", "", "<none>" },
        { "empty canvas", nothing, onNothing, none, Button::left,
          "background torso ring far", "<none>", "", "<none>" },
        { "a hidden part is passed through", [] (Rig& r) { editNamed (r, "ring", [&] (RigPart& p) { p.visible = false; }); },
          onRing, none, Button::left, "background ring far torso", "torso", "torso", "<none>" },
        { "hidden parts everywhere", [] (Rig& r) { editNamed (r, "ring", [] (RigPart& p) { p.visible = false; }); editNamed (r, "torso", [] (RigPart& p) { p.visible = false; }); },
          onRing, none, Button::left, "background torso ring far", "<none>", "", "<none>" },
        { "a part without a picture is never hit", [] (Rig& r) { editNamed (r, "ring", [&] (RigPart& p) { p.image = {}; }); },
          onRing, none, Button::left, "background ring far torso", "torso", "torso", "<none>" },
        { "Ctrl+Shift selects like a plain press", nothing, onRing, ctrl | shift, Button::left,
          "background torso far ring", "ring", "ring", "<none>" },
        { "Alt starts a link from the part", nothing, inHole, alt, Button::left,
          "background ring far torso", "torso", "torso", "torso" },
        { "right button deletes the part hit", nothing, onRing, none, Button::right,
          "background torso far", "<none>", "", "<none>" },
        { "right button deletes through a hole", nothing, inHole, none, Button::right,
          "background ring far", "<none>", "", "<none>" },
        { "right button with Alt deletes and links nothing", nothing, onFar, alt, Button::right,
          "background torso ring", "<none>", "", "<none>" },
        { "right button on empty canvas deletes nothing", nothing, onNothing, none, Button::right,
          "background torso ring far", "<none>", "", "<none>" },
        { "right button never deletes the background", nothing, onBackground, none, Button::right,
          "background torso ring far", "<none>", "", "<none>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs its own model, because a press reorders or deletes parts and would
        // change the scene for the next case.
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        c.prepare (rig);

        press (workspace, c.at, c.keys, c.button);

        EXPECT_EQ (order (rig), c.order);
        EXPECT_EQ (currentName (rig), c.current);
        EXPECT_EQ (selectedNames (rig), c.selected);
        EXPECT_EQ (linkSourceName (rig), c.linkSource);
    }
}

// Parents are stored by name, so two parts with the same name make the lookup ambiguous. The rule
// kept here is that the first match in the list counts as the parent.
TEST (WorkspacePress, ClearsAllHighlightsAndMarksTheParentOfThePartPicked)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildScene (workspace);
    auto& rig = workspace.getRig();
    workspace.addPart ("torso", opaqueSquare (5), { 280.0f, 280.0f });   // a namesake later in the list
    editNamed (rig, "ring", [&] (RigPart& p) { p.parent = "torso"; });

    highlightEverything (rig);
    press (workspace, onRing);
    EXPECT_EQ (selectedNames (rig), "ring");
    EXPECT_EQ (parentOfSelectedNames (rig), "torso");
    // The press moved ring from index 2 to the end, so the list is now background, torso, far,
    // torso, ring. Index 1 is the original torso and index 3 the namesake, which was added at
    // index 4.
    EXPECT_TRUE (rig[1].parentOfSelected);    // the first of the two torsos
    EXPECT_FALSE (rig[3].parentOfSelected);

    // A press on nothing clears the highlights but keeps the current part.
    highlightEverything (rig);
    press (workspace, onNothing);
    EXPECT_EQ (selectedNames (rig), "");
    EXPECT_EQ (parentOfSelectedNames (rig), "");
    EXPECT_EQ (currentName (rig), "ring");
}

TEST (WorkspacePress, RecordsWhatTheFollowingDragNeeds)
{
    // far: pivot (210, 210), rot 0.3; the press is 5 right and 5 above the pivot.
    struct Case
    {
        const char* what;
        int keys;
        // A drag needs the offset to move a part and the starting rotation and angle to turn it.
        // Ctrl+Shift records no rotation, and Alt records neither because it starts a link
        // instead, whatever other key is held.
        bool offsetRecorded, rotationRecorded, linkStarted;
    };

    const Case cases[] = {
        { "no keys",    none,         true,  true,  false },
        { "Ctrl",       ctrl,         true,  true,  false },
        { "Shift",      shift,        true,  true,  false },
        { "Ctrl+Shift", ctrl | shift, true,  false, false },
        { "Alt",        alt,          false, false, true },
        { "Alt+Ctrl",   alt | ctrl,   false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        editNamed (workspace.getRig(), "far", [] (RigPart& far)
        {
            far.pivotX = far.pivotY = 10.0f;
            far.rot = 0.3f;
        });
        // The rotated square still covers the point next to its pivot.
        press (workspace, { 215.0f, 205.0f }, c.keys);

        EXPECT_EQ (currentName (workspace.getRig()), "far");
        // What a press does not record keeps its starting value, 0.
        const auto& gesture = workspace.getGesture();
        // The offset is the part's position minus the mouse: 200 - 215 = -15 and 200 - 205 = -5.
        // Adding it to a later mouse position keeps the grabbed spot under the mouse.
        EXPECT_EQ (gesture.dragOffsetX, c.offsetRecorded ? -15.0f : 0.0f);
        EXPECT_EQ (gesture.dragOffsetY, c.offsetRecorded ? -5.0f : 0.0f);
        EXPECT_FLOAT_EQ (gesture.dragStartRot, c.rotationRecorded ? 0.3f : 0.0f);
        // The angle runs from the pivot to the mouse. With the mouse 5 right and 5 above it is
        // atan2 (-5, 5), an eighth of a turn counter-clockwise, hence the minus sign.
        EXPECT_FLOAT_EQ (gesture.dragStartAngle, c.rotationRecorded ? -quarterTurn * 0.5f : 0.0f);
        EXPECT_EQ (gesture.linkEndX, c.linkStarted ? 215.0f : 0.0f);
        EXPECT_EQ (gesture.linkEndY, c.linkStarted ? 205.0f : 0.0f);
        EXPECT_EQ (linkSourceName (workspace.getRig()), c.linkStarted ? "far" : "<none>");
    }
}

TEST (WorkspacePress, HitTestingTruncatesTowardZero)
{
    // Half a unit left of the left edge is local column -0.5, which counts as column 0.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildScene (workspace);
    auto& rig = workspace.getRig();

    press (workspace, { 199.5f, 210.0f });
    EXPECT_EQ (currentName (rig), "far");

    // A press that hits nothing keeps the current part, so it has to be cleared here. Otherwise
    // far would still be current from the first press and the miss could not be seen.
    rig.setCurrentPart (-1);
    press (workspace, { 198.9f, 210.0f });
    EXPECT_EQ (currentName (rig), "<none>");
}

//==============================================================================
TEST (WorkspaceDelete, CurrentPartAndLinkSourceStayOnTheirPartsOrBecomeNone)
{
    // Shared by all the blocks below, so the one that checks the log empties it first.
    LogCapture log;

    {
        SCOPED_TRACE ("deleting the current part");
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        // Makes far the current part, so that the right press after it deletes exactly that one.
        press (workspace, onFar);
        press (workspace, onFar, none, Button::right);
        EXPECT_EQ (order (rig), "background torso ring");
        EXPECT_EQ (currentName (rig), "<none>");
    }

    {
        SCOPED_TRACE ("deleting a part below the current one");
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        press (workspace, onRing);
        ASSERT_EQ (currentName (rig), "ring");
        // After the first press the list is background, torso, far, ring, with ring at index 3.
        // Deleting torso at index 1 moves ring to index 2, so an index left at 3 would point past
        // the end of the list.
        press (workspace, inHole, none, Button::right);   // the torso, below the ring
        EXPECT_EQ (order (rig), "background far ring");
        EXPECT_EQ (currentName (rig), "ring");
    }

    {
        SCOPED_TRACE ("deleting the link source in the middle of a link");
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        press (workspace, onFar, alt);
        press (workspace, onFar, alt, Button::right);
        EXPECT_EQ (linkSourceName (rig), "<none>");
        // Drops what was logged up to here, so the check below covers the release alone. With the
        // link source gone, the release must neither log nor set a parent.
        log.lines.clear();
        release (workspace, onRing);
        EXPECT_TRUE (log.lines.isEmpty());
        EXPECT_EQ (part (rig, "ring").parent, "");
    }

    {
        SCOPED_TRACE ("deleting another part in the middle of a link");
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        press (workspace, inHole, alt);                       // torso goes on top and links
        // The list is background, ring, far, torso at this point, so deleting far moves torso from
        // index 3 to 2. Both the link source and the current part have to follow it, and the right
        // press must not end the link.
        press (workspace, onFar, none, Button::right);        // far, below it, goes
        EXPECT_EQ (linkSourceName (rig), "torso");
        EXPECT_EQ (currentName (rig), "torso");
        // Torso is on top at this point too, but the release skips the part being linked and finds
        // ring beneath it.
        release (workspace, onRing);
        EXPECT_EQ (part (rig, "torso").parent, "ring");
    }
}

//==============================================================================
TEST (WorkspaceLink, ReleaseLinksUnderThePartBeneathOrClearsTheParent)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> prepare;
        juce::Point<float> pressAt, releaseAt;
        // The part that the press must pick as link source. Its parent is the one checked after
        // the release.
        const char* source;
        const char* parent;
        // The whole log of the case. Its lines are joined with "|", so a second message would make
        // the comparison fail.
        const char* logLine;
    };

    const auto nothing = [] (Rig&) {};

    // A release looks for its target by other rules than a press: the background and hidden parts
    // count, and the part being linked is left out. That is why releasing ring on itself at (105,
    // 105) links it under torso, while far released on itself finds nothing and loses its parent.
    const Case cases[] = {
        { "onto another part", nothing, onFar, onRing, "far", "ring", "far is now child of ring" },
        { "through a hole onto the part below", nothing, onFar, inHole, "far", "torso", "far is now child of torso" },
        { "onto the background", nothing, onFar, onBackground, "far", "background", "far is now child of background" },
        { "onto a hidden part", [] (Rig& r) { editNamed (r, "ring", [&] (RigPart& p) { p.visible = false; }); },
          onFar, onRing, "far", "ring", "far is now child of ring" },
        { "onto empty canvas", [] (Rig& r) { editNamed (r, "far", [&] (RigPart& p) { p.parent = "torso"; }); },
          onFar, onNothing, "far", "", "far parent cleared." },
        { "onto empty canvas from a root", nothing, onFar, onNothing, "far", "", "far parent cleared." },
        { "back onto the pressed part with nothing beneath", [] (Rig& r) { editNamed (r, "far", [&] (RigPart& p) { p.parent = "torso"; }); },
          onFar, onFar, "far", "", "far parent cleared." },
        { "back onto the pressed part with another beneath", nothing,
          onRing, onRing, "ring", "torso", "ring is now child of torso" },
        { "the keys of the release do not matter", nothing, onFar, onRing, "far", "ring", "far is now child of ring" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogCapture log;
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildScene (workspace);
        auto& rig = workspace.getRig();
        c.prepare (rig);

        press (workspace, c.pressAt, alt);
        ASSERT_EQ (linkSourceName (rig), c.source);
        // Every case presses with Alt and releases with Ctrl+Shift, so the link is finished by the
        // recorded source and not by the keys held at the end.
        release (workspace, c.releaseAt, ctrl | shift);

        EXPECT_EQ (part (rig, c.source).parent, c.parent);
        EXPECT_EQ (linkSourceName (rig), "<none>");
        EXPECT_EQ (log.lines.joinIntoString ("|"), c.logLine);

        // An empty parent names no part, so there is nothing to look up when the link was cleared.
        if (juce::String (c.parent).isNotEmpty())
        {
            EXPECT_TRUE (part (rig, c.parent).parentOfSelected);
        }
    }
}

// Far hangs below ring and ring below torso. Putting torso under far would close the loop torso,
// far, ring, torso, so the release has to refuse it and still end the link.
TEST (WorkspaceLink, APartCannotBecomeItsOwnAncestor)
{
    LogCapture log;
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildScene (workspace);
    auto& rig = workspace.getRig();
    editNamed (rig, "ring", [&] (RigPart& p) { p.parent = "torso"; });
    editNamed (rig, "far", [&] (RigPart& p) { p.parent = "ring"; });

    press (workspace, inHole, alt);     // torso
    release (workspace, onFar);         // far hangs below ring, which hangs below torso

    EXPECT_EQ (part (rig, "torso").parent, "");
    // Torso has no parent before the link either, so an empty parent alone does not prove a
    // refusal. This single log line tells it apart from a release that cleared the parent.
    EXPECT_EQ (log.lines, juce::StringArray ("Error: Circular dependency detected! Link canceled."));
    EXPECT_EQ (linkSourceName (rig), "<none>");
}

TEST (WorkspaceLink, DragsDuringALinkOnlyMoveTheRubberBand)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildScene (workspace);
    auto& rig = workspace.getRig();

    press (workspace, onFar, alt);

    // Outside a link, these four key combinations move, turn, shift the pivot and place the target
    // point. Here each must leave far as it was and update the loose end of the band.
    for (const int keys : { none, ctrl, shift, ctrl | shift })
    {
        drag (workspace, { 250.0f, 200.0f }, keys);
        EXPECT_EQ (part (rig, "far").x, 200.0f);
        EXPECT_EQ (part (rig, "far").rot, 0.0f);
        EXPECT_EQ (part (rig, "far").pivotX, 0.0f);
        EXPECT_EQ (workspace.getGesture().linkEndX, 250.0f);
        EXPECT_EQ (workspace.getGesture().linkEndY, 200.0f);
    }

    // The band runs from far's pivot (its corner, 200, 200) to the mouse, in
    // yellow, two screen pixels wide at every view.
    const juce::Point<float> onBand { 235.0f, 200.0f };
    auto image = render (workspace);
    EXPECT_EQ (pixelAt (image, workspace, onBand), yellow);
    // The band is centred on y 200, where two pixel rows meet, so it fills the row just above and
    // the row just below. Two rows away from the sampled one on either side is grey again.
    EXPECT_EQ (pixelAt (image, workspace, onBand, { 0, -1 }), yellow);
    EXPECT_EQ (pixelAt (image, workspace, onBand, { 0, 2 }), grey);
    EXPECT_EQ (pixelAt (image, workspace, onBand, { 0, -2 }), grey);

    release (workspace, onNothing);
    // The first image is a snapshot, so the canvas must be drawn again to show that the band went
    // away with the release.
    image = render (workspace);
    EXPECT_EQ (pixelAt (image, workspace, onBand), grey);
}

// Alt matters at the press, not at the release. Without a link source, releasing on empty canvas
// must not clear the parent as it would at the end of a link.
TEST (WorkspaceLink, AReleaseWithoutALinkDoesNothing)
{
    LogCapture log;
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildScene (workspace);
    auto& rig = workspace.getRig();
    editNamed (rig, "far", [&] (RigPart& p) { p.parent = "torso"; });

    press (workspace, onFar);
    release (workspace, onNothing, alt);

    EXPECT_EQ (part (rig, "far").parent, "torso");
    EXPECT_TRUE (log.lines.isEmpty());
}

//==============================================================================
namespace
{
    /** arm: 20 x 20 at (100, 100), pivot (10, 10) so on the canvas at (110, 110).
        hand: 10 x 10 at (130, 105), pivot (0, 5) so at (130, 110), 20 right of
        the arm's pivot; its parent is arm. */
    void buildArm (RiggingWorkspace& workspace)
    {
        // Has to come first, because a press does not pick the first part in the list. Hand is
        // added before its parent arm, so finding descendants cannot rely on parents coming
        // earlier.
        workspace.addPart ("background", opaqueSquare (10), { 0.0f, 0.0f });
        workspace.addPart ("hand", opaqueSquare (10), { 130.0f, 105.0f });
        workspace.addPart ("arm", opaqueSquare (20), { 100.0f, 100.0f });
        auto& rig = workspace.getRig();
        editNamed (rig, "arm", [] (RigPart& arm) { arm.pivotX = arm.pivotY = 10.0f; });
        editNamed (rig, "hand", [] (RigPart& hand)
        {
            hand.pivotY = 5.0f;
            hand.parent = "arm";
        });
    }

    struct Pose
    {
        float x, y, rot, pivotX, pivotY;
    };

    // Compares with a small tolerance, since turning a part goes through sine and cosine and
    // leaves rounding errors. Positions get a wider margin than rotations and pivots because
    // floats are coarser at values above 100.
    void expectPose (const RigPart& p, Pose expected)
    {
        SCOPED_TRACE (p.name);
        EXPECT_NEAR (p.x, expected.x, 1.0e-4f);
        EXPECT_NEAR (p.y, expected.y, 1.0e-4f);
        EXPECT_NEAR (p.rot, expected.rot, 1.0e-5f);
        EXPECT_NEAR (p.pivotX, expected.pivotX, 1.0e-5f);
        EXPECT_NEAR (p.pivotY, expected.pivotY, 1.0e-5f);
    }
}

TEST (WorkspaceDrag, TheKeysOfEachDragEventChooseTheEdit)
{
    const Pose armAtRest { 100.0f, 100.0f, 0.0f, 10.0f, 10.0f };
    const Pose handAtRest { 130.0f, 105.0f, 0.0f, 0.0f, 5.0f };
    const Pose armTurned { 100.0f, 100.0f, quarterTurn, 10.0f, 10.0f };
    // Hand's pivot turns from (130, 110) to (110, 130) about arm's pivot at (110, 110). Taking off
    // its local pivot (0, 5) gives the position (110, 125), and the quarter turn is added to its
    // own rotation.
    const Pose handTurned { 110.0f, 125.0f, quarterTurn, 0.0f, 5.0f };   // its pivot now 20 below the arm's

    struct Case
    {
        const char* what;
        bool locked;
        juce::Point<float> pressAt;
        int pressKeys;
        // One drag event for each point. The last point is also where the button is released.
        std::vector<juce::Point<float>> dragTo;
        int dragKeys;
        Pose arm, hand;
        const char* log;
    };

    // In the plain drag, arm is grabbed at (105, 105) with offset (-5, -5), so the last mouse
    // position (155, 165) puts it at (150, 160) whatever the positions between. Hand moves by the
    // same (50, 60), to (180, 165). The turns start right of the pivot at angle 0 and end straight
    // below it. The Shift-drag sets the pivot to the mouse minus the position, (12, 15), and
    // leaves hand alone. Locking stops the move but not the turn.
    const Case cases[] = {
        { "plain drag moves with descendants, keeping the grab offset", false, { 105.0f, 105.0f }, none,
          { { 130.0f, 130.0f }, { 155.0f, 165.0f } }, none,
          { 150.0f, 160.0f, 0.0f, 10.0f, 10.0f }, { 180.0f, 165.0f, 0.0f, 0.0f, 5.0f }, "" },
        { "a Ctrl press then a plain drag moves", false, { 105.0f, 105.0f }, ctrl,
          { { 155.0f, 165.0f } }, none,
          { 150.0f, 160.0f, 0.0f, 10.0f, 10.0f }, { 180.0f, 165.0f, 0.0f, 0.0f, 5.0f }, "" },
        { "a locked part stays put on a plain drag", true, { 105.0f, 105.0f }, none,
          { { 155.0f, 165.0f } }, none, armAtRest, handAtRest, "" },
        { "Ctrl-drag a quarter turn clockwise about the pivot", false, { 119.0f, 110.0f }, ctrl,
          { { 115.0f, 116.0f }, { 110.0f, 119.0f } }, ctrl, armTurned, handTurned, "" },
        { "a plain press then a Ctrl-drag rotates", false, { 119.0f, 110.0f }, none,
          { { 110.0f, 119.0f } }, ctrl, armTurned, handTurned, "" },
        { "a locked part still rotates", true, { 119.0f, 110.0f }, ctrl,
          { { 110.0f, 119.0f } }, ctrl, armTurned, handTurned, "" },
        { "Shift-drag moves the pivot", false, { 105.0f, 105.0f }, shift,
          { { 112.0f, 115.0f } }, shift, { 100.0f, 100.0f, 0.0f, 12.0f, 15.0f }, handAtRest,
          "Updated pivot for part: arm" },
        { "a Ctrl+Shift drag places the target point", false, { 105.0f, 105.0f }, ctrl | shift,
          { { 150.0f, 140.0f } }, ctrl | shift, armAtRest, handAtRest, "Updated pivot for part: arm" },
        { "Alt during a drag is no key of its own", false, { 105.0f, 105.0f }, none,
          { { 155.0f, 165.0f } }, alt,
          { 150.0f, 160.0f, 0.0f, 10.0f, 10.0f }, { 180.0f, 165.0f, 0.0f, 0.0f, 5.0f }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogCapture log;
        CanvasWithModel model;
        auto& workspace = model.workspace;
        useGestureTableView (workspace);
        buildArm (workspace);
        auto& rig = workspace.getRig();
        editNamed (rig, "arm", [&] (RigPart& p) { p.locked = c.locked; });

        press (workspace, c.pressAt, c.pressKeys);
        ASSERT_EQ (currentName (rig), "arm");

        for (const auto to : c.dragTo)
            drag (workspace, to, c.dragKeys);

        release (workspace, c.dragTo.back(), c.dragKeys);

        expectPose (part (rig, "arm"), c.arm);
        expectPose (part (rig, "hand"), c.hand);

        juce::StringArray expectedLog;
        // For a case without a message the condition fails at once and the expected log stays
        // empty, so any logged line is an error there.
        for (size_t i = 0; i < c.dragTo.size() && juce::String (c.log).isNotEmpty(); ++i)
            expectedLog.add (c.log);   // one line per drag event
        EXPECT_EQ (log.lines, expectedLog);
    }
}

TEST (WorkspaceDrag, ACtrlShiftDragPutsTheTipStraightBelowThePivot)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);

    // Taken after the press: it brings the arm to the front, which moves it
    // in the rig's storage.
    press (workspace, { 105.0f, 105.0f }, ctrl | shift);
    auto& arm = part (workspace.getRig(), "arm");
    drag (workspace, { 150.0f, 140.0f }, ctrl | shift);

    EXPECT_EQ (arm.targetX, 10.0f);   // the pivot's x, whatever the mouse x
    EXPECT_EQ (arm.targetY, 40.0f);   // mouse y minus the part's y
    EXPECT_EQ (arm.L2, 30.0f);        // vertical distance to the pivot

    // Above the pivot the tip's y goes negative, 95 - 100 = -5, but the length stays positive: the
    // distance from -5 to the pivot's 10 is 15.
    drag (workspace, { 20.0f, 95.0f }, ctrl | shift);
    EXPECT_EQ (arm.targetX, 10.0f);
    EXPECT_EQ (arm.targetY, -5.0f);
    EXPECT_EQ (arm.L2, 15.0f);
}

TEST (WorkspaceDrag, RotationStartsFromTheRotationAtThePress)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();
    editNamed (rig, "arm", [&] (RigPart& p) { p.rot = 0.5f; });

    press (workspace, { 110.0f, 117.0f }, ctrl);   // straight below the pivot, inside the turned square
    drag (workspace, { 103.0f, 110.0f }, ctrl);    // a quarter turn further, to the left

    // The rotation is the one at the press plus the angle swept since the press, not since the
    // previous drag event. That is why returning to the press position below gives 0.5 again
    // instead of keeping the quarter turn.
    EXPECT_NEAR (part (rig, "arm").rot, 0.5f + quarterTurn, 1.0e-5f);

    // Back over the press position: back to the rotation of the press.
    drag (workspace, { 110.0f, 117.0f }, ctrl);
    EXPECT_NEAR (part (rig, "arm").rot, 0.5f, 1.0e-5f);
}

TEST (WorkspaceDrag, ACtrlDragThatSweepsNoAngleChangesNoBit)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();
    editNamed (rig, "arm", [&] (RigPart& p) { p.rot = 0.1f; });
    // Neither 0.1 nor 130.1 is exact in a float, so positions or rotations that were needlessly
    // computed again could differ in their last bits.
    editNamed (rig, "hand", [&] (RigPart& p) { p.x = 130.1f; });
    // A copy, not a reference, so it keeps the values from before the press. Arm is already last
    // in the list, so the press keeps the order and index i means the same part in both.
    const auto before = rig.getParts();

    press (workspace, { 113.0f, 111.0f }, ctrl);
    drag (workspace, { 113.0f, 111.0f }, ctrl);

    for (int i = 0; i < rig.size(); ++i)
    {
        for (const auto field : { &RigPart::x, &RigPart::y, &RigPart::rot })
        {
            const auto now = rig[i].*field;
            const auto then = before[i].*field;
            // Compares the bytes, because == would treat 0 and -0 as equal.
            EXPECT_EQ (std::memcmp (&now, &then, sizeof (float)), 0) << rig[i].name;
        }
    }
}

TEST (WorkspaceDrag, APressOnNothingKeepsTheCurrentPartForTheNextDrag)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();

    press (workspace, { 105.0f, 105.0f });      // grab offset (-5, -5)
    press (workspace, { 250.0f, 250.0f });      // nothing there
    EXPECT_EQ (selectedNames (rig), "");
    // Uses the offset of the first press: 155 - 5 = 150 and 165 - 5 = 160. Had the press on
    // nothing recorded an offset from (250, 250), arm would land at (5, 15) instead.
    drag (workspace, { 155.0f, 165.0f });

    EXPECT_EQ (part (rig, "arm").x, 150.0f);
    EXPECT_EQ (part (rig, "arm").y, 160.0f);
}

TEST (WorkspaceDrag, WithoutACurrentPartADragChangesNothing)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();
    const auto before = rig.getParts();

    for (const int keys : { none, ctrl, shift, ctrl | shift })
        drag (workspace, { 150.0f, 150.0f }, keys);

    for (int i = 0; i < rig.size(); ++i)
    {
        expectPose (rig[i], { before[i].x, before[i].y, before[i].rot, before[i].pivotX, before[i].pivotY });
        // The target point is what a Ctrl+Shift drag writes, and a Pose does not hold it, so it is
        // checked separately.
        EXPECT_EQ (rig[i].targetY, before[i].targetY);
    }
}

TEST (WorkspaceDrag, MovingAPartWhoseLinksLoopMovesEachPartOnce)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();
    // Set directly on the part, since a link made with the mouse would be refused as circular.
    // Following children from arm leads to hand and back to arm, so the move must remember which
    // parts it has moved, or it would shift arm twice or go on without end.
    editNamed (rig, "arm", [&] (RigPart& p) { p.parent = "hand"; });   // arm under hand under arm
    workspace.addPart ("self", opaqueSquare (10), { 250.0f, 250.0f });
    editNamed (rig, "self", [&] (RigPart& p) { p.parent = "self"; });

    press (workspace, { 105.0f, 105.0f });
    drag (workspace, { 115.0f, 105.0f });
    EXPECT_EQ (part (rig, "arm").x, 110.0f);
    EXPECT_EQ (part (rig, "hand").x, 140.0f);

    press (workspace, { 255.0f, 255.0f });
    drag (workspace, { 265.0f, 255.0f });
    // A part that is its own parent is also its own child, yet it moves by 10 once, from 250 to
    // 260, not to 270.
    EXPECT_EQ (part (rig, "self").x, 260.0f);
}

//==============================================================================
TEST (WorkspaceIkMode, PressesAreIgnoredAndDragsMoveTheReachPoint)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();

    // The current part has to be picked before IK mode is switched on, because presses do nothing
    // in that mode.
    press (workspace, { 105.0f, 105.0f });
    ASSERT_EQ (currentName (rig), "arm");
    highlightEverything (rig);
    const auto orderBefore = order (rig);
    rig.setIkMode (true);

    for (const auto button : { Button::left, Button::right })
    {
        for (const int keys : { none, alt, ctrl, shift, ctrl | shift })
        {
            // Outside IK mode this press would pick hand, start a link from it with Alt, or delete
            // it with the right button. The highlights set on every part would be cleared too, so
            // each of these effects would show in the checks.
            press (workspace, { 135.0f, 110.0f }, keys, button);   // on the hand
            EXPECT_EQ (order (rig), orderBefore);
            EXPECT_EQ (currentName (rig), "arm");
            EXPECT_EQ (selectedNames (rig), "background hand arm");
            EXPECT_EQ (linkSourceName (rig), "<none>");
        }
    }

    struct Case
    {
        int keys;
        Button button;
        juce::Point<float> to;
    };

    // Each drag goes to a different point, so one that was ignored would leave the previous values
    // behind and fail.
    const Case drags[] = { { none, Button::left, { 40.0f, 50.0f } }, { ctrl, Button::left, { 41.0f, 52.0f } },
                           { shift, Button::left, { 42.0f, 54.0f } }, { ctrl | shift, Button::left, { 43.0f, 56.0f } },
                           { alt, Button::right, { 44.0f, 58.0f } }, { none, Button::right, { 45.0f, 60.0f } } };

    for (const auto& d : drags)
    {
        drag (workspace, d.to, d.keys, d.button);
        EXPECT_EQ (rig.getIkTarget().x, d.to.x);
        EXPECT_EQ (rig.getIkTarget().y, d.to.y);
        EXPECT_EQ (workspace.getGesture().linkEndX, d.to.x);
        EXPECT_EQ (workspace.getGesture().linkEndY, d.to.y);
        expectPose (part (rig, "arm"), { 100.0f, 100.0f, 0.0f, 10.0f, 10.0f });
        // A Ctrl+Shift drag outside IK mode would have stored a length here.
        EXPECT_EQ (part (rig, "arm").L2, 0.0f);
    }

    // Switched off again, presses edit as before.
    rig.setIkMode (false);
    press (workspace, { 135.0f, 110.0f });
    EXPECT_EQ (currentName (rig), "hand");
}

TEST (WorkspaceIkMode, WithoutACurrentPartDragsLeaveTheReachPointAlone)
{
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    workspace.getRig().setIkMode (true);
    // Painting in IK mode without a current part must not set the reach point either, so it is
    // still at its starting value for the checks below.
    render (workspace);

    drag (workspace, { 40.0f, 50.0f });
    EXPECT_EQ (workspace.getRig().getIkTarget().x, 0.0f);
    EXPECT_EQ (workspace.getRig().getIkTarget().y, 0.0f);
    EXPECT_EQ (workspace.getGesture().linkEndX, 0.0f);
}

TEST (WorkspaceIkMode, PressesDragsAndPaintsGoByTheRigsMode)
{
    // The mode is the rig's alone: a press or a paint reads it and leaves it as it is.
    CanvasWithModel model;
    auto& workspace = model.workspace;
    useGestureTableView (workspace);
    buildArm (workspace);
    auto& rig = workspace.getRig();
    press (workspace, { 105.0f, 105.0f });

    rig.setIkMode (true);
    // The same drag outside IK mode would have moved arm to x 35, so an x of 100 shows that the
    // rig's mode was followed.
    drag (workspace, { 40.0f, 50.0f });
    EXPECT_EQ (rig.getIkTarget().x, 40.0f);
    EXPECT_EQ (part (rig, "arm").x, 100.0f);

    press (workspace, { 105.0f, 105.0f });
    render (workspace);
    EXPECT_TRUE (rig.isIkModeOn());

    rig.setIkMode (false);
    // Records the offset from arm's x at this moment. Ending at 110 after a drag 10 to the right
    // means arm still stood at 100, so neither the IK drag nor the paint had moved it.
    press (workspace, { 105.0f, 105.0f });
    drag (workspace, { 115.0f, 105.0f });
    EXPECT_EQ (part (rig, "arm").x, 110.0f);
    render (workspace);
    EXPECT_FALSE (rig.isIkModeOn());
}
