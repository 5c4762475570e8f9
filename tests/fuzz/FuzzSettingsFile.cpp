// Bytes written as the settings file -> reading LastFolder and KeepOrder: no crash, no
// stack overflow in the XML reader, and the file is never changed by a read.

#include "FuzzCheck.h"
#include "FuzzTargets.h"

#include "session/AppSettings.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>


int kmfuzz::fuzzSettingsFile (const uint8_t* data, size_t size)
{
    const auto file = AppSettings::location();
    file.getParentDirectory().createDirectory();
    {
        // Not replaceWithData: it deletes the file for an empty input, and an
        // empty settings file is one of the shapes to read.
        juce::FileOutputStream out (file);
        KM_FUZZ_CHECK (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        KM_FUZZ_CHECK (size == 0 || out.write (data, size));
    }

    const auto folder = AppSettings::readLastFolder();
    const auto keepOrder = AppSettings::readKeepOrder();
    juce::ignoreUnused (folder, keepOrder);

    juce::MemoryBlock after;
    KM_FUZZ_CHECK (file.loadFileAsData (after));
    KM_FUZZ_CHECK (after.getSize() == size && (size == 0 || std::memcmp (after.getData(), data, size) == 0));
    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never the real home: a fresh folder in memory when there is one.
    char pattern[] = "/dev/shm/kinemorphica-fuzz-XXXXXX";
    char fallback[] = "/tmp/kinemorphica-fuzz-XXXXXX";
    const char* home = ::mkdtemp (pattern);

    if (home == nullptr)
        home = ::mkdtemp (fallback);

    if (home == nullptr)
        std::abort();

    const juce::String config = juce::String (home) + "/.config";
    juce::File (config).createDirectory();
    ::setenv ("HOME", home, 1);
    ::setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
    AppSettings::location().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzSettingsFile (data, size);
}
#endif
