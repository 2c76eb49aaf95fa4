/*
 * Runs one filter instance on numpy frames and hands its settings back to Python. A frame is
 * checked, copied into the host's planes, filtered there and copied out to the target array. Each
 * operation on a held instance first takes its in-use flag, so a second thread gets an error
 * instead of entering it. The plug-in side opens the module, activates its filter once and makes
 * instances from keyword settings.
 */
#include "python/filter_object.h"

#include "host/filter_setup.h"
#include "host/frame_access.h"
#include "host/scene_file.h"
#include "python/apply_keywords.h"
#include "python/filter_settings.h"
#include "python/frame_arrays.h"
#include "python/plugin_location.h"

#include <vector>

namespace py = pybind11;

namespace pixamo::python {

// ---- Filter -----------------------------------------------------------------

Filter::Use::Use(std::atomic<bool> &inUse) : inUse_(inUse) {
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together one sees false and goes on. The other's constructor throws, so its destructor does
    // not run and cannot clear the flag the first one holds.
    if (inUse_.exchange(true))
        throw std::runtime_error(
            "this Filter is in use on another thread; give each thread its own "
            "with Filter.copy()");
}

Filter::Use::~Use() { inUse_.store(false); }

Filter::Filter(host::FilterHandle instance) : instance_(std::move(instance)) {}

void Filter::filterInto(const py::array &rgba, const py::array &mask, const py::array &target) {
    const ColourArray input = colourArray(rgba, false);
    const MaskArray marks = maskArray(mask, input);
    const ColourArray output = colourArray(target, true);
    const Use use(inUse_);
    // Released after the arrays are checked and the flag is taken. Unwinding regains the lock
    // before marks drops its numpy reference, which needs it.
    py::gil_scoped_release unlocked;
    const host::FramePlanes planes = framePlanes(input, marks);
    host::FrameAccess access(planes);
    instance_.process(access);
    // As in the command: the pass writes every pixel at least once; one that
    // wrote none could not get memory for its tables.
    if (planes.pixelCount() > 0 && access.colourWrites() == 0) throw std::bad_alloc();
    // Reached once the pass has succeeded, so a failed one leaves the target's pixels as they
    // were.
    storeFrame(access.output(), output);
}

py::array Filter::apply(const py::array &rgba, const py::array &mask) {
    const ColourArray input = colourArray(rgba, false);
    py::array_t<float> result({static_cast<py::ssize_t>(input.height), static_cast<py::ssize_t>(input.width),
                               static_cast<py::ssize_t>(input.channels)});
    filterInto(rgba, mask, result);
    return result;
}

// One array can be both input and target because framePlanes copies colour and mask before
// storeFrame writes. The mask may even be a view of rgba's alpha.
void Filter::applyInPlace(const py::array &rgba, const py::array &mask) { filterInto(rgba, mask, rgba); }

py::dict Filter::settings() {
    const Use use(inUse_);
    return settingsDict(host::savedSettings(instance_));
}

void Filter::saveScene(const py::object &path) {
    const std::string file = pathText(path, "path");
    const Use use(inUse_);
    host::writeSceneFile(file, host::savedSettings(instance_));
}

std::unique_ptr<Filter> Filter::copy() {
    const Use use(inUse_);
    return std::make_unique<Filter>(instance_.clone());
}

// Takes no Use of its own: settings() takes one, and a second nested around it would be refused.
std::string Filter::repr() {
    std::string text = "pixamo.Filter(";
    bool first = true;
    for (const auto &[key, value] : settings()) {
        text += (first ? "" : ", ") + py::str(key).cast<std::string>() + "=" +
                py::repr(value).cast<std::string>();
        first = false;
    }
    return text + ")";
}

// ---- PluginObject -------------------------------------------------------

PluginObject::PluginObject(const py::object &path)
    : plugin_(host::Plugin::open(path.is_none() ? defaultPluginPath() : pathText(path, "path"))),
      filter_(plugin_->activateFilter()) {}

py::list PluginObject::servers() const {
    py::list list;
    for (const host::ServerInfo &server : plugin_->servers())
        list.append(py::make_tuple(server.className, server.name));
    return list;
}

std::unique_ptr<Filter> PluginObject::filter(const py::dict &settings) const {
    KeywordOptions options;
    fillSettingOptions(options, settings, "filter");
    host::FilterHandle instance = filter_->create();
    host::loadSettings(instance, filterScene(options));
    return std::make_unique<Filter>(std::move(instance));
}

}  // namespace pixamo::python
