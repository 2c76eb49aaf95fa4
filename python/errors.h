// The module's exceptions, and the host's and the command's errors raised
// as them with their messages unchanged.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pixamo::python {

// PluginError, FrameError, SceneError and RunWarning, and the translation of every
// error the libraries below throw.
void registerErrors(pybind11::module_ &module);

// FrameError with the message, and the failure lines and the count of
// frames written as its attributes "failures" and "written".
[[noreturn]] void raiseFrameError(const std::string &message, const std::vector<std::string> &failures,
                                  int written);

// Text from the libraries below, which may hold file names in the file
// system's bytes, as Python shows such names: what is not UTF-8 as
// os.fsdecode's surrogate escapes.
pybind11::str fileSystemText(const std::string &text);

// Each line as a RunWarning, the command's notes ("note: colour layers left
// unfiltered: ..."); raises when warnings are made errors.
void warnNotes(const std::vector<std::string> &notes);

}  // namespace pixamo::python
