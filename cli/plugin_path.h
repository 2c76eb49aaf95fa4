// Where the command finds its plug-in when --plugin is not given.
#pragma once

#include <string>

namespace pixamo::cli {

inline constexpr char pluginFileName[] = "qv_pixamo.p";

// "qv_pixamo.p" in the folder of the running executable; plain
// "qv_pixamo.p" when that folder cannot be found.
std::string defaultPluginPath();

// The running executable, absolute; "pixamo" when it cannot be found.
std::string runningCommandPath();

}  // namespace pixamo::cli
