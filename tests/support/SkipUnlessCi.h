#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace kmtest
{
    /** True where the CI variable is set (and not empty). */
    inline bool runsOnCi()
    {
        const auto* ci = std::getenv ("CI");
        return ci != nullptr && *ci != 0;
    }
}

/** Skips the test for a reason the machine gives (no keyboard focus on this
    display, say), except where CI is set: there the same reason fails it, so
    a CI run never passes by skipping what it was meant to check. */
#define KMTEST_SKIP_UNLESS_CI(reason) \
    do \
    { \
        if (kmtest::runsOnCi()) \
            FAIL() << (reason) << " (CI is set, so this must run)"; \
        GTEST_SKIP() << (reason); \
    } while (false)
