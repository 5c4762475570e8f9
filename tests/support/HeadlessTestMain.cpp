/*
 * Runs the registered tests inside a temporary home and deletes it afterwards.
 */
#include "support/TestHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    kmtest::isolateHome();
    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();
    kmtest::testHome().deleteRecursively();
    return result;
}
