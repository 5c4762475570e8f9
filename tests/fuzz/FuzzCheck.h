#pragma once

#include <cstdio>
#include <cstdlib>

/** A failed property ends the run the way a sanitizer does, so libFuzzer keeps
    the input as a crash. */
#define KM_FUZZ_CHECK(condition)                                                          \
    do                                                                                    \
    {                                                                                     \
        if (! (condition))                                                                \
        {                                                                                 \
            std::fprintf (stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)
