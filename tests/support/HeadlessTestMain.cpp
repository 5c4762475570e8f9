/*
 * Runs the registered tests without JUCE's GUI, between isolating the home and deleting it.
 */
#include "support/TestHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    kmtest::isolateHome();
    ::testing::InitGoogleTest (&argc, argv);
    kmtest::registerRunTimeTests();
    const auto result = RUN_ALL_TESTS();
    kmtest::testHome().deleteRecursively();
    return result;
}
