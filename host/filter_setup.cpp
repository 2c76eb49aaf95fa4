/*
 * Passes scenes into and out of filter instances through load and save states local to each call,
 * and builds a configured instance from a plug-in path.
 */
#include "host/filter_setup.h"

#include "host/scene_states.h"

namespace pixamo::host {

void loadSettings(FilterHandle &instance, const Scene &scene) {
    const SceneLoadState load(scene);
    instance.load(*load.state());
}

Scene savedSettings(FilterHandle &instance) {
    SceneSaveState save;
    instance.save(*save.state());
    return save.scene();
}

// The members' declaration order matters: instanceWith() needs filter_, which comes from plugin_,
// and destruction runs in reverse.
ConfiguredFilter::ConfiguredFilter(const std::string &pluginPath, const Scene &scene)
    : plugin_(Plugin::open(pluginPath)), filter_(plugin_->activateFilter()),
      instance_(instanceWith(scene)) {}

FilterHandle ConfiguredFilter::instanceWith(const Scene &scene) const {
    FilterHandle instance = filter_->create();
    loadSettings(instance, scene);
    return instance;
}

Scene ConfiguredFilter::savedScene() { return savedSettings(instance_); }

}  // namespace pixamo::host
