// The module's settings blocks, against hand-written host states that log
// every call: the calls of a save in order, and the five iterations of a
// load whatever the host answers.
#include "instance/settings_blocks.h"
#include "tests/scene/recording_states.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace pixamo {
namespace {

using test::floatBits;
using test::RecordingSaveState;
using test::ScriptedBlock;
using test::ScriptedLoadState;

// XXXX is in the same packed form, but it is not in the module's table; scripts use it as the
// unknown ID.
constexpr uint32_t HED1 = 0x48454431, SIZE = 0x53495A45, TYPE = 0x54595045, CLIP = 0x434C4950,
                   ALPA = 0x414C5041, XXXX = 0x58585858;

struct InstanceDeleter {
    void operator()(FilterInstance *instance) const { destroyInstance(instance); }
};
using Instance = std::unique_ptr<FilterInstance, InstanceDeleter>;

// A null instance is reported here but still returned, because ASSERT_NE can't be used in a
// function that returns a value.
Instance newInstance() {
    Instance instance(createInstance(nullptr, nullptr));
    EXPECT_NE(instance, nullptr);
    return instance;
}

// Plain equality is enough here: -0.0 equals 0.0 and a NaN never equals itself, so the tests that
// care about those check the logged float bits or use isnan.
struct Settings {
    int32_t pixelSize, type, clip;
    double alphaThreshold;
    bool operator==(const Settings &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Settings &s) {
    return out << "{size " << s.pixelSize << ", type " << s.type << ", clip " << s.clip << ", threshold "
               << s.alphaThreshold << "}";
}

Settings settingsOf(const FilterInstance *instance) {
    return {instance->pixelSize, instance->type, instance->clip, instance->alphaThreshold};
}

void setSettings(FilterInstance *instance, const Settings &s) {
    instance->pixelSize = s.pixelSize;
    instance->type = s.type;
    instance->clip = s.clip;
    instance->alphaThreshold = s.alphaThreshold;
}

TEST(BlockIdents, FiveNamedBlocksPackedFirstCharacterHigh) {
    const BlockIdent expected[] = {{HED1, "Header1"}, {SIZE, "Size"}, {TYPE, "Type"},
                                   {CLIP, "Clip"},    {ALPA, "Alpha"}};
    // Checks the order as well as the names, since a save writes its blocks in table order.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blockIdents[i].id, expected[i].id);
        EXPECT_STREQ(blockIdents[i].token, expected[i].token);
    }
    // The entry after the five blocks ends the table: a host that walks it stops at ID 0.
    EXPECT_EQ(blockIdents[5].id, 0u);
    EXPECT_EQ(blockIdents[5].token, nullptr);
}

TEST(SaveInstance, DefaultsGiveFifteenCallsInTableOrder) {
    Instance instance = newInstance();
    RecordingSaveState host;
    EXPECT_EQ(saveInstance(instance.get(), host.state()), 0);
    // Three calls for each of the five blocks. The threshold is the only value that goes through
    // writeFloat; it is logged as bits, so its sign and any NaN payload stay visible.
    const std::vector<std::string> expected = {
        "openBlock HED1 Header1 flag 1", "writeInt 0 count 1", "closeBlock",
        "openBlock SIZE Size flag 1",    "writeInt 8 count 1", "closeBlock",
        "openBlock TYPE Type flag 1",    "writeInt 0 count 1", "closeBlock",
        "openBlock CLIP Clip flag 1",    "writeInt 0 count 1", "closeBlock",
        "openBlock ALPA Alpha flag 1",   "writeFloat 0x00000000 count 1", "closeBlock",
    };
    EXPECT_EQ(host.calls(), expected);
}

TEST(SaveInstance, WritesFieldsAsTheyAreAndTheThresholdInSinglePrecision) {
    // Sizes, types and clips outside the usual values must reach the host unclamped. The threshold
    // is narrowed: 0.1 becomes 0x3DCCCCCD, the nearest float, and -0.0 keeps its sign bit as
    // 0x80000000.
    struct Case {
        Settings settings;
        const char *threshold;  // the float bits written
    } cases[] = {
        {{3, 9, -1, 0.1}, "writeFloat 0x3DCCCCCD count 1"},
        {{0, -7, 2, 0.5}, "writeFloat 0x3F000000 count 1"},
        {{-2147483647 - 1, 2147483647, 1, -0.0}, "writeFloat 0x80000000 count 1"},
        {{1, 6, 0, 1e300}, "writeFloat 0x7F800000 count 1"},  // beyond float range: infinity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings);
        Instance instance = newInstance();
        setSettings(instance.get(), c.settings);
        RecordingSaveState host;
        saveInstance(instance.get(), host.state());
        // ASSERT, because the lines below index into the log and must not run on a shorter one.
        ASSERT_EQ(host.calls().size(), 15u);
        // Block n, counted from 0, has its write at index 3n + 1, between its open and its close:
        // SIZE at 4, TYPE at 7, CLIP at 10 and ALPA at 13.
        EXPECT_EQ(host.calls()[4], "writeInt " + std::to_string(c.settings.pixelSize) + " count 1");
        EXPECT_EQ(host.calls()[7], "writeInt " + std::to_string(c.settings.type) + " count 1");
        EXPECT_EQ(host.calls()[10], "writeInt " + std::to_string(c.settings.clip) + " count 1");
        EXPECT_EQ(host.calls()[13], c.threshold);
        EXPECT_EQ(settingsOf(instance.get()), c.settings) << "saving changed the instance";
    }
}

// What the instance holds before each load, unlike the defaults, so that a
// field the load must leave alone shows it.
constexpr Settings before = {4, 2, 1, 0.75};

// The script holds raw 32-bit words for integers and floats alike. The cast keeps the bit pattern,
// so -5 travels as 0xFFFFFFFB.
ScriptedBlock intBlock(uint32_t id, int32_t value) { return {id, {static_cast<uint32_t>(value)}}; }
ScriptedBlock floatBlock(uint32_t id, float value) { return {id, {floatBits(value)}}; }
// A block that is found but has no values: the read returns without writing anything.
ScriptedBlock emptyBlock(uint32_t id) { return {id, {}}; }
// A request answered with ID 0 while later script entries can still follow, which a host that
// simply reads a file to its end would not do.
ScriptedBlock noBlock() { return {0, {}}; }

TEST(LoadInstance, FiveIterationsWhateverTheHostAnswers) {
    // An unknown ID or a 0 uses up one of the five requests. With XXXX first, HED1, SIZE, TYPE and
    // CLIP take the other four, so ALPA is never asked for and the threshold stays 0.75. In the
    // last case the first value is missing and 12 comes second; the load asks for one value only,
    // so the size stays 4.
    struct Case {
        const char *name;
        std::vector<ScriptedBlock> script;
        Settings expected;
    } cases[] = {
        {"no blocks at all", {}, before},
        {"written order",
         {intBlock(HED1, 0), intBlock(SIZE, 16), intBlock(TYPE, 3), intBlock(CLIP, 1), floatBlock(ALPA, 0.25f)},
         {16, 3, 1, 0.25}},
        {"reversed order",
         {floatBlock(ALPA, 0.25f), intBlock(CLIP, 1), intBlock(TYPE, 3), intBlock(SIZE, 16), intBlock(HED1, 0)},
         {16, 3, 1, 0.25}},
        {"header holding 7",
         {intBlock(HED1, 7), intBlock(SIZE, 16), intBlock(TYPE, 3), intBlock(CLIP, 0), floatBlock(ALPA, 0.5f)},
         {16, 3, 0, 0.5}},
        {"size 0 and type 9 unchecked", {intBlock(SIZE, 0), intBlock(TYPE, 9)}, {0, 9, 1, 0.75}},
        {"negative values unchecked",
         {intBlock(SIZE, -5), intBlock(CLIP, -2147483647 - 1), floatBlock(ALPA, -3.0f)},
         {-5, 2, -2147483647 - 1, -3.0}},
        {"unknown first ID uses up an iteration",
         {intBlock(XXXX, 99), intBlock(HED1, 0), intBlock(SIZE, 16), intBlock(TYPE, 3), intBlock(CLIP, 0),
          floatBlock(ALPA, 0.5f)},
         {16, 3, 0, 0.75}},
        {"a 0 between blocks uses up an iteration",
         {intBlock(SIZE, 16), noBlock(), intBlock(TYPE, 3), noBlock(), intBlock(CLIP, 0), floatBlock(ALPA, 0.5f)},
         {16, 3, 0, 0.75}},
        {"a block found twice is read twice, the later stays",
         {intBlock(SIZE, 3), intBlock(TYPE, 5), intBlock(SIZE, 12)},
         {12, 5, 1, 0.75}},
        {"a sixth block is never asked for",
         {intBlock(HED1, 0), intBlock(SIZE, 16), intBlock(TYPE, 3), intBlock(CLIP, 0), intBlock(SIZE, 2),
          floatBlock(ALPA, 0.5f)},
         {2, 3, 0, 0.75}},
        {"readInt delivering nothing", {emptyBlock(SIZE), emptyBlock(TYPE), emptyBlock(CLIP)}, before},
        {"readFloat delivering nothing", {emptyBlock(ALPA), intBlock(SIZE, 6)}, {6, 2, 1, 0.75}},
        {"a block's first value only", {{SIZE, {11, 12}}, {ALPA, {floatBits(2.0f), floatBits(4.0f)}}},
         {11, 2, 1, 2.0}},
        {"value missing, then a value", {{SIZE, {std::nullopt, 12}}}, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instance instance = newInstance();
        // Fills all four fields first, so a case that delivers nothing must give back these values
        // and not the defaults.
        setSettings(instance.get(), before);
        ScriptedLoadState host(c.script);
        EXPECT_EQ(loadInstance(instance.get(), host.state()), 0);
        EXPECT_EQ(settingsOf(instance.get()), c.expected);
        // One table is logged for each nextBlock call, so the count shows that the load neither
        // stops early at a 0 nor goes on past five.
        ASSERT_EQ(host.tables().size(), 5u) << "not five iterations";
        // Compares addresses: the host must be handed the module's own table, not a copy of it.
        for (const BlockIdent *table : host.tables()) EXPECT_EQ(table, blockIdents);
    }
}

TEST(LoadInstance, NoBlocksMeansNoReadAndNoClose) {
    Instance instance = newInstance();
    ScriptedLoadState host(std::vector<ScriptedBlock>{});
    loadInstance(instance.get(), host.state());
    // Five copies of the same line. An answer of 0 must skip both the read and the close, as no
    // block is open then.
    const std::vector<std::string> expected(5, "nextBlock -> 0");
    EXPECT_EQ(host.calls(), expected);
}

TEST(LoadInstance, UnknownIdIsClosedUnreadAndLeavesFourIterations) {
    Instance instance = newInstance();
    ScriptedLoadState host({intBlock(XXXX, 99), intBlock(HED1, 7), intBlock(SIZE, 16), noBlock(),
                            floatBlock(ALPA, 0.5f), intBlock(TYPE, 3)});
    loadInstance(instance.get(), host.state());
    // XXXX is closed without a read, while HED1's value is read and then dropped. The 0 is the
    // fourth request, which leaves ALPA as the fifth and TYPE unreached.
    const std::vector<std::string> expected = {
        "nextBlock -> XXXX", "closeBlock",
        "nextBlock -> HED1", "readInt count 1 -> 7",             "closeBlock",
        "nextBlock -> SIZE", "readInt count 1 -> 16",            "closeBlock",
        "nextBlock -> 0",
        "nextBlock -> ALPA", "readFloat count 1 -> 0x3F000000", "closeBlock",
    };
    EXPECT_EQ(host.calls(), expected);
    EXPECT_EQ(instance->type, 0) << "the TYPE block came sixth";
}

// The threshold's "nothing delivered" mark must not be mistaken for a saved
// NaN: a double NaN whose narrowing would, unquieted, give the mark's bits.
TEST(LoadInstance, SavedNanThresholdIsNotTakenForNothingDelivered) {
    Instance saved = newInstance();
    // Narrowing keeps the top 23 bits of the mantissa, which here are 0x25A5A5; under a float's
    // NaN exponent that is 0x7FA5A5A5, the mark itself. Quieting sets bit 0x00400000 and gives
    // 0x7FE5A5A5 instead.
    saved->alphaThreshold = std::bit_cast<double>(0x7FF4B4B4A0000000ull);
    RecordingSaveState saveHost;
    saveInstance(saved.get(), saveHost.state());
    ASSERT_EQ(saveHost.calls().size(), 15u);
    ASSERT_EQ(saveHost.floatBitsWritten().size(), 1u);
    const uint32_t bits = saveHost.floatBitsWritten()[0];
    EXPECT_NE(bits, 0x7FA5A5A5u);

    Instance loaded = newInstance();
    // Feeds back the exact bits the save wrote. Had they been taken for the mark, the new instance
    // would keep its 0.0 and the isnan check would fail.
    ScriptedLoadState loadHost(std::vector<ScriptedBlock>{{ALPA, {bits}}});
    loadInstance(loaded.get(), loadHost.state());
    EXPECT_TRUE(std::isnan(loaded->alphaThreshold)) << saveHost.calls()[13];
}

}  // namespace
}  // namespace pixamo
