#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

/**
    Google Benchmark's console output, followed by one table that puts each
    case of ours next to its reference: case, size, our time, the reference's
    time, ratio and target. The editor tick's reference is its 66 ms period.
    The undo history's memory follows, from its benchmarks' counters.
*/
class PairedTableReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Timing
    {
        double seconds = 0.0;   // real time per iteration
        std::string error;
    };

    struct Row
    {
        Timing ours;
        std::string referenceName;
        Timing reference;
        bool hasOurs = false;
        bool hasReference = false;
        std::map<std::string, double> counters;   // ours
    };

    // case key -> size -> row
    std::map<std::string, std::map<int, Row>> rows;

    void printTable (std::ostream& out) const;
    void printHistoryMemory (std::ostream& out) const;
};
