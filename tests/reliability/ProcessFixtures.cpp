/*
 * Runs the command line program as a child process and supplies the unusual files it may meet:
 * devices, sockets and named pipes. A run captures the error stream through a pipe and leaves
 * standard output to a descriptor the caller chose. The folder helpers look at entries without
 * following links, and a pipe's contents are gathered on a background thread that must be joined
 * before they are read.
 */
#include "ProcessFixtures.h"

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kmtest
{
    juce::String ProgramRun::describe() const
    {
        if (! started)
            return "the program could not be started";

        if (! exited)
            return "ended by signal " + juce::String (signal) + " (" + juce::String (::strsignal (signal)) + ")"
                 + (errorText.isEmpty() ? juce::String() : ": " + errorText.trimEnd());

        return "exit code " + juce::String (exitCode) + (errorText.isEmpty() ? juce::String() : ": " + errorText.trimEnd());
    }

    // Standard output is neither read nor closed here. If it is a pipe, something else must empty
    // it, or a program that writes more than it holds will block and this call will not return.
    ProgramRun runProgram (const juce::StringArray& args, int standardOutput, bool ignorePipeSignal, juce::int64 addressSpaceLimit)
    {
        ProgramRun run;
        std::vector<std::string> words { KINEMORPHICA_CLI_BINARY };

        for (const auto& arg : args)
            words.push_back (arg.toStdString());

        // These pointers lead into the strings of words, so words must not change from here until
        // execv. Everything is built before the fork, leaving the child little to do.
        std::vector<char*> argv;

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);

        int errors[2];

        if (::pipe (errors) != 0)
            return run;

        const auto child = ::fork();

        if (child < 0)
        {
            ::close (errors[0]);
            ::close (errors[1]);
            return run;
        }

        if (child == 0)
        {
            ::dup2 (standardOutput, 1);
            ::dup2 (errors[1], 2);
            ::close (errors[0]);
            ::close (errors[1]);
            ::signal (SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);

            // This limit is the total in bytes, not an addition to what is mapped. Like an ignored
            // SIGPIPE, it stays in force across execv.
            if (addressSpaceLimit > 0)
            {
                const rlimit limit { (rlim_t) addressSpaceLimit, (rlim_t) addressSpaceLimit };
                ::setrlimit (RLIMIT_AS, &limit);
            }

            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        // Only the fork is known to have worked: a program that execv could not load still counts
        // as started and shows up as exit code 127.
        run.started = true;
        ::close (errors[1]);

        juce::MemoryOutputStream text;
        char buffer[4096];

        for (;;)
        {
            const auto got = ::read (errors[0], buffer, sizeof (buffer));

            if (got > 0)
                text.write (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        ::close (errors[0]);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        // Exit and signal exclude each other: exit code 3 gives exitCode 3 and signal 0, while
        // death by signal 9 gives exitCode -1 and signal 9.
        run.exited = WIFEXITED (status);
        run.exitCode = run.exited ? WEXITSTATUS (status) : -1;
        run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        run.errorText = text.toUTF8();
        return run;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        // The folder's own listing: juce::File's search leaves out what is
        // neither a file nor a folder (pipes, devices, sockets).
        juce::StringArray names;

        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (auto* entry = ::readdir (dir))
            {
                const juce::String name (entry->d_name);

                if (name != "." && name != "..")
                    names.add (name);
            }

            ::closedir (dir);
        }

        // readdir promises no order, so a case-sensitive sort makes listings comparable. A folder
        // that cannot be opened gives an empty list.
        names.sort (false);
        return names;
    }

    // lstat reports a link itself, so a link to a missing target is 'l', not '-'. A block device
    // falls through to '?'.
    char kindAt (const juce::File& file)
    {
        struct stat info {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return '-';

        if (S_ISREG (info.st_mode))  return 'f';
        if (S_ISDIR (info.st_mode))  return 'd';
        if (S_ISFIFO (info.st_mode)) return 'p';
        if (S_ISCHR (info.st_mode))  return 'c';
        if (S_ISSOCK (info.st_mode)) return 's';
        if (S_ISLNK (info.st_mode))  return 'l';
        return '?';
    }

    bool isRoot()
    {
        return ::geteuid() == 0;
    }

    bool makeCharacterDevice (const juce::File& file, unsigned major, unsigned minor)
    {
        return ::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (major, minor)) == 0;
    }

    // On success the caller owns the listening descriptor. Closing it does not remove the socket
    // file that bind created.
    int makeSocket (const juce::File& file)
    {
        const auto handle = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (handle < 0)
            return -1;

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName().toStdString();

        // The path needs room for its closing zero: with a sun_path of 108 bytes, 107 characters
        // fit and 108 are refused.
        if (path.size() >= sizeof (address.sun_path))
        {
            ::close (handle);
            return -1;
        }

        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

        if (::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (handle, 1) != 0)
        {
            ::close (handle);
            return -1;
        }

        return handle;
    }

    PipeDrain::PipeDrain (const juce::File& p)
        : pipe (p)
    {
        // Opened here, without waiting for a writer: once the constructor
        // returns, the pipe has its reader.
        const auto handle = ::open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

        if (handle < 0)
            return;

        reader = std::thread ([this, handle]
        {
            // Until a writer comes, a read would report the end at once: wait
            // for it (or for it to have come and gone), then read to the end.
            pollfd ready { handle, POLLIN, 0 };

            while (::poll (&ready, 1, -1) < 0 && errno == EINTR) {}

            ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];

            // Blocking mode is back on by now; without that, a pause between two writes would make
            // read fail with EAGAIN and cut the data short.
            for (;;)
            {
                const auto got = ::read (handle, buffer, sizeof (buffer));

                if (got > 0)
                    received.append (buffer, (size_t) got);
                else if (got == 0 || errno != EINTR)
                    break;
            }

            ::close (handle);
        });
    }

    // Once the thread has closed its end, this open fails for want of a reader and only the join
    // remains. A real writer that is still connected keeps the join waiting until it closes.
    PipeDrain::~PipeDrain()
    {
        if (reader.joinable())
        {
            // A writer that never came: one that closes at once ends the wait.
            const auto handle = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (handle >= 0)
                ::close (handle);

            reader.join();
        }
    }

    // Blocks until the writers have closed the pipe. The join also makes received safe to read, as
    // the thread appends to it without a lock. A later call returns the same bytes, and a pipe
    // that could not be opened gives an empty block.
    juce::MemoryBlock PipeDrain::finish()
    {
        if (reader.joinable())
            reader.join();

        return received;
    }
}
