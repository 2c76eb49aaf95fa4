// Renders with a Cryptomatte layer, written by the tests: colour, a preview
// layer, and rank channels CryptoObject00 and CryptoObject01 (four ranks)
// with the layer's attributes and manifest.
#pragma once

#include "tests/cli/cli_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pixamo::cli::testing {

// The objects covering a pixel, by falling coverage.
using PixelRanks = std::function<std::vector<std::pair<std::string, float>>(int x, int y)>;

struct CryptoRender {
    int width = 12, height = 8;
    PixelRanks ranks;
    std::vector<std::string> manifestNames;  // every object of the render
    // Attributes after the layer's own: a key given here replaces one, or
    // removes it when the value is empty.
    std::vector<std::pair<std::string, std::string>> attributes = {};
    OIIO::TypeDesc rankType = OIIO::TypeFloat;
    int seed = 1;  // of the colour
};

// The layer's attributes start "cryptomatte/0a1b2c3/".
void writeCryptoRender(const std::string &path, const CryptoRender &render);

// {"name": "hex ID", ...}
std::string manifestOf(const std::vector<std::string> &names);

}  // namespace pixamo::cli::testing
