// The module known only as its built file: loaded, activated, and driven
// through the tables its activations filled. Its frames must match what the
// module's own functions give for the same settings when called directly.
#include "host/global_lookup.h"
#include "host/plugin_loader.h"
#include "instance/filter_instance.h"
#include "mosaic/frame_pass.h"
#include "host/recording_panel.h"
#include "host/scene_states.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <thread>

namespace pixamo::host {
namespace {

// Checks the built plug-in against the module functions linked into the test. A Settings value is
// turned into scene blocks and loaded through a plug-in handle, or written straight into an
// instance, and both ways then process the same generated frame. The two output frames must be
// equal, and saving the handle must give back the blocks that went in. The remaining tests cover
// the options panel, copies and clones, unloading, and refused versions. Several of them rely on
// process-wide state, namely the panel services and whether the file is loaded, so each has to
// release what it took.
struct Settings {
    int32_t pixelSize, type, clip;
    float alphaThreshold;
};

// Colours that differ from pixel to pixel, alpha in steps, and a marked
// disc off the frame's centre, so that every type paints some tiles and
// leaves others.
FramePlanes testFrame(int32_t width, int32_t height) {
    FramePlanes frame(width, height);
    uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed, so every run and both
        // processing paths see the same frame.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 fit a float exactly and lie from 0 up to but not
        // including 1. The first state is 87628868, which shifts down to 342300 and gives about
        // 0.0204.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = frame.index(x, y);
            // Few distinct colours, so that the dominant colour is not a tie.
            frame.red[i] = static_cast<float>((x / 3 + y) % 4) / 3.0f;
            frame.green[i] = next();
            frame.blue[i] = static_cast<float>((x * y) % 5) / 4.0f;
            // The steps are 0, 0.25, 0.5, 0.75 and 1, so the thresholds in settingsTable fall
            // exactly on alpha values that occur in the frame.
            frame.alpha[i] = static_cast<float>((x + 2 * y) % 5) / 4.0f;
            const int32_t dx = x - width / 3, dy = y - height / 2;
            // For a 29 by 19 frame the centre is (9, 9) and the limit is 841 / 9 = 93, so row 9 is
            // marked from x = 0 to x = 18: 9 squared is 81, but 10 squared is 100.
            frame.mask[i] = dx * dx + dy * dy < (width * width) / 9 ? 1.0f : 0.0f;
        }
    return frame;
}

FramePlanes processedByPlugin(FilterHandle &handle, const FramePlanes &input) {
    // The access object takes the input and gathers the output, so the output can be taken only
    // once processing has returned.
    FrameAccess access(input);
    handle.process(access);
    return access.takeOutput();
}

FramePlanes processedDirectly(const Settings &settings, const FramePlanes &input) {
    // This instance comes from the functions linked into the test, not from the loaded file, which
    // keeps the reference result independent of the plug-in.
    FilterInstance *instance = createInstance(nullptr, nullptr);
    instance->pixelSize = settings.pixelSize;
    instance->type = settings.type;
    instance->clip = settings.clip;
    instance->alphaThreshold = settings.alphaThreshold;
    FrameAccess access(input);
    access.run([&](const FilterAccess *record) { processFrame(instance, record); });
    destroyInstance(instance);
    return access.takeOutput();
}

// The five blocks in the order the module writes them.
std::vector<SceneBlock> blocksOf(const Settings &settings) {
    return {{blockId("HED1"), {SceneValue::ofInteger(0)}},
            {blockId("SIZE"), {SceneValue::ofInteger(settings.pixelSize)}},
            {blockId("TYPE"), {SceneValue::ofInteger(settings.type)}},
            {blockId("CLIP"), {SceneValue::ofInteger(settings.clip)}},
            {blockId("ALPA"), {SceneValue::ofReal(settings.alphaThreshold)}}};
}

std::vector<SceneBlock> savedBlocks(FilterHandle &handle) {
    SceneSaveState save;
    handle.save(*save.state());
    // A non-fatal check, so the blocks are still returned and the caller's comparison can show
    // what was saved.
    EXPECT_EQ(save.fault(), "");
    return save.scene().blocks;
}

// From a scene stored in the reverse order: blocks are found by their ID.
void load(FilterHandle &handle, const Settings &settings) {
    Scene scene;
    scene.blocks = blocksOf(settings);
    std::reverse(scene.blocks.begin(), scene.blocks.end());
    SceneLoadState state(scene);
    handle.load(*state.state());
}

bool isLoaded(const std::string &path) {
    // RTLD_NOLOAD yields a handle only when the file is already loaded. Such a handle adds a
    // reference, which must be given back or the probe itself would keep the file in memory.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// Eight rows cover types 0 to 5, both clip values and tile sizes from 1 to 20. The ninth has type
// 9, and so the count of changed frames is expected to be 8. Adding a row with a real type means
// raising that number.
const Settings settingsTable[] = {
    {8, 0, 0, 0.0f},  {3, 1, 1, 0.25f}, {4, 2, 0, 0.5f}, {5, 3, 1, 0.75f},
    {2, 4, 0, 0.0f},  {6, 5, 1, 0.25f}, {1, 0, 1, 0.5f}, {20, 1, 0, 0.0f},
    {4, 9, 0, 0.0f},  // no such type: the frame passes unchanged
};

TEST(PluginEndToEnd, FramesMatchTheModuleCalledDirectly) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    auto filter = plugin->activateFilter();
    ASSERT_TRUE(filter->hasOptions());
    const FramePlanes input = testFrame(29, 19);
    // Made with the type that paints nothing, this is the baseline against which changed frames
    // are counted.
    const FramePlanes unchanged = processedDirectly({4, 9, 0, 0.0f}, input);

    int changedFrames = 0;
    for (const Settings &settings : settingsTable) {
        SCOPED_TRACE(::testing::Message() << "size " << settings.pixelSize << " type "
                                          << settings.type << " clip " << settings.clip
                                          << " alpha " << settings.alphaThreshold);
        FilterHandle handle = filter->create();
        load(handle, settings);
        // Checked before processing, so that a setting lost in loading is reported as such and not
        // just as a differing frame.
        EXPECT_EQ(savedBlocks(handle), blocksOf(settings));
        const FramePlanes output = processedByPlugin(handle, input);
        EXPECT_EQ(output, processedDirectly(settings, input));
        // The comparison adds 1 for a frame that differs from the baseline and 0 otherwise.
        changedFrames += output != unchanged;
        EXPECT_EQ(handle.describe(), "QV_Pixamo");
        EXPECT_EQ(handle.flags(), 1u);
    }
    // Every real type repainted something, so the comparisons saw tiles.
    EXPECT_EQ(changedFrames, 8);
}

TEST(PluginEndToEnd, NewInstanceSavesTheDefaults) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    // The plug-in's filter object is a temporary that is gone after this statement, and the handle
    // goes on working without it.
    FilterHandle handle = plugin->activateFilter()->create();
    EXPECT_EQ(savedBlocks(handle), blocksOf({8, 0, 0, 0.0f}));
}

TEST(PluginEndToEnd, OptionsEditTheInstanceThroughTheHostsPanelServices) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    auto filter = plugin->activateFilter();
    FilterHandle handle = filter->create();
    load(handle, {8, 0, 0, 0.0f});

    RecordingPanel panel;
    // The script must be complete before openOptions, since the panel plays it while that call
    // runs.
    panel.scriptSetInt("PixelSize", 5);
    panel.scriptSetInt("Type", 2);
    panel.scriptSetInt("Cliping", 1);
    panel.scriptSetFloat("Alpha", 0.25);
    panel.scriptClose(false);  // changes stay however the panel is closed
    setPanelServices(panel.services());
    // An empty optional means that the module returned no error text.
    EXPECT_EQ(handle.openOptions(), std::nullopt);
    // The services belong to the local panel and the setting is global, so it is cleared before
    // the panel goes out of scope. The last part of the test also needs it cleared.
    setPanelServices(nullptr);

    // The module built its panel through the services the host's lookup gave.
    const std::vector<std::string> &log = panel.log();
    // Fatal, because front() and back() below need at least one line.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), R"(createPanel "QV Pixamo1.05" services=own)");
    EXPECT_EQ(log.back(), "destroyPanel");
    std::vector<std::string> controls;
    // Only lines that begin with the control call are kept, cut off before their words part. The
    // comparison therefore covers the kind, label and order of the controls.
    for (const std::string &line : log)
        if (line.rfind("addPanelControl ", 0) == 0) controls.push_back(line.substr(0, line.find(" words=")));
    EXPECT_EQ(controls, (std::vector<std::string>{R"(addPanelControl MiniSliderControl "PixelSize")",
                                                  R"(addPanelControl PopupControl "Type")",
                                                  R"(addPanelControl BoolControl "Cliping")",
                                                  R"(addPanelControl PercentControl "Alpha")"}));

    const Settings edited{5, 2, 1, 0.25f};
    EXPECT_EQ(savedBlocks(handle), blocksOf(edited));
    const FramePlanes input = testFrame(17, 13);
    EXPECT_EQ(processedByPlugin(handle, input), processedDirectly(edited, input));

    // Without panel services the module says so, and nothing changes.
    EXPECT_EQ(handle.openOptions(), "Could not access Panels global!");
    EXPECT_EQ(savedBlocks(handle), blocksOf(edited));
}

TEST(PluginEndToEnd, CopiesAndClonesCarryTheSettings) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    auto filter = plugin->activateFilter();
    const Settings settings{3, 2, 1, 0.5f};
    FilterHandle source = filter->create();
    load(source, settings);

    FilterHandle copy = filter->create();
    source.copyTo(copy);
    EXPECT_EQ(savedBlocks(copy), blocksOf(settings));
    EXPECT_EQ(savedBlocks(source), blocksOf(settings));
    // Copying an instance onto itself must not lose or reset its settings.
    source.copyTo(source);
    EXPECT_EQ(savedBlocks(source), blocksOf(settings));

    // One clone per thread, all over the same frame.
    const FramePlanes input = testFrame(40, 24);
    const FramePlanes expected = processedDirectly(settings, input);
    std::vector<FilterHandle> clones;
    for (int worker = 0; worker < 4; ++worker) clones.push_back(source.clone());
    // Sized before the threads start, so that each worker assigns to an element of its own and the
    // vector is never reallocated under them.
    std::vector<FramePlanes> outputs(clones.size());
    std::vector<std::thread> workers;
    for (size_t worker = 0; worker < clones.size(); ++worker)
        workers.emplace_back([&, worker] { outputs[worker] = processedByPlugin(clones[worker], input); });
    // The workers hold references to the locals of this test, so all of them must finish before
    // the outputs are read or anything is destroyed.
    for (std::thread &worker : workers) worker.join();
    for (const FramePlanes &output : outputs) EXPECT_EQ(output, expected);
}

TEST(PluginEndToEnd, RefusesACopyIntoAnotherPluginsInstance) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    auto other = Plugin::open(std::string(PIXAMO_FIXTURE_DIR) + "/fixture_good.p");
    FilterHandle mine = plugin->activateFilter()->create();
    FilterHandle theirs = other->activateFilter()->create();
    // The instance belongs to a different library, and the message must name both files: the
    // source's path first, then the target's.
    try {
        mine.copyTo(theirs);
        ADD_FAILURE() << "copied";
    } catch (const PluginError &error) {
        EXPECT_EQ(error.what(), std::string(PIXAMO_PLUGIN_PATH) +
                                    ": cannot copy an instance into one of " + other->path());
    }
}

TEST(PluginEndToEnd, HandlesOutliveThePluginAndTheLastOneUnloadsIt) {
    const std::string path = PIXAMO_PLUGIN_PATH;
    // The check for unloading at the end means something only if nothing else in the process holds
    // the file at the start.
    ASSERT_FALSE(isLoaded(path));
    auto plugin = Plugin::open(path);
    auto filter = plugin->activateFilter();
    FilterHandle handle = filter->create();
    load(handle, {4, 0, 1, 0.0f});
    // From here on the handle alone keeps the library loaded, and processing below must still
    // work.
    plugin.reset();
    filter.reset();

    const FramePlanes input = testFrame(12, 12);
    EXPECT_EQ(processedByPlugin(handle, input), processedDirectly({4, 0, 1, 0.0f}, input));
    EXPECT_TRUE(isLoaded(path));
    // Moves the handle out into a temporary and back again. The emptied objects must not release
    // the library, or the next move would hand on a dead handle.
    handle = FilterHandle(std::move(handle));
    { FilterHandle last = std::move(handle); }
    EXPECT_FALSE(isLoaded(path));
}

TEST(PluginEndToEnd, OptionsBeforeAnyHandlerActivationFindNoPanels) {
    // A fresh load: the module's stored lookup starts null.
    const std::string path = PIXAMO_PLUGIN_PATH;
    // If the file were still loaded, opening it would return the same image, with whatever lookup
    // an earlier activation had stored.
    ASSERT_FALSE(isLoaded(path));
    auto plugin = Plugin::open(path);
    InterfaceRecord options{};
    // Only the interface is activated. That activation does not store the lookup it is given, so
    // the module's lookup stays null.
    ASSERT_EQ(plugin->activate("ImageFilterInterface", "QV_Pixamo", 4, &options), 0);
    ASSERT_NE(options.options, nullptr);

    RecordingPanel panel;
    setPanelServices(panel.services());  // offered, but the module has no lookup to ask
    FilterInstance *instance = createInstance(nullptr, nullptr);
    EXPECT_STREQ(options.options(instance), "Could not access Panels global!");
    EXPECT_EQ(panel.log(), std::vector<std::string>{});
    EXPECT_EQ(instance->pixelSize, 8);
    destroyInstance(instance);
    setPanelServices(nullptr);
}

TEST(PluginEndToEnd, RawActivationsRefuseOtherVersions) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    for (int32_t version : {3, 5}) {
        SCOPED_TRACE(version);
        // All-zero records, so that a null operation afterwards shows the refused call filled
        // nothing in.
        InstanceOps instanceOps{};
        ItemOps itemOps{};
        HandlerRecord handler{&instanceOps, &itemOps, nullptr, nullptr};
        EXPECT_EQ(plugin->activate("ImageFilterHandler", "QV_Pixamo", version, &handler), 1);
        EXPECT_EQ(instanceOps.create, nullptr);
        EXPECT_EQ(handler.process, nullptr);
        InterfaceRecord options{};
        // An accepted activation sets panel to null, so a null start would prove nothing. The
        // record's own address serves as a non-null value that must survive.
        options.panel = &options;
        EXPECT_EQ(plugin->activate("ImageFilterInterface", "QV_Pixamo", version, &options), 1);
        EXPECT_EQ(options.options, nullptr);
        EXPECT_EQ(options.panel, &options);
    }
}

}  // namespace
}  // namespace pixamo::host
