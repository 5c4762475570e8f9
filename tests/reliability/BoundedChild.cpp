/*
 * Runs one check in a forked child and turns whatever way it ends into an outcome the parent can
 * report. The child sends its result down a pipe as text that starts with "ok:"; the parent reads
 * the pipe to its end and then collects the exit status. An outcome is finished only when the
 * marker arrived and no signal ended the child.
 */
#include "BoundedChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kmtest
{
    namespace
    {
        constexpr int reportedExitCode = 0;
        constexpr int exceptionExitCode = 97;

        // A pipe may take only part of a large block, so the loop moves on by what each write
        // accepted.
        void writeAll (int handle, const char* data, size_t size)
        {
            while (size > 0)
            {
                const auto written = ::write (handle, data, size);

                if (written <= 0)
                    return;

                data += written;
                size -= (size_t) written;
            }
        }
    }

    // A signal also leaves finished false, so both signal cases must come before the exit code,
    // which then still holds its initial 0.
    juce::String BoundedChild::Outcome::describe() const
    {
        if (signal == SIGALRM)
            return "did not finish within its time limit (" + juce::String (seconds, 1) + " s): a hang";

        if (signal != 0)
            return "the process died of signal " + juce::String (signal) + " (" + juce::String (::strsignal (signal)) + ")";

        if (! finished)
            return "the process exited with code " + juce::String (exitCode) + " before reporting";

        return problems;
    }

    // The feature test has an #if of its own because a preprocessor without __has_feature could
    // not parse it beside the defined() check.
    bool BoundedChild::canLimitAddressSpace() noexcept
    {
       #if defined(__SANITIZE_ADDRESS__)
        return false;
       #elif defined(__has_feature)
        #if __has_feature(address_sanitizer)
         return false;
        #else
         return true;
        #endif
       #else
        return true;
       #endif
    }

    bool BoundedChild::limitAddressSpace (juce::int64 extra)
    {
        long pages = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld", &pages) != 1)
                pages = 0;

            std::fclose (statm);
        }

        // The first number in statm is the mapped size in pages: 50000 pages of 4096 bytes plus an
        // extra of 1000000 give a limit of 205800000 bytes.
        const auto limit = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + (rlim_t) extra;
        const rlimit addressSpace { limit, limit };
        return pages > 0 && ::setrlimit (RLIMIT_AS, &addressSpace) == 0;
    }

    BoundedChild::Outcome BoundedChild::run (const std::function<juce::String()>& check, int timeLimitSeconds,
                                             juce::int64 extraAddressSpace)
    {
        Outcome outcome;
        int channel[2];

        if (::pipe (channel) != 0)
        {
            outcome.problems = "could not create a pipe";
            return outcome;
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto child = ::fork();

        if (child < 0)
        {
            ::close (channel[0]);
            ::close (channel[1]);
            outcome.problems = "could not fork";
            return outcome;
        }

        // A fork copies signal settings, so the default action is restored for the alarm to kill
        // the child whatever the parent had set.
        if (child == 0)
        {
            ::close (channel[0]);
            ::signal (SIGALRM, SIG_DFL);
            ::alarm ((unsigned) timeLimitSeconds);

            int code = reportedExitCode;
            juce::String report;

            try
            {
                // The marker means that a report got through, not that the check passed: any text
                // after it is the problem.
                if (extraAddressSpace > 0 && ! limitAddressSpace (extraAddressSpace))
                    report = "ok:could not limit the address space";
                else
                    report = "ok:" + check();
            }
            catch (...)
            {
                code = exceptionExitCode;
                report = "ok:an exception escaped";
            }

            writeAll (channel[1], report.toRawUTF8(), report.getNumBytesAsUTF8());
            ::close (channel[1]);
            // No static destructors, no gtest teardown in the child.
            ::_exit (code);
        }

        ::close (channel[1]);
        juce::MemoryOutputStream received;
        char buffer[4096];

        // The pipe is emptied before waitpid, or a child with a report larger than the pipe holds
        // would block while the parent waited for it. The end arrives only because the parent
        // closed its own write end first.
        for (;;)
        {
            const auto got = ::read (channel[0], buffer, sizeof (buffer));

            if (got > 0)
                received.write (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }

        ::close (channel[0]);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (WIFSIGNALED (status))
            outcome.signal = WTERMSIG (status);
        else if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);

        const auto text = received.toUTF8();
        outcome.finished = outcome.signal == 0 && text.startsWith ("ok:");
        outcome.problems = outcome.finished ? text.substring (3) : juce::String();
        return outcome;
    }
}
