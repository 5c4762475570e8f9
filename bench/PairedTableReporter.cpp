#include "PairedTableReporter.h"
#include "BenchCases.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace
{
    std::string formatTime (double seconds)
    {
        char text[32];

        if (seconds >= 1.0e-3)
            std::snprintf (text, sizeof (text), "%.3f ms", seconds * 1.0e3);
        else if (seconds >= 1.0e-6)
            std::snprintf (text, sizeof (text), "%.3f us", seconds * 1.0e6);
        else
            std::snprintf (text, sizeof (text), "%.1f ns", seconds * 1.0e9);

        return text;
    }

    std::string format (const char* pattern, double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), pattern, value);
        return text;
    }

    std::string pad (std::string text, size_t width)
    {
        if (text.size() < width)
            text.append (width - text.size(), ' ');
        return text;
    }
}

void PairedTableReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        // With repetitions, the median stands for the case.
        const bool isAggregate = run.run_type == Run::RT_Aggregate;

        if (isAggregate && run.aggregate_name != "median")
            continue;

        std::istringstream name (run.run_name.function_name);
        std::string key, sizeText, implementation;
        std::getline (name, key, '/');
        std::getline (name, sizeText, '/');
        std::getline (name, implementation, '/');

        if (key.empty() || implementation.empty())
            continue;

        Timing timing;
        timing.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);

        if (run.error_occurred)
            timing.error = run.error_message;

        auto& row = rows[key][std::atoi (sizeText.c_str())];

        if (implementation == "ours")
        {
            if (! row.hasOurs || isAggregate)
            {
                row.ours = timing;

                for (const auto& [counterName, counter] : run.counters)
                    row.counters[counterName] = counter.value;
            }
            row.hasOurs = true;
        }
        else
        {
            if (! row.hasReference || isAggregate)
                row.reference = timing;
            row.referenceName = implementation;
            row.hasReference = true;
        }
    }
}

void PairedTableReporter::Finalize()
{
    ConsoleReporter::Finalize();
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

        if (! headed)
        {
            out << "\n" << pad ("undo history after 200 steps", 36) << pad ("parts", 7) << pad ("counted", 12)
                << pad ("heap", 12) << pad ("per step", 12) << "rig records\n" << std::string (100, '-') << "\n";
            headed = true;
        }

        for (const auto& [size, row] : found->second)
        {
            if (! row.ours.error.empty())
            {
                out << pad (key, 36) << pad (std::to_string (size), 7) << "skipped: " << row.ours.error << "\n";
                continue;
            }

            auto counter = [&row] (const char* name)
            {
                const auto c = row.counters.find (name);
                return c != row.counters.end() ? c->second : 0.0;
            };

            const auto title = std::string (key) == "history_memory" ? "typical actions" : "every part moved each step";
            out << pad (title, 36) << pad (std::to_string (size), 7)
                << pad (format ("%.2f MB", counter ("history_MB")), 12)
                << pad (format ("%.2f MB", counter ("heap_MB")), 12)
                << pad (format ("%.0f B", counter ("bytes_per_step")), 12)
                << format ("%.2f MB", counter ("rig_records_MB")) << "\n";
        }
    }
}

void PairedTableReporter::printTable (std::ostream& out) const
{
    out << "\n"
        << pad ("case", 28) << pad ("parts", 7) << pad ("ours", 13) << pad ("reference", 24)
        << pad ("ratio", 12) << "target\n"
        << std::string (100, '-') << "\n";

    for (const auto& benchCase : benchCases)
    {
        const auto found = rows.find (benchCase.key);

        if (found == rows.end())
            continue;

        for (const auto& [size, row] : found->second)
        {
            std::string ours = row.hasOurs ? (row.ours.error.empty() ? formatTime (row.ours.seconds) : "skipped") : "-";
            std::string reference = "-";
            std::string ratio = "-";
            std::string verdict;

            const bool oursTimed = row.hasOurs && row.ours.error.empty();

            if (std::string (benchCase.key) == "editor_tick")
            {
                reference = "66 ms period";

                if (oursTimed)
                {
                    const auto share = row.ours.seconds / editorTickPeriod;
                    ratio = format ("%.1f%%", share * 100.0);

                    if (size == 100)
                        verdict = share < benchCase.targetRatio ? " (met)" : " (MISSED)";
                }
            }
            else if (row.hasReference)
            {
                reference = row.referenceName + " "
                            + (row.reference.error.empty() ? formatTime (row.reference.seconds) : "skipped");

                if (oursTimed && row.reference.error.empty() && row.reference.seconds > 0.0)
                {
                    const auto r = row.ours.seconds / row.reference.seconds;
                    ratio = format ("%.2fx", r);

                    // The canvas target holds at 100 and 1000 parts only.
                    const bool judged = benchCase.targetRatio > 0.0
                                     && ! (std::string (benchCase.key).rfind ("canvas_", 0) == 0 && size < 100);

                    if (judged)
                        verdict = r <= benchCase.targetRatio ? " (met)" : " (MISSED)";
                }
            }

            out << pad (benchCase.title, 28) << pad (std::to_string (size), 7) << pad (ours, 13)
                << pad (reference, 24) << pad (ratio, 12) << benchCase.target << verdict << "\n";

            if (! row.ours.error.empty())
                out << "    ours: " << row.ours.error << "\n";
            if (! row.reference.error.empty())
                out << "    reference: " << row.reference.error << "\n";
        }
    }

    // Linearity of the canvas: 1000 parts may cost at most 12 times 100 parts.
    // After an edit only the rows the edited part touched are painted again,
    // so that row also depends on where the scene's top part happens to lie.
    for (const auto* key : { "canvas_full", "canvas_paint" })
    {
        const auto canvas = rows.find (key);

        if (canvas == rows.end())
            continue;

        const auto hundred = canvas->second.find (100);
        const auto thousand = canvas->second.find (1000);

        if (hundred != canvas->second.end() && thousand != canvas->second.end()
            && hundred->second.hasOurs && thousand->second.hasOurs && hundred->second.ours.seconds > 0.0)
        {
            const auto growth = thousand->second.ours.seconds / hundred->second.ours.seconds;
            const auto title = std::string (key) == "canvas_full" ? "1 all moved: 1000 / 100" : "1 after edit: 1000 / 100";
            out << pad (title, 28) << pad ("", 7) << pad ("", 13) << pad ("", 24)
                << pad (format ("%.2fx", growth), 12) << "<= 12x" << (growth <= 12.0 ? " (met)" : " (MISSED)")
                << "\n";
        }
    }

    out << std::string (100, '-') << "\n"
        << "8 idle CPU: scripts/measure-idle.sh (a separate measurement of the running application)\n";
}
