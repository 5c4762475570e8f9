#pragma once

#include "rig/PartLinks.h"
#include "rig/Rig.h"
#include "rig/RigHistory.h"
#include "workspace/CanvasDrawList.h"
#include "workspace/LayeredCanvasRenderer.h"
#include "workspace/PlainCanvasRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The canvas: 600 x 600 pixels showing 300 x 300 canvas units (view scale 2).
    Owns the rig and its undo history, paints the rig (solving IK on the way)
    and turns mouse gestures into its edits: everything from a press to its
    release is one step of the history.

    Mouse positions arrive in workspace pixels and are halved into canvas units
    before anything else looks at them. The IK mode and direction are the
    rig's: while the mode is on, presses are ignored, drags move the reach
    point and every paint solves the chain.
*/
class RiggingWorkspace final : public juce::Component
{
public:
    RiggingWorkspace();
    ~RiggingWorkspace() override;

    Rig& getRig() noexcept              { return rig; }
    const Rig& getRig() const noexcept  { return rig; }

    RigHistory& getHistory() noexcept   { return history; }

    /** Appends a default part with that name and picture at the position
        (canvas units), and repaints. */
    void addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position);

    /** Pixels of this component to canvas units. */
    static juce::Point<float> toCanvas (juce::Point<float> workspacePixels) noexcept;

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
    void paint (juce::Graphics& g) override;

private:
    Rig rig;
    RigHistory history { rig };
    bool linkVisible = true;
    bool orderKept = false;
    bool dropFrameShown = false;
    Gesture gesture;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiggingWorkspace)
};
