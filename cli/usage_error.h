// A command line the command must refuse before doing anything: exit 2.
#pragma once

#include <stdexcept>

namespace pixamo::cli {

struct UsageError : std::runtime_error {
    using runtime_error::runtime_error;
};

}  // namespace pixamo::cli
