// The host's LoadState and SaveState over a scene: what the plug-in's load
// and save operations read and write.
#pragma once

#include "host/scene_format.h"
#include "module/host_interface.h"

#include <cstddef>
#include <string>

namespace pixamo::host {

// Answers a load from a scene that parseScene has already checked.
//  - nextBlock opens the next block, in file order, whose ID is in the
//    table it is handed; blocks with other IDs are passed over for good.
//    At the end it returns 0, as often as it is asked.
//  - readInt and readFloat deliver the open block's values in order and
//    stop at its end: past the last value, or outside a block, nothing is
//    stored. readFloat takes an integer as its nearest float; readInt
//    stops at a real, whose fraction it cannot keep.
//  - closeBlock skips the values that were not read.
class SceneLoadState {
public:
    explicit SceneLoadState(const Scene &scene);
    // The record points back at this object.
    SceneLoadState(const SceneLoadState &) = delete;
    SceneLoadState &operator=(const SceneLoadState &) = delete;

    const LoadState *state() const { return &record_; }

private:
    static uint32_t nextBlockOp(void *data, const BlockIdent *table) noexcept;
    static void readIntOp(void *data, int32_t *values, int32_t count) noexcept;
    static void readFloatOp(void *data, float *values, int32_t count) noexcept;
    static void closeBlockOp(void *data) noexcept;
    const SceneValue *nextValue();

    Scene scene_;
    size_t following_ = 0;               // the first block nextBlock looks at
    const SceneBlock *open_ = nullptr;   // the block nextBlock opened
    size_t valuesRead_ = 0;
    LoadState record_{};
};

// Collects the blocks of a save, in the order they are closed. Blocks are
// leaves: a block opened inside another closes the outer one first.
class SceneSaveState {
public:
    SceneSaveState();
    SceneSaveState(const SceneSaveState &) = delete;
    SceneSaveState &operator=(const SceneSaveState &) = delete;

    const SaveState *state() const { return &record_; }
    // The blocks closed so far.
    Scene scene() const { return scene_; }
    // The first call this host could not store as asked, with the function's
    // name, or empty when every call was in order.
    std::string fault() const;

private:
    static void openBlockOp(void *data, const BlockIdent *block, int32_t flag) noexcept;
    static void writeIntOp(void *data, const int32_t *values, int32_t count) noexcept;
    static void writeFloatOp(void *data, const float *values, int32_t count) noexcept;
    static void closeBlockOp(void *data) noexcept;
    void noteFault(const std::string &what) noexcept;
    void storeOpenBlock();
    bool canWrite(const char *function, const void *values, int32_t count);

    Scene scene_;
    SceneBlock open_{};
    bool isOpen_ = false;
    std::string fault_;
    bool outOfMemory_ = false;
    SaveState record_{};
};

}  // namespace pixamo::host
