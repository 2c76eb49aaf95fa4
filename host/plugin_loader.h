// The stand-in host's plug-in loader: opens a plug-in file, lists its
// servers and activates them.
//
// Lifetime: a LoadedFilter and every FilterHandle made from it keep the
// plug-in file loaded, so they may outlive the Plugin they came from. The
// module's shut-down runs and the file is unloaded when the Plugin and all
// of them are gone.
#pragma once

#include "host/loaded_filter.h"
#include "host/plugin_library.h"

#include <memory>
#include <string>
#include <vector>

namespace pixamo::host {

// The name under which the filter and its options interface are served.
inline constexpr char defaultFilterName[] = "QV_Pixamo";

struct ServerInfo {
    std::string className, name;
};

class Plugin {
public:
    // Opens the file and runs the module's start-up; throws PluginError
    // naming the file when it is not a usable plug-in.
    static std::unique_ptr<Plugin> open(const std::string &path);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const std::string &path() const { return library_->path(); }
    const ModuleRecord &record() const { return library_->record(); }
    // What the module's start-up returned.
    int32_t startupResult() const { return library_->startupResult(); }
    std::vector<ServerInfo> servers() const;
    bool hasServer(const std::string &className, const std::string &name) const;

    // Activates the "ImageFilterHandler" server of this name and, when the
    // list has one, the "ImageFilterInterface" server of the same name.
    // Throws PluginError when the filter server is absent, an activation
    // returns non-zero or leaves an operation unset.
    std::unique_ptr<LoadedFilter> activateFilter(const std::string &name = defaultFilterName);

    // One activation as it stands, with hostGlobalLookup(); returns the
    // activation's result. Throws PluginError when the server is absent.
    int32_t activate(const std::string &className, const std::string &name, int32_t version,
                     void *record);

private:
    explicit Plugin(std::shared_ptr<const PluginLibrary> library);

    std::shared_ptr<const PluginLibrary> library_;
};

}  // namespace pixamo::host
