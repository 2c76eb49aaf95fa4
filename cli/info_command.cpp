#include "cli/commands.h"

#include "host/plugin_loader.h"
#include "host/scene_format.h"
#include "host/scene_spelling.h"
#include "host/scene_states.h"
#include "jobs/settings_flags.h"

#include <cstdio>

namespace pixamo::cli {

namespace {

// Activates one server as a host would, into a record of its class.
std::string activationOutcome(host::Plugin &plugin, const host::ServerInfo &server) {
    int32_t result;
    if (server.className == FILTER_HANDLER_CLASS) {
        InstanceOps instanceOps{};
        ItemOps itemOps{};
        HandlerRecord record{&instanceOps, &itemOps, nullptr, nullptr};
        result = plugin.activate(server.className, server.name, SERVER_INTERFACE_VERSION, &record);
    } else if (server.className == FILTER_INTERFACE_CLASS) {
        InterfaceRecord record{};
        result = plugin.activate(server.className, server.name, SERVER_INTERFACE_VERSION, &record);
    } else {
        return "a class this host does not run; not activated";
    }
    return result == 0 ? "activates (interface version " + std::to_string(SERVER_INTERFACE_VERSION) + ")"
                       : "refuses activation (result " + std::to_string(result) + ")";
}

std::string blockText(const host::SceneBlock &block) {
    std::string text = host::blockName(block.id);
    for (const host::SceneValue &value : block.values)
        text += " " + host::spellValue(value);
    return text;
}

void printDefaults(host::Plugin &plugin) {
    std::unique_ptr<host::LoadedFilter> filter = plugin.activateFilter();
    host::FilterHandle instance = filter->create();
    host::SceneSaveState save;
    instance.save(*save.state());
    std::string blocks;
    for (const host::SceneBlock &block : save.scene().blocks) blocks += (blocks.empty() ? "" : ", ") + blockText(block);
    std::printf("new instance: \"%s\"; saves %s\n", instance.describe().c_str(), blocks.c_str());
    std::printf("options panel: %s\n", filter->hasOptions() ? "served" : "not served");
}

}  // namespace

int runInfo(const std::string &pluginPath) {
    std::unique_ptr<host::Plugin> plugin = host::Plugin::open(pluginPath);
    const ModuleRecord &record = plugin->record();
    std::printf("plug-in: %s\n", plugin->path().c_str());
    std::printf("module record: sync 0x%08X, version %d, machine 0x%X; start-up returned %d\n",
                record.syncWord, record.version, record.machineWord, plugin->startupResult());
    const std::vector<host::ServerInfo> servers = plugin->servers();
    std::printf("servers: %zu\n", servers.size());
    for (const host::ServerInfo &server : servers)
        std::printf("  %s \"%s\": %s\n", server.className.c_str(), server.name.c_str(),
                    activationOutcome(*plugin, server).c_str());
    if (plugin->hasServer(FILTER_HANDLER_CLASS, host::defaultFilterName)) printDefaults(*plugin);
    return exitSuccess;
}

}  // namespace pixamo::cli
