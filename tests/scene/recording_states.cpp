/*
 * Stands in for both directions of the host's block interface. Each constructor fills a record
 * with static functions and the object's own address, and the callbacks cast that address back to
 * reach their object, so the object must stay where it was built while the record is in use.
 * Saving only logs what arrives. Loading steps through a script: nextBlock makes the next entry
 * current, and the reads then consume its values in order.
 */
#include "tests/scene/recording_states.h"

#include <bit>
#include <cstdio>

namespace pixamo::test {

// Takes the bytes from the top down, so 0x48454431 gives "HED1". ID 0, the answer for no more
// blocks, would give four NUL characters and is spelled "0" instead.
std::string blockText(uint32_t id) {
    if (id == 0) return "0";
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(id >> shift & 0xFF);
    return text;
}

uint32_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }

namespace {

std::string hexBits(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

}  // namespace

RecordingSaveState::RecordingSaveState() {
    record_.data = this;
    record_.writeInt = writeIntOp;
    record_.writeFloat = writeFloatOp;
    record_.openBlock = openBlockOp;
    record_.closeBlock = closeBlockOp;
}

// The token may be null, and appending a null pointer to a std::string is undefined, hence the
// "(null)" text.
void RecordingSaveState::openBlockOp(void *data, const BlockIdent *block, int32_t flag) {
    static_cast<RecordingSaveState *>(data)->calls_.push_back(
        "openBlock " + blockText(block->id) + " " + (block->token ? block->token : "(null)") + " flag " +
        std::to_string(flag));
}

void RecordingSaveState::writeIntOp(void *data, const int32_t *values, int32_t count) {
    static_cast<RecordingSaveState *>(data)->calls_.push_back("writeInt " + std::to_string(values[0]) +
                                                              " count " + std::to_string(count));
}

// Logs the bit pattern, which keeps -0.0 and different NaNs apart. Only the first value is
// recorded, whatever the count, so the caller must pass at least one.
void RecordingSaveState::writeFloatOp(void *data, const float *values, int32_t count) {
    auto *self = static_cast<RecordingSaveState *>(data);
    self->floatBits_.push_back(floatBits(values[0]));
    self->calls_.push_back("writeFloat " + hexBits(floatBits(values[0])) + " count " + std::to_string(count));
}

void RecordingSaveState::closeBlockOp(void *data) {
    static_cast<RecordingSaveState *>(data)->calls_.push_back("closeBlock");
}

ScriptedLoadState::ScriptedLoadState(std::vector<ScriptedBlock> script) : script_(script.begin(), script.end()) {
    record_.data = this;
    record_.readInt = readIntOp;
    record_.readFloat = readFloatOp;
    record_.nextBlock = nextBlockOp;
    record_.closeBlock = closeBlockOp;
}

// Values the previous block still had are dropped. After the last entry the current block becomes
// ID 0 without values, so later reads deliver nothing.
uint32_t ScriptedLoadState::nextBlockOp(void *data, const BlockIdent *table) {
    auto *self = static_cast<ScriptedLoadState *>(data);
    self->tables_.push_back(table);
    self->valuesRead_ = 0;
    if (self->script_.empty()) {
        self->open_ = {0, {}};
    } else {
        self->open_ = self->script_.front();
        self->script_.pop_front();
    }
    self->calls_.push_back("nextBlock -> " + blockText(self->open_.id));
    return self->open_.id;
}

// An empty entry still uses up its place: {7, nothing, 9} answers 7, then nothing, then 9.
std::optional<uint32_t> ScriptedLoadState::takeValue() {
    if (valuesRead_ >= open_.values.size()) return std::nullopt;
    return open_.values[valuesRead_++];
}

// When nothing is delivered, values[0] is left untouched, so the caller's own default stays
// visible to the test.
void ScriptedLoadState::readIntOp(void *data, int32_t *values, int32_t count) {
    auto *self = static_cast<ScriptedLoadState *>(data);
    const std::optional<uint32_t> value = self->takeValue();
    std::string call = "readInt count " + std::to_string(count) + " -> ";
    if (value) {
        values[0] = static_cast<int32_t>(*value);
        call += std::to_string(values[0]);
    } else {
        call += "nothing";
    }
    self->calls_.push_back(call);
}

void ScriptedLoadState::readFloatOp(void *data, float *values, int32_t count) {
    auto *self = static_cast<ScriptedLoadState *>(data);
    const std::optional<uint32_t> value = self->takeValue();
    std::string call = "readFloat count " + std::to_string(count) + " -> ";
    if (value) {
        values[0] = std::bit_cast<float>(*value);
        call += hexBits(*value);
    } else {
        call += "nothing";
    }
    self->calls_.push_back(call);
}

void ScriptedLoadState::closeBlockOp(void *data) {
    static_cast<ScriptedLoadState *>(data)->calls_.push_back("closeBlock");
}

}  // namespace pixamo::test
