// The filter's settings on the way in (keywords laid over a scene, as the
// command lays its flags) and on the way out (what the instance saves).
#pragma once

#include "host/scene_format.h"
#include "python/apply_keywords.h"

#include <pybind11/pybind11.h>

#include <string>

namespace pixamo::python {

// True for the text of a scene rather than a path: it starts as every
// scene does, with "pixamo-scene" (after a byte-order mark, if any), and
// holds a line end.
bool isSceneText(const std::string &scene);

// The command's settings scene, except that a scene given as text is read
// as such (its messages name "<scene>") and clip is laid over it as the
// number given. Throws UsageError, SceneError.
host::Scene filterScene(const KeywordOptions &options);

// size, type, clip and alpha_threshold of a scene the instance saved, as
// the filter's keywords take them: a type of 0 to 5 by its name, clip as
// a bool when it is 0 or 1; other values as they are.
pybind11::dict settingsDict(const host::Scene &saved);

}  // namespace pixamo::python
