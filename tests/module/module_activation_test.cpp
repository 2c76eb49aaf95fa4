// The module's record, server list and activations, called directly.
#include "instance/filter_instance.h"
#include "instance/settings_blocks.h"
#include "module/module_operations.h"
#include "module/module_record.h"
#include "module/saved_lookup.h"
#include "module/server_activation.h"
#include "mosaic/frame_pass.h"
#include "panel/options_panel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pixamo {
namespace {

// Distinct bodies, so that no two of them are folded into one address.
int firstGlobal, secondGlobal, earlierGlobal;
void *firstLookup(const char *, int32_t) { return &firstGlobal; }
void *secondLookup(const char *, int32_t) { return &secondGlobal; }
void *storedBefore(const char *, int32_t) { return &earlierGlobal; }

// A non-zero pattern, so that a null or zero written by a call shows up against it.
constexpr unsigned char marker = 0xA5;

// Bytes of a record before and after a call.
template <typename Record>
struct Marked {
    Record record;
    // The fill covers padding as well as members, and unchanged() compares all those bytes, so a
    // single stray write anywhere in the record is noticed.
    Marked() { std::memset(&record, marker, sizeof record); }
    bool unchanged() const {
        Record expected;
        std::memset(&expected, marker, sizeof expected);
        return std::memcmp(&expected, &record, sizeof record) == 0;
    }
};

// Builds the pointer whose every byte is the marker, the same value a pointer member of a Marked
// record starts with. It is for comparing and passing on, not for following.
void *markerAddress() {
    void *address;
    std::memset(&address, marker, sizeof address);
    return address;
}

TEST(ModuleRecord, HoldsTheWordsOperationsAndServerList) {
    EXPECT_EQ(_mod_descrip.syncWord, 0x04121994u);
    EXPECT_EQ(_mod_descrip.version, 3);
    EXPECT_EQ(_mod_descrip.machineWord, 0x300u);
    EXPECT_EQ(_mod_descrip.startup, &moduleStartup);
    EXPECT_EQ(_mod_descrip.shutdown, &moduleShutdown);
    EXPECT_EQ(_mod_descrip.servers, serverList);
}

TEST(ModuleRecord, ServerListNamesBothServersWithTheOneNameTextAndEnds) {
    struct Expected {
        const char *className;
        ActivateFunction activate;
    };
    // The order is part of the check: the handler must be entry 0 and the interface entry 1, with
    // the all-null closing entry after them at index 2.
    const Expected expected[] = {{"ImageFilterHandler", activateHandler},
                                 {"ImageFilterInterface", activateInterface}};
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry + 1);
        EXPECT_STREQ(serverList[entry].className, expected[entry].className);
        EXPECT_EQ(serverList[entry].name, serverName);  // the same text, not a copy
        EXPECT_EQ(serverList[entry].activate, expected[entry].activate);
        EXPECT_EQ(serverList[entry].reserved, nullptr);
    }
    EXPECT_STREQ(serverName, "QV_Pixamo");
    const ServerEntry &closing = serverList[2];
    EXPECT_EQ(closing.className, nullptr);
    EXPECT_EQ(closing.name, nullptr);
    EXPECT_EQ(closing.activate, nullptr);
    EXPECT_EQ(closing.reserved, nullptr);
}

TEST(ModuleOperations, AnswerWithTheirConstantsOnEveryCall) {
    FilterInstance *instance = createInstance(nullptr, nullptr);
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(moduleStartup(), 4);
        EXPECT_EQ(filterFlags(instance), 1u);
        // The null instance must give the same flags, so the function cannot depend on instance
        // data.
        EXPECT_EQ(filterFlags(nullptr), 1u);
        EXPECT_EQ(usedItems(instance), nullptr);
        changeItemId(instance, nullptr);
        // Shutdown runs at the end of each pass and the same instance is used again in the next,
        // so shutting down must not invalidate it.
        moduleShutdown();
    }
    EXPECT_EQ(instance->pixelSize, 8);  // the item operations left it alone
    destroyInstance(instance);
}

// A handler record whose tables are marker-filled too.
struct MarkedHandler {
    Marked<InstanceOps> instanceOps;
    Marked<ItemOps> itemOps;
    Marked<HandlerRecord> handler;
    MarkedHandler() {
        // The two pointers lead to this object's own tables. A copy of a MarkedHandler would still
        // point at the tables of the original.
        handler.record.instance = &instanceOps.record;
        handler.record.item = &itemOps.record;
    }
};

TEST(ServerActivation, RefusesEveryVersionButFourAndChangesNothing) {
    // The values lie on both sides of 4, at zero, at its negative, and at 40, so a check for a
    // minimum or for a leading digit would not pass.
    for (int32_t version : {3, 5, 0, -4, 40}) {
        SCOPED_TRACE(version);
        // Set afresh in each pass, so that the check at the end of the pass speaks for this
        // version's three refused calls alone.
        savedLookup = storedBefore;

        MarkedHandler filter;
        // unchanged() cannot serve for this record, since its two table pointers no longer hold
        // marker bytes. A snapshot taken after construction is compared instead.
        const HandlerRecord before = filter.handler.record;
        EXPECT_EQ(activateHandler(version, firstLookup, &filter.handler.record, nullptr), 1);
        EXPECT_TRUE(filter.instanceOps.unchanged());
        EXPECT_TRUE(filter.itemOps.unchanged());
        EXPECT_EQ(std::memcmp(&before, &filter.handler.record, sizeof before), 0);

        // Marker addresses as the tables: the refusal must not follow them.
        Marked<HandlerRecord> unfollowed;
        EXPECT_EQ(activateHandler(version, firstLookup, &unfollowed.record, nullptr), 1);
        EXPECT_TRUE(unfollowed.unchanged());

        Marked<InterfaceRecord> options;
        // The refused calls are given firstLookup while storedBefore is in place, so a lookup
        // stored before the version test would be seen below.
        EXPECT_EQ(activateInterface(version, firstLookup, &options.record, nullptr), 1);
        EXPECT_TRUE(options.unchanged());

        EXPECT_EQ(savedLookup, storedBefore);
    }
}

TEST(ServerActivation, HandlerFillsEveryListedMemberAndLeavesTheHostsOwn) {
    // Starting from null means that firstLookup, expected at the end, can only have come from this
    // activation.
    savedLookup = nullptr;
    MarkedHandler filter;
    EXPECT_EQ(activateHandler(4, firstLookup, &filter.handler.record, markerAddress()), 0);

    const InstanceOps &ops = filter.instanceOps.record;
    // markerAddress() gives the same bytes that Marked put in the record, so a hostData member the
    // call leaves alone also compares equal.
    EXPECT_EQ(ops.hostData, markerAddress());
    EXPECT_EQ(ops.create, &createInstance);
    EXPECT_EQ(ops.destroy, &destroyInstance);
    EXPECT_EQ(ops.copy, &copyInstance);
    EXPECT_EQ(ops.load, &loadInstance);
    EXPECT_EQ(ops.save, &saveInstance);
    EXPECT_EQ(ops.describe, &describeInstance);
    EXPECT_EQ(filter.itemOps.record.usedItems, &usedItems);
    EXPECT_EQ(filter.itemOps.record.changeItemId, &changeItemId);

    const HandlerRecord &handler = filter.handler.record;
    // The host supplies the two tables, and activation has to fill them in place rather than swap
    // in tables of its own.
    EXPECT_EQ(handler.instance, &filter.instanceOps.record);
    EXPECT_EQ(handler.item, &filter.itemOps.record);
    EXPECT_EQ(handler.process, &processFrame);
    EXPECT_EQ(handler.flags, &filterFlags);

    EXPECT_EQ(savedLookup, firstLookup);
}

TEST(ServerActivation, EachHandlerActivationReplacesTheStoredLookup) {
    savedLookup = storedBefore;
    MarkedHandler first, second, refused;
    ASSERT_EQ(activateHandler(4, firstLookup, &first.handler.record, nullptr), 0);
    EXPECT_EQ(savedLookup, firstLookup);
    ASSERT_EQ(activateHandler(4, secondLookup, &second.handler.record, nullptr), 0);
    EXPECT_EQ(savedLookup, secondLookup);
    // A refusal after two successes must keep the latest lookup, not fall back to an earlier one
    // or take the one offered.
    ASSERT_EQ(activateHandler(5, firstLookup, &refused.handler.record, nullptr), 1);
    EXPECT_EQ(savedLookup, secondLookup);
    // A null lookup is stored like any other.
    ASSERT_EQ(activateHandler(4, nullptr, &first.handler.record, nullptr), 0);
    EXPECT_EQ(savedLookup, nullptr);
}

TEST(ServerActivation, InterfaceEntersTheOptionsAndLeavesTheStoredLookup) {
    savedLookup = storedBefore;
    Marked<InterfaceRecord> options;
    // Unlike the handler's activation, this one is given a lookup and must not store it, so
    // savedLookup still holds storedBefore afterwards.
    EXPECT_EQ(activateInterface(4, firstLookup, &options.record, markerAddress()), 0);
    EXPECT_EQ(options.record.hostData, markerAddress());
    // The members held marker bytes before the call, so a null here, and in command below, shows
    // that activation wrote it.
    EXPECT_EQ(options.record.panel, nullptr);
    EXPECT_EQ(options.record.options, &openOptions);
    EXPECT_EQ(options.record.command, nullptr);
    EXPECT_EQ(savedLookup, storedBefore);
}

TEST(ServerActivation, RepeatedActivationsFillTheRecordsTheSameWay) {
    MarkedHandler once, twice;
    ASSERT_EQ(activateHandler(4, firstLookup, &once.handler.record, nullptr), 0);
    ASSERT_EQ(activateHandler(4, firstLookup, &twice.handler.record, nullptr), 0);
    // The second activation of the same record must overwrite the first with equal values, leaving
    // it like a record activated once.
    ASSERT_EQ(activateHandler(4, firstLookup, &twice.handler.record, nullptr), 0);
    EXPECT_EQ(std::memcmp(&once.instanceOps.record, &twice.instanceOps.record, sizeof(InstanceOps)), 0);
    EXPECT_EQ(std::memcmp(&once.itemOps.record, &twice.itemOps.record, sizeof(ItemOps)), 0);
    // The handler records hold the addresses of their own tables and so differ as bytes. Only the
    // two function members can be compared between them.
    EXPECT_EQ(once.handler.record.process, twice.handler.record.process);
    EXPECT_EQ(once.handler.record.flags, twice.handler.record.flags);
}

}  // namespace
}  // namespace pixamo
