// The module's exceptions, and the host's and the command's errors raised
// as them with their messages unchanged.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pixamo::python {

// PluginError, FrameError and SceneError, and the translation of every
// error the libraries below throw.
void registerErrors(pybind11::module_ &module);

// FrameError with the message, and the failure lines and the count of
// frames written as its attributes "failures" and "written".
[[noreturn]] void raiseFrameError(const std::string &message, const std::vector<std::string> &failures,
                                  int written);

}  // namespace pixamo::python
