// Prints the usual console report, then one table of every pass with its
// time per pixel, its ratio to the interface floor and to OpenCV's masked
// recipe, and the peers' own times, over the same frame and tile size,
// medians over repetitions.
#pragma once

#include "bench/bench_case.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace pixamo::bench {

class ResultTable : public benchmark::ConsoleReporter {
public:
    explicit ResultTable(std::vector<BenchCase> cases);

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Figures {
        std::vector<double> nsPerPixel, floorNsPerPixel;
    };
    const Figures *figuresOf(const BenchCase &c) const;
    const Figures *peerFigures(const BenchCase &pass, Subject peer) const;
    void printPass(const BenchCase &c) const;

    std::vector<BenchCase> cases_;
    std::map<std::string, Figures> figures_;  // by case name
};

}  // namespace pixamo::bench
