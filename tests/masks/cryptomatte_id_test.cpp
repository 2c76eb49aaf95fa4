// Cryptomatte IDs against the published example and against hashes made
// with a separate implementation of MurmurHash3_x86_32 (written from the
// algorithm's description, in Python), for names with quotes, commas,
// slashes and letters beyond ASCII.
#include "masks/cryptomatte_id.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pixamo::masks::testing {
namespace {

struct HashCase {
    const char *name;
    uint32_t hash, idBits;
};

TEST(CryptomatteId, HashAndIdOfNames) {
    const HashCase cases[] = {
        {"torus", 4053562365u, 0xF19C73FDu},  // Cryptomatte's own published example
        {"bunny", 327490166u, 0x13851A76u},
        {"say \"hi\"", 1578842904u, 0x5E1B3B18u},
        {"a,b", 3159055548u, 0xBC4B5CBCu},
        {"set/actor_01/body", 784452477u, 0x2EC1CB7Du},
        {"Schlo\xC3\x9F", 604838713u, 0x240D1B39u},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2779017879u, 0xA5A47297u},
        {"actor_01", 3349329379u, 0xC7A2B5E3u},
        // Exponent bits all 1 or all 0: bit 23 flipped.
        {"obj_213", 2143766291u, 0x7F474713u},
        {"obj_648", 4288217063u, 0xFF18FFE7u},
        {"obj_456", 2154948476u, 0x80F1E77Cu},
        {"", 0u, 0x00800000u},
    };
    for (const HashCase &c : cases) {
        EXPECT_EQ(murmurHash3(c.name), c.hash) << c.name;
        EXPECT_EQ(cryptomatteIdBits(c.name), c.idBits) << c.name;
        const float id = floatFromBits(cryptomatteIdBits(c.name));
        EXPECT_TRUE(std::isfinite(id) && std::isnormal(id)) << c.name;
    }
}

}  // namespace
}  // namespace pixamo::masks::testing
