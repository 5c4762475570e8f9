#pragma once

/**
    The benchmark cases and how the table shows them.

    Every benchmark is registered as "<case key>/<size>/<implementation>", with
    the implementation "ours" or the reference's name; the table pairs the two
    rows of one case and size.
*/
struct BenchCase final
{
    const char* key;
    const char* title;
    const char* target;        // how the target reads in the table
    double targetRatio;        // ours / reference at most; 0 for none
};

inline constexpr BenchCase benchCases[] = {
    { "canvas_paint",   "1 canvas paint after edit", "<= 1.5x pixman",  1.5 },
    { "canvas_full",    "1 canvas paint, all moved", "<= 1.5x pixman",  1.5 },
    { "canvas_repaint", "1 canvas paint, no edit",   "<= 1.5x pixman",  1.5 },
    { "editor_tick",    "2 editor tick 1700x950",    "< 10% of 66 ms",  0.1 },
    { "press_miss",     "3 press missing all parts", "",                0.0 },
    { "press_bottom",   "3 press on the bottom part", "",               0.0 },
    { "two_bone_ik",    "4 solveTwoBoneIK",          "",                0.0 },
    { "project_write",  "5 project text",            "<= 2x RapidJSON", 2.0 },
    { "project_parse",  "5 parse and build rig",     "<= 3x RapidJSON", 3.0 },
    { "export_write",   "6 export text",             "<= 2x RapidJSON", 2.0 },
    { "project_load",   "7 load with pictures",      "<= 1.3x libpng",  1.3 },
    { "history_step",   "9 undo step: begin..end",   "",                0.0 },
    { "history_undo",   "9 two undos, two redos",    "",                0.0 },
};

/** The history's memory after 200 steps, reported by its counters rather
    than by time: typical actions, and every part moved in every step. */
inline constexpr const char* historyMemoryCases[] = { "history_memory", "history_memory_all" };

/** The editor tick's budget: the timer period, in seconds. */
inline constexpr double editorTickPeriod = 0.066;

void registerCanvasBenchmarks();
void registerEditorBenchmarks();
void registerPressBenchmarks();
void registerTextBenchmarks();
void registerLoadBenchmarks();
void registerHistoryBenchmarks();
