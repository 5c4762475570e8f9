/*
 * Gives test programs a throwaway home folder and a way to register tests late. isolateHome()
 * makes the folder, stores it in a function-local static and points the environment at it.
 * testHome() and ScratchFolder read that static, so isolateHome() has to run first. RunTimeTests
 * objects only queue their callbacks, and registerRunTimeTests() runs them once the folder exists.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmtest
{
    namespace
    {
        juce::File& homeSlot()
        {
            static juce::File home;
            return home;
        }

        // A function-local static is built on first use, so a static RunTimeTests object in
        // another source can add to the list whatever the order of static initialisation.
        std::vector<std::function<void()>>& runTimeRegistrations()
        {
            static std::vector<std::function<void()>> registrations;
            return registrations;
        }
    }

    void isolateHome()
    {
        // mkdtemp() replaces the six X's in place, so this must be a writable array, and from then
        // on it holds the real path.
        char pattern[] = "/tmp/kinemorphica-test-home-XXXXXX";
        if (::mkdtemp (pattern) == nullptr)
            std::abort();

        homeSlot() = juce::File (juce::String (pattern));
        auto config = homeSlot().getChildFile (".config");
        config.createDirectory();
        homeSlot().getChildFile ("Documents").createDirectory();

        ::setenv ("HOME", pattern, 1);
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

        // The recovery copy and the backups go here.
        auto state = homeSlot().getChildFile (".local").getChildFile ("state");
        state.createDirectory();
        ::setenv ("XDG_STATE_HOME", state.getFullPathName().toRawUTF8(), 1);
        // The running editor's hand-over socket goes here, not beside a real editor's.
        auto runtime = homeSlot().getChildFile (".run");
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        // A desktop session's own dirs would send "Documents" elsewhere.
        ::unsetenv ("XDG_DOCUMENTS_DIR");
    }

    juce::File testHome()
    {
        return homeSlot();
    }

    ScratchFolder::ScratchFolder()
        : folder (testHome().getChildFile ("scratch").getNonexistentChildFile ("case", {}, false))
    {
        // The constructor's search only picks a free name. This call makes the folder, along with
        // "scratch" when that is still missing.
        folder.createDirectory();
    }

    ScratchFolder::~ScratchFolder()
    {
        // Tests may leave read-only folders behind; make them removable first.
        juce::ChildProcess chmod;
        chmod.start ("chmod -R u+w " + folder.getFullPathName().quoted());
        // Deletion has to wait for chmod to end, but for ten seconds at most.
        chmod.waitForProcessToFinish (10000);
        folder.deleteRecursively();
    }

    bool growSparse (const juce::File& file, juce::int64 size)
    {
        const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);

        if (handle < 0)
            return false;

        const auto grown = ::ftruncate (handle, (off_t) size) == 0;
        ::close (handle);
        return grown;
    }

    RunTimeTests::RunTimeTests (std::function<void()> registerTests)
    {
        runTimeRegistrations().push_back (std::move (registerTests));
    }

    void registerRunTimeTests()
    {
        for (auto& registration : runTimeRegistrations())
            registration();
    }
}
