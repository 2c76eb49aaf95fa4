// Hand-written LoadState and SaveState that log every call the module makes
// and answer loads from a script, so that tests see exactly what the module
// asks of the host.
#pragma once

#include "module/host_interface.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pixamo::test {

// Logs "openBlock HED1 Header1 flag 1", "writeInt 8 count 1",
// "writeFloat 0x3DCCCCCD count 1", "closeBlock".
class RecordingSaveState {
public:
    RecordingSaveState();
    const SaveState *state() const { return &record_; }
    const std::vector<std::string> &calls() const { return calls_; }
    const std::vector<uint32_t> &floatBitsWritten() const { return floatBits_; }

private:
    static void openBlockOp(void *data, const BlockIdent *block, int32_t flag);
    static void writeIntOp(void *data, const int32_t *values, int32_t count);
    static void writeFloatOp(void *data, const float *values, int32_t count);
    static void closeBlockOp(void *data);

    std::vector<std::string> calls_;
    std::vector<uint32_t> floatBits_;
    SaveState record_{};
};

// One answer of nextBlock: the ID and what the block's reads deliver. A
// value left empty delivers nothing; reads after the last value as well.
struct ScriptedBlock {
    uint32_t id;
    std::vector<std::optional<uint32_t>> values;  // integers, or float bits
};

// Logs "nextBlock -> HED1", "readInt -> 7", "readFloat -> nothing",
// "closeBlock". Answers 0 once the script is used up.
class ScriptedLoadState {
public:
    explicit ScriptedLoadState(std::vector<ScriptedBlock> script);
    const LoadState *state() const { return &record_; }
    const std::vector<std::string> &calls() const { return calls_; }
    // Every table nextBlock was handed.
    const std::vector<const BlockIdent *> &tables() const { return tables_; }

private:
    static uint32_t nextBlockOp(void *data, const BlockIdent *table);
    static void readIntOp(void *data, int32_t *values, int32_t count);
    static void readFloatOp(void *data, float *values, int32_t count);
    static void closeBlockOp(void *data);
    std::optional<uint32_t> takeValue();

    std::deque<ScriptedBlock> script_;
    ScriptedBlock open_{};
    size_t valuesRead_ = 0;
    std::vector<std::string> calls_;
    std::vector<const BlockIdent *> tables_;
    LoadState record_{};
};

std::string blockText(uint32_t id);
uint32_t floatBits(float value);

}  // namespace pixamo::test
