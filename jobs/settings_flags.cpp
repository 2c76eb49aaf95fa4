/*
 * Turns the text of the setting flags into numbers and lays them over a scene's blocks.
 * settingsScene checks the flags, gets a scene from the file or starts a new one, and hands it to
 * withSettingFlags, which parses the texts again and sets a block for each flag given. A text that
 * does not parse ends in a UsageError naming the flag.
 */
#include "jobs/settings_flags.h"

#include "host/scene_file.h"
#include "jobs/usage_error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace pixamo::jobs {

namespace {

// The position is the number stored in the TYPE block, so the order must stay: Average is 0,
// Color2 is 5.
constexpr std::array<const char *, 6> typeNames = {"Average", "Area",  "Color",
                                                   "Average2", "Area2", "Color2"};

[[noreturn]] void refuse(const std::string &flag, const std::string &text, const std::string &why) {
    throw UsageError(flag + ": \"" + text + "\" " + why);
}

// Ignores case. The casts matter because tolower is undefined for negative char values.
bool sameWord(const std::string &a, const char *b) {
    const std::string_view other(b);
    if (a.size() != other.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

// Digits with an optional minus; values past 64 bits saturate, so that
// they are reported as out of range rather than as text.
std::optional<int64_t> wholeNumber(const std::string &text) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be used up: "12a", "+5" and " 5" are refused. An overflowing number
    // still passes here, since from_chars moves past all its digits.
    if (text.empty() || stop != end) return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return text.front() == '-' ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int64_t>::max();
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

int32_t parseIntegerFlag(const std::string &flag, const std::string &text) {
    const std::optional<int64_t> value = wholeNumber(text);
    if (!value) refuse(flag, text, "is not a whole number");
    if (*value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        refuse(flag, text, "is out of 32-bit range");
    return static_cast<int32_t>(*value);
}

float parseRealFlag(const std::string &flag, const std::string &text) {
    // strtof would skip leading spaces, so they are refused first.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        refuse(flag, text, "is not a number");
    char *stop = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old value would mislead the
    // check below.
    errno = 0;
    const float value = std::strtof(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) refuse(flag, text, "is not a number");
    // Only overflow is refused; a number too small for a float also gives ERANGE but is kept as
    // strtof rounds it.
    if (errno == ERANGE && std::isinf(value)) refuse(flag, text, "is out of single-precision range");
    return value;
}

int32_t parseTypeFlag(const std::string &text) {
    for (std::size_t i = 0; i < typeNames.size(); ++i)
        if (sameWord(text, typeNames[i])) return static_cast<int32_t>(i);
    // Tested here so that a mistyped name gets the list of names; a number goes on to the 32-bit
    // check, and 9 passes though it has no name.
    if (!wholeNumber(text))
        refuse("--type", text,
               "is not a type: average, area, color, average2, area2, color2 or a number");
    return parseIntegerFlag("--type", text);
}

// Empty for a number without a name.
std::string typeName(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(typeNames.size())) return {};
    return typeNames[static_cast<std::size_t>(type)];
}

// The results are dropped: the calls are made for what they throw.
void checkSettingFlags(const SettingFlags &flags) {
    if (flags.size) parseIntegerFlag("--size", *flags.size);
    if (flags.type) parseTypeFlag(*flags.type);
    if (flags.alphaThreshold) parseRealFlag("--alpha-threshold", *flags.alphaThreshold);
}

host::Scene settingsScene(const SettingFlags &flags) {
    // Every flag is checked before the scene file is read, so that a typing
    // mistake is reported as one.
    checkSettingFlags(flags);
    host::Scene scene;
    if (flags.sceneFile)
        scene = host::readSceneFile(*flags.sceneFile);
    else
        scene.setInt(host::blockId("HED1"), 0);
    return withSettingFlags(scene, flags);
}

// Over the blocks the load takes, so that each flag is the one block of
// its ID that the load reads, whatever the scene repeated or held beyond.
host::Scene withSettingFlags(const host::Scene &given, const SettingFlags &flags) {
    // A flag replaces the scene's value; a setting without its flag keeps the block as loaded.
    host::Scene scene = given.loadedBlocks();
    if (flags.size) scene.setInt(host::blockId("SIZE"), parseIntegerFlag("--size", *flags.size));
    if (flags.type) scene.setInt(host::blockId("TYPE"), parseTypeFlag(*flags.type));
    if (flags.clip) scene.setInt(host::blockId("CLIP"), *flags.clip ? 1 : 0);
    if (flags.alphaThreshold)
        scene.setFloat(host::blockId("ALPA"), parseRealFlag("--alpha-threshold", *flags.alphaThreshold));
    return scene;
}

}  // namespace pixamo::jobs
