/*
 * Passes one file path between two processes of the same user over a Unix stream socket. The
 * sender, handToRunningEditor, connects, writes the path with a closing NUL and waits for a
 * one-byte answer. The receiver claims the socket in its constructor and starts its thread last;
 * listenFd stays -1 when setup did not complete, which is what isListening and the destructor go
 * by. run polls the socket together with a pipe the destructor writes to, and serve takes
 * connections one at a time, checking peer and path before it calls onFile.
 */
#include "session/FileHandOver.h"

#include "core/io/StateFolder.h"
#include "core/text/Utf8Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr char accepted = 'K';
    constexpr int peerSilenceMs = 2000;

    /** The socket's address, or false when the path does not fit one. */
    bool addressOf (const juce::File& socket, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto* path = socket.getFullPathName().toRawUTF8();
        const auto length = std::strlen (path);

        // On Linux sun_path holds 108 bytes, so 107 is the longest path that fits; the zeroed byte
        // after it is the terminator, which the memcpy below does not copy.
        if (length == 0 || length >= sizeof (address.sun_path))
            return false;

        std::memcpy (address.sun_path, path, length);
        return true;
    }

    int connectTo (const juce::File& socket)
    {
        sockaddr_un address;

        if (! addressOf (socket, address))
            return -1;

        const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return -1;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }

    /** Waits for the descriptor to be readable; false on time-out or error. */
    bool waitReadable (int fd, int timeoutMs)
    {
        pollfd watched { fd, POLLIN, 0 };

        for (;;)
        {
            const auto ready = ::poll (&watched, 1, timeoutMs);

            // A hang-up makes the descriptor ready too; once no bytes are left, the recv that
            // follows gets 0 or an error and ends the exchange.
            if (ready > 0)
                return true;

            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    bool writeAll (int fd, const char* bytes, size_t size)
    {
        while (size > 0)
        {
            // Without MSG_NOSIGNAL a peer that has hung up would raise SIGPIPE, which by default
            // ends the process. send may also take only part of the bytes, hence the loop.
            const auto written = ::send (fd, bytes, size, MSG_NOSIGNAL);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }

    /** The socket's folder, made owner-only; false when it is not ours to use
        (a link, another user's folder, or not a folder at all). */
    bool ownFolderFor (const juce::File& socket)
    {
        const auto folder = socket.getParentDirectory();

        if (StateFolder::createFolder (folder).failed())
            return false;

        struct stat info {};

        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            return false;

        // A mode of 0755 leaves 055 under the mask and is cut to 0700; 0700 leaves 0 and needs no
        // chmod.
        return (info.st_mode & 077) == 0 || ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
    }

    bool isPrintable (juce::uint8 c) noexcept
    {
        return c >= 0x20 && c != 0x7f;
    }
}

//==============================================================================
juce::File FileHandOver::defaultSocket()
{
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");

    if (runtime != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (runtime)))
        return juce::File (juce::String::fromUTF8 (runtime)).getChildFile ("Lanternfold-Kinemorphica").getChildFile ("editor.socket");

    return StateFolder::location().getChildFile ("hand-over").getChildFile ("editor.socket");
}

bool FileHandOver::handToRunningEditor (const juce::File& socket, const juce::File& file, int timeoutMs)
{
    const auto path = file.getFullPathName();

    if (! juce::File::isAbsolutePath (path) || path.getNumBytesAsUTF8() > static_cast<size_t> (maxPathBytes))
        return false;

    const auto fd = connectTo (socket);

    if (fd < 0)
        return false;

    // The path and a NUL that ends it; the editor answers once it has it.
    const auto* bytes = path.toRawUTF8();
    auto taken = writeAll (fd, bytes, std::strlen (bytes) + 1);
    char answer = 0;
    // Anything but the one accepted byte counts as refused: a time-out, or recv giving 0 because
    // serve hung up without answering.
    taken = taken && waitReadable (fd, timeoutMs) && ::recv (fd, &answer, 1, 0) == 1 && answer == accepted;

    ::close (fd);
    return taken;
}

//==============================================================================
FileHandOver::FileHandOver (const juce::File& socket, std::function<void (const juce::File&)> onFileHanded)
    : juce::Thread ("file hand-over"), socketFile (socket), onFile (std::move (onFileHanded))
{
    sockaddr_un address;

    if (! addressOf (socketFile, address) || ! ownFolderFor (socketFile))
        return;

    const auto* path = socketFile.getFullPathName().toRawUTF8();
    struct stat info {};

    if (::lstat (path, &info) == 0)
    {
        // Another editor answers there: it is the one to hand files to.
        // Something that is not a socket is not ours to remove.
        if (! S_ISSOCK (info.st_mode))
            return;

        // A socket file outlasts its process, so only a connection tells whether someone listens.
        // The live editor sees this one close without a byte, and its serve drops it.
        const auto live = connectTo (socketFile);

        if (live >= 0)
        {
            ::close (live);
            return;
        }

        // Left by an editor that crashed: nobody listens on it.
        ::unlink (path);
    }

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    // The order matters: chmod comes before listen, so no peer can connect under wider
    // permissions, and lstat after bind reads the inode of the new socket. pipe2 is last, so on
    // failure only listenFd has to be closed.
    const auto bound = listenFd >= 0
                    && ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                    && ::chmod (path, 0600) == 0
                    && ::listen (listenFd, 8) == 0
                    && ::lstat (path, &info) == 0
                    && ::pipe2 (wakePipe, O_CLOEXEC) == 0;

    if (! bound)
    {
        if (listenFd >= 0)
            ::close (listenFd);

        listenFd = -1;
        return;
    }

    boundInode = static_cast<juce::uint64> (info.st_ino);
    startThread();
}

FileHandOver::~FileHandOver()
{
    if (listenFd < 0)
        return;

    // The flag alone would not end a poll that waits without limit; the byte in the pipe does.
    // stopThread (-1) then waits until run has returned, a running onFile included, because the
    // thread uses the descriptors closed next.
    signalThreadShouldExit();
    const char wake = 0;
    [[maybe_unused]] const auto woken = ::write (wakePipe[1], &wake, 1);
    stopThread (-1);

    ::close (listenFd);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);

    // Only the socket this editor made: a later editor may have replaced it.
    struct stat info {};
    const auto* path = socketFile.getFullPathName().toRawUTF8();

    if (::lstat (path, &info) == 0 && S_ISSOCK (info.st_mode) && static_cast<juce::uint64> (info.st_ino) == boundInode)
        ::unlink (path);
}

void FileHandOver::run()
{
    while (! threadShouldExit())
    {
        pollfd watched[] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        if ((watched[1].revents & POLLIN) != 0)
            return;

        if ((watched[0].revents & POLLIN) == 0)
            continue;

        const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection >= 0)
        {
            serve (connection);
            ::close (connection);
        }
    }
}

void FileHandOver::serve (int connection)
{
    ucred peer {};
    socklen_t peerSize = sizeof (peer);

    // The kernel records the peer's user at connect, so the peer cannot simply claim another. Root
    // is refused too, unless the editor itself runs as root.
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        return;

    // One path and its NUL, read as it comes; a peer that stops short, says
    // too much or goes silent is hung up on.
    juce::MemoryBlock bytes;
    char chunk[512];

    for (;;)
    {
        if (! waitReadable (connection, peerSilenceMs))
            return;

        const auto got = ::recv (connection, chunk, sizeof (chunk), 0);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return;

        bytes.append (chunk, static_cast<size_t> (got));
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto* end = static_cast<const char*> (std::memchr (data, 0, bytes.getSize()));

        if (end == nullptr)
        {
            // 4096 bytes without a NUL may be the longest path with its NUL still to come, so only
            // 4097 are too many.
            if (bytes.getSize() > static_cast<size_t> (maxPathBytes))
                return;

            continue;
        }

        const auto length = static_cast<size_t> (end - data);

        // Nothing may follow the NUL: one path per connection.
        if (length + 1 != bytes.getSize() || length > static_cast<size_t> (maxPathBytes))
            return;

        if (! Utf8Text::isWellFormed (reinterpret_cast<const juce::uint8*> (data), length, isPrintable))
            return;

        const auto path = juce::String::fromUTF8 (data, static_cast<int> (length));

        // JUCE also takes a leading ~ as absolute, hence the separate test for the slash.
        if (! juce::File::isAbsolutePath (path) || ! path.startsWithChar ('/'))
            return;

        // The callback runs before the answer is sent: the sender hears that the file was taken
        // once onFile returns, and no other connection is served meanwhile.
        onFile (juce::File (path));
        writeAll (connection, &accepted, 1);
        return;
    }
}
