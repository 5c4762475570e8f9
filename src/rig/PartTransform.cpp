/*
 * Builds a part's image-to-canvas transform and runs it backwards for hit tests: the canvas point
 * is mapped into part coordinates, cut to a whole pixel, and that pixel's alpha decides.
 */
#include "rig/PartTransform.h"

#include <cmath>

juce::AffineTransform getPartTransform (const RigPart& part) noexcept
{
    // With pivot (10, 20) and position (100, 50), the pivot pixel goes to (0, 0), is unmoved by
    // the rotation and lands on (110, 70) at any angle.
    return juce::AffineTransform::translation (-part.pivotX, -part.pivotY)
               .rotated (part.rot)
               .translated (part.x + part.pivotX, part.y + part.pivotY);
}

juce::Point<float> canvasToPartPixels (const RigPart& part, juce::Point<float> canvasPoint) noexcept
{
    const auto m = getPartTransform (part).inverted();
    return { m.mat00 * canvasPoint.x + m.mat01 * canvasPoint.y + m.mat02,
             m.mat10 * canvasPoint.x + m.mat11 * canvasPoint.y + m.mat12 };
}

juce::Point<int> canvasToImagePixel (const RigPart& part, juce::Point<float> canvasPoint) noexcept
{
    const auto local = canvasToPartPixels (part, canvasPoint);

    // Truncation toward zero, not floor: -0.5 counts as column 0. A coordinate
    // that is not a finite int-sized number can hit no pixel.
    auto toPixel = [] (float v)
    {
        // Must come before the cast, since converting a float outside int's range is undefined
        // behaviour; hitTestPart's bounds check then rejects the -1.
        if (! std::isfinite (v) || std::abs (v) > 1.0e9f)
            return -1;
        return static_cast<int> (v);
    };

    return { toPixel (local.x), toPixel (local.y) };
}

bool hitTestPart (const RigPart& part, juce::Point<float> canvasPoint) noexcept
{
    if (! part.image.isValid())
        return false;

    const auto pixel = canvasToImagePixel (part, canvasPoint);

    // A local x of -0.5 arrives as 0 and passes, while -1.0 arrives as -1 and fails.
    if (pixel.x < 0 || pixel.y < 0 || pixel.x >= part.image.getWidth() || pixel.y >= part.image.getHeight())
        return false;

    return part.image.getPixelAt (pixel.x, pixel.y).getAlpha() > 0;
}
