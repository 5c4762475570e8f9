#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <new>

/**
    How the file layer meets an allocation that fails (a huge project, a
    process under an address-space limit): the operation ends with a failed
    Result and leaves what it was given as it was, where an escaping
    std::bad_alloc would end the process and take the unsaved rig with it.
    Callers at an operation's edge (the command-line tool, later the editor)
    wrap the whole operation; the file-layer calls that already return a
    failure (reading a project, decoding a picture, writing a file) turn the
    exception into that failure themselves.
*/
class AllocationGuard final
{
public:
    /** The reason given for an operation that ran out of memory. */
    static constexpr const char* outOfMemory = "not enough memory";

    /** Runs the operation, which returns a juce::Result; an allocation
        failure inside it gives a failed Result with the reason above. */
    template <typename Operation>
    static juce::Result attempt (Operation&& operation)
    {
        try
        {
            return operation();
        }
        catch (const std::bad_alloc&)
        {
            return juce::Result::fail (outOfMemory);
        }
    }

    /** Makes room for n elements in the array, or throws std::bad_alloc.
        juce::Array's storage does not throw when it cannot be had: it would
        go on with none. So the one large block is tried first; once it could
        be had, the array's own request of the same size succeeds in all but a
        race with another thread. */
    template <typename Element>
    static void reserve (juce::Array<Element>& array, int n)
    {
        if (n <= array.size())
            return;

        if (auto* trial = std::malloc (sizeof (Element) * static_cast<size_t> (n)))
            std::free (trial);
        else
            throw std::bad_alloc();

        array.ensureStorageAllocated (n);
    }
};
