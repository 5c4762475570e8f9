#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/**
    Google Benchmark's console output, followed by one table that puts each
    case of ours next to its references: case, size, our time per call, the
    reference's, the median ratio of the alternating rounds with its lowest
    and highest, and the target. The editor tick's reference is its 66 ms
    period. The undo history's memory follows, from its benchmarks' counters.
*/
class PairedTableReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Row
    {
        std::string reference;   // empty: ours alone
        double ours = 0.0;       // seconds per call
        double theirs = 0.0;
        double ratio = 0.0, lowest = 0.0, highest = 0.0;
        int rounds = 0;
        std::string error;
        std::map<std::string, double> counters;   // ours alone: what the benchmark counted
    };

    // case key -> size -> one row per reference
    std::map<std::string, std::map<int, std::vector<Row>>> rows;

    void printTable (std::ostream& out) const;
    void printHistoryMemory (std::ostream& out) const;
    const Row* find (const std::string& key, int size) const;
};
