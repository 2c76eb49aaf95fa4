// The stand-in host's scene storage under the module's own save and load:
// round trips, hand-edited scenes, and the host states' rules on their own.
#include "host/scene_format.h"
#include "host/scene_states.h"
#include "instance/settings_blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>

namespace pixamo::host {
namespace {

// Each ID is its four ASCII characters packed with the first one in the high byte: S, I, Z, E are
// 0x53, 0x49, 0x5A, 0x45, which gives 0x53495A45.
constexpr uint32_t SIZE = 0x53495A45, TYPE = 0x54595045, CLIP = 0x434C4950, ALPA = 0x414C5041;

// Lets the unique_ptr give an instance back through destroyInstance, the counterpart of
// createInstance, rather than through a plain delete.
struct InstanceDeleter {
    void operator()(FilterInstance *instance) const { destroyInstance(instance); }
};
using Instance = std::unique_ptr<FilterInstance, InstanceDeleter>;

Instance newInstance() { return Instance(createInstance(nullptr, nullptr)); }

struct Settings {
    int32_t pixelSize, type, clip;
    double alphaThreshold;
    // Bitwise on the threshold, so that a NaN equals itself.
    bool operator==(const Settings &o) const {
        // The bit comparison also tells -0.0 from 0.0, which == on doubles would call equal; the
        // -0.0 round trip below would otherwise pass with its sign lost.
        return pixelSize == o.pixelSize && type == o.type && clip == o.clip &&
               std::bit_cast<uint64_t>(alphaThreshold) == std::bit_cast<uint64_t>(o.alphaThreshold);
    }
};

// Used by failure messages and SCOPED_TRACE. Seventeen significant digits tell any two different
// doubles apart, so 0.1 and its single-precision neighbour 0.10000000149011612 don't print alike.
std::ostream &operator<<(std::ostream &out, const Settings &s) {
    return out << "{size " << s.pixelSize << ", type " << s.type << ", clip " << s.clip << ", threshold "
               << std::setprecision(17) << s.alphaThreshold << "}";
}

Settings settingsOf(const FilterInstance *instance) {
    return {instance->pixelSize, instance->type, instance->clip, instance->alphaThreshold};
}

// Saves through a fresh host and returns the scene as text. The checks are EXPECT, not ASSERT,
// because ASSERT needs a function that returns void; after a failure the text is still returned
// for the caller to compare.
std::string savedText(FilterInstance *instance) {
    SceneSaveState host;
    EXPECT_EQ(pixamo::saveInstance(instance, host.state()), 0);
    // An empty fault means that the host could store each call of the save and that no block was
    // left open at its end.
    EXPECT_EQ(host.fault(), "");
    return formatScene(host.scene());
}

// The instance starts from its defaults, so a setting for which the scene delivers no value comes
// back as 8, 0, 0 or 0.0. Tests that need another starting value build the instance themselves.
Instance loadedFrom(const Scene &scene) {
    Instance instance = newInstance();
    SceneLoadState host(scene);
    EXPECT_EQ(pixamo::loadInstance(instance.get(), host.state()), 0);
    return instance;
}

// The file's text, checked whole, then loaded into a new instance.
Instance loadedFrom(std::string_view text) { return loadedFrom(parseScene(text, "test.scene")); }

// The two lines that open each scene text here. Tests append their blocks and a closing "end"
// line, since parseScene is given a whole file and not a fragment.
const std::string top = "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\n";

TEST(SceneStorage, DefaultInstanceSavesTheFiveBlocks) {
    Instance instance = newInstance();
    // The threshold is written as 0.0 and the other values as plain integers, so the text keeps
    // the difference between a real and an integer block value.
    EXPECT_EQ(savedText(instance.get()), top +
                                             "HED1 { 0 }\n"
                                             "SIZE { 8 }\n"
                                             "TYPE { 0 }\n"
                                             "CLIP { 0 }\n"
                                             "ALPA { 0.0 }\n"
                                             "end\n");
}

TEST(SceneStorage, SaveLoadSaveIsByteIdentical) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The threshold is a double in the instance but a float in the scene. So 0.1 comes back as
    // 0.10000000149011612, and 1e-300, far below the smallest float, comes back as 0.0, while 0.5,
    // 0.25, -0.0 and infinity are exact in both. The integers reach both ends of the int32_t range
    // and must pass unclamped.
    struct Case {
        Settings saved;
        Settings loaded;  // the threshold after single precision
    } cases[] = {
        {{8, 0, 0, 0.0}, {8, 0, 0, 0.0}},
        {{16, 3, 1, 0.5}, {16, 3, 1, 0.5}},
        {{2, 5, 1, 0.25}, {2, 5, 1, 0.25}},
        {{0, 9, -1, 0.1}, {0, 9, -1, 0.10000000149011612}},
        {{-2147483647 - 1, 2147483647, 2, -infinity}, {-2147483647 - 1, 2147483647, 2, -infinity}},
        {{1, 1, 0, 1e-300}, {1, 1, 0, 0.0}},
        {{1, 1, 0, -0.0}, {1, 1, 0, -0.0}},
        {{1, 2, 0, 0.3333333333333333}, {1, 2, 0, 0.3333333432674408}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.saved);
        Instance original = newInstance();
        original->pixelSize = c.saved.pixelSize;
        original->type = c.saved.type;
        original->clip = c.saved.clip;
        original->alphaThreshold = c.saved.alphaThreshold;
        const std::string first = savedText(original.get());
        Instance loaded = loadedFrom(first);
        EXPECT_EQ(settingsOf(loaded.get()), c.loaded);
        // The first save has already rounded the threshold to a float, so narrowing it a second
        // time is exact and the text can't drift: 0.10000000149011612 narrows to the same float as
        // 0.1.
        EXPECT_EQ(savedText(loaded.get()), first);
    }
}

TEST(SceneStorage, NanThresholdSurvivesARoundTrip) {
    Instance original = newInstance();
    original->alphaThreshold = std::numeric_limits<double>::quiet_NaN();
    const std::string first = savedText(original.get());
    // The NaN is written as its float bits. 0x7FC00000 is the quiet NaN with no other payload bit
    // set, which is what the double's quiet NaN narrows to.
    EXPECT_NE(first.find("ALPA { nan:0x7FC00000 }"), std::string::npos) << first;
    Instance loaded = loadedFrom(first);
    EXPECT_TRUE(std::isnan(loaded->alphaThreshold));
    EXPECT_EQ(savedText(loaded.get()), first);
}

// Loaded into a new instance: size 8, type 0, clip 0, threshold 0.0 unless a
// block says otherwise.
TEST(SceneStorage, HandEditedScenesLoadBlockByBlock) {
    // The load asks for five blocks. In the sixth-block case HED1, SIZE, TYPE, SIZE and CLIP use
    // them up: the second SIZE gives 6, and ALPA's 0.5 is never reached, so the threshold stays
    // 0.0. Blocks outside the filter's table cost nothing, because the host skips them inside one
    // request: with ZZZZ and 0x00000007 among seven blocks, ALPA is still the fifth one answered.
    struct Case {
        const char *name;
        std::string blocks;
        Settings expected;
    } cases[] = {
        {"no blocks", "", {8, 0, 0, 0.0}},
        {"reversed order", "ALPA { 0.5 } CLIP { 1 } TYPE { 2 } SIZE { 4 } HED1 { 0 }", {4, 2, 1, 0.5}},
        {"header holding 7", "HED1 { 7 } SIZE { 4 } TYPE { 2 } CLIP { 1 } ALPA { 0.5 }", {4, 2, 1, 0.5}},
        {"only the size", "SIZE { 3 }", {3, 0, 0, 0.0}},
        {"size 0 and type 9", "SIZE { 0 } TYPE { 9 }", {0, 9, 0, 0.0}},
        {"repeated, the later stays", "SIZE { 3 } TYPE { 1 } SIZE { 5 }", {5, 1, 0, 0.0}},
        {"a sixth block is never asked for", "HED1 { 0 } SIZE { 4 } TYPE { 2 } SIZE { 6 } CLIP { 1 } ALPA { 0.5 }",
         {6, 2, 1, 0.0}},
        {"blocks the filter does not know are passed over",
         "ZZZZ { 1 } HED1 { 0 } SIZE { 4 } 0x00000007 { } TYPE { 2 } CLIP { 1 } ALPA { 0.5 }", {4, 2, 1, 0.5}},
        {"the first of several values", "SIZE { 3 4 5 } ALPA { 0.25 1.0 }", {3, 0, 0, 0.25}},
        {"an integer threshold", "ALPA { 1 }", {8, 0, 0, 1.0}},
        {"an empty threshold delivers nothing", "SIZE { 3 } ALPA { } CLIP { 1 }", {3, 0, 1, 0.0}},
        {"a threshold of 0.1", "ALPA { 0.1 }", {8, 0, 0, 0.10000000149011612}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instance instance = loadedFrom(top + c.blocks + "\nend\n");
        EXPECT_EQ(settingsOf(instance.get()), c.expected);
    }
}

// Whatever a scene repeats, or holds beyond the blocks the load reads, its
// loaded blocks load the same settings, and a value set over them is the
// one the load reads.
TEST(SceneStorage, LoadedBlocksLoadTheSameAndTakeAValueSetOverThem) {
    // The second scene fills all five requests without a TYPE block, so a TYPE added behind the
    // repeated SIZE would come sixth and go unread. In the third, ALPA and the last TYPE lie
    // beyond the fifth block. In the fourth, an empty ALPA follows one holding 0.5; it delivers
    // nothing, so the 0.5 must survive when repeats are dropped.
    const char *cases[] = {
        "",
        "HED1 { 0 } SIZE { 4 } SIZE { 16 } CLIP { 0 } ALPA { 0 }",
        "HED1 { 0 } SIZE { 4 } TYPE { 2 } SIZE { 6 } CLIP { 1 } ALPA { 0.5 } TYPE { 5 }",
        "ZZZZ { 1 } ALPA { 0.5 } ALPA { } 0x00000007 { } SIZE { 3 4 } TYPE { 2 } TYPE { 3 } CLIP { 1 }",
    };
    for (const char *blocks : cases) {
        SCOPED_TRACE(blocks);
        const Scene scene = parseScene(top + blocks + "\nend\n", "test.scene");
        Scene loaded = scene.loadedBlocks();
        // Five is the number of blocks one load asks for; a longer list would have blocks that are
        // never read.
        EXPECT_LE(loaded.blocks.size(), 5u);
        // Both loads start from a new instance, so a difference can only come from the blocks
        // themselves.
        EXPECT_EQ(settingsOf(loadedFrom(loaded).get()), settingsOf(loadedFrom(scene).get()));
        // Depending on the scene, TYPE and ALPA are already there or have to be added; the load
        // must see the new values either way.
        loaded.setInt(TYPE, 4);
        loaded.setFloat(ALPA, 0.25f);
        const Settings set = settingsOf(loadedFrom(loaded).get());
        EXPECT_EQ(set.type, 4);
        // 0.25 is exact in single precision, so plain equality holds after the trip through a
        // float.
        EXPECT_EQ(set.alphaThreshold, 0.25);
    }
}

// No scene file holds a real or an empty SIZE, TYPE or CLIP block: such a
// scene is a host whose readInt delivers nothing, and each setting stays.
TEST(SceneStorage, SettingsStayWhenReadIntDeliversNothing) {
    Scene scene;
    // SIZE holds a real, at which readInt stops, and TYPE holds no value. CLIP's 1 shows that the
    // load carries on after both.
    scene.blocks = {{SIZE, {SceneValue::ofReal(12.0f)}}, {TYPE, {}}, {CLIP, {SceneValue::ofInteger(1)}}};
    Instance instance = newInstance();
    SceneLoadState host(scene);
    pixamo::loadInstance(instance.get(), host.state());
    EXPECT_EQ(settingsOf(instance.get()), (Settings{8, 0, 1, 0.0}));
}

// An empty ALPA block is a host whose readFloat delivers nothing: the
// threshold the instance held stays.
TEST(SceneStorage, ThresholdStaysWhenReadFloatDeliversNothing) {
    const Scene scene = parseScene(top + "ALPA { } SIZE { 5 }\nend\n", "test.scene");
    Instance instance = newInstance();
    // A value unlike the default 0.0, so that keeping the threshold and resetting it give
    // different results.
    instance->alphaThreshold = 0.625;
    SceneLoadState host(scene);
    pixamo::loadInstance(instance.get(), host.state());
    EXPECT_EQ(instance->alphaThreshold, 0.625);
    // SIZE comes after the empty ALPA, so the 5 shows that the empty block didn't end the load.
    EXPECT_EQ(instance->pixelSize, 5);
}

// A smaller table than the filter's own, ended by ID 0. HED1 and TYPE are left out so that the
// tests can watch nextBlock pass over them.
const BlockIdent table[] = {{SIZE, "Size"}, {ALPA, "Alpha"}, {0, nullptr}};

TEST(SceneLoadState, NextBlockAnswersTableBlocksInFileOrderThenZero) {
    const Scene scene = parseScene(top + "HED1 { 1 } SIZE { 2 } TYPE { 3 } ALPA { 4.0 } SIZE { 5 }\nend\n", "t");
    SceneLoadState host(scene);
    const LoadState *state = host.state();
    std::vector<uint32_t> ids;
    // No closeBlock comes between the calls, so nextBlock must leave the current block by itself.
    // Three calls find a block, and the other three show that the end of the scene keeps answering
    // 0.
    for (int i = 0; i < 6; ++i) ids.push_back(state->nextBlock(state->data, table));
    EXPECT_EQ(ids, (std::vector<uint32_t>{SIZE, ALPA, SIZE, 0, 0, 0}));
    EXPECT_EQ(state->nextBlock(state->data, nullptr), 0u);
}

TEST(SceneLoadState, ReadsStopAtTheBlockEndAndCloseSkipsTheRest) {
    const Scene scene = parseScene(top + "SIZE { 1 2 3 } ALPA { 7 0.5 }\nend\n", "t");
    SceneLoadState host(scene);
    const LoadState *state = host.state();
    // No scene value here is -1, so an element still holding it was not written.
    int32_t ints[4] = {-1, -1, -1, -1};
    state->readInt(state->data, ints, 1);
    EXPECT_EQ(ints[0], -1) << "read outside a block";

    ASSERT_EQ(state->nextBlock(state->data, table), SIZE);
    state->readInt(state->data, ints, 1);
    // Closes with 2 and 3 still unread; the ALPA reads below must start at 7 and not at these
    // leftovers.
    state->closeBlock(state->data);
    EXPECT_EQ(ints[0], 1);

    ASSERT_EQ(state->nextBlock(state->data, table), ALPA);
    float floats[3] = {-1.0f, -1.0f, -1.0f};
    // The real that stops readInt is not used up: the readFloat that follows still gets 0.5 as its
    // first value.
    state->readInt(state->data, ints + 1, 2);  // 7, then stops at the real
    state->readFloat(state->data, floats, 3);  // 0.5, then past the end
    EXPECT_EQ(ints[1], 7);
    EXPECT_EQ(ints[2], -1);
    EXPECT_EQ(floats[0], 0.5f);
    EXPECT_EQ(floats[1], -1.0f);
    state->closeBlock(state->data);
    state->readFloat(state->data, floats + 2, 1);
    EXPECT_EQ(floats[2], -1.0f) << "read after closeBlock";
    EXPECT_EQ(state->nextBlock(state->data, table), 0u);
}

// In 0x7F812345 the quiet bit, 0x00400000, is clear. A detour through double would typically set
// it and give 0x7FC12345, so the value has to travel as a float or as raw bits, and the check
// compares bits.
TEST(SceneLoadState, SignallingNanIsDeliveredWithItsBits) {
    const Scene scene = parseScene(top + "ALPA { nan:0x7F812345 }\nend\n", "t");
    SceneLoadState host(scene);
    const LoadState *state = host.state();
    ASSERT_EQ(state->nextBlock(state->data, table), ALPA);
    float value = 0.0f;
    state->readFloat(state->data, &value, 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(value), 0x7F812345u);
}

// These stand at namespace scope because the lambdas in the cases below capture nothing, which is
// what lets them convert to plain function pointers.
const BlockIdent size{SIZE, "Size"}, type{TYPE, "Type"}, none{0, nullptr};
const int32_t one = 1;

TEST(SceneSaveState, KeepsTheFirstCallItCannotStore) {
    using Calls = void (*)(const SaveState *);
    // A block is stored once it is closed, or once another is opened on top of it: in the nesting
    // case SIZE is stored although the single closeBlock belongs to TYPE. A block still open at
    // the end is not stored, and is reported when fault() is asked.
    struct Case {
        const char *fault;
        Calls calls;
        std::vector<SceneBlock> stored;
    } cases[] = {
        {"", [](const SaveState *s) { s->openBlock(s->data, &size, 1), s->writeInt(s->data, &one, 1),
                                      s->closeBlock(s->data); }, {{SIZE, {SceneValue::ofInteger(1)}}}},
        {"writeInt: no block is open", [](const SaveState *s) { s->writeInt(s->data, &one, 1); }, {}},
        {"closeBlock: no block is open", [](const SaveState *s) { s->closeBlock(s->data); }, {}},
        {"openBlock: no block ID (ID 0 or a null entry)",
         [](const SaveState *s) { s->openBlock(s->data, &none, 1), s->openBlock(s->data, nullptr, 1); }, {}},
        {"openBlock: TYPE opened while SIZE is open; blocks do not nest",
         [](const SaveState *s) {
             s->openBlock(s->data, &size, 1), s->openBlock(s->data, &type, 1), s->closeBlock(s->data);
         },
         {{SIZE, {}}, {TYPE, {}}}},
        {"openBlock: SIZE with flag 0; it is stored as a leaf",
         [](const SaveState *s) { s->openBlock(s->data, &size, 0), s->closeBlock(s->data); }, {{SIZE, {}}}},
        {"block SIZE was never closed", [](const SaveState *s) { s->openBlock(s->data, &size, 1); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        SceneSaveState host;
        c.calls(host.state());
        // With several bad calls the first message stands, and a call that earns a fault can still
        // be stored, as with flag 0, so the fault and the stored blocks are checked separately.
        EXPECT_EQ(host.fault(), c.fault);
        EXPECT_EQ(host.scene().blocks, c.stored);
    }
}

}  // namespace
}  // namespace pixamo::host
