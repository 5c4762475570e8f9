#pragma once

/**
    The benchmark cases and how the table shows them.

    Every benchmark is registered as "<case key>/<size>/<implementation>". A
    case with a reference is one benchmark per reference, named after it,
    that times ours and the reference in alternating rounds (PairedRounds);
    a case without one is named "ours".
*/
struct BenchCase final
{
    struct Target
    {
        int size;       // the size it holds for; 0 for every size from 100 up
        double ratio;   // ours / reference at most (the editor tick: share of its period)
    };

    const char* key;
    const char* title;
    const char* target;        // how the target reads in the table
    Target targets[2];         // ratio 0: none
};

inline constexpr BenchCase benchCases[] = {
    { "canvas_drag",      "1 canvas paint after drag", "<= 1.5x pixman, same area", { { 0, 1.5 }, {} } },
    { "canvas_full",      "1 canvas, all moved, rot.", "<= 1.5x pixman",            { { 0, 1.5 }, {} } },
    { "canvas_unrotated", "1 canvas, all moved, unrot.", "<= 1.2x pixman",          { { 0, 1.2 }, {} } },
    { "canvas_repaint",   "1 canvas paint, no edit",   "vs pixman copying its composite", {} },
    { "canvas_cold",      "1 canvas, first paint",     "vs pixman full composite", {} },
    { "canvas_zoom_25",   "1 canvas at 25%, all moved", "vs pixman scaling (bilinear)", {} },
    { "canvas_zoom_400",  "1 canvas at 400%, all moved", "vs pixman scaling (nearest)", {} },
    { "editor_tick",      "2 editor tick, dragging",   "<= 5% (100), <= 15% (1000) of 66 ms", { { 100, 0.05 }, { 1000, 0.15 } } },
    { "editor_children",  "2 drag, children, 1/20 s", "5 moves, 3 frames, 1 tick: cores, updates_per_s", {} },
    { "editor_children_400", "2 the same at 400%",     "5 moves, 3 frames, 1 tick: cores, updates_per_s", {} },
    { "editor_children_25",  "2 the same at 25%",      "5 moves, 3 frames, 1 tick: cores, updates_per_s", {} },
    { "editor_one_band",  "2 the same in one band",    "what the bands buy",   {} },
    { "press_miss",       "3 press missing all parts", "", {} },
    { "press_bottom",     "3 press on the bottom part", "", {} },
    { "two_bone_ik",      "4 solveTwoBoneIK",          "", {} },
    { "rotate_root",      "4 rotate root of a chain",  "<= 2x the loop (10000)",   { { 10000, 2.0 }, {} } },
    { "rotate_cold",      "4 rotate, links anew", "vs the loop",        {} },
    { "move_root",        "4 move root of a chain",    "<= 2x the loop (10000)",   { { 10000, 2.0 }, {} } },
    { "move_after_edit",  "4 move, links looked at anew", "vs the loop",           {} },
    { "joint_overlap",    "4 joint, pictures overlap", "", {} },
    { "joint_apart",      "4 joint, pictures apart",   "", {} },
    { "idle_tick",        "2 editor tick, nothing new", "not growing with the rig", {} },
    { "project_write",    "5 project text",            "<= 1.2x RapidJSON",         { { 0, 1.2 }, {} } },
    { "project_parse",    "5 parse and build parts",   "<= 1.2x RapidJSON",         { { 0, 1.2 }, {} } },
    { "export_write",     "6 export text",             "<= 1.2x RapidJSON",         { { 0, 1.2 }, {} } },
    { "project_load",     "7 load with 100 pictures",  "<= 1.1x libpng + RapidJSON", { { 0, 1.1 }, {} } },
    { "history_step",     "9 undo step: begin..end",   "", {} },
    { "history_undo",     "9 two undos, two redos",    "", {} },
};

/** The history's memory after 200 steps, reported by its counters rather
    than by time: typical actions, and every part moved in every step. */
inline constexpr const char* historyMemoryCases[] = { "history_memory", "history_memory_all" };

/** The editor tick's budget: the timer period, in seconds. */
inline constexpr double editorTickPeriod = 0.066;

void registerCanvasBenchmarks();
void registerEditorBenchmarks();
void registerEditBenchmarks();
void registerRevisionBenchmarks();
void registerPressBenchmarks();
void registerTextBenchmarks();
void registerLoadBenchmarks();
void registerHistoryBenchmarks();
