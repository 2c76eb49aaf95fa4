#include "host/scene_format.h"

#include <bit>

namespace pixamo::host {

bool SceneValue::operator==(const SceneValue &other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::integer) return integer == other.integer;
    return std::bit_cast<uint32_t>(real) == std::bit_cast<uint32_t>(other.real);
}

bool SceneBlock::operator==(const SceneBlock &other) const {
    return id == other.id && values == other.values;
}

namespace {

void setValue(std::vector<SceneBlock> &blocks, uint32_t id, const SceneValue &value) {
    bool found = false;
    for (SceneBlock &block : blocks) {
        if (block.id != id) continue;
        block.values = {value};
        found = true;
    }
    if (!found) blocks.push_back({id, {value}});
}

}  // namespace

void Scene::setInt(uint32_t id, int32_t value) { setValue(blocks, id, SceneValue::ofInteger(value)); }

void Scene::setFloat(uint32_t id, float value) { setValue(blocks, id, SceneValue::ofReal(value)); }

std::optional<int32_t> Scene::integer(uint32_t id) const {
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        if (block->id != id) continue;
        if (block->values.empty() || block->values.front().kind != SceneValue::Kind::integer) return std::nullopt;
        return block->values.front().integer;
    }
    return std::nullopt;
}

}  // namespace pixamo::host
