#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kmtest
{
    /** Points HOME, XDG_CONFIG_HOME and XDG_STATE_HOME at a fresh temporary folder, so no test
        ever reads or writes the real user's settings. Called by every test main
        before JUCE starts. */
    void isolateHome();

    /** The temporary home made by isolateHome(). */
    juce::File testHome();

    /** A fresh, empty folder below the temporary home, removed when it goes. */
    class ScratchFolder final
    {
    public:
        ScratchFolder();
        ~ScratchFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
    };

    /** Makes the file (created if missing, its bytes kept) that many bytes
        long, without writing the blocks (sparse), so a huge file costs no
        disk space. False where that cannot be done. */
    bool growSparse (const juce::File& file, juce::int64 size);

    /** Registers tests made at run time (one for each row of a table): every
        test main calls the function once the temporary home exists, before
        the tests are listed or run. Declare one as a static object. */
    struct RunTimeTests final
    {
        explicit RunTimeTests (std::function<void()> registerTests);
    };

    /** Called by the test mains: registers every RunTimeTests' tests. */
    void registerRunTimeTests();
}
