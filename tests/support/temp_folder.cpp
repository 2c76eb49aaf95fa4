/*
 * Builds the folder name from the process ID and a counter, so test processes running side by
 * side, and several folders within one, stay apart.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pixamo::testing {

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("pixamo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears what an earlier process with the same ID may have left.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error_code form reports failure without throwing out of the destructor.
    fs::remove_all(path_, error);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pixamo::testing
