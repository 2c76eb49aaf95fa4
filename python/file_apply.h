// pixamo.apply_file and pixamo.apply_sequence: the command's apply, the same
// plan, jobs and workers, reporting to Python instead of a progress bar.
#pragma once

#include <pybind11/pybind11.h>

namespace pixamo::python {

// One image (sequence false) or a frame pattern; the keywords as the
// command's options, plus plugin and progress. Returns None for an image,
// {"written": [...], "skipped": [...]} for a sequence.
pybind11::object applyFiles(const pybind11::object &input, const pybind11::object &output,
                            const pybind11::kwargs &keywords, bool sequence);

}  // namespace pixamo::python
