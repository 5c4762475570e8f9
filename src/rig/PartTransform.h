#pragma once

#include "rig/RigPart.h"

/** The part transform: image pixels of the part to canvas units.
    Pivot first, exactly as it reads: translate by minus the pivot, rotate,
    translate to the position plus the pivot. */
juce::AffineTransform getPartTransform (const RigPart& part) noexcept;

/** Canvas point (canvas units) to the image pixel of the part under it, by the
    inverted part transform, each coordinate truncated toward zero (so local
    coordinates between -1 and 0 count as column or row 0). */
juce::Point<int> canvasToImagePixel (const RigPart& part, juce::Point<float> canvasPoint) noexcept;

/** True when the part has a picture whose pixel under the canvas point has an
    alpha above 0. */
bool hitTestPart (const RigPart& part, juce::Point<float> canvasPoint) noexcept;

/** The point mapped by the inverse of the part's transform, computed in single
    precision the way the export expects (m00·x + m01·y + m02, ...). */
juce::Point<float> canvasToPartPixels (const RigPart& part, juce::Point<float> canvasPoint) noexcept;

/** Pivot of the part in canvas units: (x + pivotX, y + pivotY). */
inline juce::Point<float> pivotOnCanvas (const RigPart& part) noexcept
{
    return { part.x + part.pivotX, part.y + part.pivotY };
}
