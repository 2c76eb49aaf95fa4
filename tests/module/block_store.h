// Scene storage for the loader's tests: settings blocks held in a list, read
// and written through LoadState and SaveState records.
#pragma once

#include "module/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace pixamo::testing {

// Keeps settings blocks in a vector and hands out callback records through which a module reads
// and writes them. Each record's data pointer leads back to the store, so the store must stay
// alive and in place while the record is in use. Reading runs from nextBlock, which opens an
// entry, through readInt or readFloat to closeBlock. Writing runs from openBlock, which appends an
// entry, to writeInt or writeFloat, which set the value of the last one. Asking for a save state
// empties the store, and asking for a load state restarts reading at the first entry.
struct StoredBlock {
    uint32_t id;
    std::variant<int32_t, float> value;
    int32_t flag = 1;

    bool operator==(const StoredBlock &) const = default;
};

// "HED1", "SIZE", "TYPE", "CLIP" and "ALPA" as packed IDs.
inline constexpr uint32_t headerBlock = 0x48454431, sizeBlock = 0x53495A45,
                          typeBlock = 0x54595045, clipBlock = 0x434C4950,
                          alphaBlock = 0x414C5041;

inline std::vector<StoredBlock> settingsBlocks(int32_t size, int32_t type, int32_t clip,
                                               float alpha) {
    // The integer 0 and the float alpha pick the variant's alternative, and the omitted flag stays
    // 1. Order matters, because comparing vectors compares entry by entry.
    return {{headerBlock, 0}, {sizeBlock, size}, {typeBlock, type}, {clipBlock, clip},
            {alphaBlock, alpha}};
}

class BlockStore {
public:
    BlockStore() = default;
    explicit BlockStore(std::vector<StoredBlock> blocks) : blocks_(std::move(blocks)) {}

    const std::vector<StoredBlock> &blocks() const { return blocks_; }

    // Reading: blocks in stored order, each once.
    LoadState loadState() {
        LoadState state{};
        state.data = this;
        state.readInt = readInt;
        state.readFloat = readFloat;
        state.nextBlock = nextBlock;
        state.closeBlock = closeBlock;
        next_ = 0;
        return state;
    }

    // Writing: replaces what the store held.
    SaveState saveState() {
        SaveState state{};
        state.data = this;
        state.writeInt = writeInt;
        state.writeFloat = writeFloat;
        state.openBlock = openBlock;
        state.closeBlock = closeBlock;
        blocks_.clear();
        return state;
    }

private:
    static BlockStore &of(void *data) { return *static_cast<BlockStore *>(data); }

    static uint32_t nextBlock(void *data, const BlockIdent *table) {
        BlockStore &store = of(data);
        while (store.next_ < store.blocks_.size()) {
            // The position moves on before the table is searched, so a block the table does not
            // list is skipped for good. With HED1 and SIZE stored and only SIZE in the table, the
            // first call returns SIZE and leaves next_ at 2.
            const StoredBlock &block = store.blocks_[store.next_++];
            for (const BlockIdent *entry = table; entry->id != 0; ++entry)
                if (entry->id == block.id) {
                    // This points into blocks_, so it holds only until the vector is changed.
                    store.open_ = &block;
                    return block.id;
                }
        }
        return 0;
    }
    static void readInt(void *data, int32_t *values, int32_t count) {
        const StoredBlock *block = of(data).open_;
        // A value of the other type leaves the caller's variable as it was, and only the first
        // element is written however large count is.
        if (block != nullptr && count > 0 && std::holds_alternative<int32_t>(block->value))
            *values = std::get<int32_t>(block->value);
    }
    static void readFloat(void *data, float *values, int32_t count) {
        const StoredBlock *block = of(data).open_;
        if (block != nullptr && count > 0 && std::holds_alternative<float>(block->value))
            *values = std::get<float>(block->value);
    }
    static void openBlock(void *data, const BlockIdent *block, int32_t flag) {
        of(data).blocks_.push_back({block->id, 0, flag});
    }
    static void writeInt(void *data, const int32_t *values, int32_t count) {
        if (count > 0 && !of(data).blocks_.empty()) of(data).blocks_.back().value = *values;
    }
    static void writeFloat(void *data, const float *values, int32_t count) {
        // Assigning a float also switches the variant away from the integer 0 that openBlock put
        // there.
        if (count > 0 && !of(data).blocks_.empty()) of(data).blocks_.back().value = *values;
    }
    static void closeBlock(void *data) { of(data).open_ = nullptr; }

    std::vector<StoredBlock> blocks_;
    std::size_t next_ = 0;
    const StoredBlock *open_ = nullptr;
};

}  // namespace pixamo::testing
