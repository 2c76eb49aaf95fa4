/*
 * Loads a plug-in and makes configured filter instances. The constructor's instanceWith call uses
 * filter_, so plugin_ and filter_ must stay declared before instance_; destruction then runs in
 * reverse, instance first and plug-in last.
 */
#include "cli/filter_setup.h"

#include "host/scene_states.h"

namespace pixamo::cli {

ConfiguredFilter::ConfiguredFilter(const std::string &pluginPath, const host::Scene &scene)
    : plugin_(host::Plugin::open(pluginPath)), filter_(plugin_->activateFilter()),
      instance_(instanceWith(scene)) {}

host::FilterHandle ConfiguredFilter::instanceWith(const host::Scene &scene) const {
    host::FilterHandle instance = filter_->create();
    const host::SceneLoadState load(scene);
    instance.load(*load.state());
    return instance;
}

host::Scene ConfiguredFilter::savedScene() {
    host::SceneSaveState save;
    instance_.save(*save.state());
    return save.scene();
}

}  // namespace pixamo::cli
