#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Where the canvas shows the rig: screen pixels per canvas unit (the zoom)
    and the screen point where the canvas origin lies (the pan). Every
    gesture, the mouse read-out and the paint go through the one pair
    toCanvas / toScreen, so they agree at every view.

    The default view is two pixels per canvas unit with the canvas origin at
    the box's top left. A view is no part of the rig: changing it is no edit.
*/
class CanvasView final
{
public:
    static constexpr float defaultScale = 2.0f;
    static constexpr float minScale = 0.125f;
    static constexpr float maxScale = 32.0f;

    CanvasView() = default;

    float getScale() const noexcept                  { return scale; }
    juce::Point<float> getOrigin() const noexcept    { return origin; }
    bool isDefault() const noexcept                  { return scale == defaultScale && origin.isOrigin(); }

    juce::Point<float> toCanvas (juce::Point<float> screen) const noexcept   { return (screen - origin) / scale; }
    juce::Point<float> toScreen (juce::Point<float> canvas) const noexcept   { return canvas * scale + origin; }

    /** Canvas units to screen pixels, for a Graphics that draws in canvas units. */
    juce::AffineTransform getTransform() const noexcept
    {
        return juce::AffineTransform::scale (scale).translated (origin);
    }

    /** The canvas units one default-view pixel stands for at this view:
        what keeps a marker's or a frame's screen size. 1 at the default view. */
    float getStrokeUnit() const noexcept   { return defaultScale / scale; }

    /** How pictures are resampled: smoothly below one pixel per canvas unit,
        from there up every image pixel a crisp square. */
    juce::Graphics::ResamplingQuality getPictureQuality() const noexcept
    {
        return scale < 1.0f ? juce::Graphics::mediumResamplingQuality : juce::Graphics::lowResamplingQuality;
    }

    /** The part of the canvas a screen area shows. */
    juce::Rectangle<float> visibleCanvas (juce::Rectangle<float> screen) const noexcept;

    /** The zoom as the user reads it: "400%" at four pixels per canvas unit. */
    juce::String describeZoom() const;

    void reset() noexcept   { *this = {}; }

    /** Steps the zoom along a ladder of 2^(1/3) (about 1.25x) per step, up
        for positive steps, keeping the canvas point under screenPoint there. */
    void zoomAbout (juce::Point<float> screenPoint, int steps) noexcept;

    void panBy (juce::Point<float> screenDelta) noexcept   { origin += screenDelta; }

    /** Shows canvasArea as large as fits into screen less margin pixels on
        every side, centred; nothing for an empty or non-finite area. */
    void fit (juce::Rectangle<float> canvasArea, juce::Rectangle<float> screen, float margin) noexcept;

private:
    float scale = defaultScale;
    juce::Point<float> origin;

    void setScaleAbout (juce::Point<float> screenPoint, float newScale) noexcept;
};
