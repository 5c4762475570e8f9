#pragma once

#include <juce_core/juce_core.h>

/**
    An output stream onto an open file descriptor (standard output, a pipe, a
    device), for output that is not a file we replace. Every write and every
    flush is checked and the first failure is kept: a program that writes its
    result here can tell a full disk or a closed pipe from success, where
    stdio's buffered writes would fail unseen. Once failed, later writes are
    dropped.

    It does not touch SIGPIPE: a process that keeps its default ends quietly
    when its reader goes; one that ignores it sees readerWentAway().
*/
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    /** The descriptor stays open and owned by the caller. */
    explicit DescriptorOutputStream (int descriptor);
    ~DescriptorOutputStream() override;

    void flush() override;
    bool write (const void* data, size_t numBytes) override;
    bool setPosition (juce::int64) override         { return false; }
    juce::int64 getPosition() override               { return position; }

    /** Ok, or the first failure ("No space left on device", ...). */
    const juce::Result& getStatus() const noexcept   { return status; }

    /** True when a write failed because the reading end was closed (EPIPE). */
    bool readerWentAway() const noexcept             { return pipeClosed; }

    /** Writes all the bytes to the descriptor, through short writes, signals
        and a descriptor left non-blocking by another process; false, with the
        errno of the failure in error, when that cannot be done. */
    static bool writeAll (int descriptor, const void* data, size_t numBytes, int& error);

private:
    bool send (const void* data, size_t numBytes);

    int descriptor;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    juce::Result status { juce::Result::ok() };
    bool pipeClosed = false;

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};
