// The plug-in loaded as a host loads it, its filter activated and one
// instance made and given its settings.
#pragma once

#include "host/plugin_loader.h"
#include "host/scene_format.h"

#include <memory>
#include <string>

namespace pixamo::host {

// The scene's settings handed to the instance through its own load operation.
void loadSettings(FilterHandle &instance, const Scene &scene);
// The scene the instance's own save operation produces.
Scene savedSettings(FilterHandle &instance);

class ConfiguredFilter {
public:
    // Throws PluginError for a file that is no usable plug-in.
    ConfiguredFilter(const std::string &pluginPath, const Scene &scene);

    FilterHandle &instance() { return instance_; }
    const FilterHandle &instance() const { return instance_; }
    const LoadedFilter &filter() const { return *filter_; }

    // Another instance of the same filter, given the scene's settings.
    FilterHandle instanceWith(const Scene &scene) const;

    // The scene the instance's own save produces.
    Scene savedScene();

private:
    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<LoadedFilter> filter_;
    FilterHandle instance_;
};

}  // namespace pixamo::host
