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

    constexpr float viewScale = 2.0f;     // workspace pixels per canvas unit
    constexpr float strokeWidth = 1.0f;   // canvas units
    constexpr float dropFrameWidth = 2.0f;
    constexpr float markerReach = 11.0f;  // a pivot marker's lines and ring stay this close to the pivot

    // The renderer turns coordinates into fixed-point ints: a NaN, an infinity
    // or a number far beyond the canvas (a hostile file) has no defined result
    // there and smears stray pixels over the canvas. Such geometry is skipped;
    // a million canvas units is far off-screen and still safe for the renderer.
    constexpr float drawableLimit = 1.0e6f;

    bool isDrawable (float v) noexcept
    {
        return std::isfinite (v) && std::abs (v) <= drawableLimit;
    }

    bool isDrawable (juce::Point<float> p) noexcept
    {
        return isDrawable (p.x) && isDrawable (p.y);
    }

    bool isDrawable (const juce::AffineTransform& t) noexcept
    {
        return std::isfinite (t.mat00) && std::isfinite (t.mat01) && isDrawable (t.mat02)
            && std::isfinite (t.mat10) && std::isfinite (t.mat11) && isDrawable (t.mat12);
    }

    bool placePicture (const RigPart& part, juce::AffineTransform& transform)
    {
        if (! part.visible || ! part.image.isValid())
            return false;

        // A part placed by numbers that are not finite, or far beyond the
        // canvas, is not drawn (see isDrawable).
        transform = getPartTransform (part);
        return isDrawable (transform);
    }

    void drawPicture (juce::Graphics& g, const RigPart& part)
    {
        juce::AffineTransform transform;

        if (placePicture (part, transform))
            g.drawImageTransformed (part.image, transform);
    }

    void drawFrame (juce::Graphics& g, const RigPart& part)
    {
        // Unrotated, at (x, y), stroked inside; a part without a picture has a 0 x 0 frame.
        // The four strips go out as one list, so their shared corner pixels blend once.
        if (! isDrawable (juce::Point<float> (part.x, part.y)))
            return;

        const auto w = part.image.isValid() ? (float) part.image.getWidth() : 0.0f;
        const auto h = part.image.isValid() ? (float) part.image.getHeight() : 0.0f;
        auto r = juce::Rectangle<float> (part.x, part.y, w, h);
        juce::RectangleList<float> strips;
        strips.addWithoutMerging (r.removeFromTop (strokeWidth));
        strips.addWithoutMerging (r.removeFromBottom (strokeWidth));
        strips.addWithoutMerging (r.removeFromLeft (strokeWidth));
        strips.addWithoutMerging (r.removeFromRight (strokeWidth));
        g.fillRectList (strips);
    }
}

RiggingWorkspace::RiggingWorkspace()
{
    setOpaque (true);
    setSize (600, 600);
}

RiggingWorkspace::~RiggingWorkspace()
{
    history.clear();
    rig.clear();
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

juce::Point<float> RiggingWorkspace::toCanvas (juce::Point<float> workspacePixels) noexcept
{
    return { workspacePixels.x * 0.5f, workspacePixels.y * 0.5f };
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
        const auto top = rig.select (hit, Rig::SelectionPlace::bringToFront);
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

void RiggingWorkspace::rigEdited()
{
    if (onRigEdited != nullptr)
        onRigEdited();
}

//==============================================================================
// The strokes below build exactly the outlines that Graphics::drawLine,
// drawEllipse and drawRect would build, in scratch storage kept between paints
// instead of the fresh Path or RectangleList each of those allocates per call.
void RiggingWorkspace::strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    scratchPath.clear();
    scratchPath.setUsingNonZeroWinding (true);
    scratchPath.addLineSegment ({ from, to }, strokeWidth);
    g.fillPath (scratchPath);
}

void RiggingWorkspace::strokeCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    const auto area = juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    scratchPath.clear();
    scratchPath.addEllipse (area.expanded (strokeWidth * 0.5f));
    scratchPath.addEllipse (area.reduced (strokeWidth * 0.5f));
    scratchPath.setUsingNonZeroWinding (false);   // the ring between the two
    g.fillPath (scratchPath);
}

void RiggingWorkspace::drawPivotMarker (juce::Graphics& g, juce::Point<float> pivot)
{
    if (! isDrawable (pivot))
        return;

    strokeCircle (g, pivot, 10.0f);
    strokeLine (g, pivot - juce::Point<float> (10.0f, 0.0f), pivot + juce::Point<float> (10.0f, 0.0f));
    strokeLine (g, pivot - juce::Point<float> (0.0f, 10.0f), pivot + juce::Point<float> (0.0f, 10.0f));
}

void RiggingWorkspace::paintStroke (juce::Graphics& g, const CanvasComposite::Stroke& stroke)
{
    g.setColour (stroke.colour);

    if (stroke.framed != nullptr)
        drawFrame (g, *stroke.framed);
    else
        drawPivotMarker (g, stroke.pivot);
}

int RiggingWorkspace::findParentIndex (const RigPart& part) const noexcept
{
    // Only valid while painting: the name index is rebuilt at the start of each paint.
    return part.parent.isEmpty() ? -1 : names.find (part.parent);
}

void RiggingWorkspace::paint (juce::Graphics& g)
{
    // Pictures and arrows come from the layer caches whenever the target is
    // one to one with workspace pixels, and with the frames and markers
    // between them from the composite: the same pixels, drawn again only
    // where an edit changed them.
    const auto layered = PictureLayerCache::canServe (g);

    g.addTransform (juce::AffineTransform::scale (viewScale, viewScale));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // The picture layers start from the background colour and cover
    // everything, so filling first would only be painted over.
    if (! layered)
        g.fillAll (backgroundColour);

    // In IK mode the chain is solved (and its tip recorded) before anything is drawn.
    const auto ikRoot = rig.settleIK();
    const auto ikMode = rig.isIkModeOn();

    // IK changes poses, never names, so one index serves the whole paint; it
    // is built again only after an edit of names or order.
    names.refresh (rig.getParts());

    if (layered)
        pictureLayers.begin (getLocalBounds(), viewScale, backgroundColour, placePicture, drawFrame);

    for (int i = 0; i < rig.size(); ++i)
    {
        const auto& part = rig[i];

        if (layered)
            pictureLayers.addPicture (part, rig.getId (i));
        else
            drawPicture (g, part);

        if (part.selected && ! ikMode)
        {
            const auto parentIndex = findParentIndex (part);

            if (layered)
            {
                pictureLayers.addFrame (part, rig.getId (i), 0, selectedColour);

                if (parentIndex >= 0)
                    pictureLayers.addFrame (rig[parentIndex], rig.getId (i), 1, parentColour);

                continue;
            }

            g.setColour (selectedColour);
            drawFrame (g, part);

            if (parentIndex >= 0)
            {
                g.setColour (parentColour);
                drawFrame (g, rig[parentIndex]);
            }
        }
    }

    if (layered)
        pictureLayers.draw (composite);

    const auto currentIndex = rig.getCurrentIndex();

    if (currentIndex >= 0)
    {
        const auto& c = rig[currentIndex];
        const auto parentIndex = findParentIndex (c);

        if (layered)
        {
            composite.addMarker (pivotOnCanvas (c), markerReach, pivotColour);

            if (parentIndex >= 0)
                composite.addMarker (pivotOnCanvas (rig[parentIndex]), markerReach, parentColour);
        }
        else
        {
            g.setColour (pivotColour);
            drawPivotMarker (g, pivotOnCanvas (c));

            if (parentIndex >= 0)
            {
                g.setColour (parentColour);
                drawPivotMarker (g, pivotOnCanvas (rig[parentIndex]));
            }
        }
    }

    if (! ikMode && linkVisible)
    {
        g.setColour (arrowColour);

        if (layered)
            arrowLayer.begin();

        for (int i = 0; i < rig.size(); ++i)
        {
            const auto& child = rig[i];
            const auto parentIndex = findParentIndex (child);

            if (parentIndex < 0)
                continue;

            const auto from = pivotOnCanvas (rig[parentIndex]);
            const auto to = pivotOnCanvas (child);

            if (! isDrawable (from) || ! isDrawable (to))
                continue;

            if (layered)
            {
                arrowLayer.add (rig.getId (i), from, to);
                continue;
            }

            scratchPath.clear();
            scratchPath.setUsingNonZeroWinding (true);
            scratchPath.addArrow ({ from, to }, strokeWidth, 5.0f, 10.0f);
            g.fillPath (scratchPath);
        }

        // The same arrows from the layer, filled anew only when one has moved.
        if (layered)
            arrowLayer.draw (composite, getLocalBounds(), viewScale, arrowColour, strokeWidth, 5.0f, 10.0f);
    }

    if (layered)
        composite.draw (g, *this);

    g.setColour (parentColour);

    if (auto* source = rig.getLinkSource())
    {
        const auto from = pivotOnCanvas (*source);

        if (isDrawable (from) && isDrawable (gesture.linkEndX) && isDrawable (gesture.linkEndY))
            strokeLine (g, from, { gesture.linkEndX, gesture.linkEndY });
    }

    g.setColour (ikColour);

    if (currentIndex >= 0)
    {
        const auto& c = rig[currentIndex];
        auto tip = juce::Point<float> (c.targetX, c.targetY);
        getPartTransform (c).transformPoint (tip.x, tip.y);

        const auto elbow = pivotOnCanvas (c);

        if (isDrawable (tip))
        {
            strokeCircle (g, tip, 4.0f);

            if (ikRoot.has_value() && isDrawable (*ikRoot) && isDrawable (elbow))
            {
                const auto root = *ikRoot;
                strokeLine (g, root, tip);
                strokeLine (g, root, elbow);
                strokeLine (g, tip, elbow);
            }
        }
    }

    if (dropFrameShown)
    {
        g.setColour (dropFrameColour);
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth() / viewScale, (float) getHeight() / viewScale),
                    dropFrameWidth);
    }
}
