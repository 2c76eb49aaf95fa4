// pixamo.Plugin and pixamo.Filter: the plug-in file loaded and activated as
// the command does, and one instance of its filter.
#pragma once

#include "host/plugin_loader.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <string>

namespace pixamo::python {

class Filter {
public:
    explicit Filter(host::FilterHandle instance);
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    // A new array of the input's shape; the interpreter runs on meanwhile.
    pybind11::array apply(const pybind11::array &rgba, const pybind11::array &mask);
    void applyInPlace(const pybind11::array &rgba, const pybind11::array &mask);

    pybind11::dict settings();
    void saveScene(const pybind11::object &path);
    std::unique_ptr<Filter> copy();
    std::string repr();

private:
    // Holds the instance for one operation; a second at once, from another
    // thread, is refused rather than let into the same instance.
    class Use {
    public:
        explicit Use(std::atomic<bool> &inUse);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        std::atomic<bool> &inUse_;
    };

    void filterInto(const pybind11::array &rgba, const pybind11::array &mask, const pybind11::array &target);

    host::FilterHandle instance_;
    std::atomic<bool> inUse_{false};
};

class PluginObject {
public:
    // The default path when none is given; throws PluginError.
    explicit PluginObject(const pybind11::object &path);

    const std::string &path() const { return plugin_->path(); }
    pybind11::list servers() const;
    // Keywords as the command's settings flags; scene a path or a scene's
    // text. TypeError for any other keyword, as Python words it.
    std::unique_ptr<Filter> filter(const pybind11::dict &settings) const;

private:
    std::unique_ptr<host::Plugin> plugin_;
    std::unique_ptr<host::LoadedFilter> filter_;
};

}  // namespace pixamo::python
