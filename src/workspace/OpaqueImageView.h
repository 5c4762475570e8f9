#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    An ARGB software image every pixel of which is opaque, seen as an RGB
    image with the same 4-byte pixels, so that JUCE's renderer copies it
    instead of blending it.

    Drawn at full opacity with an integer translation, the renderer blends an
    ARGB picture pixel by pixel, also where every pixel would simply replace
    the target's; an RGB picture it copies: row by row onto an RGB target of
    the same pixel size, one plain store a pixel onto an ARGB one. Over
    opaque pixels both give the same bytes, so the view changes only the
    time. It shares the image's pixels: what is drawn into the image later
    shows through it.
*/
class OpaqueImageView final : public juce::ImagePixelData
{
public:
    /** Whether JUCE's RGB pixels are the colour bytes of its ARGB pixels, in
        the same places: the view is the same picture only then. */
    static constexpr bool isSupported() noexcept
    {
        return (int) juce::PixelRGB::indexR == (int) juce::PixelARGB::indexR
            && (int) juce::PixelRGB::indexG == (int) juce::PixelARGB::indexG
            && (int) juce::PixelRGB::indexB == (int) juce::PixelARGB::indexB;
    }

    /** The view of an opaque ARGB software image. */
    static juce::Image of (const juce::Image& opaqueImage);

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                               juce::Image::BitmapData::ReadWriteMode mode) override;

private:
    explicit OpaqueImageView (juce::ImagePixelData::Ptr opaquePixels);

    juce::ImagePixelData::Ptr pixels;

    JUCE_DECLARE_NON_COPYABLE (OpaqueImageView)
};
