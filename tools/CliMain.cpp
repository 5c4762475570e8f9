/*
 * Runs the command line tool as a console program, passing it the arguments and its output and
 * error streams, and returning its result as the exit code.
 */
#include "files/CommandLineTool.h"

#include <cstdio>

namespace
{
    /** A juce::OutputStream over a C stream, for standard output and error. */
    class StdioOutputStream final : public juce::OutputStream
    {
    public:
        // Borrows the C stream and never closes it.
        explicit StdioOutputStream (std::FILE* s) : stream (s) {}

        void flush() override                         { std::fflush (stream); }
        bool setPosition (juce::int64) override       { return false; }
        // Counts the bytes written through this object, not the position in the underlying file.
        juce::int64 getPosition() override            { return position; }

        bool write (const void* data, size_t numBytes) override
        {
            const auto written = std::fwrite (data, 1, numBytes, stream);
            // A short write still advances the count by what got out, then reports failure.
            position += static_cast<juce::int64> (written);
            return written == numBytes;
        }

    private:
        std::FILE* stream;
        juce::int64 position = 0;
    };
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    StdioOutputStream out (stdout);
    StdioOutputStream err (stderr);

    const auto exitCode = CommandLineTool::run (args, out, err);
    out.flush();
    err.flush();
    return exitCode;
}
