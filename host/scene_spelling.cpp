/*
 * Converts block IDs and values between their spelling in a scene and their binary form. A value's
 * spelling alone decides its kind: digits with an optional minus make an integer, and the rest
 * must pass as a real. The spelling checks run before from_chars, which then settles range and
 * rounding, while the writing side picks forms that those checks sort back into the same kind.
 */
#include "host/scene_spelling.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace pixamo::host {

namespace {

constexpr std::string_view hexPrefix = "0x";
constexpr std::string_view nanPrefix = "nan:0x";

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly eight hex digits, as block IDs and NaN bits are written.
std::optional<uint32_t> readHexWord(std::string_view digits) {
    if (digits.size() != 8) return std::nullopt;
    for (char c : digits)
        if (!isHexDigit(c)) return std::nullopt;
    uint32_t word = 0;
    // The result needs no check: eight hex digits fit 32 bits exactly, and the loop has ruled out
    // a sign or a stray character that would stop from_chars early.
    std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
    return word;
}

std::string hexWord(uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
    return text;
}

bool isIntegerSpelling(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    // A lone minus ends up here.
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

size_t skipDigits(std::string_view s, size_t at) {
    while (at < s.size() && isDigit(s[at])) ++at;
    return at;
}

// -?(digits[.digits]|.digits)([eE][+-]?digits)?, with a point or an exponent.
bool isRealSpelling(std::string_view s) {
    size_t at = (!s.empty() && s.front() == '-') ? 1 : 0;
    const size_t wholeEnd = skipDigits(s, at);
    bool digits = wholeEnd > at;
    // Set by a point or an exponent; without it 8 is no real, while 8., .5 and 8e0 are.
    bool marked = false;
    at = wholeEnd;
    if (at < s.size() && s[at] == '.') {
        marked = true;
        const size_t fractionEnd = skipDigits(s, at + 1);
        digits = digits || fractionEnd > at + 1;
        at = fractionEnd;
    }
    // A point alone, or an exponent with nothing before it, has no digits to scale.
    if (!digits) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        marked = true;
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        const size_t exponentEnd = skipDigits(s, at);
        if (exponentEnd == at) return false;
        at = exponentEnd;
    }
    return marked && at == s.size();
}

NumberFault readInteger(std::string_view s, SceneValue &value) {
    int32_t integer = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), integer);
    // 2147483648 is well spelled but one too large, so it gets its own fault.
    if (error == std::errc::result_out_of_range) return NumberFault::integerRange;
    if (error != std::errc() || end != s.data() + s.size()) return NumberFault::malformed;
    value = SceneValue::ofInteger(integer);
    return NumberFault::none;
}

NumberFault readNan(std::string_view s, SceneValue &value) {
    const std::optional<uint32_t> bits = readHexWord(s.substr(nanPrefix.size()));
    if (!bits) return NumberFault::malformed;
    const float real = std::bit_cast<float>(*bits);
    // nan:0x3F800000 holds the bits of 1.0 and is refused.
    if (!std::isnan(real)) return NumberFault::malformed;  // the bits of a number, not a NaN
    value = SceneValue::ofReal(real);
    return NumberFault::none;
}

// from_chars rounds the decimal straight to single precision; going through
// double would round twice.
NumberFault readReal(std::string_view s, SceneValue &value) {
    if (s == "inf" || s == "-inf") {
        const float infinity = std::numeric_limits<float>::infinity();
        value = SceneValue::ofReal(s == "inf" ? infinity : -infinity);
        return NumberFault::none;
    }
    if (s.starts_with(nanPrefix)) return readNan(s, value);
    if (!isRealSpelling(s)) return NumberFault::malformed;
    float real = 0.0f;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), real);
    // 1e39 lands here: the largest float is about 3.4e38.
    if (error == std::errc::result_out_of_range) return NumberFault::realRange;
    if (error != std::errc() || end != s.data() + s.size()) return NumberFault::malformed;
    value = SceneValue::ofReal(real);
    return NumberFault::none;
}

std::string spellReal(float real) {
    if (std::isnan(real)) return std::string(nanPrefix) + hexWord(std::bit_cast<uint32_t>(real));
    if (std::isinf(real)) return real > 0 ? "inf" : "-inf";
    char text[32];
    // Without a precision, to_chars gives the shortest text that reads back to the same float, 0.1
    // rather than 0.100000001. That stays well under 32 characters, so only the end pointer is
    // used.
    const auto end = std::to_chars(text, text + sizeof text, real).ptr;
    std::string spelling(text, end);
    // "1" or "-0" would read back as integers.
    if (spelling.find_first_of(".e") == std::string::npos) spelling += ".0";
    return spelling;
}

}  // namespace

uint32_t blockId(std::string_view fourChars) {
    if (fourChars.size() != 4)
        throw std::invalid_argument("a block ID has four characters, not \"" + std::string(fourChars) + "\"");
    uint32_t id = 0;
    // Through unsigned char, so that a byte above 0x7F does not sign-extend over the earlier ones.
    // HED1 grows as 0x48, 0x4845, 0x484544, 0x48454431.
    for (char c : fourChars) id = id << 8 | static_cast<unsigned char>(c);
    return id;
}

std::string blockName(uint32_t id) {
    std::string name;
    // Top byte first, the reverse of blockId.
    for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>(id >> shift & 0xFF);
    for (char c : name)
        if (!isNameChar(c)) return std::string(hexPrefix) + hexWord(id);
    return name;
}

std::optional<uint32_t> readBlockName(std::string_view name) {
    // Length decides the form: 0x12 is four name characters, so it is the ID 0x30783132, not a hex
    // number.
    if (name.size() == 4) {
        for (char c : name)
            if (!isNameChar(c)) return std::nullopt;
        return blockId(name);
    }
    // An ID with a plain name may be given in hex too: 0x48454431 is HED1, and blockName shows it
    // as HED1.
    if (name.size() == hexPrefix.size() + 8 && (name.starts_with("0x") || name.starts_with("0X")))
        return readHexWord(name.substr(hexPrefix.size()));
    return std::nullopt;
}

NumberFault readValue(std::string_view spelling, SceneValue &value) {
    if (isIntegerSpelling(spelling)) return readInteger(spelling, value);
    return readReal(spelling, value);
}

std::string spellValue(const SceneValue &value) {
    if (value.kind == SceneValue::Kind::integer) return std::to_string(value.integer);
    return spellReal(value.real);
}

}  // namespace pixamo::host
