#include "support/TestHome.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    kmtest::isolateHome();
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        // Components need the message manager and the desktop (Xvfb in CI).
        juce::ScopedJuceInitialiser_GUI juce;
        kmtest::registerRunTimeTests();
        result = RUN_ALL_TESTS();
    }
    kmtest::testHome().deleteRecursively();
    return result;
}
