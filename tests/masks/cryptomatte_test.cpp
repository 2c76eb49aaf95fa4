// Cryptomatte layers in EXR files the test writes: two objects that overlap
// with fractional coverage and a third in the third rank, the layer found
// from its attributes, mattes summed over the ranks, the manifest embedded
// or beside the file, and every layer refused for its reason.
#include "frames/image_file.h"
#include "masks/cryptomatte_id.h"
#include "masks/cryptomatte_layer.h"
#include "masks/cryptomatte_matte.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pixamo::masks::testing {
namespace {

namespace fs = std::filesystem;

// Writes small EXR files with Cryptomatte attributes and rank channels, reads them back and
// compares the mattes taken from them with coverages computed here. ranksAt() is the shared
// source: write() stores its ranks as pixels, and expected() sums the same ranks for the chosen
// objects. LayerFile varies how a layer is stored, and refusal() turns a thrown ImageError into
// text so that whole messages can be compared.
constexpr int width = 12, height = 2;
const char *const actor = "actor_01";
// The quotes and the comma force this name to be quoted and escaped in a selection, and its quotes
// to be escaped in the JSON manifest.
const char *const lamp = "set/lamp \"big\", left";
// Shares the prefix actor_ with the first actor, so that one wildcard selects two objects.
const char *const extra = "actor_02";

// A pixel's ranks, by falling coverage: the actor covers x < 8, the lamp
// x >= 4, overlapping with 0.6 and 0.4 where both are; the second actor
// adds 0.25 on row 1 from x = 6 on, as the third rank.
std::vector<std::pair<std::string, float>> ranksAt(int x, int y) {
    std::vector<std::pair<std::string, float>> ranks;
    // Gives the actor alone on x 0-3, both on 4-7 and the lamp alone on 8-11; no pixel is without
    // a rank.
    const bool a = x < 8, l = x >= 4;
    if (a && l) ranks = {{actor, 0.6f}, {lamp, 0.4f}};
    else if (a) ranks = {{actor, 1.0f}};
    else ranks = {{lamp, 1.0f}};
    // Needs both objects present, so it holds at x 6 and 7 of row 1. Coverage there adds up to
    // 1.25.
    if (y == 1 && x >= 6 && ranks.size() == 2) ranks.push_back({extra, 0.25f});
    return ranks;
}

// The defaults describe a layer that is accepted, so a test sets just the property it is about.
struct LayerFile {
    std::string hash = "MurmurHash3_32", conversion = "uint32_to_float32";
    OIIO::TypeDesc rankType = OIIO::TypeFloat;
    bool longSuffixes = false;     // .red/.green/... in place of .R/.G/...
    std::string manifestFile;      // written beside the image instead of in it
    std::string name = "CryptoObject";
    // Adds the attributes of a layer CryptoMaterial but no channels for it.
    bool secondLayer = false;
};

// Maps each name to its ID as eight hexadecimal digits, taken from the same function that fills
// the pixels, so manifest and image agree. The lamp's name is spelled out with its quotes escaped
// for JSON; the other two names need no escaping.
std::string manifestJson() {
    char hex[3][16];
    std::snprintf(hex[0], sizeof hex[0], "%08x", cryptomatteIdBits(actor));
    std::snprintf(hex[1], sizeof hex[1], "%08x", cryptomatteIdBits(lamp));
    std::snprintf(hex[2], sizeof hex[2], "%08x", cryptomatteIdBits(extra));
    return std::string("{\"") + actor + "\":\"" + hex[0] + "\",\"set/lamp \\\"big\\\", left\":\"" + hex[1] +
           "\",\"" + extra + "\":\"" + hex[2] + "\"}";
}

// GoogleTest builds a new fixture for every test, so files written by one test are not seen by
// another.
class CryptomatteFile : public ::testing::Test {
protected:
    // Builds twelve channels: R, G, B and a preview at 0-3, then eight rank channels at 4-11. The
    // file is written and read back, so the tests see formats and attributes as they come from
    // disk.
    frames::ImageFile write(const LayerFile &layer) {
        std::vector<std::string> names = {"R", "G", "B", layer.name + ".R"};  // the last is a preview
        const char *const shortSuffix[] = {"R", "G", "B", "A"};
        const char *const longSuffix[] = {"red", "green", "blue", "alpha"};
        // Each numbered group holds two ranks, as ID, coverage, ID, coverage; two groups make room
        // for four ranks.
        for (const char *number : {"00", "01"})
            for (int c = 0; c < 4; ++c)
                names.push_back(layer.name + number + "." + (layer.longSuffixes ? longSuffix[c] : shortSuffix[c]));
        OIIO::ImageSpec spec(width, height, static_cast<int>(names.size()), OIIO::TypeFloat);
        spec.channelnames = names;
        // Must follow the order of the channel names. Only the rank channels take the type under
        // test.
        for (std::size_t c = 0; c < names.size(); ++c)
            spec.channelformats.push_back(c >= 4 ? layer.rankType : OIIO::TypeFloat);
        // The part between the slashes ties the attributes of one layer together and comes back as
        // the layer's key.
        const std::string prefix = "cryptomatte/0a1b2c3/";
        spec.attribute(prefix + "name", layer.name);
        spec.attribute(prefix + "hash", layer.hash);
        spec.attribute(prefix + "conversion", layer.conversion);
        if (layer.manifestFile.empty()) {
            spec.attribute(prefix + "manifest", manifestJson());
        } else {
            spec.attribute(prefix + "manif_file", layer.manifestFile);
            // The temporary stream is closed at the end of the statement, so the manifest is
            // complete before anything reads it.
            std::ofstream(folder_.path() / layer.manifestFile) << manifestJson();
        }
        if (layer.secondLayer) {
            spec.attribute("cryptomatte/ffff000/name", std::string("CryptoMaterial"));
            spec.attribute("cryptomatte/ffff000/hash", std::string("MurmurHash3_32"));
            spec.attribute("cryptomatte/ffff000/conversion", std::string("uint32_to_float32"));
        }
        // Passing true sizes the buffer by each channel's own format. With half rank channels a
        // pixel takes 4 * 4 + 8 * 2 = 32 bytes, not the 48 of twelve floats.
        frames::ImagePart part{spec, frames::PixelBytes(spec.image_bytes(true), std::byte{0})};
        // c / 2 is the rank and an even c its ID: c = 5, stored in CryptoObject01.G, is the
        // coverage of rank 2.
        for (int c = 0; c < 8; ++c) {
            std::vector<float> values;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto ranks = ranksAt(x, y);
                    const std::size_t rank = static_cast<std::size_t>(c / 2);
                    // Ranks a pixel lacks are stored as zero ID and zero coverage. Rank 3 is zero
                    // at every pixel, as ranksAt() gives at most three.
                    if (rank >= ranks.size()) values.push_back(0.0f);
                    else if (c % 2 == 0) values.push_back(floatFromBits(cryptomatteIdBits(ranks[rank].first)));
                    else values.push_back(ranks[rank].second);
                }
            part.setChannel(4 + c, values);
        }
        // The name is fixed, so a second write in the same test replaces the file of the first.
        const std::string path = folder_ / "render.exr";
        frames::writeImage(path, frames::ImageFile{path, {part}});
        return frames::readImage(path);
    }

    // The expected matte: the coverage of the named objects at each pixel.
    static std::vector<float> expected(const std::vector<std::string> &objects) {
        // Rows follow one another, so pixel (x, y) is at y * width + x, the order in which write()
        // fills its channels.
        std::vector<float> values;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Coverages are added in rank order. The mattes are compared with == on floats, so
                // a sum rounded differently would fail.
                float sum = 0.0f;
                for (const auto &[name, coverage] : ranksAt(x, y))
                    if (std::find(objects.begin(), objects.end(), name) != objects.end()) sum += coverage;
                values.push_back(sum);
            }
        return values;
    }

    // Returns the message of an ImageError, or "accepted" if none came, which then shows up in the
    // failed comparison. Other exceptions pass through, among them the std::invalid_argument of a
    // selection that does not parse.
    static std::string refusal(const frames::ImageFile &image, const std::string &selection, bool allowEmpty = false) {
        try {
            cryptomatteMatte(image, parseCryptoSelection(selection), allowEmpty);
        } catch (const frames::ImageError &error) {
            return error.what();
        }
        return "accepted";
    }

    // Has to last through the whole test, because a manifest beside the image is read when a matte
    // is made and not by readImage().
    pixamo::testing::TempFolder folder_;
};

TEST_F(CryptomatteFile, LayerFoundWithItsRanksAndManifest) {
    const frames::ImageFile image = write({});
    const std::vector<CryptomatteLayer> layers = findCryptomatteLayers(image);
    // Fatal, as the checks below index the list.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "CryptoObject");
    EXPECT_EQ(layers[0].key, "0a1b2c3");
    EXPECT_EQ(layers[0].problem, "");
    // Two groups of two ranks; the preview channel CryptoObject.R has no number and is not
    // counted.
    ASSERT_EQ(layers[0].ranks.size(), 4u);
    // Rank 2 is the first pair of group 01, its R and G; rank 3 is the second pair, B and A.
    EXPECT_EQ(layers[0].ranks[2].id, "CryptoObject01.R");
    EXPECT_EQ(layers[0].ranks[3].coverage, "CryptoObject01.A");
    const auto manifest = readManifest(image, layers[0]);
    ASSERT_TRUE(manifest.has_value());
    // The key is the name with its JSON escapes resolved; at() throws if it is missing.
    EXPECT_EQ(manifest->at(lamp), cryptomatteIdBits(lamp));
}

TEST_F(CryptomatteFile, MattesSumTheSelectedCoverages) {
    const frames::ImageFile image = write({});
    // As the parser sees it, the name stands in quotes with its inner quotes escaped, so its comma
    // does not split the list.
    const std::string lampQuoted = "\"set/lamp \\\"big\\\", left\"";
    // Objects that share a pixel add up: actor_* gives 0.6 + 0.25 at x = 6 of row 1. The list with
    // actor_02 before the lamp runs against the rank order, which must not change the matte.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"actor_01", {actor}},
        {lampQuoted, {lamp}},
        {"CryptoObject:actor_*", {actor, extra}},
        {"actor_02, " + lampQuoted, {extra, lamp}},
        {"*", {actor, lamp, extra}},
    };
    for (const auto &[selection, objects] : cases) {
        EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection(selection), false), expected(objects)) << selection;
    }
    char raw[32];
    std::snprintf(raw, sizeof raw, "<0x%08X>", cryptomatteIdBits(extra));
    // A raw ID written as its bits selects the same pixels as the object's name would.
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection(raw), false), expected({extra}));
    // Fixed numbers, so that a mistake in ranksAt(), which feeds both the file and expected(),
    // would still show. Index 5 lies in the overlap, width + 9 is x = 9 of row 1 where the lamp is
    // alone, and index 0 has no lamp.
    const std::vector<float> lampMatte = cryptomatteMatte(image, parseCryptoSelection(lampQuoted), false);
    EXPECT_FLOAT_EQ(lampMatte[5], 0.4f);
    EXPECT_FLOAT_EQ(lampMatte[width + 9], 1.0f);
    EXPECT_FLOAT_EQ(lampMatte[0], 0.0f);
}

TEST_F(CryptomatteFile, LongSuffixesAndManifestBesideTheFile) {
    LayerFile layer;
    layer.longSuffixes = true;
    layer.manifestFile = "objects.json";
    const frames::ImageFile image = write(layer);
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection("actor_*"), false), expected({actor, extra}));
    // The image is already in memory, but the wildcard needs the manifest's names, so the missing
    // file is noticed when the matte is made.
    fs::remove(folder_.path() / "objects.json");
    EXPECT_EQ(refusal(image, "actor_*"),
              image.path + ": Cryptomatte layer CryptoObject: cannot read the manifest file " +
                  folder_ / "objects.json");
}

TEST_F(CryptomatteFile, NamesMatchingNothingUnlessAllowed) {
    const frames::ImageFile image = write({});
    const std::string prefix = image.path + ": Cryptomatte layer CryptoObject: ";
    EXPECT_EQ(refusal(image, "ghost"), prefix + "ghost matches no name in the manifest");
    // One entry without a match refuses the whole list, even though actor_01 exists.
    EXPECT_EQ(refusal(image, "actor_01, extra_*"), prefix + "extra_* matches no name in the manifest");
    // With empty matches allowed, the unmatched entries add nothing and the rest of the list still
    // counts.
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection("ghost, extra_*, actor_01"), true), expected({actor}));
    EXPECT_EQ(refusal(image, "Other:actor_01"), image.path + ": no Cryptomatte layer \"Other\"; layers: CryptoObject");
}

// A raw ID is checked against the manifest as names are: a float written
// with too few digits names the object it most likely meant.
TEST_F(CryptomatteFile, RawIdsMatchingNothingUnlessAllowed) {
    const frames::ImageFile image = write({});
    const std::string prefix = image.path + ": Cryptomatte layer CryptoObject: ";
    const uint32_t bits = cryptomatteIdBits(extra);
    const float id = floatFromBits(bits);
    char exact[32], nearby[32], hex[16];
    // Nine significant digits are enough to bring back any float exactly, so this text gives the
    // ID's own bits.
    std::snprintf(exact, sizeof exact, "<%.9g>", id);
    // The neighbouring float, one step towards 1. It prints differently at nine digits, so it is a
    // different ID, close enough to be answered with a suggestion.
    std::snprintf(nearby, sizeof nearby, "<%.9g>", std::nextafter(id, 1.0f));
    std::snprintf(hex, sizeof hex, "%08X", bits);
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection(exact), false), expected({extra}));
    EXPECT_EQ(refusal(image, nearby), prefix + nearby + " matches no ID in the manifest; nearest is <0x" + hex +
                                          "> (" + extra +
                                          "): write a raw ID as its bits, or as a float with 9 significant digits");
    // No nearest ID is suggested for this one, so the message ends after the first clause.
    EXPECT_EQ(refusal(image, "<0x00000001>"), prefix + "<0x00000001> matches no ID in the manifest");
    // The near miss is dropped and not replaced by its neighbour; otherwise actor_02 would add
    // 0.25 at two pixels of row 1.
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection(std::string(nearby) + ", actor_01"), true),
              expected({actor}));
}

TEST_F(CryptomatteFile, LayersRefusedForTheirReason) {
    struct Bad {
        LayerFile layer;
        std::string reason;
    };
    // Each file departs from the accepted one in a single property. The uint channels are 32 bits
    // wide as well, so width alone is not enough for a rank channel.
    LayerFile md5, bytes, half, words, two;
    md5.hash = "MD5";
    bytes.conversion = "uint32_to_bytes";
    half.rankType = OIIO::TypeHalf;
    words.rankType = OIIO::TypeUInt;
    two.secondLayer = true;
    const Bad cases[] = {
        {md5, "Cryptomatte layer CryptoObject: hash \"MD5\" is not MurmurHash3_32"},
        {bytes, "Cryptomatte layer CryptoObject: conversion \"uint32_to_bytes\" is not uint32_to_float32"},
        {half, "Cryptomatte layer CryptoObject: rank channel CryptoObject00.R is half float; IDs need 32-bit float"},
        {words, "Cryptomatte layer CryptoObject: rank channel CryptoObject00.R is uint; IDs need 32-bit float"},
        {two, "Cryptomatte layers CryptoMaterial, CryptoObject: name one as LAYER:NAMES"},
    };
    for (const Bad &bad : cases) {
        const frames::ImageFile image = write(bad.layer);
        // The selection names no layer, which is what makes the file with two layers ambiguous.
        EXPECT_EQ(refusal(image, "actor_01"), image.path + ": " + bad.reason);
    }
    // The same two layers are no obstacle once the selection names one. CryptoMaterial has
    // attributes but no channels, so choosing it fails for that reason instead.
    LayerFile both;
    both.secondLayer = true;
    const frames::ImageFile image = write(both);
    EXPECT_EQ(cryptomatteMatte(image, parseCryptoSelection("CryptoObject:actor_01"), false), expected({actor}));
    EXPECT_EQ(refusal(image, "CryptoMaterial:actor_01"),
              image.path + ": Cryptomatte layer CryptoMaterial: no rank channels CryptoMaterial00.R, "
                           "CryptoMaterial00.G, ...");
}

}  // namespace
}  // namespace pixamo::masks::testing
