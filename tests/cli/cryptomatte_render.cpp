/*
 * Builds a render with object coverage in rank channels from a function that lists the objects at
 * each pixel, and writes it through writeTestImage. The same hash, cryptomatteIdBits, makes the
 * IDs in the pixels and those in the manifest, so a name listed in both places matches. The
 * caller's attributes are applied last and can replace or remove the layer's own.
 */
#include "tests/cli/cryptomatte_render.h"

#include "masks/cryptomatte_id.h"

#include <cstdio>

namespace pixamo::cli::testing {

namespace {

// JSON string contents: quotes and backslashes escaped.
std::string jsonText(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        // Control characters pass through as they are, though JSON wants them escaped, so names
        // must hold none.
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::string manifestOf(const std::vector<std::string> &names) {
    std::string json = "{";
    for (const std::string &name : names) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", masks::cryptomatteIdBits(name));
        // The text is longer than its opening brace from the second entry on, which is when a
        // comma is due. No names give "{}".
        json += (json.size() > 1 ? "," : "") + std::string("\"") + jsonText(name) + "\":\"" + hex + "\"";
    }
    return json + "}";
}

void writeCryptoRender(const std::string &path, const CryptoRender &render) {
    const int seed = render.seed;
    std::vector<TestChannel> channels = {
        {"R", OIIO::TypeFloat, [seed](int x, int y) { return noise(x, y, seed); }},
        {"G", OIIO::TypeFloat, [seed](int x, int y) { return noise(x, y, seed + 1); }},
        {"B", OIIO::TypeFloat, [seed](int x, int y) { return noise(x, y, seed + 2); }},
        {"A", OIIO::TypeFloat, [](int, int) { return 1.0f; }},
        {"CryptoObject.R", OIIO::TypeHalf, [](int, int) { return 0.5f; }},
    };
    const char *const suffixes[] = {"R", "G", "B", "A"};
    // The channel functions capture this copy, so they do not refer back to the caller's render.
    const PixelRanks ranks = render.ranks;
    // Two channels make a rank, ID then coverage, and four make a layer: c = 5 is
    // CryptoObject01.G, the coverage of rank 2.
    for (int c = 0; c < 8; ++c) {
        const std::string name = std::string("CryptoObject0") + char('0' + c / 4) + "." + suffixes[c % 4];
        channels.push_back({name, render.rankType, [ranks, c](int x, int y) {
                                const auto here = ranks(x, y);
                                const std::size_t rank = static_cast<std::size_t>(c / 2);
                                // A pixel with fewer objects than ranks has ID 0 and coverage 0 in
                                // the rest.
                                if (rank >= here.size()) return 0.0f;
                                return c % 2 == 0 ? masks::floatFromBits(masks::cryptomatteIdBits(here[rank].first))
                                                  : here[rank].second;
                            }});
    }
    std::vector<std::pair<std::string, std::string>> attributes = {
        {"cryptomatte/0a1b2c3/name", "CryptoObject"},
        {"cryptomatte/0a1b2c3/hash", "MurmurHash3_32"},
        {"cryptomatte/0a1b2c3/conversion", "uint32_to_float32"},
        {"cryptomatte/0a1b2c3/manifest", manifestOf(render.manifestNames)},
    };
    for (const auto &[key, value] : render.attributes) {
        // The old entry goes first, so a key is written once; if the caller repeats a key, the
        // last one counts.
        std::erase_if(attributes, [&key](const auto &attribute) { return attribute.first == key; });
        if (!value.empty()) attributes.push_back({key, value});
    }
    writeTestImage(path, render.width, render.height, channels, attributes);
}

}  // namespace pixamo::cli::testing
