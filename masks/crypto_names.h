// What a user selects from a Cryptomatte layer: "LAYER:NAMES", NAMES a
// comma-separated list of names, wildcards and raw IDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixamo::masks {

// One entry of the list.
struct NameSelector {
    enum Kind { name, wildcard, id } kind = name;
    std::string text;       // as the user wrote it, for messages
    std::string chars;      // the name, or the wildcard's characters with escapes resolved
    std::vector<bool> wild;  // for a wildcard: which of chars are '*' or '?'
    uint32_t bits = 0;      // for a raw ID: the float's bits

    // Whether a wildcard matches the name; '?' is one UTF-8 character.
    bool matches(std::string_view candidate) const;
};

struct CryptoSelection {
    std::optional<std::string> layer;  // none: the file's only layer
    std::vector<NameSelector> names;
};

// Names are separated by commas; spaces around one are ignored. "..." holds
// a name literally, with \" and \\ for a quote and a backslash. Outside
// quotes \, \* \? \: \\ stand for the character itself, * and ? are
// wildcards, and <3.1e-12> or <0x2EC1CB7D> is a raw ID (float or its bits).
// A layer is what comes before the first ':' outside quotes. Throws
// std::invalid_argument with the reason.
CryptoSelection parseCryptoSelection(std::string_view text);

}  // namespace pixamo::masks
