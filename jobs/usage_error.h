// A command line the command must refuse before doing anything: exit 2.
#pragma once

#include <stdexcept>

namespace pixamo::jobs {

struct UsageError : std::runtime_error {
    using runtime_error::runtime_error;
};

}  // namespace pixamo::jobs
