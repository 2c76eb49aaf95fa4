// The plug-in loaded as a host loads it, its filter activated and one
// instance made and given its settings.
#pragma once

#include "host/plugin_loader.h"
#include "host/scene_format.h"

#include <memory>
#include <string>

namespace pixamo::cli {

class ConfiguredFilter {
public:
    // Throws host::PluginError for a file that is no usable plug-in.
    ConfiguredFilter(const std::string &pluginPath, const host::Scene &scene);

    host::FilterHandle &instance() { return instance_; }
    const host::FilterHandle &instance() const { return instance_; }
    const host::LoadedFilter &filter() const { return *filter_; }

    // Another instance of the same filter, given the scene's settings.
    host::FilterHandle instanceWith(const host::Scene &scene) const;

    // The scene the instance's own save produces.
    host::Scene savedScene();

private:
    std::unique_ptr<host::Plugin> plugin_;
    std::unique_ptr<host::LoadedFilter> filter_;
    host::FilterHandle instance_;
};

}  // namespace pixamo::cli
