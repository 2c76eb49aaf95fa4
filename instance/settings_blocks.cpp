#include "instance/settings_blocks.h"

#include <bit>
#include <limits>

namespace pixamo {

namespace {

// First character in the most significant byte: "HED1" is 0x48454431.
constexpr uint32_t packBlockId(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3]));
}

constexpr uint32_t headerBlock = packBlockId("HED1");
constexpr uint32_t sizeBlock = packBlockId("SIZE");
constexpr uint32_t typeBlock = packBlockId("TYPE");
constexpr uint32_t clipBlock = packBlockId("CLIP");
constexpr uint32_t alphaBlock = packBlockId("ALPA");

constexpr int32_t leafBlock = 1;
constexpr int32_t blocksPerInstance = 5;

// readFloat gives no result, so the temporary starts as a signalling NaN
// with a payload of its own. No saved threshold can carry these bits: a
// float converted from a double is never a signalling NaN, since the
// conversion quiets every NaN. Unchanged bits after the call therefore mean
// the host delivered nothing.
constexpr uint32_t noFloatDelivered = 0x7FA5A5A5u;
static_assert(std::numeric_limits<float>::is_iec559, "the no-value mark is an IEEE 754 pattern");

// The threshold is stored in single precision, rounded to nearest; values
// beyond the float range become infinities.
float storedThreshold(double threshold) {
    return static_cast<float>(threshold);
}

void writeIntBlock(const SaveState *state, const BlockIdent *block, const int32_t *value) {
    state->openBlock(state->data, block, leafBlock);
    state->writeInt(state->data, value, 1);
    state->closeBlock(state->data);
}

void writeFloatBlock(const SaveState *state, const BlockIdent *block, const float *value) {
    state->openBlock(state->data, block, leafBlock);
    state->writeFloat(state->data, value, 1);
    state->closeBlock(state->data);
}

void readThreshold(FilterInstance *instance, const LoadState *state) {
    float threshold = std::bit_cast<float>(noFloatDelivered);
    state->readFloat(state->data, &threshold, 1);
    if (std::bit_cast<uint32_t>(threshold) != noFloatDelivered)
        instance->alphaThreshold = static_cast<double>(threshold);
}

// Reads the value of the block nextBlock opened; IDs outside the table are
// left unread.
void readBlock(FilterInstance *instance, const LoadState *state, uint32_t id) {
    switch (id) {
    case headerBlock: {
        int32_t header = 0;  // no version is checked
        state->readInt(state->data, &header, 1);
        break;
    }
    case sizeBlock: state->readInt(state->data, &instance->pixelSize, 1); break;
    case typeBlock: state->readInt(state->data, &instance->type, 1); break;
    case clipBlock: state->readInt(state->data, &instance->clip, 1); break;
    case alphaBlock: readThreshold(instance, state); break;
    default: break;
    }
}

}  // namespace

const BlockIdent blockIdents[6] = {
    {headerBlock, "Header1"},
    {sizeBlock, "Size"},
    {typeBlock, "Type"},
    {clipBlock, "Clip"},
    {alphaBlock, "Alpha"},
    {0, nullptr},
};

int32_t saveInstance(FilterInstance *instance, const SaveState *state) noexcept {
    const int32_t header = 0;
    const float threshold = storedThreshold(instance->alphaThreshold);
    writeIntBlock(state, &blockIdents[0], &header);
    writeIntBlock(state, &blockIdents[1], &instance->pixelSize);
    writeIntBlock(state, &blockIdents[2], &instance->type);
    writeIntBlock(state, &blockIdents[3], &instance->clip);
    writeFloatBlock(state, &blockIdents[4], &threshold);
    return 0;
}

// Always five answers of nextBlock: a 0 or an unknown ID uses one up, so a
// block that would come sixth is never asked for.
int32_t loadInstance(FilterInstance *instance, const LoadState *state) noexcept {
    for (int32_t iteration = 0; iteration < blocksPerInstance; ++iteration) {
        const uint32_t id = state->nextBlock(state->data, blockIdents);
        if (id == 0) continue;
        readBlock(instance, state, id);
        state->closeBlock(state->data);
    }
    return 0;
}

}  // namespace pixamo
