/*
 * Counts frames and collects failures and notes under one mutex while workers report, passing each
 * finished frame to Python. The first exception from the callback is stored and ends further
 * calls. Once the workers are done, the caller raises it or chains it to the run's error; these
 * two steps take no mutex and need the GIL.
 */
#include "python/python_observer.h"

#include "python/errors.h"

#include <utility>

namespace py = pybind11;

namespace pixamo::python {

PythonObserver::PythonObserver(py::object progress, int total)
    : progress_(std::move(progress)), total_(total) {}

void PythonObserver::frameDone(const std::string &what) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (progress_.is_none() || callbackError_) return;
    // Taken while the mutex is held, so a thread holding the GIL must not wait for the mutex.
    py::gil_scoped_acquire locked;
    try {
        progress_(done_, total_, fileSystemText(what));
    } catch (py::error_already_set &error) {
        callbackError_ = std::move(error);
    }
}

void PythonObserver::frameFailed(const std::string &message) {
    std::lock_guard lock(mutex_);
    failures_.push_back(message);
}

std::vector<std::string> PythonObserver::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::shared_ptr<jobs::RunNotes> PythonObserver::noteKeeper() {
    return std::make_shared<jobs::RunNotes>([this](const std::string &line) {
        std::lock_guard lock(mutex_);
        notes_.push_back(line);
    });
}

std::vector<std::string> PythonObserver::notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

void PythonObserver::chainCallbackError(py::error_already_set &runError) {
    if (!callbackError_) return;
    // Fetched apart, the traceback goes back on the exception for the
    // cause to show where the callback raised.
    const py::object &cause = callbackError_->value();
    if (callbackError_->trace()) PyException_SetTraceback(cause.ptr(), callbackError_->trace().ptr());
    // PyException_SetCause takes over a reference, which inc_ref supplies.
    PyException_SetCause(runError.value().ptr(), cause.inc_ref().ptr());
    callbackError_.reset();
}

void PythonObserver::raiseCallbackError() {
    if (!callbackError_) return;
    py::error_already_set error = std::move(*callbackError_);
    callbackError_.reset();
    throw error;
}

}  // namespace pixamo::python
