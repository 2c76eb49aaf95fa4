// Cryptomatte object IDs: a name's 32-bit hash, made a finite float so that
// it survives being stored in a float channel.
#pragma once

#include <cstdint>
#include <string_view>

namespace pixamo::masks {

// MurmurHash3_x86_32 of the bytes, seed 0.
uint32_t murmurHash3(std::string_view bytes);

// The bits of the float ID of a name (its UTF-8 bytes): the hash with bit
// 23 flipped when its exponent bits are all 0 or all 1, so that the float
// is neither denormal, infinite nor NaN.
uint32_t cryptomatteIdBits(std::string_view name);

float floatFromBits(uint32_t bits);
uint32_t bitsOfFloat(float value);

}  // namespace pixamo::masks
