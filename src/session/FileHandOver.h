#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/**
    Hands a file from a second start of the editor to the one already
    running, so a double click on a project in a file manager opens it in the
    window the user has. The running editor listens on a Unix socket in a
    folder only its user may enter; a second start connects, writes one
    absolute path and waits for the editor to say it took it. Nothing but a
    path crosses: the editor then treats it exactly as a file dropped on it.

    The listener refuses peers of another user, paths that are not absolute,
    not UTF-8 or longer than maxPathBytes, and gives a silent peer a short
    time before it hangs up. A socket left by a crash (nobody answers on it)
    is replaced; anything else in the socket's place is left alone, and that
    editor simply does not listen.
*/
class FileHandOver final : private juce::Thread
{
public:
    /** The longest path taken, in bytes. */
    static constexpr int maxPathBytes = 4096;

    /** $XDG_RUNTIME_DIR/Lanternfold-Kinemorphica/editor.socket, or the same
        under the state folder when the runtime folder is unset or relative. */
    static juce::File defaultSocket();

    /** A second start: hands the file to the editor listening on the socket.
        True once that editor said it took it; false when none listens, it
        refused, or it did not answer within the time-out. */
    static bool handToRunningEditor (const juce::File& socket, const juce::File& file, int timeoutMs = 5000);

    /** Listens on the socket unless a live editor already does; each path
        handed over reaches onFile on the listener's own thread. */
    FileHandOver (const juce::File& socket, std::function<void (const juce::File&)> onFile);
    ~FileHandOver() override;

    /** True while this editor is the one a second start hands its file to. */
    bool isListening() const noexcept    { return listenFd >= 0; }

private:
    juce::File socketFile;
    std::function<void (const juce::File&)> onFile;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    juce::uint64 boundInode = 0;

    void run() override;
    void serve (int connection);

    JUCE_DECLARE_NON_COPYABLE (FileHandOver)
};
