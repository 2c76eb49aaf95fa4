/*
 * Hashes a name, adjusts the hash to a normal float, and moves values between float and integer
 * form bit for bit.
 */
#include "masks/cryptomatte_id.h"

#include <murmurhash.h>

#include <bit>
#include <limits>
#include <stdexcept>

namespace pixamo::masks {

uint32_t murmurHash3(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<unsigned int>::max())
        throw std::length_error("a name too long to hash");
    uint32_t hash[1] = {0};
    lmmh_x86_32(bytes.data(), static_cast<unsigned int>(bytes.size()), 0, hash);
    return hash[0];
}

uint32_t cryptomatteIdBits(std::string_view name) {
    const uint32_t hash = murmurHash3(name);
    const uint32_t exponent = (hash >> 23) & 255u;
    // Bit 23 is the exponent's lowest, so 0 becomes 1 and 255 becomes 254: hash 0x7F800000 gives
    // 0x7F000000.
    return exponent == 0 || exponent == 255 ? hash ^ (1u << 23) : hash;
}

float floatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

uint32_t bitsOfFloat(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace pixamo::masks
