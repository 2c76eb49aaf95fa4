// openOptions against the recording panel services: what the host is asked,
// in which order, and what reaches the instance.
#include "host/recording_panel.h"
#include "instance/filter_instance.h"
#include "module/saved_lookup.h"
#include "panel/options_controls.h"
#include "panel/options_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pixamo {
namespace {

using Log = std::vector<std::string>;

// The lookup takes no context, so the fixture's panel is reached through
// this pointer.
host::RecordingPanel *lookedUpPanel = nullptr;
// One entry per lookup call, written as the name, a comma and the use value, for example
// "PanelServices,0". It is shared by all tests, so SetUp empties it.
std::vector<std::string> lookups;

// Records the call before checking anything, so a refused lookup still shows up in the lists the
// tests compare. The services are handed out only when a panel is set and the name matches
// exactly; otherwise the answer is null.
void *lookUpRecordingPanel(const char *name, int32_t use) {
    lookups.push_back(std::string(name) + ',' + std::to_string(use));
    if (lookedUpPanel == nullptr || std::strcmp(name, PANEL_SERVICES_GLOBAL) != 0) return nullptr;
    return lookedUpPanel->services();
}

// Stands in for a lookup that is present but finds nothing. Because it still records, a test can
// tell it apart from no lookup being stored, where the list stays empty.
void *lookUpNothing(const char *name, int32_t use) {
    lookups.push_back(std::string(name) + ',' + std::to_string(use));
    return nullptr;
}

// Taking the function by value turns it into a pointer, which the cast makes usable as a plain
// address. Converting function pointers to object pointers is conditionally supported in C++, so
// this relies on a platform that allows it.
template <typename Function>
const void *addressOf(Function function) {
    return reinterpret_cast<const void *>(function);
}

// Matching is purely textual, so a prefix ending in a number also matches longer numbers:
// "setControlAttr PixelSize 1" would pick up attributes 14 and 16 as well as 1. Order is kept, and
// no match yields an empty log.
Log linesStarting(const Log &log, const std::string &prefix) {
    Log lines;
    for (const std::string &line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

class OptionsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = createInstance(nullptr, nullptr);
        ASSERT_NE(instance, nullptr);
        // Named addresses appear in the log as <instance>, <onSizeEvent> and so on, which lets the
        // expected logs be fixed text although the real pointers differ between runs.
        panel.nameAddress(instance, "instance");
        panel.nameAddress(addressOf(onSizeEvent), "onSizeEvent");
        panel.nameAddress(addressOf(onTypeEvent), "onTypeEvent");
        panel.nameAddress(addressOf(onClipEvent), "onClipEvent");
        panel.nameAddress(addressOf(onAlphaEvent), "onAlphaEvent");
        // Both the panel pointer and the stored lookup must be in place before openOptions runs,
        // since the lookup is how it reaches the panel. Tests that need their own panel redirect
        // lookedUpPanel afterwards.
        lookedUpPanel = &panel;
        lookups.clear();
        savedLookup = lookUpRecordingPanel;
    }
    void TearDown() override {
        // These globals outlive the fixture while the panel is a member of it, so they are cleared
        // to keep a later test from reaching a destroyed panel.
        savedLookup = nullptr;
        lookedUpPanel = nullptr;
        destroyInstance(instance);
    }

    host::RecordingPanel panel;
    FilterInstance *instance = nullptr;
};

// ---- Failures -----------------------------------------------------------------

struct FailureCase {
    const char *name;
    // Runs after the loop has installed the working lookup, so a row can replace it or make the
    // row's own panel fail.
    std::function<void(host::RecordingPanel &)> arrange;
    const char *message;
    // The exact host calls expected before the failure. Empty means that openOptions gave up
    // before it talked to the panel services.
    Log log;
    std::vector<std::string> lookups;
};

TEST_F(OptionsPanelTest, FailuresReturnTheirMessageAndLeaveTheInstanceAlone) {
    const FailureCase cases[] = {
        {"no lookup stored", [](host::RecordingPanel &) { savedLookup = nullptr; },
         "Could not access Panels global!", {}, {}},
        {"lookup yields null", [](host::RecordingPanel &) { savedLookup = lookUpNothing; },
         "Could not access Panels global!", {}, {"PanelServices,0"}},
        {"createPanel yields null", [](host::RecordingPanel &p) { p.failCreatePanel(true); },
         "Could not create requester panel!",
         {R"(createPanel "QV Pixamo1.05" services=own -> null)"}, {"PanelServices,0"}},
    };
    // Handles that were already there must stay as they were.
    int sentinel = 0;
    // The sentinel's address serves only as a recognisable non-null value for three handles of
    // different types. A failing openOptions that cleared or replaced one of them would change the
    // bytes compared below.
    instance->panel = &sentinel;
    instance->sizeControl = reinterpret_cast<PanelControl *>(&sentinel);
    instance->panelServices = reinterpret_cast<const PanelServices *>(&sentinel);
    // Differs from the 8 that a new instance starts with, so a reset to defaults would be noticed
    // too.
    instance->pixelSize = 13;
    FilterInstance before;
    // A raw byte copy takes any padding along, so the later memcmp compares like with like and
    // covers every field without naming it.
    std::memcpy(&before, instance, sizeof before);

    for (const FailureCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A new panel per row starts with an empty log and no failure switched on, so rows cannot
        // affect each other.
        host::RecordingPanel failing;
        lookedUpPanel = &failing;
        savedLookup = lookUpRecordingPanel;
        lookups.clear();
        // Must come after the default lookup is stored above: the first two rows overwrite
        // savedLookup, and the reverse order would undo that.
        row.arrange(failing);

        const char *result = openOptions(instance);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, row.message);
        EXPECT_EQ(failing.log(), row.log);
        EXPECT_EQ(lookups, row.lookups);
        EXPECT_EQ(std::memcmp(&before, instance, sizeof before), 0);
    }
}

// ---- The whole conversation -------------------------------------------------------

TEST_F(OptionsPanelTest, HostReceivesEveryCallInOrder) {
    // With 30 for attribute 2 and 40 for attribute 7, each control lands at x = 64 - 30 + 40 = 74,
    // the value of every "setControlAttr ... 0" line below.
    panel.setControlMetrics(30, 40);
    panel.scriptClose(true);

    EXPECT_EQ(openOptions(instance), nullptr);

    // The phases run in this order: create the panel, add four controls, place them 22 apart (y 4,
    // 26, 48, 70), load the values, size the panel to 200 by 104, attach instance and handlers,
    // centre, run, destroy. The centred position follows from the size: (1920 - 200) / 2 = 860 and
    // (1080 - 104) / 2 = 488.
    const Log expected = {
        R"(createPanel "QV Pixamo1.05" services=own)",
        R"(addPanelControl MiniSliderControl "PixelSize" words=15,80,2,100)",
        R"(addPanelControl PopupControl "Type" words=9,<items>,80,100 items=Average,Area,Color,Average2,Area2,Color2)",
        R"(addPanelControl BoolControl "Cliping" words=8,<items>,80,100)",
        R"(addPanelControl PercentControl "Alpha" words=15,<items>,0,100)",
        "getControlAttr PixelSize 2 int -> 30",
        "getControlAttr PixelSize 7 int -> 40",
        "setControlAttr PixelSize 0 int 74",
        "setControlAttr PixelSize 1 int 4",
        "getControlAttr Type 2 int -> 30",
        "getControlAttr Type 7 int -> 40",
        "setControlAttr Type 0 int 74",
        "setControlAttr Type 1 int 26",
        "getControlAttr Cliping 2 int -> 30",
        "getControlAttr Cliping 7 int -> 40",
        "setControlAttr Cliping 0 int 74",
        "setControlAttr Cliping 1 int 48",
        "getControlAttr Alpha 2 int -> 30",
        "getControlAttr Alpha 7 int -> 40",
        "setControlAttr Alpha 0 int 74",
        "setControlAttr Alpha 1 int 70",
        "setControlAttr PixelSize 4 int 8",
        "setControlAttr Type 4 int 0",
        "setControlAttr Cliping 4 int 0",
        "setControlAttr Alpha 4 float 0",
        "setPanelAttr 2 200",
        "setPanelAttr 3 104",
        "setControlAttr PixelSize 16 int <instance>",
        "setControlAttr PixelSize 14 int <onSizeEvent>",
        "setControlAttr Type 16 int <instance>",
        "setControlAttr Type 14 int <onTypeEvent>",
        "setControlAttr Cliping 16 int <instance>",
        "setControlAttr Cliping 14 int <onClipEvent>",
        "setControlAttr Alpha 16 int <instance>",
        "setControlAttr Alpha 14 int <onAlphaEvent>",
        "setPanelAttr 12 <instance>",
        "displayMetrics",
        "setPanelAttr 0 860",
        "setPanelAttr 1 488",
        "runPanel 1",
        "user confirms",
        "destroyPanel",
    };
    EXPECT_EQ(panel.log(), expected);
    // One entry means the services are looked up once per opening.
    EXPECT_EQ(lookups, std::vector<std::string>{"PanelServices,0"});
}

TEST_F(OptionsPanelTest, InstanceHoldsThePanelHandlesWhileItRuns) {
    std::vector<std::string> labels;
    // The callback runs inside the panel's run, the period in which the handles have to be valid.
    // The labels are collected here and compared afterwards, so the test also fails if the
    // callback is never reached.
    panel.scriptCall([&] {
        EXPECT_EQ(instance->panelServices, panel.services());
        EXPECT_EQ(instance->panel, panel.openPanel());
        for (PanelControl *control : {instance->sizeControl, instance->typeControl,
                                      instance->clipControl, instance->alphaControl})
            labels.push_back(host::HostControl::of(control).label);
    });
    openOptions(instance);
    EXPECT_EQ(labels, (std::vector<std::string>{"PixelSize", "Type", "Cliping", "Alpha"}));
}

// ---- Placement and centring ------------------------------------------------------

TEST_F(OptionsPanelTest, ControlsArePlacedFromTheirTwoMetrics) {
    struct Case {
        int32_t attr2, attr7, x;
    };
    // x is 64 minus attribute 2 plus attribute 7, with no clamping: 64 - 100 + 10 gives -26, and
    // 64 + 5 + 7 gives 76.
    const Case cases[] = {{30, 40, 74}, {0, 0, 64}, {100, 10, -26}, {-5, 7, 76}};
    for (const Case &row : cases) {
        SCOPED_TRACE(testing::Message() << "attributes 2 and 7: " << row.attr2 << ", " << row.attr7);
        host::RecordingPanel placing;
        lookedUpPanel = &placing;
        placing.setControlMetrics(row.attr2, row.attr7);
        openOptions(instance);

        const std::string x = " 0 int " + std::to_string(row.x);
        // Comparing with a one-line log also checks that x is set exactly once. The first and last
        // controls are checked as samples of the four.
        EXPECT_EQ(linesStarting(placing.log(), "setControlAttr PixelSize 0"),
                  Log{"setControlAttr PixelSize" + x});
        EXPECT_EQ(linesStarting(placing.log(), "setControlAttr Alpha 0"),
                  Log{"setControlAttr Alpha" + x});
    }
}

TEST_F(OptionsPanelTest, PanelIsCentredWithHalvesTruncatedTowardZero) {
    struct Case {
        int32_t width, height, x, y;
    };
    // Each position is (display size - panel size) / 2 with a 200 by 104 panel. Width 199 gives -1
    // / 2 = 0 and width 151 gives -49 / 2 = -24; a right shift or rounding down would give -1 and
    // -25 instead.
    const Case cases[] = {
        {1920, 1080, 860, 488}, {1024, 768, 412, 332}, {199, 104, 0, 0}, {151, 104, -24, 0},
        {200, 103, 0, 0},       {201, 105, 0, 0},      {0, 0, -100, -52}, {-1, 3, -100, -50},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(testing::Message() << "display " << row.width << " x " << row.height);
        host::RecordingPanel centring;
        lookedUpPanel = &centring;
        centring.setDisplay(row.width, row.height);
        openOptions(instance);

        const Log expected = {"setPanelAttr 0 " + std::to_string(row.x),
                              "setPanelAttr 1 " + std::to_string(row.y)};
        const Log position = linesStarting(centring.log(), "setPanelAttr ");
        // The five lines are attributes 2, 3, 12, 0 and 1, so the position is the last pair. The
        // assertion also has to stop the test here, because stepping back two from the end of a
        // shorter log would be invalid.
        ASSERT_EQ(position.size(), 5u);
        EXPECT_EQ(Log(position.end() - 2, position.end()), expected);
    }
}

// ---- Shared descriptor ---------------------------------------------------------------

TEST_F(OptionsPanelTest, EveryOpeningDescribesTheSameFourControls) {
    openOptions(instance);
    const Log first = linesStarting(panel.log(), "addPanelControl");
    // Whatever an earlier opening, or anything else, left in the descriptor.
    sharedDescriptor = {-1, -1, -1, -1};
    // Drops the first opening's lines so that the second list holds the second opening alone.
    panel.clearLog();
    openOptions(instance);
    const Log second = linesStarting(panel.log(), "addPanelControl");

    EXPECT_EQ(second, first);
    ASSERT_EQ(second.size(), 4u);
    // All four words are checked against literals, so a -1 surviving from the overwritten
    // descriptor would show even if both openings agreed.
    EXPECT_EQ(second[0], R"(addPanelControl MiniSliderControl "PixelSize" words=15,80,2,100)");
}

// Needs no panel or instance, as it looks only at the global records. The order of the items
// matters because the popup's value is an index into them: "Color" is entry 2, the value a later
// test sends for it.
TEST(OptionsPanelRecords, ValueKindsAreFixedFromLoadAndItemsListTheTypes) {
    EXPECT_EQ(intValue.kind, PANEL_VALUE_INT);
    EXPECT_EQ(floatValue.kind, PANEL_VALUE_FLOAT);
    const std::vector<std::string> expected = {"Average",  "Area",  "Color",
                                               "Average2", "Area2", "Color2"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_STREQ(typeItems[i], expected[i].c_str());
    // The null after the six names marks the end of the list, so a new type must be inserted
    // before it.
    EXPECT_EQ(typeItems[6], nullptr);
}

// ---- Settings in and out --------------------------------------------------------------

TEST_F(OptionsPanelTest, SettingsReachTheControlsUnchanged) {
    // The values lie outside what the controls offer, such as type 9 with six items numbered 0 to
    // 5, to show that nothing is clamped or corrected on the way to the host.
    instance->pixelSize = 0;
    instance->type = 9;
    instance->clip = 2;
    instance->alphaThreshold = -1.5;
    panel.scriptClose(false);

    openOptions(instance);

    EXPECT_EQ(linesStarting(panel.log(), "setControlAttr PixelSize 4"),
              Log{"setControlAttr PixelSize 4 int 0"});
    EXPECT_EQ(linesStarting(panel.log(), "setControlAttr Type 4"),
              Log{"setControlAttr Type 4 int 9"});
    EXPECT_EQ(linesStarting(panel.log(), "setControlAttr Cliping 4"),
              Log{"setControlAttr Cliping 4 int 2"});
    EXPECT_EQ(linesStarting(panel.log(), "setControlAttr Alpha 4"),
              Log{"setControlAttr Alpha 4 float -1.5"});
    // Loading a value into a control must not write back to the instance; with no user change, the
    // settings stay as they were.
    EXPECT_EQ(instance->type, 9);
    EXPECT_EQ(instance->alphaThreshold, -1.5);
    // The records are shared between openings and handlers, so using them to carry values must
    // leave their kind tags intact.
    EXPECT_EQ(intValue.kind, PANEL_VALUE_INT);
    EXPECT_EQ(floatValue.kind, PANEL_VALUE_FLOAT);
}

// The four user settings as one comparable value. The defaulted comparison needs C++20 and
// compares the double exactly, which suits values that are passed through without arithmetic.
struct Settings {
    int32_t pixelSize, type, clip;
    double alphaThreshold;
    bool operator==(const Settings &) const = default;
};

Settings settingsOf(const FilterInstance *instance) {
    return {instance->pixelSize, instance->type, instance->clip, instance->alphaThreshold};
}

// GoogleTest finds this operator through the namespace and uses it to print readable settings when
// a comparison fails.
std::ostream &operator<<(std::ostream &out, const Settings &s) {
    return out << '{' << s.pixelSize << ", " << s.type << ", " << s.clip << ", " << s.alphaThreshold
               << '}';
}

// Settings are written while the panel runs, so cancelling does not bring the earlier ones back.
// Expected values a script does not touch are a new instance's defaults: 8, 0, 0 and 0.0.
TEST_F(OptionsPanelTest, EachChangeStaysHoweverThePanelCloses) {
    struct Case {
        const char *name;
        std::function<void(host::RecordingPanel &)> script;
        Settings expected;
    };
    const Case cases[] = {
        {"slider at 20, cancel",
         [](host::RecordingPanel &p) { p.scriptSetInt("PixelSize", 20); p.scriptClose(false); },
         {20, 0, 0, 0.0}},
        {"Color chosen, confirm",
         [](host::RecordingPanel &p) { p.scriptSetInt("Type", 2); p.scriptClose(true); },
         {8, 2, 0, 0.0}},
        {"box ticked, cancel",
         [](host::RecordingPanel &p) { p.scriptSetInt("Cliping", 1); p.scriptClose(false); },
         {8, 0, 1, 0.0}},
        {"percent set, confirm",
         [](host::RecordingPanel &p) { p.scriptSetFloat("Alpha", 0.1234567890123); p.scriptClose(true); },
         {8, 0, 0, 0.1234567890123}},
        {"all four, the last value of each counts",
         [](host::RecordingPanel &p) {
             p.scriptSetInt("PixelSize", 3);
             p.scriptSetInt("Type", 5);
             // Replaces the 3 set above, and the expected pixelSize is -7. The Type change in
             // between shows that handlers for different controls can interleave without
             // disturbing each other.
             p.scriptSetInt("PixelSize", -7);
             p.scriptSetInt("Cliping", 2);
             p.scriptSetFloat("Alpha", 0.5);
             p.scriptClose(false);
         },
         {-7, 5, 2, 0.5}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row needs its own instance, because changes survive the closing of the panel and
        // would otherwise leak into the next row's expected defaults.
        FilterInstance *fresh = createInstance(nullptr, nullptr);
        host::RecordingPanel user;
        lookedUpPanel = &user;
        row.script(user);

        EXPECT_EQ(openOptions(fresh), nullptr);
        EXPECT_EQ(settingsOf(fresh), row.expected);
        destroyInstance(fresh);
    }
}

TEST_F(OptionsPanelTest, HandlerReadsItsControlAsSoonAsTheValueChanges) {
    panel.scriptSetInt("PixelSize", 20);
    panel.scriptSetFloat("Alpha", 0.25);
    // No close was scripted, and the recording panel then ends the run as a cancel, hence "user
    // cancels" in the expected log.
    openOptions(instance);

    Log fromRun;
    bool running = false;
    for (const std::string &line : panel.log()) {
        // Once set, the flag stays set, so everything from "runPanel 1" onward is kept and the
        // set-up calls are skipped. In the remaining lines each read must directly follow its own
        // change.
        running = running || line == "runPanel 1";
        if (running) fromRun.push_back(line);
    }
    const Log expected = {
        "runPanel 1",
        "user sets PixelSize int 20",
        "getControlAttr PixelSize 4 int -> 20",
        "user sets Alpha float 0.25",
        "getControlAttr Alpha 4 float -> 0.25",
        "user cancels",
        "destroyPanel",
    };
    EXPECT_EQ(fromRun, expected);
}

// ---- Handlers, called directly ------------------------------------------------------------

// A control that answers every get with one value and remembers the request.
struct StubControl {
    PanelControl record{};
    PanelValue answer{};
    int32_t askedCode = -1;
    // Stays null until a get arrives, which lets a test prove that a control was not read.
    const PanelValue *askedWith = nullptr;

    explicit StubControl(PanelValue value) : answer(value) {
        // The callbacks capture nothing so that they convert to plain function pointers, and they
        // find their stub through hostData. The stub must therefore stay at this address; a copy's
        // hostData would still point to the original.
        record.hostData = this;
        record.getControlAttr = [](PanelControl *control, int32_t code, PanelValue *value) {
            auto *self = static_cast<StubControl *>(control->hostData);
            self->askedCode = code;
            self->askedWith = value;
            // Fills in only the value and leaves the caller's kind tag alone.
            value->value = self->answer.value;
        };
    }
};

PanelValue intAnswer(intptr_t value) {
    PanelValue answer{PANEL_VALUE_INT, {}};
    answer.value.intValue = value;
    return answer;
}

PanelValue floatAnswer(double value) {
    PanelValue answer{PANEL_VALUE_FLOAT, {}};
    answer.value.floatValue = value;
    return answer;
}

// Each handler receives a control with a different answer as its first argument. A handler that
// read that one would store, for example, 99 instead of 20.
TEST(OptionsPanelHandlers, EachReadsTheInstancesOwnControlNotItsFirstArgument) {
    struct Case {
        const char *name;
        ControlEventHandler handler;
        // A pointer to member, so that each row can choose which of the instance's handles
        // receives the stub.
        PanelControl *FilterInstance::*handle;
        PanelValue own, other;
        // The shared record the handler must pass to the control, compared by address: intValue
        // for the three integer settings, floatValue for alpha.
        const PanelValue *record;
        Settings expected;
    };
    const Case cases[] = {
        {"onSizeEvent", onSizeEvent, &FilterInstance::sizeControl, intAnswer(20), intAnswer(99),
         &intValue, {20, 0, 0, 0.0}},
        {"onTypeEvent", onTypeEvent, &FilterInstance::typeControl, intAnswer(9), intAnswer(1),
         &intValue, {8, 9, 0, 0.0}},
        {"onClipEvent", onClipEvent, &FilterInstance::clipControl, intAnswer(-1), intAnswer(0),
         &intValue, {8, 0, -1, 0.0}},
        {"onAlphaEvent", onAlphaEvent, &FilterInstance::alphaControl, floatAnswer(0.75),
         floatAnswer(0.5), &floatValue, {8, 0, 0, 0.75}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        FilterInstance *instance = createInstance(nullptr, nullptr);
        StubControl own(row.own), other(row.other);
        instance->*row.handle = &own.record;

        row.handler(&other.record, instance);

        EXPECT_EQ(settingsOf(instance), row.expected);
        EXPECT_EQ(own.askedCode, CONTROL_ATTR_VALUE);
        EXPECT_EQ(own.askedWith, row.record);
        // Checks that the control passed as first argument was not queried at all, beyond its
        // answer not being stored.
        EXPECT_EQ(other.askedWith, nullptr);
        destroyInstance(instance);
    }
}

TEST(OptionsPanelPlacement, SumWrapsAsSigned32BitIntegers) {
    StubControl control(intAnswer(0));
    struct Answers {
        intptr_t width, labelWidth;
    };
    // placeControl asks for 2, then 7; this control answers per code.
    static Answers answers;
    // Static, like the answers above, because the captureless callbacks below can use static
    // locals but not ordinary ones.
    static std::vector<std::string> sets;
    // Replaces the reader installed by the stub's constructor, which gives the same answer to
    // every code.
    control.record.getControlAttr = [](PanelControl *, int32_t code, PanelValue *value) {
        value->value.intValue = code == CONTROL_ATTR_WIDTH ? answers.width : answers.labelWidth;
    };
    control.record.setControlAttr = [](PanelControl *, int32_t code, const PanelValue *value) {
        sets.push_back(std::to_string(code) + '=' + std::to_string(value->value.intValue));
    };
    // The extreme rows force the sum out of range: 64 - INT32_MIN + INT32_MAX is 4294967359, which
    // wraps to 63, and 64 - INT32_MAX + INT32_MIN wraps to 65. Arithmetic left in 64 bits would
    // fail both. y is passed on unchanged, negative or not, and is set after x.
    const struct {
        Answers answers;
        int32_t y;
        std::vector<std::string> sets;
    } cases[] = {
        {{30, 40}, 26, {"0=74", "1=26"}},
        {{INT32_MIN, INT32_MAX}, -3, {"0=63", "1=-3"}},
        {{INT32_MAX, INT32_MIN}, 0, {"0=65", "1=0"}},
    };
    for (const auto &row : cases) {
        answers = row.answers;
        // The list is static and would otherwise still hold the previous row's two entries.
        sets.clear();
        placeControl(&control.record, row.y);
        EXPECT_EQ(sets, row.sets) << row.answers.width << ", " << row.answers.labelWidth;
    }
}

}  // namespace
}  // namespace pixamo
