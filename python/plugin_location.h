// Where the module finds its plug-in when no path is given.
#pragma once

#include <string>

namespace pixamo::python {

// $PIXAMO_PLUGIN when set, else "qv_pixamo.p" in the folder of this module's
// own file: the build places it there, and so does the install.
std::string defaultPluginPath();

}  // namespace pixamo::python
