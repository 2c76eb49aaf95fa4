#include "host/filter_setup.h"

#include "host/scene_states.h"

namespace pixamo::host {

ConfiguredFilter::ConfiguredFilter(const std::string &pluginPath, const Scene &scene)
    : plugin_(Plugin::open(pluginPath)), filter_(plugin_->activateFilter()),
      instance_(instanceWith(scene)) {}

FilterHandle ConfiguredFilter::instanceWith(const Scene &scene) const {
    FilterHandle instance = filter_->create();
    const SceneLoadState load(scene);
    instance.load(*load.state());
    return instance;
}

Scene ConfiguredFilter::savedScene() {
    SceneSaveState save;
    instance_.save(*save.state());
    return save.scene();
}

}  // namespace pixamo::host
