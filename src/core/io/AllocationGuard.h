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

    /** Throws std::bad_alloc unless that many bytes could be had now.
        JUCE's containers (juce::Array, the members of a DynamicObject, the
        trees juce::JSON builds) do not throw when their storage cannot be
        had: they go on with none and crash. So before a step that builds them
        in proportion to the input, what the step will take is tried once.
        The block is freed at once and never touched, so this costs an
        address-space reservation, not memory. */
    static void require (juce::int64 bytes)
    {
        if (bytes <= 0)
            return;

        if (auto* trial = std::malloc (static_cast<size_t> (bytes)))
            std::free (trial);
        else
            throw std::bad_alloc();
    }

    /** Makes room for n elements in the array, or throws std::bad_alloc.
        The array asks for up to half as much again as n, which is tried
        first (see require). */
    template <typename Element>
    static void reserve (juce::Array<Element>& array, int n)
    {
        if (n <= array.size())
            return;

        require (static_cast<juce::int64> (sizeof (Element)) * n * 2 + 1024);
        array.ensureStorageAllocated (n);
    }

    /** Adds to a juce::Array that may grow large, making room ahead as
        reserve does, so that its growth never meets a failed allocation. */
    template <typename Element>
    class Appender final
    {
    public:
        explicit Appender (juce::Array<Element>& target) : array (target), room (target.size()) {}

        void add (Element element)
        {
            if (array.size() >= room)
            {
                room = juce::jmax (16, array.size() * 2);
                reserve (array, room);
            }

            array.add (std::move (element));
        }

    private:
        juce::Array<Element>& array;
        int room;
    };
};
