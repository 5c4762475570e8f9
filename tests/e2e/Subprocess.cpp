/*
 * Starts a child process with posix_spawnp, collects its standard output through a pipe and ends
 * it by signalling its process group. After the constructor, pid, reaped and exitStatus hold the
 * child's state, and only reapIfExited() changes the last two. isRunning(), waitForExit(), stop()
 * and kill() go through it, so a child already collected is neither waited for nor signalled
 * again. run() chains the steps: start, drain the pipe, wait for the exit.
 */
#include "Subprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kme2e
{
    namespace
    {
        std::vector<std::string> mergedEnvironment (const juce::StringPairArray& overrides)
        {
            std::vector<std::string> result;

            for (auto** e = environ; *e != nullptr; ++e)
            {
                const auto entry = juce::String::fromUTF8 (*e);
                // An overridden key is dropped here and appended below, so it does not appear
                // twice: with an override A=2, an inherited A=1 is left out and A=2 goes at the
                // end.
                if (! overrides.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
                    result.push_back (*e);
            }

            for (auto& key : overrides.getAllKeys())
                result.push_back ((key + "=" + overrides[key]).toStdString());

            return result;
        }

        std::int64_t nowMs()
        {
            return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
        }
    }

    Subprocess::Subprocess (const juce::StringArray& args,
                            const juce::StringPairArray& overrides,
                            bool captureOutput,
                            const juce::File& errorLog)
    {
        std::vector<std::string> argStrings;
        for (auto& a : args)
            argStrings.push_back (a.toStdString());

        // These pointers refer into argStrings, so it must be complete before they are taken and
        // must outlive the spawn; growing it later could move the strings. The same holds for
        // envStrings and envp.
        std::vector<char*> argv;
        for (auto& a : argStrings)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        auto envStrings = mergedEnvironment (overrides);
        std::vector<char*> envp;
        for (auto& e : envStrings)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

        int pipeFds[2] = { -1, -1 };
        // O_CLOEXEC keeps both pipe ends from leaking into the child; the copy that dup2 makes on
        // descriptor 1 does not carry the flag and stays open there. If the pipe cannot be made,
        // outputFd stays -1 and readAll() returns an empty block.
        if (captureOutput && ::pipe2 (pipeFds, O_CLOEXEC) == 0)
        {
            posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
            outputFd = pipeFds[0];
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        }

        const auto errorPath = errorLog.getFullPathName().toStdString();
        if (errorLog != juce::File())
            posix_spawn_file_actions_addopen (&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        else
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        // Its own process group, so stop() reaches helpers it may start.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);

        if (::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        // The parent must give up its write end, or readAll() would never see end of file once the
        // child has closed its own.
        if (pipeFds[1] >= 0)
            ::close (pipeFds[1]);

        if (pid <= 0 && outputFd >= 0)
        {
            ::close (outputFd);
            outputFd = -1;
        }
    }

    Subprocess::~Subprocess()
    {
        stop();

        if (outputFd >= 0)
            ::close (outputFd);
    }

    void Subprocess::reapIfExited (bool block)
    {
        if (pid <= 0 || reaped)
            return;

        int status = 0;
        const auto r = ::waitpid (pid, &status, block ? 0 : WNOHANG);

        if (r == pid)
        {
            reaped = true;
            // A death by signal is reported as the shell does: SIGKILL, number 9, gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        else if (r < 0 && errno == ECHILD)
        {
            // No such child is left to wait for, so it counts as gone and exitStatus keeps its -1.
            reaped = true;
        }
    }

    bool Subprocess::isRunning()
    {
        reapIfExited (false);
        return pid > 0 && ! reaped;
    }

    int Subprocess::waitForExit (int timeoutMs)
    {
        const auto end = nowMs() + timeoutMs;

        while (isRunning())
        {
            if (nowMs() > end)
                return -1;

            juce::Thread::sleep (10);
        }

        return exitStatus;
    }

    juce::MemoryBlock Subprocess::readAll (int timeoutMs)
    {
        juce::MemoryBlock data;
        const auto end = nowMs() + timeoutMs;
        char buffer[65536];

        while (outputFd >= 0 && nowMs() < end)
        {
            pollfd p { outputFd, POLLIN, 0 };
            // Waits in slices of at most 50 ms, so the deadline is checked again even when the
            // child writes nothing.
            const auto ready = ::poll (&p, 1, 50);

            if (ready < 0 && errno != EINTR)
                break;

            if (ready <= 0)
                continue;

            const auto n = ::read (outputFd, buffer, sizeof (buffer));

            if (n > 0)
                data.append (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
                break;
        }

        return data;
    }

    void Subprocess::stop (int graceMs)
    {
        if (! isRunning())
            return;

        ::kill (-pid, SIGTERM);

        // waitForExit() also returns -1 when the exit status is unknown, so isRunning() confirms
        // that the child is still there before SIGKILL.
        if (waitForExit (graceMs) < 0 && isRunning())
        {
            ::kill (-pid, SIGKILL);
            reapIfExited (true);
        }
    }

    void Subprocess::kill()
    {
        if (! isRunning())
            return;

        ::kill (-pid, SIGKILL);
        reapIfExited (true);
    }

    Subprocess::Result Subprocess::run (const juce::StringArray& args,
                                        const juce::StringPairArray& overrides,
                                        int timeoutMs)
    {
        Subprocess process (args, overrides, true);
        Result result;

        if (! process.started())
            return result;

        // Drained before waiting, because a child that fills the pipe blocks on its write and
        // would not exit. Each step has its own timeoutMs, so with 20000 the call can last about
        // 40 seconds.
        result.output = process.readAll (timeoutMs);
        result.exitCode = process.waitForExit (timeoutMs);
        return result;
    }
}
