// The filter's settings as given on the command line, and the scene they
// become: flags are blocks laid over what the load takes from the scene
// given with --scene.
#pragma once

#include "host/scene_format.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pixamo::jobs {

// Texts as typed; empty when the flag was not given.
struct SettingFlags {
    std::optional<std::string> size, type, alphaThreshold;
    std::optional<bool> clip;
    std::optional<std::string> sceneFile;
};

// The number values are only checked for being numbers of 32-bit range;
// a size of 0 or a type of 9 is passed on as a scene would pass it. Each
// throws UsageError naming the flag and the text.
int32_t parseIntegerFlag(const std::string &flag, const std::string &text);
float parseRealFlag(const std::string &flag, const std::string &text);
// A name ("average" ... "color2", any case) or a number.
int32_t parseTypeFlag(const std::string &text);

// The name of a type value, or "" outside 0 to 5.
std::string typeName(int32_t type);

// Checks every flag given; throws UsageError for the first bad one.
void checkSettingFlags(const SettingFlags &flags);

// The blocks the instance's load takes from --scene (or an empty scene,
// headed by "HED1" 0) with every flag given set as its block. Throws
// UsageError for a bad flag and SceneError for a bad scene file.
host::Scene settingsScene(const SettingFlags &flags);
// The same over a scene already at hand (sceneFile is not read).
host::Scene withSettingFlags(const host::Scene &scene, const SettingFlags &flags);

}  // namespace pixamo::jobs
