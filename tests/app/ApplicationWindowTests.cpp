/*
 * Starts the built application as a separate process on an X display and judges it from outside,
 * by what the command line tools xdotool and xwininfo print. The helpers turn that text into
 * window ids and WindowInfo values, and the test polls them until a 1700 x 950 window with the
 * right title turns up, the program ends or a minute has passed. The program's process id ties the
 * windows to this run, so it has to be read from the shell before the first search. The program
 * gets a scratch home, whose settings file is compared before and after.
 */
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    /** Runs a short helper program to its end and gives its standard output. */
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        // A command that gives nothing, for whatever reason, ends as an empty string, and callers
        // take that as "not found".
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};

        // Reading goes on until the helper closes its output, so it comes before the wait: a
        // helper blocked on a full pipe would not finish.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output;
    }

    struct WindowInfo
    {
        // The zeros stay when xwininfo reports nothing, for instance for a window that has gone,
        // so such a window cannot pass for 1700 x 950.
        int width = 0, height = 0;
        bool parentIsRoot = false;
        juce::String parentId;
    };

    WindowInfo describeWindow (const juce::String& windowId)
    {
        WindowInfo info;
        juce::StringArray lines;
        lines.addLines (outputOf ({ "xwininfo", "-stats", "-tree", "-id", windowId }));

        for (auto line : lines)
        {
            line = line.trim();

            if (line.startsWith ("Width:"))
                info.width = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            else if (line.startsWith ("Height:"))
                info.height = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            else if (line.startsWith ("Parent window id:"))
            {
                info.parentIsRoot = line.contains ("(the root window)");
                // From "Parent window id: 0x1e7 (the root window)" this keeps "0x1e7": the text
                // after the colon, trimmed, up to its first space.
                info.parentId = line.fromFirstOccurrenceOf (":", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
            }
        }

        return info;
    }

    /** Top level: a child of the root, or of a window manager's frame that is. */
    bool isTopLevel (const WindowInfo& info)
    {
        // A window manager may put the window inside a frame of its own, so one level further up
        // is looked at as well. The empty id is ruled out first, as there is nothing to ask about
        // it.
        return info.parentIsRoot || (info.parentId.isNotEmpty() && describeWindow (info.parentId).parentIsRoot);
    }

    /** Window ids of the process's windows titled exactly "Kinemorphica". */
    juce::StringArray kinemorphicaWindowsOf (const juce::String& pid)
    {
        juce::StringArray ids;
        // With --all a window must match both the process id and the name; xdotool otherwise
        // accepts a match on either.
        ids.addLines (outputOf ({ "xdotool", "search", "--all", "--pid", pid, "--name", "^Kinemorphica$" }));
        ids.removeEmptyStrings();
        return ids;
    }

    /** Ends the started program however the test leaves. */
    struct KillOnExit
    {
        // Holds a reference, so the guard must be declared after the process it watches and is
        // then destroyed before it.
        juce::ChildProcess& process;

        ~KillOnExit()
        {
            if (process.isRunning())
            {
                process.kill();
                process.waitForProcessToFinish (10000);
            }
        }
    };
}

TEST (ApplicationWindow, OpensOneKinemorphicaWindowWithA1700By950ClientAreaAndStaysUp)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    for (auto tool : { "xdotool", "xwininfo" })
        ASSERT_TRUE (outputOf ({ "sh", "-c", juce::String ("command -v ") + tool }).isNotEmpty())
            << tool << " is missing: scripts/install-deps.sh test installs it";

    const juce::File binary (KINEMORPHICA_APP_BINARY);
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();

    // Its own home, with a settings file that starting must leave as it is.
    kmtest::ScratchFolder home;
    const auto config = home.file (".config");
    const auto settings = config.getChildFile ("Lanternfold/Kinemorphica.settings");
    settings.getParentDirectory().createDirectory();
    const juce::String settingsText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                      "  <VALUE name=\"LastFolder\" val=\"" + home.get().getFullPathName() + "\"/>\n"
                                      "</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithText (settingsText));
    // Bytes are compared, not parsed values, so rewriting the same settings in another layout
    // would count as a change too.
    juce::MemoryBlock settingsBefore;
    ASSERT_TRUE (settings.loadFileAsData (settingsBefore));

    // The shell prints its process id, which the program keeps through exec.
    juce::ChildProcess app;
    // The paths travel as $1 to $3 instead of being pasted into the script, so spaces or quotes in
    // them need no escaping. The second "sh" only fills $0.
    ASSERT_TRUE (app.start ({ "sh", "-c", "echo $$; exec env HOME=\"$1\" XDG_CONFIG_HOME=\"$2\" \"$3\"", "sh",
                              home.get().getFullPathName(), config.getFullPathName(), binary.getFullPathName() },
                            juce::ChildProcess::wantStdOut));
    KillOnExit killer { app };

    juce::String pid;

    // Read byte by byte up to the line end, because reading to the end of the stream would block
    // for as long as the program runs. If the stream ends early, pid stays empty and the next
    // assertion fails.
    for (char c = 0; app.readProcessOutput (&c, 1) == 1 && c != '\n';)
        pid << c;

    ASSERT_GT (pid.getIntValue(), 0) << "no process id from the shell";

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    juce::String windowId;
    WindowInfo info;

    while (windowId.isEmpty() && app.isRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        for (const auto& id : kinemorphicaWindowsOf (pid))
        {
            const auto candidate = describeWindow (id);

            // A window that has the title but not yet this size is passed over and looked at again
            // in the next round.
            if (candidate.width == 1700 && candidate.height == 950)
            {
                windowId = id;
                info = candidate;
            }
        }

        if (windowId.isEmpty())
            juce::Thread::sleep (100);
    }

    ASSERT_TRUE (app.isRunning()) << "the program ended before showing its window";
    ASSERT_TRUE (windowId.isNotEmpty()) << "no 1700 x 950 window titled Kinemorphica within 60 s";
    EXPECT_TRUE (isTopLevel (info));
    EXPECT_EQ (outputOf ({ "xdotool", "getwindowname", windowId }).trim(), "Kinemorphica");

    // It keeps running: watched for a while, then its window must still be there.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (app.isRunning()) << "the program ended while idle";
        juce::Thread::sleep (50);
    }

    // A window that vanished in the meantime would give width 0 here.
    EXPECT_EQ (describeWindow (windowId).width, 1700);
    juce::MemoryBlock settingsAfter;
    settings.loadFileAsData (settingsAfter);
    EXPECT_EQ (settingsAfter, settingsBefore) << "starting wrote to the settings file";

    // After this the guard finds the program stopped and does nothing.
    ASSERT_TRUE (app.kill());
    EXPECT_TRUE (app.waitForProcessToFinish (10000));
    EXPECT_FALSE (app.isRunning());
}
