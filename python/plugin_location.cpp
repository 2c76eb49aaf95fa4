/*
 * Prefers a non-empty environment value, else asks the dynamic loader which file holds a function
 * of this module.
 */
#include "python/plugin_location.h"

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

namespace pixamo::python {

namespace {

constexpr char pluginFileName[] = "qv_pixamo.p";

// Any address inside this module's file.
void moduleAnchor() {}

}  // namespace

std::string defaultPluginPath() {
    if (const char *fromEnvironment = std::getenv("PIXAMO_PLUGIN"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    Dl_info info{};
    // Where the loader cannot tell, the bare name is returned, a path relative to the working
    // directory.
    if (dladdr(reinterpret_cast<void *>(&moduleAnchor), &info) == 0 || info.dli_fname == nullptr)
        return pluginFileName;
    return (std::filesystem::path(info.dli_fname).parent_path() / pluginFileName).string();
}

}  // namespace pixamo::python
