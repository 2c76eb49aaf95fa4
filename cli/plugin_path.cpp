/*
 * Resolves the link /proc/self/exe afresh on each call, so that the plug-in is looked for beside
 * the real executable even when the command was started through a symbolic link.
 */
#include "cli/plugin_path.h"

#include <filesystem>
#include <system_error>

namespace pixamo::cli {

std::string runningCommandPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "pixamo" : executable.string();
}

std::string defaultPluginPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return pluginFileName;
    return (executable.parent_path() / pluginFileName).string();
}

}  // namespace pixamo::cli
