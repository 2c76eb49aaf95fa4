/*
 * Compares scenes, edits their blocks and works out which blocks the filter's load would take
 * values from. Both settingKind and loadedBlocks go by one table of IDs and how each is read.
 * setInt and setFloat change blocks in place by ID, while loadedBlocks leaves its scene alone and
 * builds a reduced copy.
 */
#include "host/scene_format.h"

#include <algorithm>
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

struct Setting {
    uint32_t id;
    SceneValue::Kind reads;
};

// The table is built on the first call and lives as long as the program, so the returned pointer
// stays good; null means the load does not read this ID.
const Setting *settingOf(uint32_t id) {
    static const Setting settings[] = {{blockId("HED1"), SceneValue::Kind::integer},
                                       {blockId("SIZE"), SceneValue::Kind::integer},
                                       {blockId("TYPE"), SceneValue::Kind::integer},
                                       {blockId("CLIP"), SceneValue::Kind::integer},
                                       {blockId("ALPA"), SceneValue::Kind::real}};
    for (const Setting &setting : settings)
        if (setting.id == id) return &setting;
    return nullptr;
}

// What the load's read stores from the block; an empty block, or a real
// where readInt reads, leaves the setting as the blocks before made it.
bool givesValue(const SceneBlock &block, SceneValue::Kind reads) {
    if (block.values.empty()) return false;
    return reads == SceneValue::Kind::real || block.values.front().kind == SceneValue::Kind::integer;
}

void setValue(std::vector<SceneBlock> &blocks, uint32_t id, const SceneValue &value) {
    bool found = false;
    for (SceneBlock &block : blocks) {
        if (block.id != id) continue;
        // The whole value list goes, so a block that held { 8 9 } holds one value afterwards.
        // Every repeat is changed, whichever one a reader takes.
        block.values = {value};
        found = true;
    }
    if (!found) blocks.push_back({id, {value}});
}

}  // namespace

void Scene::setInt(uint32_t id, int32_t value) { setValue(blocks, id, SceneValue::ofInteger(value)); }

void Scene::setFloat(uint32_t id, float value) { setValue(blocks, id, SceneValue::ofReal(value)); }

std::optional<SceneValue::Kind> settingKind(uint32_t id) {
    const Setting *setting = settingOf(id);
    if (setting == nullptr) return std::nullopt;
    return setting->reads;
}

// The host passes over IDs the load does not ask for; each block of its IDs
// takes one of its reads, whether it gives a value or not.
Scene Scene::loadedBlocks() const {
    Scene loaded = *this;
    loaded.blocks.clear();
    int reads = 0;
    for (const SceneBlock &block : blocks) {
        const Setting *setting = settingOf(block.id);
        if (setting == nullptr) continue;
        // Traced: HED1 {1}, SIZE {8}, SIZE {9}, TYPE {0}, CLIP {0}, ALPA {0.1} use up the five
        // reads at CLIP, so ALPA is left out and SIZE 9 takes the place of SIZE 8.
        if (reads == blocksLoaded) break;
        ++reads;
        if (!givesValue(block, setting->reads)) continue;
        const auto same = std::find_if(loaded.blocks.begin(), loaded.blocks.end(),
                                       [&](const SceneBlock &kept) { return kept.id == block.id; });
        if (same == loaded.blocks.end())
            loaded.blocks.push_back(block);
        else
            *same = block;
    }
    return loaded;
}

std::optional<int32_t> Scene::integer(uint32_t id) const {
    // The last block decides even when it gives nothing: SIZE { 8 } followed by an empty SIZE
    // block yields nullopt, not 8.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        if (block->id != id) continue;
        if (block->values.empty() || block->values.front().kind != SceneValue::Kind::integer) return std::nullopt;
        return block->values.front().integer;
    }
    return std::nullopt;
}

}  // namespace pixamo::host
