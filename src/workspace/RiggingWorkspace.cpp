#include "workspace/RiggingWorkspace.h"

RiggingWorkspace::RiggingWorkspace()
{
    setSize (600, 600);
}

RiggingWorkspace::~RiggingWorkspace()
{
    rig.clear();
}

void RiggingWorkspace::addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position)
{
    rig.addPart (name, image, position);
    repaint();
}

void RiggingWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF555555));
}
