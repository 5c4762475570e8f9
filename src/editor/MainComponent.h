#pragma once

#include "workspace/RiggingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor panel: the canvas, the buttons, the help lines and the part table. */
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    bool ikModeOn = false;
    int ikDirection = 1;

    RiggingWorkspace workspace;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
