#pragma once

/**
    What a long import tells the one who started it, and how it learns to
    stop. The import calls both on the thread it runs on (a worker thread of
    the editor, say), so an implementation that shows the fraction or takes
    the request to stop from another thread hands them over itself: an
    std::atomic<double> and an std::atomic<bool> are enough. Neither call may
    block for long; the import waits for them.
*/
class ImportProgress
{
public:
    virtual ~ImportProgress() = default;

    /** How much of the import is done, from 0 to 1; it never goes back. */
    virtual void report (double fractionDone) = 0;

    /** Asked between steps (each layer, each picture decode); true ends the
        import at once with nothing imported. */
    virtual bool shouldStop() = 0;
};
