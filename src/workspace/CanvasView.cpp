/*
 * Changes the scale and origin that map canvas to screen as canvas * scale + origin. zoomAbout()
 * picks a scale and setScaleAbout() derives the origin that holds one point still, while fit()
 * sets both from an area. Both routes clamp the scale to the class limits.
 */
#include "workspace/CanvasView.h"

#include <cmath>

namespace
{
    constexpr float rungsPerDoubling = 3.0f;
}

juce::Rectangle<float> CanvasView::visibleCanvas (juce::Rectangle<float> screen) const noexcept
{
    return juce::Rectangle<float>::leftTopRightBottom (toCanvas (screen.getTopLeft()).x, toCanvas (screen.getTopLeft()).y,
                                                      toCanvas (screen.getBottomRight()).x, toCanvas (screen.getBottomRight()).y);
}

juce::String CanvasView::describeZoom() const
{
    return juce::String (juce::roundToInt (scale * 100.0f)) + "%";
}

void CanvasView::zoomAbout (juce::Point<float> screenPoint, int steps) noexcept
{
    if (steps == 0)
        return;

    // The rungs are 2^(n/3): the default (2), 4, 8 and both limits lie on
    // them, and a scale between rungs (after a fit) steps to the next one.
    const auto rung = rungsPerDoubling * std::log2 (scale);
    // The small tolerance absorbs log2 rounding: a rung read as 2.9999 counts as 3, where a plain
    // floor would give 2 and a step up would go nowhere. From scale 3 (rung 4.75), one step up
    // gives rung 5, one down rung 4.
    const auto from = steps > 0 ? std::floor (rung + 1.0e-3f) : std::ceil (rung - 1.0e-3f);
    const auto newScale = std::exp2 ((from + (float) steps) / rungsPerDoubling);
    setScaleAbout (screenPoint, juce::jlimit (minScale, maxScale, newScale));
}

void CanvasView::setScaleAbout (juce::Point<float> screenPoint, float newScale) noexcept
{
    // This must be read before the scale changes, as toCanvas() uses the old view.
    const auto fixed = toCanvas (screenPoint);
    scale = newScale;
    origin = screenPoint - fixed * scale;
}

void CanvasView::fit (juce::Rectangle<float> canvasArea, juce::Rectangle<float> screen, float margin) noexcept
{
    const auto room = screen.reduced (margin);

    if (! (std::isfinite (canvasArea.getX()) && std::isfinite (canvasArea.getY())
           && std::isfinite (canvasArea.getRight()) && std::isfinite (canvasArea.getBottom()))
        || room.isEmpty())
        return;

    // A point or a line fits at the largest zoom.
    const auto sx = canvasArea.getWidth() > 0.0f ? room.getWidth() / canvasArea.getWidth() : maxScale;
    const auto sy = canvasArea.getHeight() > 0.0f ? room.getHeight() / canvasArea.getHeight() : maxScale;
    // The tighter axis wins: 200 by 50 units in a 400 by 400 room give 2 and 8, so 2.
    scale = juce::jlimit (minScale, maxScale, juce::jmin (sx, sy));
    origin = room.getCentre() - canvasArea.getCentre() * scale;
}
