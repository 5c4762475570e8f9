/*
 * Gathers small writes in a fixed block and passes them on when the next piece would not fit, on
 * flush() or at destruction. write() and flush() both go through send(), the one place that
 * records a failure, and send() leaves the loop over the system call to the static writeAll(). A
 * write that only reached the block returns true, so a caller must flush() before getStatus() can
 * tell whether the descriptor took everything.
 */
#include "core/io/DescriptorOutputStream.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <poll.h>
 #include <unistd.h>
#else
 #include <io.h>
#endif

namespace
{
    constexpr size_t bufferSize = 64 * 1024;
}

DescriptorOutputStream::DescriptorOutputStream (int d)
    : descriptor (d), buffer (bufferSize)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    flush();
}

bool DescriptorOutputStream::writeAll (int d, const void* data, size_t numBytes, int& error)
{
    auto* bytes = static_cast<const char*> (data);
    error = 0;

    while (numBytes > 0)
    {
       #if JUCE_WINDOWS
        // _write counts in unsigned int, so one call is capped at 1 GB and the loop sends the
        // rest.
        const auto written = ::_write (d, bytes, (unsigned int) juce::jmin (numBytes, (size_t) 1 << 30));
       #else
        const auto written = ::write (d, bytes, numBytes);
       #endif

        if (written > 0)
        {
            bytes += written;
            numBytes -= static_cast<size_t> (written);
            continue;
        }

        if (written < 0 && errno == EINTR)
            continue;

       #if ! JUCE_WINDOWS
        // A pipe that another process made non-blocking: wait until it drains.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd ready { d, POLLOUT, 0 };

            if (::poll (&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
       #endif

        // A device that takes nothing and reports no error is full.
        error = written < 0 ? errno : ENOSPC;
        return false;
    }

    return true;
}

bool DescriptorOutputStream::send (const void* data, size_t numBytes)
{
    if (status.failed())
        return false;

    int error = 0;

    if (writeAll (descriptor, data, numBytes, error))
        return true;

    pipeClosed = error == EPIPE;
    status = juce::Result::fail (std::strerror (error));
    return false;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (status.failed())
        return false;

    position += static_cast<juce::int64> (numBytes);

    if (buffered + numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    // What is buffered goes first to keep the order. With 65,000 bytes held, 600 more would pass
    // 65,536: the block is sent, then the 600 directly.
    flush();
    return send (data, numBytes);
}

void DescriptorOutputStream::flush()
{
    if (buffered == 0)
        return;

    send (buffer.get(), buffered);
    // Emptied after a failure too; those bytes are dropped.
    buffered = 0;
}
