// The host interface header as C++20, against the layout C gave it.
#include "module/host_interface.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

// Recomputes the record layout in C++ and compares it with the table the C file exports. Widths
// and type properties are settled at compile time, but the C numbers come from another object file
// and can only be compared at run time. C linkage makes the two names match across the languages.
extern "C" const size_t cRecordLayout[];
extern "C" const size_t cRecordLayoutCount;

namespace {

static_assert(sizeof(int32_t) == 4);
static_assert(sizeof(PanelValue::value.intValue) == sizeof(void *));
static_assert(sizeof(ControlDescriptor::word1) == sizeof(void *));
static_assert(sizeof(ControlDescriptor::word0) == 4 && sizeof(ControlDescriptor::word3) == 4);
// Standard layout is what makes offsetof dependable in C++, and a trivial type has no constructor
// that C code would fail to run.
static_assert(std::is_standard_layout_v<ModuleRecord> && std::is_trivial_v<ModuleRecord>);
static_assert(std::is_standard_layout_v<HandlerRecord> && std::is_trivial_v<HandlerRecord>);
static_assert(std::is_standard_layout_v<PanelServices> && std::is_trivial_v<PanelServices>);

TEST(HostInterfaceLayout, CAndCxxAgreeOnEveryRecord) {
    // Must keep the order of the C table, since entries are matched by position alone.
    const size_t cxxLayout[] = {
        sizeof(ModuleRecord),             offsetof(ModuleRecord, startup),
        offsetof(ModuleRecord, servers),  sizeof(ServerEntry),
        sizeof(InstanceOps),              offsetof(InstanceOps, describe),
        sizeof(HandlerRecord),            offsetof(HandlerRecord, flags),
        sizeof(InterfaceRecord),          offsetof(InterfaceRecord, options),
        sizeof(FilterAccess),             offsetof(FilterAccess, readLine),
        sizeof(LoadState),                offsetof(LoadState, nextBlock),
        sizeof(SaveState),                offsetof(SaveState, openBlock),
        sizeof(PanelValue),               offsetof(PanelValue, value),
        sizeof(ControlDescriptor),        offsetof(ControlDescriptor, word2),
        sizeof(PanelServices),            offsetof(PanelServices, addPanelControl),
        offsetof(PanelServices, drawing), sizeof(DrawingServices),
        offsetof(DrawingServices, displayMetrics),
    };
    // Has to stop the test on a mismatch, or the loop below could read past the end of the C
    // array.
    ASSERT_EQ(cRecordLayoutCount, std::size(cxxLayout));
    for (size_t entry = 0; entry < std::size(cxxLayout); ++entry)
        EXPECT_EQ(cRecordLayout[entry], cxxLayout[entry]) << "layout entry " << entry;
}

}  // namespace
