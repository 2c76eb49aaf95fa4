// How block IDs and values are spelled in a scene file, both ways, kept
// together so that what is written is exactly what is read back.
#pragma once

#include "host/scene_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pixamo::host {

// The ID a block name stands for: four letters, digits or '_', or 0x and
// eight hex digits. Empty for anything else.
std::optional<uint32_t> readBlockName(std::string_view name);

enum class NumberFault { none, malformed, integerRange, realRange };

// Reads one value; on a fault, value is left alone.
NumberFault readValue(std::string_view spelling, SceneValue &value);
std::string spellValue(const SceneValue &value);

}  // namespace pixamo::host
