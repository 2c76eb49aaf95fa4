/*
 * Forwards the plug-in calls to one shared PluginLibrary, which does the loading and checking.
 * Activating a filter hands over the shared pointer itself, so the library's lifetime is not tied
 * to this object.
 */
#include "host/plugin_loader.h"

namespace pixamo::host {

std::unique_ptr<Plugin> Plugin::open(const std::string &path) {
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<Plugin>(new Plugin(std::make_shared<const PluginLibrary>(path)));
}

Plugin::Plugin(std::shared_ptr<const PluginLibrary> library) : library_(std::move(library)) {}

Plugin::~Plugin() = default;

std::vector<ServerInfo> Plugin::servers() const {
    std::vector<ServerInfo> servers;
    for (const ServerEntry &entry : library_->servers())
        servers.push_back({entry.className, entry.name});
    return servers;
}

bool Plugin::hasServer(const std::string &className, const std::string &name) const {
    return library_->findServer(className, name) != nullptr;
}

std::unique_ptr<LoadedFilter> Plugin::activateFilter(const std::string &name) {
    return LoadedFilter::activate(library_, name);
}

int32_t Plugin::activate(const std::string &className, const std::string &name, int32_t version,
                         void *record) {
    return library_->activate(className, name, version, record);
}

}  // namespace pixamo::host
