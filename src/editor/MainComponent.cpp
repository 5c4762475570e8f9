#include "editor/MainComponent.h"

MainComponent::MainComponent()
{
    workspace.setBounds (10, 10, 600, 600);
    setSize (1700, 950);
    addAndMakeVisible (workspace);
    startTimer (66);
}

MainComponent::~MainComponent()
{
    stopTimer();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::timerCallback()
{
    repaint();
}
