#include "workspace/RiggingWorkspace.h"

#include "rig/PartTransform.h"

#include <cmath>

namespace
{
    const juce::Colour backgroundColour  { 0xFF555555 };
    const juce::Colour selectedColour    { 0xFF00FFFF };
    const juce::Colour parentColour      { 0xFFFFFF00 };   // parent frame and marker, rubber band
    const juce::Colour pivotColour       { 0xFFFF0000 };
    const juce::Colour arrowColour       { 0xFF90EE90 };
    const juce::Colour ikColour          { 0xCC0000FF };
    const juce::Colour dropFrameColour   { 0xFFFFFFFF };
    const juce::Colour outOfViewColour   { 0xFFFFA500 };

    constexpr float dropFrameWidth = 2.0f;
    constexpr float fitMargin = 20.0f;          // workspace pixels round what Ctrl+0 fits
    constexpr float outOfViewMarkSize = 5.0f;   // across, in canvas units at the default view
    constexpr float outOfViewInset = 8.0f;      // from the canvas edge, in workspace pixels

    /** Where the part's picture lies on the canvas; empty when it draws nothing. */
    juce::Rectangle<float> pictureBounds (const RigPart& part)
    {
        juce::AffineTransform transform;

        if (! CanvasDrawList::placePicture (part, transform))
            return {};

        return part.image.getBounds().toFloat().transformedBy (transform);
    }

    /** True when the middle button is down or Space was held at a left press. */
    bool pressPans (const juce::ModifierKeys& mods)
    {
        return mods.isMiddleButtonDown()
            || (mods.isLeftButtonDown() && juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey));
    }
}

RiggingWorkspace::RiggingWorkspace (Rig& rigToShow, RigHistory& historyOfRig)
    : rig (rigToShow), history (historyOfRig)
{
    setOpaque (true);
    setSize (600, 600);
}

void RiggingWorkspace::addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position)
{
    rig.addPart (name, image, position);
    repaint();
}

void RiggingWorkspace::setDropFrameShown (bool shouldBeShown)
{
    if (dropFrameShown != shouldBeShown)
    {
        dropFrameShown = shouldBeShown;
        repaint();
    }
}

void RiggingWorkspace::setView (const CanvasView& newView)
{
    view = newView;
    repaint();
}

void RiggingWorkspace::zoomAboutCentre (int steps)
{
    auto v = view;
    v.zoomAbout (getLocalBounds().toFloat().getCentre(), steps);
    setView (v);
}

void RiggingWorkspace::fitVisibleParts()
{
    juce::Rectangle<float> all;
    bool any = false;

    for (const auto& part : rig.getParts())
    {
        const auto bounds = pictureBounds (part);

        if (bounds.isEmpty())
            continue;

        all = any ? all.getUnion (bounds) : bounds;
        any = true;
    }

    if (! any)
        return;

    auto v = view;
    v.fit (all, getLocalBounds().toFloat(), fitMargin);
    setView (v);
}

int RiggingWorkspace::partUnderPoint (juce::Point<float> canvasPoint, int lowestIndex,
                                      int skipIndex, bool visibleOnly) const noexcept
{
    for (int i = rig.size(); --i >= lowestIndex;)
    {
        if (i == skipIndex)
            continue;

        const auto& part = rig[i];

        if (visibleOnly && ! part.visible)
            continue;

        if (hitTestPart (part, canvasPoint))
            return i;
    }

    return -1;
}

//==============================================================================
void RiggingWorkspace::openGestureStep()
{
    // A press whose release never came (only a test can do that) ends its
    // step when the next press begins.
    closeGestureStep();
    history.beginStep();
    gestureStepOpen = true;
}

void RiggingWorkspace::closeGestureStep()
{
    if (gestureStepOpen)
    {
        gestureStepOpen = false;
        history.endStep();
    }
}

void RiggingWorkspace::mouseDown (const juce::MouseEvent& event)
{
    if (pressPans (event.mods))
    {
        // Panning is no edit: no step, and the rig is not looked at.
        panning = true;
        panFrom = event.position;
        return;
    }

    const auto point = toCanvas (event.position);
    pressed = true;

    // From here to the release is one step; in IK mode the press itself does
    // nothing, and the step holds the pose the drags pull the chain into.
    openGestureStep();

    if (rig.isIkModeOn())
        return;

    // Index 0 is the background and is never picked by a press.
    const auto hit = partUnderPoint (point, 1, -1, true);
    const auto& mods = event.mods;

    if (hit < 0 || mods.isRightButtonDown())
    {
        // A right press deletes what it hits; the rig turns currentPart and
        // linkSource into none if they were that part. A press on nothing only
        // clears the marks and keeps the current part.
        rig.clearSelection();
        rig.remove (hit);
    }
    else
    {
        const auto top = rig.select (hit, orderKept ? Rig::SelectionPlace::keep : Rig::SelectionPlace::bringToFront);
        const auto& c = rig[top];

        if (mods.isAltDown())
        {
            rig.setLinkSource (top);
            gesture.linkEndX = point.x;
            gesture.linkEndY = point.y;
        }
        else
        {
            gesture.dragOffsetX = c.x - point.x;
            gesture.dragOffsetY = c.y - point.y;

            if (! (mods.isCtrlDown() && mods.isShiftDown()))
            {
                gesture.dragStartRot = c.rot;
                gesture.dragStartAngle = std::atan2 (point.y - (c.pivotY + c.y), point.x - (c.pivotX + c.x));
            }
        }
    }

    repaint();
    rigEdited();
}

void RiggingWorkspace::mouseDrag (const juce::MouseEvent& event)
{
    if (panning)
    {
        view.panBy (event.position - panFrom);
        panFrom = event.position;
        repaint();
        return;
    }

    const auto point = toCanvas (event.position);

    if (! gestureStepOpen)
        openGestureStep();

    const auto currentIndex = rig.getCurrentIndex();
    // The link rubber band is the canvas's alone; the other drags may edit the rig.
    bool edited = currentIndex >= 0;

    if (rig.isIkModeOn())
    {
        if (currentIndex >= 0)
        {
            rig.setIkTarget (point);
            gesture.linkEndX = point.x;
            gesture.linkEndY = point.y;
        }
    }
    else if (rig.getLinkSourceIndex() >= 0)
    {
        gesture.linkEndX = point.x;
        gesture.linkEndY = point.y;
        edited = false;
    }
    else if (currentIndex >= 0)
    {
        // The keys of this drag event choose the action, not those of the press.
        const auto& mods = event.mods;
        const auto ctrl = mods.isCtrlDown();
        const auto shift = mods.isShiftDown();
        auto& c = rig[currentIndex];

        if (ctrl && ! shift)
        {
            const auto pivot = pivotOnCanvas (c);
            const auto angle = std::atan2 (point.y - (c.pivotY + c.y), point.x - (c.pivotX + c.x));
            const auto delta = ((angle - gesture.dragStartAngle) + gesture.dragStartRot) - c.rot;
            rig.rotateWithDescendants (currentIndex, delta, pivot);
        }
        else if (ctrl && shift)
        {
            rig.setTargetPoint (currentIndex, point);
        }
        else if (shift)
        {
            rig.setPivot (currentIndex, point);
        }
        else if (! c.locked)
        {
            // The rig's walk moves every descendant once, also when the links
            // loop back to the dragged part.
            const auto dx = (point.x + gesture.dragOffsetX) - c.x;
            const auto dy = (point.y + gesture.dragOffsetY) - c.y;
            rig.moveWithDescendants (currentIndex, dx, dy);
        }
    }

    repaint();

    if (edited)
        rigEdited();
}

void RiggingWorkspace::mouseUp (const juce::MouseEvent& event)
{
    if (panning)
    {
        panning = false;
        return;
    }

    pressed = false;
    const auto source = rig.getLinkSourceIndex();

    if (source < 0)
    {
        closeGestureStep();
        return;
    }

    // A release may link under the background and under hidden parts.
    const auto hit = partUnderPoint (toCanvas (event.position), 0, source, false);

    if (hit >= 0)
        rig.linkToParent (source, hit);
    else
        rig.clearParent (source);

    rig.setLinkSource (-1);
    closeGestureStep();
    repaint();
    rigEdited();
}

void RiggingWorkspace::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // One notch is one step, however far the system says it turned.
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    if (delta == 0.0f)
        return;

    auto v = view;
    v.zoomAbout (event.position, delta > 0.0f ? 1 : -1);
    setView (v);
}

void RiggingWorkspace::rigEdited()
{
    if (onRigEdited != nullptr)
        onRigEdited();
}

//==============================================================================
void RiggingWorkspace::paint (juce::Graphics& g)
{
    // Where the target is one to one with workspace pixels the layers serve
    // it at every view: the same pixels, drawn again only where an edit
    // changed them. A scaled target is drawn by JUCE item by item.
    const auto layered = LayeredCanvasRenderer::canServe (g);

    listDrawItems();

    if (layered)
    {
        layeredRenderer.render (g, drawList, getLocalBounds(), view);
        return;
    }

    g.addTransform (view.getTransform());
    g.setImageResamplingQuality (view.getPictureQuality());
    plainRenderer.setStrokeUnit (view.getStrokeUnit());
    plainRenderer.render (g, drawList);
}

void RiggingWorkspace::listDrawItems()
{
    drawList.clear (backgroundColour);

    // In IK mode the chain is solved (and its tip recorded) before anything is drawn.
    const auto ikRoot = rig.settleIK();
    const auto ikMode = rig.isIkModeOn();

    // IK changes poses, never names, so one index of the links serves the
    // whole paint; it is built again only after an edit of names, parents or
    // order (also one written straight into a part, which the rig's own index
    // may not have been told of).
    links.refresh (rig.getParts());

    for (int i = 0; i < rig.size(); ++i)
    {
        const auto& part = rig[i];
        const auto id = rig.getId (i);
        drawList.addPicture (part, id);

        if (part.selected && ! ikMode)
        {
            drawList.addFrame (part, id, 0, selectedColour);

            if (const auto parentIndex = links.parentOf (i); parentIndex >= 0)
                drawList.addFrame (rig[parentIndex], id, 1, parentColour);
        }
    }

    const auto currentIndex = rig.getCurrentIndex();

    if (currentIndex >= 0)
    {
        const auto& c = rig[currentIndex];
        drawList.addMarker (pivotOnCanvas (c), pivotColour);

        if (const auto parentIndex = links.parentOf (currentIndex); parentIndex >= 0)
            drawList.addMarker (pivotOnCanvas (rig[parentIndex]), parentColour);
    }

    if (! ikMode && linkVisible)
    {
        for (int i = 0; i < rig.size(); ++i)
        {
            if (const auto parentIndex = links.parentOf (i); parentIndex >= 0)
                drawList.addArrow (rig.getId (i), pivotOnCanvas (rig[parentIndex]), pivotOnCanvas (rig[i]), arrowColour);
        }
    }

    if (auto* source = rig.getLinkSource())
        drawList.addLine (pivotOnCanvas (*source), { gesture.linkEndX, gesture.linkEndY }, parentColour);

    if (currentIndex >= 0)
    {
        const auto& c = rig[currentIndex];
        auto tip = juce::Point<float> (c.targetX, c.targetY);
        getPartTransform (c).transformPoint (tip.x, tip.y);

        const auto elbow = pivotOnCanvas (c);

        if (CanvasDrawList::isDrawable (tip))
        {
            drawList.addRing (tip, 4.0f, ikColour);

            // The chain's three lines go together or not at all.
            if (ikRoot.has_value() && CanvasDrawList::isDrawable (*ikRoot) && CanvasDrawList::isDrawable (elbow))
            {
                const auto root = *ikRoot;
                drawList.addLine (root, tip, ikColour);
                drawList.addLine (root, elbow, ikColour);
                drawList.addLine (tip, elbow, ikColour);
            }
        }
    }

    listOutOfViewMarks();

    if (dropFrameShown)
        drawList.addOutline (view.visibleCanvas (getLocalBounds().toFloat()), dropFrameWidth, dropFrameColour);
}

void RiggingWorkspace::listOutOfViewMarks()
{
    // A part wholly outside the view gets a small ring just inside the
    // canvas edge, on the line from the middle of the view towards it. The
    // default view shows the canvas as it always has, marks left out.
    if (view.isDefault())
        return;

    const auto screen = getLocalBounds().toFloat();
    const auto inner = screen.reduced (outOfViewInset);
    const auto visible = view.visibleCanvas (screen);
    const auto centre = inner.getCentre();

    if (inner.isEmpty())
        return;

    for (const auto& part : rig.getParts())
    {
        const auto bounds = pictureBounds (part);

        if (bounds.isEmpty() || bounds.intersects (visible))
            continue;

        const auto direction = view.toScreen (bounds.getCentre()) - centre;

        if (! CanvasDrawList::isDrawable (direction) || direction.isOrigin())
            continue;

        // Scale the direction until it meets the inner box's nearer side.
        const auto fx = direction.x != 0.0f ? (inner.getWidth() * 0.5f) / std::abs (direction.x) : 1.0e30f;
        const auto fy = direction.y != 0.0f ? (inner.getHeight() * 0.5f) / std::abs (direction.y) : 1.0e30f;
        const auto edge = centre + direction * juce::jmin (fx, fy);
        drawList.addRing (view.toCanvas (edge), outOfViewMarkSize, outOfViewColour);
    }
}
