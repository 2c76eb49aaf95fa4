/*
 * Collects the Cryptomatte layers an image declares and reads the table of names and IDs that may
 * come with one. Attributes from all parts are first gathered by key; the layer name found there
 * then leads to the rank channels, and a last check puts the reason a layer cannot be used into
 * its problem text. Layers with a problem are still returned. Reading the manifest is a separate
 * step on one such layer, and throws ImageError when the manifest cannot be read or parsed.
 */
#include "masks/cryptomatte_layer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pixamo::masks {

namespace {

constexpr char attributeRoot[] = "cryptomatte/";
constexpr char exrPrefix[] = "exr/";
constexpr char requiredHash[] = "MurmurHash3_32";
constexpr char requiredConversion[] = "uint32_to_float32";

// "cryptomatte/KEY/FIELD", with or without the reader's "exr/" prefix.
bool splitAttribute(std::string name, std::string &key, std::string &field) {
    // sizeof counts the terminating zero, hence the 1 taken off.
    if (name.rfind(exrPrefix, 0) == 0) name.erase(0, sizeof exrPrefix - 1);
    if (name.rfind(attributeRoot, 0) != 0) return false;
    name.erase(0, sizeof attributeRoot - 1);
    const std::size_t slash = name.find('/');
    // An empty key is refused. For exr/cryptomatte/ab12/name the key is ab12 and the field is
    // name.
    if (slash == std::string::npos || slash == 0) return false;
    key = name.substr(0, slash);
    field = name.substr(slash + 1);
    return true;
}

void setField(CryptomatteLayer &layer, const std::string &field, const std::string &value) {
    if (field == "name") layer.name = value;
    else if (field == "hash") layer.hash = value;
    else if (field == "conversion") layer.conversion = value;
    else if (field == "manifest") layer.manifest = value;
    else if (field == "manif_file") layer.manifestFile = value;
}

// The channel of a rank layer ("CryptoObject00") for one of R, G, B, A,
// spelled either way; nullptr when the image has none.
const OIIO::ImageSpec *findRankChannel(const frames::ImageFile &image, const std::string &layer,
                                       const char *shortName, const char *longName, std::string &found) {
    for (const frames::ImagePart &part : image.parts)
        for (const char *suffix : {shortName, longName}) {
            const std::string name = layer + "." + suffix;
            if (part.spec.channelindex(name) >= 0) {
                found = name;
                // The part's own spec is returned because the caller looks up the channel's type
                // in it; an ID and its coverage may lie in different parts.
                return &part.spec;
            }
        }
    return nullptr;
}

// Rank layer numbers present: "<name>" followed by digits and a '.'. A
// layer of the name alone (no digits) is a preview, not a rank.
std::vector<std::string> rankLayers(const frames::ImageFile &image, const std::string &name) {
    // Keyed by number, so that ranks come out in numeric order and the channels of one rank layer
    // fold into one entry.
    std::map<int, std::string> layers;
    for (const frames::ImagePart &part : image.parts)
        for (const std::string &channel : part.spec.channelnames) {
            if (channel.rfind(name, 0) != 0) continue;
            const std::size_t dot = channel.rfind('.');
            // A dot right after the name means no digits, as in CryptoObject.R; past this test
            // there is at least one character to check.
            if (dot == std::string::npos || dot <= name.size()) continue;
            const std::string digits = channel.substr(name.size(), dot - name.size());
            // Six digits at most keep std::stoi within int.
            if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) != 0;
                }))
                continue;
            layers[std::stoi(digits)] = channel.substr(0, dot);
        }
    std::vector<std::string> ordered;
    for (const auto &entry : layers) ordered.push_back(entry.second);
    return ordered;
}

// What a rank channel's type is called when it cannot give the IDs back: a
// half float rounds them, and an integer holds a number, not a float's
// bits.
std::string unfitType(OIIO::TypeDesc type) {
    if (type == OIIO::TypeHalf) return "half float";
    // Double passes, since it holds every 32-bit float value exactly.
    if (type.basetype != OIIO::TypeDesc::FLOAT && type.basetype != OIIO::TypeDesc::DOUBLE) return type.c_str();
    return {};
}

// Adds the rank a channel pair holds; a channel of a type unfit for IDs is
// the layer's problem.
void addRank(const frames::ImageFile &image, CryptomatteLayer &layer, const std::string &rankLayer,
             const char *idShort, const char *idLong, const char *coverageShort, const char *coverageLong) {
    RankChannels rank;
    const OIIO::ImageSpec *idSpec = findRankChannel(image, rankLayer, idShort, idLong, rank.id);
    const OIIO::ImageSpec *coverageSpec =
        findRankChannel(image, rankLayer, coverageShort, coverageLong, rank.coverage);
    // A pair lacking either channel is left out without being a problem, as when a rank layer has
    // only R and G.
    if (!idSpec || !coverageSpec) return;
    for (const auto &[spec, channel] : {std::pair{idSpec, rank.id}, std::pair{coverageSpec, rank.coverage}})
        if (const std::string type = unfitType(spec->channelformat(spec->channelindex(channel)));
            !type.empty() && layer.problem.empty())
            layer.problem = "rank channel " + channel + " is " + type + "; IDs need 32-bit float";
    layer.ranks.push_back(rank);
}

// Gives the first reason the layer cannot be used, or an empty text. The type problem noted by
// addRank comes last, so the ranks must have been added before this is called.
std::string problemOf(const CryptomatteLayer &layer) {
    if (layer.name.empty()) return "no name attribute (cryptomatte/" + layer.key + "/name)";
    if (layer.hash != requiredHash)
        return layer.hash.empty() ? "no hash attribute (MurmurHash3_32 expected)"
                                  : "hash \"" + layer.hash + "\" is not " + requiredHash;
    if (layer.conversion != requiredConversion)
        return layer.conversion.empty() ? "no conversion attribute (uint32_to_float32 expected)"
                                        : "conversion \"" + layer.conversion + "\" is not " + requiredConversion;
    if (layer.ranks.empty()) return "no rank channels " + layer.name + "00.R, " + layer.name + "00.G, ...";
    return layer.problem;
}

std::string fileText(const std::filesystem::path &path, const std::string &prefix) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw frames::ImageError(prefix + "cannot read the manifest file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t manifestId(const std::string &name, const nlohmann::json &value, const std::string &prefix) {
    // The pointer is null when the JSON value is not a string, so a bare number is refused too.
    const std::string *hex = value.get_ptr<const std::string *>();
    // Checking the digits first keeps out the signs, spaces and 0x that stoul accepts, and eight
    // of them fit 32 bits: "2ec1cb7d" gives 0x2EC1CB7D.
    if (hex && !hex->empty() && hex->size() <= 8 &&
        std::all_of(hex->begin(), hex->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return static_cast<uint32_t>(std::stoul(*hex, nullptr, 16));
    throw frames::ImageError(prefix + "manifest ID of \"" + name + "\" is not 8 hexadecimal digits: " +
                             value.dump());
}

}  // namespace

std::vector<CryptomatteLayer> findCryptomatteLayers(const frames::ImageFile &image) {
    std::map<std::string, CryptomatteLayer> byKey;
    for (const frames::ImagePart &part : image.parts)
        for (const OIIO::ParamValue &attribute : part.spec.extra_attribs) {
            std::string key, field;
            if (!splitAttribute(attribute.name().string(), key, field) || attribute.type() != OIIO::TypeString)
                continue;
            // Made on the key's first attribute, so the fields may come in any order and from
            // different parts.
            CryptomatteLayer &layer = byKey[key];
            layer.key = key;
            setField(layer, field, attribute.get_string());
        }
    std::vector<CryptomatteLayer> layers;
    for (auto &[key, layer] : byKey) {
        if (!layer.name.empty())
            for (const std::string &rankLayer : rankLayers(image, layer.name)) {
                // Each rank layer holds two ranks, R with G and then B with A. Added in this
                // order, 00 and 01 give 00.RG, 00.BA, 01.RG, 01.BA.
                addRank(image, layer, rankLayer, "R", "red", "G", "green");
                addRank(image, layer, rankLayer, "B", "blue", "A", "alpha");
            }
        layer.problem = problemOf(layer);
        layers.push_back(std::move(layer));
    }
    std::sort(layers.begin(), layers.end(),
              [](const CryptomatteLayer &a, const CryptomatteLayer &b) { return a.name < b.name; });
    return layers;
}

std::optional<std::map<std::string, uint32_t>> readManifest(const frames::ImageFile &image,
                                                            const CryptomatteLayer &layer) {
    const std::string prefix = layerPrefix(image, layer);
    std::string text;
    // A manifest in the image wins over a manifest file. With neither, the result is nullopt,
    // which tells "no manifest" from a broken one.
    if (layer.manifest) {
        text = *layer.manifest;
    } else if (layer.manifestFile) {
        // The file name is taken relative to the image's folder, not the working folder.
        const std::filesystem::path folder = std::filesystem::path(image.path).parent_path();
        text = fileText(folder / *layer.manifestFile, prefix);
    } else {
        return std::nullopt;
    }
    // With exceptions turned off, a parse failure comes back as a discarded value and is reported
    // below with the image and layer.
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        throw frames::ImageError(prefix + "the manifest is not a JSON object of names and IDs");
    std::map<std::string, uint32_t> names;
    // One bad ID rejects the whole manifest.
    for (const auto &[name, value] : manifest.items()) names[name] = manifestId(name, value, prefix);
    return names;
}

std::string layerPrefix(const frames::ImageFile &image, const CryptomatteLayer &layer) {
    return image.path + ": Cryptomatte layer " + (layer.name.empty() ? layer.key : layer.name) + ": ";
}

}  // namespace pixamo::masks
