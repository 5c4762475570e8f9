#include "workspace/OpaqueImageView.h"

juce::Image OpaqueImageView::of (const juce::Image& opaqueImage)
{
    jassert (opaqueImage.getFormat() == juce::Image::ARGB);
    return juce::Image (*new OpaqueImageView (opaqueImage.getPixelData()));
}

OpaqueImageView::OpaqueImageView (juce::ImagePixelData::Ptr opaquePixels)
    : juce::ImagePixelData (juce::Image::RGB, opaquePixels->width, opaquePixels->height),
      pixels (std::move (opaquePixels))
{
}

std::unique_ptr<juce::LowLevelGraphicsContext> OpaqueImageView::createLowLevelContext()
{
    // Drawn into, it is the image itself.
    return pixels->createLowLevelContext();
}

juce::ImagePixelData::Ptr OpaqueImageView::clone()
{
    return *new OpaqueImageView (pixels->clone());
}

std::unique_ptr<juce::ImageType> OpaqueImageView::createType() const
{
    return pixels->createType();
}

void OpaqueImageView::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                            juce::Image::BitmapData::ReadWriteMode mode)
{
    // The image's own bytes and strides, read as RGB: the renderer steps by
    // the pixel stride, so each 4-byte pixel is read as its colour bytes.
    pixels->initialiseBitmapData (bitmap, x, y, mode);
    bitmap.pixelFormat = juce::Image::RGB;
}
