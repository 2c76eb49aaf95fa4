/*
 * Plays the host's side of a filter's load and save through records of function pointers. Each
 * callback gets its state object back through data. A load walks the scene's blocks once in stored
 * order: nextBlock opens a block, the read calls take values from it in turn, closeBlock drops it.
 * A save collects values in open_ and moves it into scene_ on closing; misuse and lost memory are
 * noted rather than thrown, and fault reports them afterwards.
 */
#include "host/scene_states.h"

#include <cstring>
#include <new>

namespace pixamo::host {

namespace {

// An entry with ID 0 ends the table, so ID 0 can never match; a null table matches nothing.
bool inTable(const BlockIdent *table, uint32_t id) {
    if (table == nullptr) return false;
    for (; table->id != 0; ++table)
        if (table->id == id) return true;
    return false;
}

}  // namespace

// ---- Loading ---------------------------------------------------------------

SceneLoadState::SceneLoadState(const Scene &scene) : scene_(scene) {
    // The record points back at this object, so it is good only while the object stays at this
    // address.
    record_.data = this;
    record_.readInt = readIntOp;
    record_.readFloat = readFloatOp;
    record_.nextBlock = nextBlockOp;
    record_.closeBlock = closeBlockOp;
}

uint32_t SceneLoadState::nextBlockOp(void *data, const BlockIdent *table) noexcept {
    auto *self = static_cast<SceneLoadState *>(data);
    self->open_ = nullptr;
    self->valuesRead_ = 0;
    // following_ only moves forward: a block passed over for one table is not offered to a later
    // call with another. Returning 0 means no block is left.
    while (self->following_ < self->scene_.blocks.size()) {
        const SceneBlock &block = self->scene_.blocks[self->following_++];
        if (!inTable(table, block.id)) continue;
        self->open_ = &block;
        return block.id;
    }
    return 0;
}

// Does not advance; the caller counts the value once it has taken it, so a real that readInt stops
// at is still there for readFloat.
const SceneValue *SceneLoadState::nextValue() {
    if (open_ == nullptr || valuesRead_ >= open_->values.size()) return nullptr;
    return &open_->values[valuesRead_];
}

void SceneLoadState::readIntOp(void *data, int32_t *values, int32_t count) noexcept {
    auto *self = static_cast<SceneLoadState *>(data);
    for (int32_t i = 0; i < count; ++i) {
        const SceneValue *value = self->nextValue();
        // The entries not reached keep what the caller put there: for { 3 0.5 } and count 2,
        // values[0] becomes 3 and values[1] is untouched.
        if (value == nullptr || value->kind != SceneValue::Kind::integer) return;
        values[i] = value->integer;
        ++self->valuesRead_;
    }
}

void SceneLoadState::readFloatOp(void *data, float *values, int32_t count) noexcept {
    auto *self = static_cast<SceneLoadState *>(data);
    for (int32_t i = 0; i < count; ++i) {
        const SceneValue *value = self->nextValue();
        if (value == nullptr) return;
        // Integers beyond 2^24 may round: 16777217 becomes 16777216.
        if (value->kind == SceneValue::Kind::integer)
            values[i] = static_cast<float>(value->integer);
        else
            std::memcpy(&values[i], &value->real, sizeof(float));  // bits as stored, NaN payloads too
        ++self->valuesRead_;
    }
}

void SceneLoadState::closeBlockOp(void *data) noexcept {
    auto *self = static_cast<SceneLoadState *>(data);
    self->open_ = nullptr;
    self->valuesRead_ = 0;
}

// ---- Saving ----------------------------------------------------------------

SceneSaveState::SceneSaveState() {
    record_.data = this;
    record_.writeInt = writeIntOp;
    record_.writeFloat = writeFloatOp;
    record_.openBlock = openBlockOp;
    record_.closeBlock = closeBlockOp;
}

std::string SceneSaveState::fault() const {
    // Lost memory outranks the rest, since storing the fault's own text may be what failed.
    if (outOfMemory_) return "out of memory: values were lost";
    if (fault_.empty() && isOpen_) return "block " + blockName(open_.id) + " was never closed";
    return fault_;
}

void SceneSaveState::noteFault(const std::string &what) noexcept {
    try {
        if (fault_.empty()) fault_ = what;
    } catch (const std::bad_alloc &) {
        outOfMemory_ = true;
    }
}

void SceneSaveState::storeOpenBlock() {
    // Cleared first, so that a push_back that throws does not leave the block open; the callers'
    // catch then records the loss.
    isOpen_ = false;
    scene_.blocks.push_back(std::move(open_));
}

void SceneSaveState::openBlockOp(void *data, const BlockIdent *block, int32_t flag) noexcept {
    auto *self = static_cast<SceneSaveState *>(data);
    try {
        if (block == nullptr || block->id == 0) {
            self->noteFault("openBlock: no block ID (ID 0 or a null entry)");
            return;
        }
        if (self->isOpen_) {
            self->noteFault("openBlock: " + blockName(block->id) + " opened while " +
                            blockName(self->open_.id) + " is open; blocks do not nest");
            // The earlier block is stored with the values it has, and the new one opens as usual.
            self->storeOpenBlock();
        }
        if (flag != 1) self->noteFault("openBlock: " + blockName(block->id) + " with flag " +
                                       std::to_string(flag) + "; it is stored as a leaf");
        self->open_ = {block->id, {}};
        self->isOpen_ = true;
    } catch (const std::bad_alloc &) {
        self->outOfMemory_ = true;
    }
}

bool SceneSaveState::canWrite(const char *function, const void *values, int32_t count) {
    if (!isOpen_) {
        noteFault(std::string(function) + ": no block is open");
        return false;
    }
    // Nothing to write is no fault; the call is just ignored.
    return values != nullptr && count > 0;
}

void SceneSaveState::writeIntOp(void *data, const int32_t *values, int32_t count) noexcept {
    auto *self = static_cast<SceneSaveState *>(data);
    try {
        if (!self->canWrite("writeInt", values, count)) return;
        for (int32_t i = 0; i < count; ++i) self->open_.values.push_back(SceneValue::ofInteger(values[i]));
    } catch (const std::bad_alloc &) {
        self->outOfMemory_ = true;
    }
}

void SceneSaveState::writeFloatOp(void *data, const float *values, int32_t count) noexcept {
    auto *self = static_cast<SceneSaveState *>(data);
    try {
        if (!self->canWrite("writeFloat", values, count)) return;
        for (int32_t i = 0; i < count; ++i) {
            SceneValue value = SceneValue::ofReal(0.0f);
            // Copies the bits, since passing a signalling NaN as a float can change it on some
            // targets.
            std::memcpy(&value.real, &values[i], sizeof(float));
            self->open_.values.push_back(value);
        }
    } catch (const std::bad_alloc &) {
        self->outOfMemory_ = true;
    }
}

void SceneSaveState::closeBlockOp(void *data) noexcept {
    auto *self = static_cast<SceneSaveState *>(data);
    try {
        if (!self->isOpen_) {
            self->noteFault("closeBlock: no block is open");
            return;
        }
        self->storeOpenBlock();
    } catch (const std::bad_alloc &) {
        self->outOfMemory_ = true;
    }
}

}  // namespace pixamo::host
