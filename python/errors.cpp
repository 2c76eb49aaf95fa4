/*
 * Defines the Python module's exception types, turns the libraries' C++ errors into them, and
 * raises frame errors and warnings for the other bindings. registerErrors has to run first,
 * because it fills the type pointers that the rest relies on. Error messages pass through one
 * decoder, so a file name that is not UTF-8 survives in them.
 */
#include "python/errors.h"

#include "frames/image_file.h"
#include "frames/movie_error.h"
#include "host/plugin_library.h"
#include "host/scene_format.h"
#include "jobs/apply_plan.h"
#include "jobs/frame_job.h"
#include "jobs/frame_report.h"
#include "jobs/usage_error.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace pixamo::python {

namespace {

// Kept for the life of the interpreter, like the module that defines it.
PyObject *pluginErrorType = nullptr;
PyObject *frameErrorType = nullptr;
PyObject *sceneErrorType = nullptr;
PyObject *runWarningType = nullptr;

// Sets the Python error without throwing, as a translator must. The text goes in as a ready str
// because PyErr_SetString would decode it as UTF-8.
void raise(PyObject *type, const std::exception &error) {
    PyErr_SetObject(type, fileSystemText(error.what()).ptr());
}

}  // namespace

void registerErrors(py::module_ &module) {
    auto &pluginError = py::register_exception<host::PluginError>(module, "PluginError", PyExc_RuntimeError);
    pluginError.doc() = "The plug-in file cannot be used: the loader's refusal, starting with the file's path.";
    pluginErrorType = pluginError.ptr();
    auto &frameError = py::register_exception<jobs::FrameError>(module, "FrameError", PyExc_RuntimeError);
    frameError.doc() =
        "A frame could not be filtered or written; the message is the command's, naming the file or "
        "frame at fault. For sequences, 'failures' lists one line per failed frame and 'written' "
        "counts the frames written.";
    frameErrorType = frameError.ptr();
    // Based on ValueError, so a caller catching ValueError gets scene errors as well as the usage
    // errors translated below.
    auto &sceneError = py::register_exception<host::SceneError>(module, "SceneError", PyExc_ValueError);
    sceneError.doc() = "A scene file or text that cannot be read, naming the file and line at fault.";
    sceneErrorType = sceneError.ptr();

    runWarningType = PyErr_NewExceptionWithDoc(
        "pixamo.RunWarning",
        "What the command says once a run, e.g. \"note: colour layers left unfiltered: ...\" when only "
        "the main layer was filtered.",
        PyExc_UserWarning, nullptr);
    if (runWarningType == nullptr) throw py::error_already_set();
    // add_object takes over a reference, so it is given one of its own and runWarningType keeps
    // the one it was created with.
    module.add_object("RunWarning", py::reinterpret_borrow<py::object>(runWarningType));

    // Registered after the exceptions above because pybind11 tries the newest translator first;
    // otherwise their default translators would take these errors. The lambda captures nothing and
    // reads the types from the file's pointers. An error that matches no clause leaves it and goes
    // on to the next translator.
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const host::PluginError &error) {
            raise(pluginErrorType, error);
        } catch (const jobs::FrameError &error) {
            raise(frameErrorType, error);
        } catch (const jobs::UsageError &error) {
            raise(PyExc_ValueError, error);
        } catch (const jobs::NoFramesError &error) {
            raise(frameErrorType, error);
        } catch (const frames::ImageError &error) {
            raise(frameErrorType, error);
        } catch (const frames::MovieError &error) {
            raise(frameErrorType, error);
        } catch (const jobs::FrameReportError &error) {
            raise(frameErrorType, error);
        } catch (const host::SceneError &error) {
            raise(sceneErrorType, error);
        }
    });
}

void raiseFrameError(const std::string &message, const std::vector<std::string> &failures, int written) {
    // The exception object is built by calling the type, so that the attributes can be set on it
    // before it is raised.
    py::object error = py::reinterpret_borrow<py::object>(frameErrorType)(fileSystemText(message));
    py::list failureLines;
    for (const std::string &failure : failures) failureLines.append(fileSystemText(failure));
    error.attr("failures") = failureLines;
    error.attr("written") = written;
    // Python uses a value that is already an instance of the type as it is, which keeps both
    // attributes.
    PyErr_SetObject(frameErrorType, error.ptr());
    throw py::error_already_set();
}

py::str fileSystemText(const std::string &text) {
    // With a UTF-8 file system encoding, a stray byte 0xE9 becomes the surrogate U+DCE9.
    PyObject *decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (decoded == nullptr) throw py::error_already_set();
    // The decoder returned a new reference; stealing it avoids a leak.
    return py::reinterpret_steal<py::str>(decoded);
}

// Stops at the first note that a warning filter turns into an error, so later notes are not
// issued.
void warnNotes(const std::vector<std::string> &notes) {
    for (const std::string &note : notes)
        if (PyErr_WarnEx(runWarningType, note.c_str(), 1) != 0) throw py::error_already_set();
}

}  // namespace pixamo::python
