/*
 * Turns a selection of object names, wildcards and raw IDs into a set of 32-bit IDs, then sums,
 * pixel by pixel, the coverage of the ranks whose ID is in that set. The layer is settled first,
 * then its manifest is read and the selectors are resolved against it; the rank channels are asked
 * for last, so a bad selection fails before them. IDs are compared by their bits, not as floats,
 * which is why zero and NaN get special handling.
 */
#include "masks/cryptomatte_matte.h"

#include "masks/cryptomatte_id.h"
#include "masks/cryptomatte_layer.h"
#include "masks/mask_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_set>

namespace pixamo::masks {

namespace {

std::string layerNames(const std::vector<CryptomatteLayer> &layers) {
    std::string names;
    for (const CryptomatteLayer &layer : layers) names += (names.empty() ? "" : ", ") + layer.name;
    return names;
}

// Without a named layer the image must declare exactly one. A layer with a problem still counts,
// so one good and one broken layer are ambiguous; but the problem is raised only for the layer
// chosen, so naming the good one works.
CryptomatteLayer chooseLayer(const frames::ImageFile &image, const CryptoSelection &selection) {
    std::vector<CryptomatteLayer> layers = findCryptomatteLayers(image);
    if (layers.empty()) throw frames::ImageError(image.path + ": no Cryptomatte layer");
    std::optional<CryptomatteLayer> chosen;
    if (selection.layer) {
        for (CryptomatteLayer &layer : layers)
            if (layer.name == *selection.layer) chosen = std::move(layer);
        // No name matched, so nothing was moved out of layers and the list in the message is
        // complete.
        if (!chosen)
            throw frames::ImageError(image.path + ": no Cryptomatte layer \"" + *selection.layer +
                                     "\"; layers: " + layerNames(layers));
    } else if (layers.size() == 1) {
        chosen = std::move(layers.front());
    } else {
        throw frames::ImageError(image.path + ": Cryptomatte layers " + layerNames(layers) +
                                 ": name one as LAYER:NAMES");
    }
    if (!chosen->problem.empty()) throw frames::ImageError(layerPrefix(image, *chosen) + chosen->problem);
    return *chosen;
}

// A pixel's ID as a set key: float equality, so -0.0 is 0.0; NaN matches
// nothing.
std::optional<uint32_t> idKey(float id) {
    if (std::isnan(id)) return std::nullopt;
    return id == 0.0f ? 0u : bitsOfFloat(id);
}

using Manifest = std::map<std::string, uint32_t>;

// The manifest's entry whose ID lies nearest the raw one as a float, when
// one lies within what a float printed to six digits can be off by.
const Manifest::value_type *nearestId(const Manifest &manifest, uint32_t bits) {
    const double wanted = floatFromBits(bits);
    const Manifest::value_type *nearest = nullptr;
    // The tolerance is relative: rounding to six digits is off by at most 5e-6 of the value, and
    // 1e-5 allows twice that, 0.00002 for an ID of 2.0. Each hit narrows the distance, so the
    // closest entry wins, and of equally close ones the last in name order. If wanted is NaN, the
    // comparisons are false and the result is null.
    double distance = std::abs(wanted) * 1e-5;
    for (const Manifest::value_type &entry : manifest)
        if (const double apart = std::abs(double{floatFromBits(entry.second)} - wanted); apart <= distance)
            nearest = &entry, distance = apart;
    return nearest;
}

// A raw ID that no object of the manifest has selects nothing: most often a
// float copied with too few digits to give the ID's bits back.
void checkRawId(const NameSelector &entry, const Manifest &manifest, const std::string &prefix) {
    // Only an exact match in bits passes; closeness merely helps to word the error below.
    for (const auto &[name, bits] : manifest)
        if (bits == entry.bits) return;
    std::string message = prefix + entry.text + " matches no ID in the manifest";
    if (const Manifest::value_type *nearest = nearestId(manifest, entry.bits)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", nearest->second);
        message += "; nearest is <0x" + std::string(hex) + "> (" + nearest->first +
                   "): write a raw ID as its bits, or as a float with 9 significant digits";
    }
    throw frames::ImageError(message);
}

// Appends what one selector stands for: one ID for a name or raw ID, any number for a wildcard,
// none if allowEmpty lets it match nothing.
void addIds(const NameSelector &entry, const std::optional<Manifest> &manifest, const std::string &prefix,
            bool allowEmpty, std::vector<uint32_t> &ids) {
    if (entry.kind == NameSelector::id) {
        if (manifest && !allowEmpty) checkRawId(entry, *manifest, prefix);
        // Either zero is stored as 0 because idKey gives 0 for a pixel holding either; the bits
        // 0x80000000, which are -0.0, would never be found.
        ids.push_back(floatFromBits(entry.bits) == 0.0f ? 0u : entry.bits);
        return;
    }
    // With no manifest a plain name is hashed unchecked, so a misspelt one raises no error here. A
    // wildcard has nothing to expand against and throws even with allowEmpty.
    if (!manifest) {
        if (entry.kind == NameSelector::wildcard)
            throw frames::ImageError(prefix + "no manifest to match " + entry.text + " against");
        ids.push_back(cryptomatteIdBits(entry.chars));
        return;
    }
    bool matched = false;
    if (entry.kind == NameSelector::name) {
        // The manifest only confirms that the name exists; the ID comes from hashing it. With
        // allowEmpty an unlisted name therefore still adds its ID.
        matched = manifest->count(entry.chars) > 0;
        ids.push_back(cryptomatteIdBits(entry.chars));
    } else {
        for (const auto &[name, bits] : *manifest)
            if (entry.matches(name)) {
                ids.push_back(bits);
                matched = true;
            }
    }
    if (!matched && !allowEmpty)
        throw frames::ImageError(prefix + entry.text + " matches no name in the manifest");
}

std::vector<uint32_t> idsOf(const frames::ImageFile &image, const CryptomatteLayer &layer,
                            const CryptoSelection &selection, bool allowEmpty) {
    const std::optional<Manifest> manifest = readManifest(image, layer);
    std::vector<uint32_t> ids;
    for (const NameSelector &entry : selection.names)
        addIds(entry, manifest, layerPrefix(image, layer), allowEmpty, ids);
    // Overlapping selectors, such as a name that a wildcard also matches, give the same ID twice.
    // std::unique drops only neighbouring repeats, hence the sort first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

std::vector<uint32_t> selectedIds(const frames::ImageFile &image, const CryptoSelection &selection,
                                  bool allowEmpty) {
    return idsOf(image, chooseLayer(image, selection), selection, allowEmpty);
}

std::vector<float> cryptomatteMatte(const frames::ImageFile &image, const CryptoSelection &selection,
                                    bool allowEmpty, const frames::Window &on) {
    // Chosen once and handed to idsOf; going through selectedIds would search the header for
    // layers a second time.
    const CryptomatteLayer layer = chooseLayer(image, selection);
    const std::vector<uint32_t> ids = idsOf(image, layer, selection, allowEmpty);
    const std::unordered_set<uint32_t> wanted(ids.begin(), ids.end());
    std::vector<float> matte(static_cast<std::size_t>(on.width) * static_cast<std::size_t>(on.height), 0.0f);
    for (const RankChannels &rank : layer.ranks) {
        const std::vector<float> id = maskFromInput(image, rank.id, on);
        const std::vector<float> coverage = maskFromInput(image, rank.coverage, on);
        const std::size_t count = std::min({matte.size(), id.size(), coverage.size()});
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<uint32_t> key = idKey(id[i]);
            // Ranks add up: if two selected objects cover a pixel by 0.6 and 0.3, it gets 0.9. The
            // sum is not clamped to 1.
            if (key && wanted.count(*key)) matte[i] += coverage[i];
        }
    }
    return matte;
}

std::vector<float> cryptomatteMatte(const frames::ImageFile &image, const CryptoSelection &selection,
                                    bool allowEmpty) {
    return cryptomatteMatte(image, selection, allowEmpty, frames::dataWindow(image.parts.front().spec));
}

}  // namespace pixamo::masks
