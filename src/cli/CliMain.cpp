#include "cli/CommandLineTool.h"
#include "core/io/DescriptorOutputStream.h"

#include <cstdio>
#include <new>

int main (int argc, char* argv[])
{
    // Standard output and error are written straight to their descriptors,
    // every write checked (stdio would keep a failed write to itself).
    DescriptorOutputStream out (1);
    DescriptorOutputStream err (2);

    try
    {
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));

        const auto exitCode = CommandLineTool::run (args, out, err);
        err.flush();
        return exitCode;
    }
    catch (const std::bad_alloc&)
    {
        static const char message[] = "kinemorphica-cli: not enough memory\n";
        int ignored = 0;
        DescriptorOutputStream::writeAll (2, message, sizeof (message) - 1, ignored);
        return CommandLineTool::failure;
    }
}
