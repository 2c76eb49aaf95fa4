// Scene files on disk: read whole and checked, written whole and atomically.
#pragma once

#include "host/scene_format.h"

#include <string>

namespace pixamo::host {

// Scene files beyond this size are refused unread: no scene comes near it.
inline constexpr long long largestSceneFile = 4 << 20;

// Throws SceneError for a file that is missing, unreadable, too large or
// malformed; nothing of such a file is returned.
Scene readSceneFile(const std::string &path);

// Writes the scene to a new file in the same folder, then renames it over
// path, so that a failed save leaves the previous file as it was and no
// temporary file behind. An existing file's permissions are kept. A path
// that is a link is written through: the file it names is replaced, in
// that file's folder, and the link stays. Throws SceneError.
void writeSceneFile(const std::string &path, const Scene &scene);

}  // namespace pixamo::host
