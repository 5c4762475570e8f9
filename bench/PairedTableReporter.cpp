/*
 * Prints the usual console report and, once all benchmarks have run, summary tables of times,
 * ratios and verdicts. Each reported run is split by its name into case, size and implementation
 * and filed in rows, where a later run of the same three replaces the earlier one. Finalize then
 * walks the known cases, looks up their rows and judges them against their targets, and compares
 * sizes of one case to show how its cost grows. Times are held in seconds throughout and get a
 * unit only when printed.
 */
#include "PairedTableReporter.h"
#include "BenchCases.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace
{
    // Picks the unit by magnitude, so 0.0025 prints as 2.500 ms and 0.0000125 as 12.50 us.
    std::string formatTime (double seconds)
    {
        char text[32];

        if (seconds >= 1.0e-3)
            std::snprintf (text, sizeof (text), "%.3f ms", seconds * 1.0e3);
        else if (seconds >= 1.0e-6)
            std::snprintf (text, sizeof (text), "%.2f us", seconds * 1.0e6);
        else
            std::snprintf (text, sizeof (text), "%.1f ns", seconds * 1.0e9);

        return text;
    }

    // The pattern must hold exactly one floating-point conversion; text beyond 47 characters is
    // cut.
    std::string format (const char* pattern, double value)
    {
        char text[48];
        std::snprintf (text, sizeof (text), pattern, value);
        return text;
    }

    // Fills up to the column width but never shortens: a text as wide as its column runs straight
    // into the next one.
    std::string pad (std::string text, size_t width)
    {
        if (text.size() < width)
            text.append (width - text.size(), ' ');
        return text;
    }

    // A missing counter reads as 0, so a paired run without a rounds counter gets no ratio in the
    // table.
    double counter (const benchmark::BenchmarkReporter::Run& run, const char* name)
    {
        const auto found = run.counters.find (name);
        return found == run.counters.end() ? 0.0 : (double) found->second.value;
    }

    // The first matching entry wins, so a target for an exact size has to stand before the general
    // one of size 0, which covers sizes from 100 up. With only a general target, size 1000 is
    // judged and size 10 is not. A ratio of 0 or less sets no target.
    const BenchCase::Target* targetFor (const BenchCase& benchCase, int size)
    {
        for (const auto& target : benchCase.targets)
            if (target.ratio > 0.0 && (target.size == size || (target.size == 0 && size >= 100)))
                return &target;

        return nullptr;
    }
}

void PairedTableReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        // With repetitions, the median stands for the case.
        const bool isAggregate = run.run_type == Run::RT_Aggregate;

        // Single runs pass too and are filed first; the median, reported after them, then takes
        // their place. Other aggregates, such as mean and deviation, are dropped.
        if (isAggregate && run.aggregate_name != "median")
            continue;

        // For example, project_load/100/libpng gives the case project_load, the size 100 and the
        // reference libpng. A name without a third part appears only in the console report.
        std::istringstream name (run.run_name.function_name);
        std::string key, sizeText, implementation;
        std::getline (name, key, '/');
        std::getline (name, sizeText, '/');
        std::getline (name, implementation, '/');

        if (key.empty() || implementation.empty())
            continue;

        Row row;
        // An empty reference marks a run of ours alone, whose time is the benchmark's own;
        // otherwise the times come from the paired counters.
        row.reference = implementation == "ours" ? std::string() : implementation;

        if (run.error_occurred)
            row.error = run.error_message;

        if (row.reference.empty())
        {
            // The adjusted time is in the run's own unit, so dividing by that unit's multiplier
            // brings it back to seconds: 2.5 ms / 1000 = 0.0025.
            row.ours = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);

            for (const auto& [counterName, value] : run.counters)
                row.counters[counterName] = (double) value.value;
        }
        else
        {
            row.ours = counter (run, "ours");
            row.theirs = counter (run, "reference");
            row.ratio = counter (run, "ratio");
            row.lowest = counter (run, "ratio_min");
            row.highest = counter (run, "ratio_max");
            row.rounds = (int) counter (run, "rounds");
        }

        auto& entries = rows[key][std::atoi (sizeText.c_str())];
        auto replaced = false;

        // Entries are matched by reference, so two references for one case and size stay side by
        // side, in the order they first arrived.
        for (auto& entry : entries)
        {
            if (entry.reference == row.reference)
            {
                entry = row;
                replaced = true;
            }
        }

        if (! replaced)
            entries.push_back (row);
    }
}

void PairedTableReporter::Finalize()
{
    ConsoleReporter::Finalize();
    // The tables wait until the end because the growth lines need several sizes of a case.
    printTable (GetOutputStream());
    printHistoryMemory (GetOutputStream());
}

void PairedTableReporter::printHistoryMemory (std::ostream& out) const
{
    bool headed = false;

    for (const auto* key : historyMemoryCases)
    {
        const auto found = rows.find (key);

        if (found == rows.end())
            continue;

        // The heading waits for the first case that has rows, so a run without history benchmarks
        // prints no empty table.
        if (! headed)
        {
            out << "\n" << pad ("undo history after 200 steps", 36) << pad ("parts", 7) << pad ("counted", 12)
                << pad ("heap", 12) << pad ("per step", 12) << "rig records\n" << std::string (100, '-') << "\n";
            headed = true;
        }

        const auto title = std::string (key) == "history_memory" ? "typical actions" : "every part moved each step";

        for (const auto& [size, entries] : found->second)
        {
            for (const auto& row : entries)
            {
                if (! row.error.empty())
                {
                    out << pad (title, 36) << pad (std::to_string (size), 7) << "skipped: " << row.error << "\n";
                    continue;
                }

                auto counted = [&row] (const char* name)
                {
                    const auto c = row.counters.find (name);
                    return c != row.counters.end() ? c->second : 0.0;
                };

                out << pad (title, 36) << pad (std::to_string (size), 7)
                    << pad (format ("%.2f MB", counted ("history_MB")), 12)
                    << pad (format ("%.2f MB", counted ("heap_MB")), 12)
                    << pad (format ("%.0f B", counted ("bytes_per_step")), 12)
                    << format ("%.2f MB", counted ("rig_records_MB")) << "\n";
            }
        }
    }
}

// Gives the first entry filed for that size, even if others with another reference follow, and
// null when nothing was filed.
const PairedTableReporter::Row* PairedTableReporter::find (const std::string& key, int size) const
{
    const auto byKey = rows.find (key);

    if (byKey == rows.end())
        return nullptr;

    const auto bySize = byKey->second.find (size);
    return bySize == byKey->second.end() || bySize->second.empty() ? nullptr : &bySize->second.front();
}

void PairedTableReporter::printTable (std::ostream& out) const
{
    out << "\n"
        << pad ("case", 30) << pad ("parts", 9) << pad ("ours", 12) << pad ("reference", 32)
        << pad ("ratio (lowest-highest)", 25) << "target\n"
        << std::string (130, '-') << "\n";

    for (const auto& benchCase : benchCases)
    {
        const auto found = rows.find (benchCase.key);

        if (found == rows.end())
            continue;

        const auto isTick = std::string (benchCase.key) == "editor_tick";

        for (const auto& [size, entries] : found->second)
        {
            for (const auto& row : entries)
            {
                const auto timed = row.error.empty();
                const auto ours = timed ? formatTime (row.ours) : std::string ("skipped");
                std::string reference = "-", ratio = "-", verdict;
                // Negative means nothing to judge, as for a skipped run or one without paired
                // rounds; the verdict then stays empty.
                double judged = -1.0;

                // The tick has no rival implementation: it is judged by the share of the timer
                // period it uses. With a period of 66 ms, a tick of 3.3 ms shows as 5.0%.
                if (isTick)
                {
                    reference = "66 ms period";

                    if (timed)
                    {
                        judged = row.ours / editorTickPeriod;
                        ratio = format ("%.1f%%", judged * 100.0);
                    }
                }
                else if (! row.reference.empty())
                {
                    reference = row.reference + " " + (timed ? formatTime (row.theirs) : std::string ("skipped"));

                    if (timed && row.rounds > 0)
                    {
                        judged = row.ratio;
                        ratio = format ("%.2fx", row.ratio) + format (" (%.2f", row.lowest) + format ("-%.2f)", row.highest);
                    }
                }

                // A case's target is set against the reference it names; a
                // second reference (simdjson beside RapidJSON) is only reported.
                const auto targeted = isTick || std::string (benchCase.target).find (row.reference) != std::string::npos;

                // Meeting the target exactly counts as met. A run without a reference also passes
                // as targeted, since an empty text is found in any other, but outside the tick
                // case it has no judged value and so shows the target without a verdict.
                if (const auto* target = targetFor (benchCase, size); targeted && target != nullptr && judged >= 0.0)
                    verdict = judged <= target->ratio ? " (met)" : " (MISSED)";

                out << pad (benchCase.title, 30) << pad (std::to_string (size), 9) << pad (ours, 12)
                    << pad (reference, 32) << pad (ratio, 25) << (targeted ? benchCase.target : "reported, no target") << verdict << "\n";

                if (! row.error.empty())
                    out << "    " << row.error << "\n";
            }
        }
    }

    // Growth with the rig: ten times the parts may cost at most twelve times
    // as much.
    struct Growth
    {
        const char* key;
        int from, to;
        const char* title;
    };

    const Growth growths[] = {
        { "canvas_full",   100, 1000,  "1 all moved: 1000 / 100" },
        { "canvas_drag",   100, 1000,  "1 after drag: 1000 / 100" },
        { "editor_tick",   100, 1000,  "2 tick: 1000 / 100" },
        { "editor_tick",   1000, 10000, "2 tick: 10000 / 1000" },
        { "rotate_root",   1000, 10000, "4 rotate: 10000 / 1000" },
        { "move_root",     1000, 10000, "4 move: 10000 / 1000" },
    };

    for (const auto& g : growths)
    {
        const auto* small = find (g.key, g.from);
        const auto* large = find (g.key, g.to);

        // Both sizes must have run without error, and the smaller time must be above zero because
        // it is the divisor.
        if (small == nullptr || large == nullptr || small->ours <= 0.0 || ! small->error.empty() || ! large->error.empty())
            continue;

        // The reference's own growth, beside: what the machine's caches make of
        // ten times the data.
        const auto growth = large->ours / small->ours;
        // Stays blank for cases without a paired reference, such as the editor tick.
        const auto reference = ! small->reference.empty() && small->theirs > 0.0
                                 ? small->reference + " " + format ("%.2fx", large->theirs / small->theirs) : std::string();
        // From 2 ms to 21 ms is 10.50x and met; from 2 ms to 25 ms is 12.50x and missed. The limit
        // applies to our growth alone, whatever the reference's is.
        out << pad (g.title, 30) << pad ("", 9) << pad ("", 12) << pad (reference, 32) << pad (format ("%.2fx", growth), 25)
            << "<= 12x" << (growth <= 12.0 ? " (met)" : " (MISSED)") << "\n";
    }

    out << std::string (130, '-') << "\n"
        << "Ratios are ours / reference per round of alternating batches; the verdict reads the median.\n"
        << "8 idle CPU: scripts/measure-idle.sh (a separate measurement of the running application)\n";
}
