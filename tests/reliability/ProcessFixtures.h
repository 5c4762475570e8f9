#pragma once

#include <juce_core/juce_core.h>

#include <thread>

namespace kmtest
{
    /** What the real command-line program did. */
    struct ProgramRun
    {
        bool started = false;
        bool exited = false;        // ended by exit, not by a signal
        int exitCode = -1;
        int signal = 0;
        juce::String errorText;     // all it wrote to standard error

        juce::String describe() const;
    };

    /** Runs the command-line program with the arguments, its standard output
        on the given descriptor, SIGPIPE ignored or not, and its address space
        capped at addressSpaceLimit bytes when that is not 0. Waits for it. */
    ProgramRun runProgram (const juce::StringArray& args, int standardOutput, bool ignorePipeSignal = false,
                           juce::int64 addressSpaceLimit = 0);

    /** The names in a folder, hidden ones included, sorted: what a write may
        have left behind. */
    juce::StringArray namesIn (const juce::File& folder);

    /** The kind of what is at the path, without following a link: 'f' plain
        file, 'd' folder, 'p' pipe, 'c' character device, 's' socket, 'l' link,
        '-' nothing. */
    char kindAt (const juce::File& file);

    /** True when the process may make device nodes and give files away. */
    bool isRoot();

    /** Makes a character device node (root only); false when it cannot. */
    bool makeCharacterDevice (const juce::File& file, unsigned major, unsigned minor);

    /** Makes a listening Unix socket at the path; its descriptor, or -1. */
    int makeSocket (const juce::File& file);

    /** Reads everything written into a pipe until its writer closes it, on a
        thread of its own, opened as soon as the reader starts. */
    class PipeDrain final
    {
    public:
        explicit PipeDrain (const juce::File& pipe);
        ~PipeDrain();

        /** Waits for the writer to close the pipe and gives what came through. */
        juce::MemoryBlock finish();

    private:
        juce::File pipe;
        juce::MemoryBlock received;
        std::thread reader;

        JUCE_DECLARE_NON_COPYABLE (PipeDrain)
    };
}
