// Keyword arguments named as the command's options (--mask-channel is
// mask_channel), filled into the command's own ApplyOptions.
#pragma once

#include "jobs/apply_plan.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixamo::python {

// clip is kept apart from the settings' flags, as the number for the
// scene's CLIP: a scene may hold any, and settings gives such a one back,
// where the command's --clip is only on or off.
struct KeywordOptions : jobs::ApplyOptions {
    std::optional<int32_t> clip;
};

// Every keyword with the option it stands for, in the command's order.
std::vector<std::pair<std::string, std::string>> applyKeywords();

// Each keyword given (None counts as not given) stored as the command
// would store its option. Throws TypeError for a keyword that is not one,
// naming the function, or for a value of the wrong kind.
void fillApplyOptions(KeywordOptions &options, const pybind11::dict &keywords, const char *function);
// The same for the filter's settings alone: size, type, clip,
// alpha_threshold and scene.
void fillSettingOptions(KeywordOptions &options, const pybind11::dict &keywords, const char *function);

// A path as str, bytes or os.PathLike, in the file system's bytes (those
// os.fsencode gives); TypeError naming what otherwise.
std::string pathText(const pybind11::handle &value, const char *what);

}  // namespace pixamo::python
