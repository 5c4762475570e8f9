#pragma once

#include "rig/PartLinks.h"
#include "rig/Rig.h"
#include "rig/RigHistory.h"
#include "workspace/CanvasDrawList.h"
#include "workspace/CanvasView.h"
#include "workspace/LayeredCanvasRenderer.h"
#include "workspace/PlainCanvasRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The canvas: 600 x 600 pixels showing the rig through a CanvasView (by
    default 300 x 300 canvas units, two pixels per unit).
    Works on a rig and its undo history that the session's document owns
    (they must outlive the canvas), paints the rig (solving IK on the way)
    and turns mouse gestures into its edits: everything from a press to its
    release is one step of the history.

    Mouse positions arrive in workspace pixels and go through the view into
    canvas units before anything else looks at them. The wheel zooms about
    the pointer; a middle-button drag, or a left drag begun with Space held,
    pans. The view is the window's own: changing it is no edit. The IK mode and direction are the
    rig's: while the mode is on, presses are ignored, drags move the reach
    point and every paint solves the chain.
*/
class RiggingWorkspace final : public juce::Component
{
public:
    RiggingWorkspace (Rig& rigToShow, RigHistory& historyOfRig);

    Rig& getRig() noexcept              { return rig; }
    const Rig& getRig() const noexcept  { return rig; }

    RigHistory& getHistory() noexcept   { return history; }

    /** Appends a default part with that name and picture at the position
        (canvas units), and repaints. */
    void addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position);

    /** Pixels of this component to canvas units, through the view. */
    juce::Point<float> toCanvas (juce::Point<float> workspacePixels) const noexcept   { return view.toCanvas (workspacePixels); }

    const CanvasView& getView() const noexcept   { return view; }

    /** Shows the rig through that view, and repaints. */
    void setView (const CanvasView& newView);

    /** Back to two pixels per canvas unit, the origin at the top left. */
    void resetView()                        { setView ({}); }

    /** Zooms by that many steps about the middle of the canvas. */
    void zoomAboutCentre (int steps);

    /** Fits every visible part into the canvas with a small margin; nothing
        when no visible part has a picture. */
    void fitVisibleParts();

    /** Whether the parent-to-child arrows are drawn (at the next paint). */
    bool isLinkVisible() const noexcept         { return linkVisible; }
    void setLinkVisible (bool shouldBeVisible)  { linkVisible = shouldBeVisible; }

    /** On, a press selects a part and leaves it where it is in the drawing
        order; off (the default), the press brings it to the top. */
    bool isOrderKept() const noexcept           { return orderKept; }
    void setOrderKept (bool shouldBeKept)       { orderKept = shouldBeKept; }

    /** The frame that tells files hovering over the window that they may be
        dropped; setting it repaints when it changes. */
    bool isDropFrameShown() const noexcept      { return dropFrameShown; }
    void setDropFrameShown (bool shouldBeShown);

    /** What a press records for the drags after it; canvas units and radians. */
    struct Gesture
    {
        float dragOffsetX = 0.0f;     // currentPart's x/y minus the press position
        float dragOffsetY = 0.0f;
        float linkEndX = 0.0f;        // loose end of the link rubber band
        float linkEndY = 0.0f;
        float dragStartRot = 0.0f;    // currentPart's rot at the press
        float dragStartAngle = 0.0f;  // atan2 from currentPart's pivot to the press position
    };

    /** Called after a press, drag or release changed the rig, once the
        canvas has asked for its own repaint: the canvas is opaque, so its
        repaint shows nothing else, and whoever shows the rig elsewhere
        follows here to appear in the same repaint. */
    std::function<void()> onRigEdited;

    /** Seam for the tests: the gesture as the last press and drags left it. */
    const Gesture& getGesture() const noexcept  { return gesture; }

    /** True from a press on the canvas to its release: the rig then holds a
        gesture half-way (a drag, a turn, a link being drawn, an IK pull). */
    bool isGestureUnderWay() const noexcept     { return pressed; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

private:
    Rig& rig;
    RigHistory& history;
    bool linkVisible = true;
    bool orderKept = false;
    bool dropFrameShown = false;
    Gesture gesture;
    CanvasView view;
    bool panning = false;           // this press drags the view, not the rig
    juce::Point<float> panFrom;     // the pointer at the last pan event
    bool pressed = false;
    bool gestureStepOpen = false;   // a press (or a drag without one) opened a step its release closes

    void openGestureStep();
    void closeGestureStep();

    // Paint scratch, kept so a paint allocates nothing once warmed up.
    PartLinks links;
    CanvasDrawList drawList;
    PlainCanvasRenderer plainRenderer;
    LayeredCanvasRenderer layeredRenderer;

    void rigEdited();
    int partUnderPoint (juce::Point<float> canvasPoint, int lowestIndex, int skipIndex, bool visibleOnly) const noexcept;

    /** Fills drawList with what this paint shows, in drawing order. */
    void listDrawItems();
    void listOutOfViewMarks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiggingWorkspace)
};
