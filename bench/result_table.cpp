/*
 * Gathers per-pixel times while the benchmark library reports its runs, then prints them side by
 * side once the runs are over. ReportRuns files each repetition's counters under the benchmark's
 * function name; Finalize walks the cases and looks the figures up again by BenchCase::name(), for
 * a pass and for its peers. The two names have to agree, or a row or a peer's column comes out
 * without figures.
 */
#include "bench/result_table.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace pixamo::bench {

namespace {

// Takes a copy because sorting reorders the values. An even count averages the two in the middle:
// 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

const char *typeLabel(int32_t type) {
    static const char *labels[] = {"Average", "Area", "Color", "Average2", "Area2", "Color2"};
    return type >= 0 && type <= 5 ? labels[type] : "copy";
}

// A ratio equal to the target passes, and "ok" is padded to the width of "MISS" so that the limits
// line up. A case without a target gets an empty cell.
std::string verdict(double ratio, const std::optional<double> &target) {
    if (!target) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%s <=%.2f", ratio <= *target ? "ok  " : "MISS", *target);
    return text;
}

}  // namespace

// Colour on a terminal only, so that a report sent to a file stays plain.
ResultTable::ResultTable(std::vector<BenchCase> cases)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), cases_(std::move(cases)) {}

void ResultTable::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Aggregates worked out by the library would count as extra samples, so they are left out
        // of the medians taken here.
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        Figures &figures = figures_[run.run_name.function_name];
        const auto counter = [&](const char *name) {
            const auto found = run.counters.find(name);
            return found == run.counters.end() ? 0.0 : found->second.value;
        };
        figures.nsPerPixel.push_back(counter("ns_px"));
        // counter() gives 0.0 for a missing name, which would pull the floor's median down; a run
        // without this counter adds no sample instead.
        if (run.counters.count("floor_ns_px") != 0) figures.floorNsPerPixel.push_back(counter("floor_ns_px"));
    }
}

const ResultTable::Figures *ResultTable::figuresOf(const BenchCase &c) const {
    const auto found = figures_.find(c.name());
    return found == figures_.end() ? nullptr : &found->second;
}

const ResultTable::Figures *ResultTable::peerFigures(const BenchCase &pass, Subject peer) const {
    // Changing the subject in a copy gives the name the peer's runs are filed under; null means
    // they left no figures.
    BenchCase recipe = pass;
    recipe.subject = peer;
    return figuresOf(recipe);
}

void ResultTable::printPass(const BenchCase &c) const {
    const Figures *pass = figuresOf(c);
    // A case that did not run, or whose runs all failed, gets no row.
    if (pass == nullptr) return;
    const double ns = median(pass->nsPerPixel), floor = median(pass->floorNsPerPixel);
    std::printf("%-6s %-7s %-5s %-9s %4d %9.2f %9.2f %7.3f %-10s", c.frame.shape.name, imageName(c.frame.image),
                coverageName(c.frame.coverage), typeLabel(c.type), c.pixelSize, ns, floor, ns / floor,
                verdict(ns / floor, c.floorTarget()).c_str());
    const Figures *plain = peerFigures(c, Subject::openCv), *vips = peerFigures(c, Subject::vips);
    const Figures *maskedFigures = peerFigures(c, Subject::openCvMasked);
    if (plain != nullptr) std::printf(" %9.2f", median(plain->nsPerPixel));
    else std::printf(" %9s", "-");
    if (vips != nullptr) std::printf(" %10.2f", median(vips->nsPerPixel));
    else std::printf(" %10s", "-");
    if (maskedFigures != nullptr) {
        const double maskedNs = median(maskedFigures->nsPerPixel);
        std::printf(" %9.2f %7.3f %s", maskedNs, ns / maskedNs, verdict(ns / maskedNs, c.openCvTarget()).c_str());
    } else {
        std::printf(" %9s %7s", "-", "-");
    }
    std::printf("\n");
}

void ResultTable::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nns per pixel, single thread, medians over repetitions; x floor: the pass over the same host\n"
                "calls made with no computation; cv and vips: the plain recipes of OpenCV and libvips over\n"
                "the whole frame; x cv: the pass over OpenCV's masked recipe\n\n");
    std::printf("%-6s %-7s %-5s %-9s %4s %9s %9s %7s %-10s %9s %10s %9s %7s %s\n", "frame", "image", "mask", "type",
                "size", "ns/px", "floor", "x floor", "target", "cv ns/px", "vips ns/px", "cv mask", "x cv", "target");
    for (const BenchCase &c : cases_)
        if (c.subject == Subject::pass) printPass(c);
    std::fflush(stdout);
}

}  // namespace pixamo::bench
