/*
 * Checks how a newly started editor passes a file to one already running, over a Unix socket.
 * FileHandOver listens at a socket path and gives each accepted file to a sink on its own thread;
 * handToRunningEditor() is the sending side and returns whether the file was taken. Received
 * collects the files under a lock, and the tests poll it with waitFor(). Raw socket helpers play
 * the peers that the normal client cannot imitate: malformed, silent or crashed ones.
 */
#include "session/FileHandOver.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    /** What a listener was handed, collected from its thread. */
    class Received final
    {
    public:
        // The returned function holds a pointer to this object, so a Received must outlive its
        // listener. The tests declare it first, which makes it the last to be destroyed.
        std::function<void (const juce::File&)> sink()
        {
            return [this] (const juce::File& file)
            {
                {
                    // The inner block releases the lock before the event is signalled, so a woken
                    // thread would not have to wait for it.
                    const std::lock_guard<std::mutex> lock (mutex);
                    files.add (file);
                }
                arrived.signal();
            };
        }

        // Returns a copy made under the lock, so the caller can read it while the listener's
        // thread goes on adding.
        juce::Array<juce::File> taken()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return files;
        }

    private:
        std::mutex mutex;
        juce::Array<juce::File> files;
        juce::WaitableEvent arrived;
    };

    // Returns an open descriptor that the caller has to close. The socket path must be shorter
    // than sun_path.
    int connectRaw (const juce::File& socket)
    {
        sockaddr_un address {};
        // Zeroed first, so the path copied in below without its terminator still ends in a NUL.
        address.sun_family = AF_UNIX;
        const auto path = socket.getFullPathName().toStdString();
        std::memcpy (address.sun_path, path.c_str(), path.size());
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0) << std::strerror (errno);
        return fd;
    }

    /** Sends the bytes as a peer of our own would, closes its sending side and
        returns what the listener answered (empty when it hung up). */
    std::string sendRaw (const juce::File& socket, const std::string& bytes)
    {
        const auto fd = connectRaw (socket);
        // MSG_NOSIGNAL makes a send to a peer that has hung up return an error; otherwise SIGPIPE
        // could end the whole test run.
        EXPECT_EQ (::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t> (bytes.size()));
        ::shutdown (fd, SHUT_WR);

        std::string answer;
        char c = 0;
        pollfd watched { fd, POLLIN, 0 };

        // Reads byte by byte until the listener closes, an error occurs, or ten seconds pass
        // without data, so a stuck listener cannot hang the test.
        while (::poll (&watched, 1, 10000) > 0 && ::recv (fd, &c, 1, 0) == 1)
            answer += c;

        ::close (fd);
        return answer;
    }

    /** A socket file left by an editor that crashed: bound, then closed. */
    void leaveStaleSocket (const juce::File& socket)
    {
        socket.getParentDirectory().createDirectory();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socket.getFullPathName().toStdString();
        std::memcpy (address.sun_path, path.c_str(), path.size());
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // bind() creates the socket file and close() does not remove it. As listen() was never
        // called, a later connect is refused, just as after a crash.
        ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
    }

    mode_t modeOf (const juce::File& file)
    {
        // lstat() reports on the entry itself, so a link to a socket would not pass for one.
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode;
    }

    // Polls every 10 ms for up to 500 rounds, about five seconds, and looks once more after the
    // last sleep.
    bool waitFor (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500; ++i)
        {
            if (condition())
                return true;

            juce::Thread::sleep (10);
        }

        return condition();
    }
}

TEST (FileHandOver, APathHandedOverReachesTheListenerAsItWasWritten)
{
    kmtest::ScratchFolder folder;
    const auto socket = folder.file ("hand/editor.socket");
    Received received;
    FileHandOver listener (socket, received.sink());
    ASSERT_TRUE (listener.isListening());

    // Only the owner may find the socket or connect to it.
    EXPECT_EQ (modeOf (socket.getParentDirectory()) & 0777, 0700u);
    EXPECT_TRUE (S_ISSOCK (modeOf (socket)));
    EXPECT_EQ (modeOf (socket) & 0777, 0600u);

    // The second path has spaces, an apostrophe and a two-byte UTF-8 character, which would suffer
    // from any quoting or re-encoding on the way.
    const juce::File files[] { folder.file ("Hero.kmx"), folder.file ("a folder/Lena's arm \xc3\xa9.png") };

    for (const auto& file : files)
        EXPECT_TRUE (FileHandOver::handToRunningEditor (socket, file)) << file.getFullPathName();

    // A hand-over may return before the sink has run on the listener's thread, so the arrival is
    // waited for.
    ASSERT_TRUE (waitFor ([&] { return received.taken().size() == 2; }));
    EXPECT_EQ (received.taken()[0], files[0]);
    EXPECT_EQ (received.taken()[1], files[1]);
}

TEST (FileHandOver, WithNobodyListeningTheStartOpensTheFileItself)
{
    kmtest::ScratchFolder folder;
    // Here not even the folder of the socket exists.
    EXPECT_FALSE (FileHandOver::handToRunningEditor (folder.file ("none/editor.socket"), folder.file ("Hero.kmx")));

    // A socket a crash left behind answers nobody: the start is not stopped
    // by it, and the next editor takes its place.
    const auto socket = folder.file ("stale/editor.socket");
    leaveStaleSocket (socket);
    EXPECT_FALSE (FileHandOver::handToRunningEditor (socket, folder.file ("Hero.kmx"), 1000));

    Received received;
    FileHandOver listener (socket, received.sink());
    ASSERT_TRUE (listener.isListening());
    EXPECT_TRUE (FileHandOver::handToRunningEditor (socket, folder.file ("Hero.kmx")));
    ASSERT_TRUE (waitFor ([&] { return received.taken().size() == 1; }));
}

TEST (FileHandOver, ASecondEditorLeavesTheFirstOneListeningAndTheSocketOfAnotherIsKept)
{
    kmtest::ScratchFolder folder;
    const auto socket = folder.file ("hand/editor.socket");
    Received first, second;

    {
        FileHandOver running (socket, first.sink());
        ASSERT_TRUE (running.isListening());

        {
            // The inner scope ends the later editor while the first is still running, so its
            // destructor is put to the test before the next hand-over.
            FileHandOver later (socket, second.sink());
            EXPECT_FALSE (later.isListening());
        }

        // The later one's end did not take the running one's socket away.
        EXPECT_TRUE (FileHandOver::handToRunningEditor (socket, folder.file ("Hero.kmx")));
        ASSERT_TRUE (waitFor ([&] { return first.taken().size() == 1; }));
        EXPECT_TRUE (second.taken().isEmpty());
    }

    // The editor that made the socket removes it as it ends.
    EXPECT_FALSE (socket.exists());

    // A file of the user's where the socket belongs is left as it is.
    ASSERT_TRUE (socket.replaceWithText ("mine"));
    FileHandOver blocked (socket, second.sink());
    EXPECT_FALSE (blocked.isListening());
    EXPECT_EQ (socket.loadFileAsString(), "mine");
}

TEST (FileHandOver, APeerThatSendsAnythingButOneAbsolutePathIsHungUpOnAndTheNextIsServed)
{
    kmtest::ScratchFolder folder;
    const auto socket = folder.file ("hand/editor.socket");
    Received received;
    FileHandOver listener (socket, received.sink());
    ASSERT_TRUE (listener.isListening());

    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // Texts with a NUL inside are given their length, since a plain literal would end at the first
    // NUL. "/tmp/a.kmx" has 10 bytes, so two such paths with their NULs make 22.
    const Case cases[] {
        { "a relative path", std::string ("Hero.kmx\0", 9) },
        { "no NUL at the end", "/tmp/Hero.kmx" },
        { "nothing at all", "" },
        { "an empty path", std::string ("\0", 1) },
        { "two paths", std::string ("/tmp/a.kmx\0/tmp/b.kmx\0", 22) },
        { "bytes that are not UTF-8", std::string ("/tmp/\xff\xfe.kmx\0", 12) },
        { "a line break inside", std::string ("/tmp/a\n.kmx\0", 12) },
        { "a path past the cap", "/" + std::string (FileHandOver::maxPathBytes, 'a') + std::string ("\0", 1) },
        { "a path that never ends", std::string (3 * FileHandOver::maxPathBytes, '/') },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sendRaw (socket, c.bytes), "") << c.what;

    // A peer that connects and says nothing is given up on, and the listener
    // goes on to the next.
    const auto silent = connectRaw (socket);
    // The silent connection stays open during this call, so success shows that it does not block
    // the peers behind it for good.
    EXPECT_TRUE (FileHandOver::handToRunningEditor (socket, folder.file ("Hero.kmx"), 10000));
    ::close (silent);

    // Exactly one file also shows that none of the malformed messages above reached the sink.
    ASSERT_TRUE (waitFor ([&] { return received.taken().size() == 1; }));
    EXPECT_EQ (received.taken()[0], folder.file ("Hero.kmx"));

    // The client side refuses to send a path the listener would refuse.
    EXPECT_FALSE (FileHandOver::handToRunningEditor (socket, juce::File ("/" + juce::String::repeatedString ("a", FileHandOver::maxPathBytes + 1))));
}

TEST (FileHandOver, TheSocketLiesInTheRuntimeFolderOrElseInTheStateFolder)
{
    const juce::String savedRuntime (std::getenv ("XDG_RUNTIME_DIR"));

    ::setenv ("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ (FileHandOver::defaultSocket(), juce::File ("/run/user/4242/Lanternfold-Kinemorphica/editor.socket"));

    ::setenv ("XDG_RUNTIME_DIR", "relative/run", 1);
    // A relative runtime folder is ignored, and the socket then lies in the state folder, which
    // the test environment keeps below the test home.
    EXPECT_TRUE (FileHandOver::defaultSocket().isAChildOf (kmtest::testHome())) << FileHandOver::defaultSocket().getFullPathName();
    EXPECT_EQ (FileHandOver::defaultSocket().getFileName(), "editor.socket");

    ::setenv ("XDG_RUNTIME_DIR", savedRuntime.toRawUTF8(), 1);
}
