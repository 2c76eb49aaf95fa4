// Fuzz entry: the input is the text of a scene file.
//
// A text the parser refuses must be refused with one line that names the
// file. A text it accepts must format and parse back to the same scene and
// the same bytes; loaded into an instance it must set exactly the settings
// that its first five blocks of the instance's IDs hold; the instance must
// then save the five blocks in order, and that scene must round-trip through
// the text and through a second instance unchanged.
#include "tests/fuzz/fuzz_input.h"

#include "host/scene_format.h"
#include "host/scene_states.h"
#include "instance/settings_blocks.h"

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pixamo::fuzzing {

namespace {

using host::Scene;
using host::SceneBlock;
using host::SceneValue;

const std::string sceneName = "fuzz.scene";

using InstancePtr = std::unique_ptr<FilterInstance, void (*)(FilterInstance *)>;

InstancePtr newInstance() {
    return {createInstance(nullptr, nullptr), [](FilterInstance *i) { destroyInstance(i); }};
}

struct Settings {
    int32_t pixelSize = 8, type = 0, clip = 0;
    double alphaThreshold = 0.0;
};

Settings settingsOf(const FilterInstance &instance) {
    return {instance.pixelSize, instance.type, instance.clip, instance.alphaThreshold};
}

bool sameThreshold(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

bool sameSettings(const Settings &a, const Settings &b) {
    return a.pixelSize == b.pixelSize && a.type == b.type && a.clip == b.clip &&
           sameThreshold(a.alphaThreshold, b.alphaThreshold);
}

std::string describe(const Settings &s) {
    return "size " + std::to_string(s.pixelSize) + ", type " + std::to_string(s.type) + ", clip " +
           std::to_string(s.clip) + ", threshold bits " +
           std::to_string(std::bit_cast<uint64_t>(s.alphaThreshold));
}

void checkRefusal(const host::SceneError &error) {
    const std::string_view message = error.what();
    if (!message.starts_with(sceneName + ":"))
        violated("refusal does not name the file: " + std::string(message));
    for (const char c : message)
        if (c == '\n' || c == '\r') violated("refusal is more than one line: " + std::string(message));
}

Scene parseOrViolate(const std::string &text, const char *what) {
    try {
        return host::parseScene(text, sceneName);
    } catch (const host::SceneError &error) {
        violated(std::string(what) + " does not parse back: " + error.what() + "\n" + text);
    }
}

void checkRoundTrip(const Scene &scene, const char *what) {
    const std::string text = host::formatScene(scene);
    const Scene again = parseOrViolate(text, what);
    if (!(again == scene)) violated(std::string(what) + " parses back to another scene:\n" + text);
    if (host::formatScene(again) != text)
        violated(std::string(what) + " formats to other bytes the second time:\n" + text);
}

bool isSignallingNan(float value) {
    constexpr uint32_t quietBit = 0x00400000u;
    return std::isnan(value) && (std::bit_cast<uint32_t>(value) & quietBit) == 0;
}

const BlockIdent *identOf(uint32_t id) {
    for (const BlockIdent *ident = blockIdents; ident->id != 0; ++ident)
        if (ident->id == id) return ident;
    return nullptr;
}

// What loading a scene must give, read off the scene's blocks directly: the
// first five blocks with the instance's IDs count, each by its first value.
// The module marks "no float delivered" with a signalling NaN, which no save
// produces; a scene edited to hold one may therefore also keep the threshold
// as it was, so the threshold may be any of several values.
struct Expected {
    Settings settings;
    std::vector<double> thresholds{0.0};
};

Expected expectedSettings(const Scene &scene) {
    Expected expected;
    Settings &settings = expected.settings;
    int handled = 0;
    for (const SceneBlock &block : scene.blocks) {
        if (handled == 5) break;
        const BlockIdent *ident = identOf(block.id);
        if (ident == nullptr) continue;
        ++handled;
        if (block.values.empty()) continue;
        const SceneValue &first = block.values.front();
        const bool integer = first.kind == SceneValue::Kind::integer;
        const std::string_view token = ident->token;
        if (token == "Size" && integer) settings.pixelSize = first.integer;
        if (token == "Type" && integer) settings.type = first.integer;
        if (token == "Clip" && integer) settings.clip = first.integer;
        if (token == "Alpha") {
            const float value = integer ? static_cast<float>(first.integer) : first.real;
            if (!isSignallingNan(value)) expected.thresholds.clear();
            expected.thresholds.push_back(static_cast<double>(value));
        }
    }
    return expected;
}

bool meets(const Settings &loaded, const Expected &expected) {
    const Settings &settings = expected.settings;
    if (loaded.pixelSize != settings.pixelSize || loaded.type != settings.type || loaded.clip != settings.clip)
        return false;
    for (const double threshold : expected.thresholds)
        if (sameThreshold(loaded.alphaThreshold, threshold)) return true;
    return false;
}

Scene saveOf(FilterInstance *instance) {
    host::SceneSaveState save;
    saveInstance(instance, save.state());
    if (!save.fault().empty()) violated("saveInstance misused the save state: " + save.fault());
    return save.scene();
}

void checkSavedBlocks(const Scene &saved, const Settings &settings) {
    Scene expected;
    expected.setInt(host::blockId("HED1"), 0);
    expected.setInt(host::blockId("SIZE"), settings.pixelSize);
    expected.setInt(host::blockId("TYPE"), settings.type);
    expected.setInt(host::blockId("CLIP"), settings.clip);
    expected.setFloat(host::blockId("ALPA"), static_cast<float>(settings.alphaThreshold));
    if (!(saved == expected))
        violated("saved blocks are not the five settings in order:\n" + host::formatScene(saved) +
                 "expected:\n" + host::formatScene(expected));
}

}  // namespace

void fuzzScene(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Scene scene;
    try {
        scene = host::parseScene(text, sceneName);
    } catch (const host::SceneError &error) {
        checkRefusal(error);
        return;
    }
    for (const SceneBlock &block : scene.blocks)
        if (block.id == 0) violated("the parser accepted block ID 0");
    checkRoundTrip(scene, "the parsed scene");

    const InstancePtr first = newInstance();
    if (!first) return;
    {
        const host::SceneLoadState load(scene);
        loadInstance(first.get(), load.state());
    }
    const Expected expected = expectedSettings(scene);
    const Settings loaded = settingsOf(*first);
    if (!meets(loaded, expected))
        violated("loaded " + describe(loaded) + ", the scene holds " + describe(expected.settings));

    const Scene saved = saveOf(first.get());
    checkSavedBlocks(saved, loaded);
    checkRoundTrip(saved, "the saved scene");

    const InstancePtr second = newInstance();
    if (!second) return;
    {
        const host::SceneLoadState load(saved);
        loadInstance(second.get(), load.state());
    }
    if (!sameSettings(settingsOf(*second), loaded))
        violated("a saved scene loads as " + describe(settingsOf(*second)) + ", saved from " + describe(loaded));
    if (!(saveOf(second.get()) == saved)) violated("save, load and save again changed the blocks");
}

}  // namespace pixamo::fuzzing
