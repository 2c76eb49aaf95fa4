// Keyword arguments named as the command's options (--mask-channel is
// mask_channel), filled into the command's own ApplyOptions.
#pragma once

#include "jobs/apply_plan.h"

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace pixamo::python {

// Every keyword with the option it stands for, in the command's order.
std::vector<std::pair<std::string, std::string>> applyKeywords();

// Each keyword given (None counts as not given) stored as the command
// would store its option. Throws TypeError for a keyword that is not one,
// naming the function, or for a value of the wrong kind.
void fillApplyOptions(jobs::ApplyOptions &options, const pybind11::dict &keywords, const char *function);
// The same for the filter's settings alone: size, type, clip,
// alpha_threshold and scene.
void fillSettingOptions(jobs::ApplyOptions &options, const pybind11::dict &keywords, const char *function);

// A path as str, bytes or os.PathLike, in the file system's bytes (those
// os.fsencode gives); TypeError naming what otherwise.
std::string pathText(const pybind11::handle &value, const char *what);

}  // namespace pixamo::python
