// The committed inputs of a fuzz entry, seeds and findings alike, and their
// replay through the entry, for the tests that keep them covered.
#pragma once

#include "tests/fuzz/fuzz_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pixamo::fuzzing {

namespace fs = std::filesystem;

inline const fs::path fuzzDir = PIXAMO_FUZZ_DIR;

// Gathers the regular files directly inside corpus/<entry> and regressions/<entry>, without
// descending into subfolders.
inline std::vector<fs::path> inputsOf(const std::string &entry) {
    std::vector<fs::path> files;
    for (const char *folder : {"corpus", "regressions"}) {
        const fs::path dir = fuzzDir / folder / entry;
        // An entry may lack either folder; directory_iterator would throw on a missing one. With
        // both missing the list comes back empty, which the tests assert against.
        if (!fs::is_directory(dir)) continue;
        for (const fs::directory_entry &file : fs::directory_iterator(dir)) {
            if (file.is_regular_file()) files.push_back(file.path());
        }
    }
    // Directory iteration order is unspecified, so sorting by path keeps the replay order the same
    // between runs.
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<uint8_t> contentOf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    // Stream-buffer iterators copy raw bytes, whitespace included, where istream_iterator would
    // skip it.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void replay(void (*entry)(const uint8_t *, size_t), const std::vector<fs::path> &files) {
    for (const fs::path &file : files) {
        const std::vector<uint8_t> data = contentOf(file);
        try {
            entry(data.data(), data.size());
        } catch (const PropertyViolation &violation) {
            // ADD_FAILURE is non-fatal, so the loop goes on and one run reports every failing file
            // that throws.
            ADD_FAILURE() << file.string() << ": " << violation.what();
        } catch (const std::exception &error) {
            ADD_FAILURE() << file.string() << ": escaped exception: " << error.what();
        }
    }
}

}  // namespace pixamo::fuzzing
