#include "workspace/ArrowLayerCache.h"

#include <cstring>

void ArrowLayerCache::begin() noexcept
{
    collected.clear();
}

void ArrowLayerCache::add (juce::Point<float> from, juce::Point<float> to)
{
    collected.insert (collected.end(), { from.x, from.y, to.x, to.y });
}

void ArrowLayerCache::draw (juce::Graphics& g, juce::Rectangle<int> workspaceSize, float viewScale,
                            juce::Colour colour, float lineThickness, float headWidth, float headLength)
{
    const auto arrowCount = collected.size();

    // The shape and colour go behind the arrows, so any change of them counts too.
    const auto argb = colour.getARGB();
    float colourBits;
    std::memcpy (&colourBits, &argb, sizeof (colourBits));
    collected.insert (collected.end(), { lineThickness, headWidth, headLength, viewScale, colourBits });

    const auto upToDate = layer.isValid() && layer.getBounds() == workspaceSize
                       && drawn.size() == collected.size()
                       && std::memcmp (drawn.data(), collected.data(), collected.size() * sizeof (float)) == 0;

    if (! upToDate)
    {
        if (! layer.isValid() || layer.getBounds() != workspaceSize)
            layer = juce::Image (juce::Image::ARGB, workspaceSize.getWidth(), workspaceSize.getHeight(), true,
                                 juce::SoftwareImageType());
        else
            layer.clear (layer.getBounds());

        juce::Graphics lg (layer);
        lg.addTransform (juce::AffineTransform::scale (viewScale, viewScale));
        lg.setColour (colour);

        for (size_t i = 0; i + 3 < arrowCount; i += 4)
        {
            path.clear();
            path.setUsingNonZeroWinding (true);
            path.addArrow ({ collected[i], collected[i + 1], collected[i + 2], collected[i + 3] },
                           lineThickness, headWidth, headLength);
            lg.fillPath (path);
        }

        drawn = collected;
    }

    collected.resize (arrowCount);

    // Back to workspace pixels: with a one-to-one target this is a plain blit,
    // drawn opaque whatever colour g holds.
    g.setOpacity (1.0f);
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / viewScale));
}
