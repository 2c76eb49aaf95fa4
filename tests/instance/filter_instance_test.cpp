// Creating, copying, describing and releasing filter instances.
#include "tests/support/failing_heap.h"
#include "tests/support/pass_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pixamo::testing {
namespace {

// Follows a filter instance from createInstance through copyInstance and describeInstance to
// destroyInstance. Most tests hold instances in an InstancePtr and compare fields directly. A
// copied instance is also run over a small frame, to see that copied settings act on pixels as
// well as reading back correctly. The last test makes the heap fail during creation.
TEST(FilterInstance, StartsWithTheDefaultsAndNoHandles) {
    InstancePtr instance(createInstance(nullptr, nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->description, "QV_Pixamo");
    EXPECT_EQ(instance->pixelSize, 8);
    EXPECT_EQ(instance->type, 0);
    EXPECT_EQ(instance->clip, 0);
    EXPECT_EQ(instance->alphaThreshold, 0.0);
    const void *handles[] = {instance->panelServices, instance->panel,      instance->sizeControl,
                             instance->typeControl,   instance->clipControl, instance->alphaControl,
                             instance->colourKeys,    instance->colourCounts, instance->redRows,
                             instance->greenRows,     instance->blueRows,    instance->alphaRows,
                             instance->maskRows};
    for (const void *handle : handles) EXPECT_EQ(handle, nullptr);
}

TEST(FilterInstance, CopyDuplicatesTheSettingsAndDescriptionStaysTheSame) {
    InstancePtr first = makeInstance({.pixelSize = 17, .type = 9, .clip = 2, .alphaThreshold = 0.1});
    InstancePtr second(createInstance(nullptr, nullptr));
    // Snapshot by value, taken before the copy, so that a write to the source by copyInstance
    // shows up in the byte comparison.
    FilterInstance before = *first;

    EXPECT_EQ(copyInstance(first.get(), second.get()), 0);
    EXPECT_EQ(std::memcmp(first.get(), &before, sizeof before), 0) << "the source is unchanged";
    EXPECT_EQ(second->pixelSize, 17);
    EXPECT_EQ(second->type, 9);
    EXPECT_EQ(second->clip, 2);
    EXPECT_EQ(second->alphaThreshold, 0.1);
    EXPECT_STREQ(describeInstance(second.get()), "QV_Pixamo");
    // Compares addresses, not text: the caller must get the description the instance itself holds.
    EXPECT_EQ(describeInstance(second.get()), second->description);

    // Source and destination are the same object here; the call must still report success and keep
    // the settings.
    EXPECT_EQ(copyInstance(second.get(), second.get()), 0);
    EXPECT_EQ(second->pixelSize, 17);
}

TEST(FilterInstance, OutOfRangeSettingsSurviveACopyAndTheFrameStaysUnchanged) {
    InstancePtr first = makeInstance({.pixelSize = 2, .type = -1, .clip = 2});
    InstancePtr second(createInstance(nullptr, nullptr));
    copyInstance(first.get(), second.get());
    const host::FramePlanes input = uniformFrame(3, 3, {0.1f, 0.2f, 0.3f, 1.0f, 1.0f});
    const PassResult pass = runPass(second.get(), input);
    EXPECT_EQ(pass.output.red, input.red);
    // A 3 by 3 frame has nine pixels, so colour is written for all of them even though red comes
    // out equal to the input.
    EXPECT_EQ(pass.colourWrites, 9u);
}

TEST(FilterInstance, CreateReturnsNullWithoutMemoryAndDestroyAcceptsNull) {
    failNthAllocation(1);
    FilterInstance *instance = createInstance(nullptr, nullptr);
    // Switched back before the checks, so that allocations made by the test framework are not
    // affected.
    failNthAllocation(0);
    EXPECT_EQ(instance, nullptr);
    destroyInstance(nullptr);
}

}  // namespace
}  // namespace pixamo::testing
