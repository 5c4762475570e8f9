#include "workspace/PictureLayerCache.h"

#include <cstring>

namespace
{
    void placementBits (const RigPart& part, juce::uint32 (&bits)[5]) noexcept
    {
        const float values[5] = { part.x, part.y, part.pivotX, part.pivotY, part.rot };
        std::memcpy (bits, values, sizeof (bits));
    }

    bool isDrawn (const RigPart& part) noexcept
    {
        return part.visible && part.image.isValid();
    }
}

bool PictureLayerCache::canServe (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}

bool PictureLayerCache::PartKey::matches (const RigPart& part) const noexcept
{
    const auto drawnNow = isDrawn (part);

    if (drawnNow != drawn)
        return false;

    if (! drawnNow)
        return true;   // neither drawn: nothing of it is in the layer

    juce::uint32 now[5];
    placementBits (part, now);
    return image == part.image && std::memcmp (now, bits, sizeof (bits)) == 0;
}

void PictureLayerCache::PartKey::take (const RigPart& part)
{
    drawn = isDrawn (part);
    image = drawn ? part.image : juce::Image();
    placementBits (part, bits);
}

void PictureLayerCache::drawRun (juce::Graphics& g, const juce::Array<RigPart>& parts, int first, int last,
                                 int runIndex, juce::Rectangle<int> workspaceSize, float viewScale,
                                 juce::Colour background, PictureDrawer drawPicture)
{
    if ((size_t) runIndex >= layers.size())
        layers.resize ((size_t) runIndex + 1);

    auto& layer = layers[(size_t) runIndex];
    const auto opaqueBase = first == 0;
    const auto count = (size_t) (last - first + 1);

    auto upToDate = layer.pixels.isValid() && layer.pixels.getBounds() == workspaceSize
                 && layer.first == first && layer.last == last && layer.opaqueBase == opaqueBase
                 && layer.keys.size() == count;

    for (size_t k = 0; upToDate && k < count; ++k)
        upToDate = layer.keys[k].matches (parts.getReference (first + (int) k));

    if (! upToDate)
    {
        if (! layer.pixels.isValid() || layer.pixels.getBounds() != workspaceSize)
            layer.pixels = juce::Image (juce::Image::ARGB, workspaceSize.getWidth(), workspaceSize.getHeight(),
                                        true, juce::SoftwareImageType());

        layer.pixels.clear (layer.pixels.getBounds(), opaqueBase ? background : juce::Colours::transparentBlack);

        {
            juce::Graphics lg (layer.pixels);
            lg.addTransform (juce::AffineTransform::scale (viewScale, viewScale));
            lg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

            for (int i = first; i <= last; ++i)
                drawPicture (lg, parts.getReference (i));
        }

        layer.first = first;
        layer.last = last;
        layer.opaqueBase = opaqueBase;
        layer.keys.resize (count);

        for (size_t k = 0; k < count; ++k)
            layer.keys[k].take (parts.getReference (first + (int) k));
    }

    // Back to workspace pixels: with a one-to-one target this is a plain blit.
    g.drawImageTransformed (layer.pixels, juce::AffineTransform::scale (1.0f / viewScale));
}

void PictureLayerCache::keepRuns (int numRuns)
{
    if ((size_t) numRuns < layers.size())
        layers.resize ((size_t) numRuns);
}
