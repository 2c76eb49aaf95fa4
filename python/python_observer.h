// A RunObserver that calls a Python progress callback from the workers.
#pragma once

#include "jobs/run_notes.h"
#include "jobs/run_observer.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::python {

class PythonObserver final : public jobs::RunObserver {
public:
    // progress(done, total, output) for every frame written; None for no
    // calls.
    PythonObserver(pybind11::object progress, int total);
    PythonObserver(const PythonObserver &) = delete;
    PythonObserver &operator=(const PythonObserver &) = delete;

    void frameDone(const std::string &what) override;
    void frameFailed(const std::string &message) override;

    // The failure lines, in the order they came.
    std::vector<std::string> failures() const;
    // Where the run's notes (each line once) are kept for notes().
    std::shared_ptr<jobs::RunNotes> noteKeeper();
    std::vector<std::string> notes() const;
    // Raises what the callback raised first; later calls were not made.
    void raiseCallbackError();
    // Makes what the callback raised the __cause__ of the run's own error,
    // so that the one does not hide the other; it is not raised again.
    void chainCallbackError(pybind11::error_already_set &runError);

private:
    mutable std::mutex mutex_;
    pybind11::object progress_;
    int total_;
    int done_ = 0;
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
    std::optional<pybind11::error_already_set> callbackError_;
};

}  // namespace pixamo::python
