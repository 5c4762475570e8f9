#pragma once

#include <cstddef>
#include <cstdint>

/** The bodies of the fuzz harnesses, so the ordinary test suite can replay
    the inputs kept under tests/data/regressions through the same checks. Each
    returns 0 and aborts on a broken property. */
namespace kmfuzz
{
    int fuzzProjectText (const uint8_t* data, size_t size);
    int fuzzPicture (const uint8_t* data, size_t size);

    /** Writes the bytes as the settings file of the current home; HOME and
        XDG_CONFIG_HOME must already point somewhere disposable. */
    int fuzzSettingsFile (const uint8_t* data, size_t size);

    int fuzzRigEdits (const uint8_t* data, size_t size);

    /** An OpenRaster archive, or with a leading 'X' a stack.xml alone. */
    int fuzzOpenRaster (const uint8_t* data, size_t size);

    /** A PSD or PSB file. */
    int fuzzPsd (const uint8_t* data, size_t size);

    /** A recovery copy's recovery.json, project text and picture, NUL between
        them, read as a start reads them; XDG_STATE_HOME must already point
        somewhere disposable. */
    int fuzzRecoveryCopy (const uint8_t* data, size_t size);
}
