#pragma once

#include "rig/Rig.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The canvas: 600 x 600 pixels showing 300 x 300 canvas units (view scale 2).
    Owns the rig and turns mouse gestures into its edits.
*/
class RiggingWorkspace final : public juce::Component
{
public:
    RiggingWorkspace();
    ~RiggingWorkspace() override;

    Rig& getRig() noexcept              { return rig; }
    const Rig& getRig() const noexcept  { return rig; }

    /** Appends a default part with that name and picture at the position, and repaints. */
    void addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position);

    bool linkVisible = true;

    void paint (juce::Graphics& g) override;

private:
    Rig rig;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiggingWorkspace)
};
