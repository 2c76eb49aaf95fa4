// What the terminal panel's keys do to each kind of control, and how values
// read, the ones a control cannot represent included.
#include "host/panel_editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace pixamo::host {
namespace {

// Builds unattached controls, applies one edit to each and compares the reported change and the
// resulting value with a table row. Small factories supply the descriptor words and the starting
// value, and edits are wrapped as functions so that a row can pair any control with any key
// action. Later tests read text, fraction and range without editing, and the last two check the
// control record: its handler call and its item list. The factories share this list, whose end is
// marked by the null pointer.
const char *const entries[] = {"Average", "Area", "Color", "Average2", "Area2", "Color2", nullptr};

// The descriptor is a by-value parameter, so the address handed to the constructor is good only
// during this call.
std::unique_ptr<HostControl> makeControl(const char *kind, ControlDescriptor words) {
    return std::make_unique<HostControl>(nullptr, kind, &words, "Label");
}

std::unique_ptr<HostControl> slider(intptr_t value) {
    auto control = makeControl("MiniSliderControl", {15, 80, 2, 100});
    control->setIntValue(value);
    return control;
}

std::unique_ptr<HostControl> popup(intptr_t value) {
    auto control = makeControl("PopupControl", {9, reinterpret_cast<intptr_t>(entries), 80, 100});
    control->setIntValue(value);
    return control;
}

// Word 1 carries the popup's list on purpose: type code 8 must not read it as items, which a later
// test checks.
std::unique_ptr<HostControl> checkBox(intptr_t value) {
    auto control = makeControl("BoolControl", {8, reinterpret_cast<intptr_t>(entries), 80, 100});
    control->setIntValue(value);
    return control;
}

// The value is a fraction while the range words are percentages: 0.25 lies a quarter of the way
// from 0 to 100.
std::unique_ptr<HostControl> percent(double value) {
    auto control = makeControl("PercentControl", {15, reinterpret_cast<intptr_t>(entries), 0, 100});
    control->setFloatValue(value);
    return control;
}

using Edit = std::function<bool(HostControl &)>;

Edit step(int direction) {
    return [=](HostControl &control) { return stepValue(control, direction); };
}

// The first digit starts a new number and later ones extend it, so "20" passes through 2 to 20.
// The result is true if at least one digit changed the value.
Edit digits(std::string typed) {
    return [=](HostControl &control) {
        bool changed = false;
        // typeDigit stands left of the ||, otherwise short-circuiting would skip the remaining
        // digits after the first change.
        for (size_t i = 0; i < typed.size(); ++i)
            changed = typeDigit(control, typed[i] - '0', i > 0) || changed;
        return changed;
    };
}

Edit toggle() { return [](HostControl &control) { return toggleValue(control); }; }

TEST(PanelEditing, IntegerControlsStepTypeAndToggle) {
    struct Case {
        const char *name;
        std::unique_ptr<HostControl> control;
        Edit edit;
        intptr_t expected;
        bool changed;
    };
    // Typing is held to the top of the range but not the bottom: "500" ends at 100, yet "1" stays
    // 1 although the slider starts at 2, since it may be the first digit of 15. A popup value
    // outside the six entries, such as 9, steps to the first entry going up and to the last going
    // down.
    Case cases[] = {
        {"slider up", slider(8), step(1), 9, true},
        {"slider stops at the top", slider(100), step(1), 100, false},
        {"slider stops at the bottom", slider(2), step(-1), 2, false},
        {"slider below its range steps into it", slider(-5), step(1), 2, true},
        {"slider typed", slider(8), digits("20"), 20, true},
        {"slider typed past the top", slider(8), digits("500"), 100, true},
        {"slider typed below the bottom", slider(8), digits("1"), 1, true},
        {"popup up", popup(1), step(1), 2, true},
        {"popup wraps up", popup(5), step(1), 0, true},
        {"popup wraps down", popup(0), step(-1), 5, true},
        {"popup from 9 up", popup(9), step(1), 0, true},
        {"popup from 9 down", popup(9), step(-1), 5, true},
        {"popup digit", popup(0), digits("4"), 4, true},
        {"popup digit past the list", popup(3), digits("7"), 3, false},
        {"popup space moves on", popup(2), toggle(), 3, true},
        {"box ticked", checkBox(0), toggle(), 1, true},
        {"box cleared", checkBox(1), toggle(), 0, true},
        {"box of 2 cleared", checkBox(2), toggle(), 0, true},
        {"box right ticks", checkBox(0), step(1), 1, true},
        {"box left on a clear box", checkBox(0), step(-1), 0, false},
        {"box digit 1", checkBox(0), digits("1"), 1, true},
        {"box digit 2 ignored", checkBox(0), digits("2"), 0, false},
        {"slider space ignored", slider(8), toggle(), 8, false},
    };
    for (Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The edit has to run before the value is read below; it changes the control owned by the
        // row, so no row sees another's result.
        EXPECT_EQ(row.edit(*row.control), row.changed);
        EXPECT_EQ(row.control->intValue(), row.expected);
        // An edit must leave the value stored as an integer, not only equal to the expected
        // number.
        EXPECT_EQ(row.control->attribute(CONTROL_ATTR_VALUE).kind, PANEL_VALUE_INT);
    }
}

TEST(PanelEditing, PercentControlStepsWholePercentages) {
    struct Case {
        const char *name;
        double before;
        Edit edit;
        double expected;
        bool changed;
    };
    // Steps land on whole percentages instead of adding 0.01: 12.3% goes up to 13% or down to 12%.
    // Not-a-number has no neighbour to step to, so it becomes the bottom, 0.
    const Case cases[] = {
        {"up from a fraction", 0.123, step(1), 0.13, true},
        {"down from a fraction", 0.123, step(-1), 0.12, true},
        {"up from a whole", 0.25, step(1), 0.26, true},
        {"stops at 0 %", 0.0, step(-1), 0.0, false},
        {"stops at 100 %", 1.0, step(1), 1.0, false},
        {"outside the range steps into it", -1.5, step(1), 0.0, true},
        {"typed", 0.5, digits("25"), 0.25, true},
        {"typed past 100 %", 0.5, digits("123"), 1.0, true},
        {"not a number steps to the bottom", std::nan(""), step(1), 0.0, true},
        {"space ignored", 0.5, toggle(), 0.5, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto control = percent(row.before);
        EXPECT_EQ(row.edit(*control), row.changed);
        // Compares within a few units in the last place, as hundredths such as 0.13 have no exact
        // binary form.
        EXPECT_DOUBLE_EQ(control->floatValue(), row.expected);
    }
}

TEST(PanelEditing, ValuesReadAsTheControlShowsThem) {
    struct Case {
        std::unique_ptr<HostControl> control;
        std::string text;
        double fraction;
    };
    // The text shows the real value even out of range, while the fraction is held between 0 and 1:
    // slider 8 gives (8 - 2) / (100 - 2), and 250 reads "250" at fraction 1. The 0.07 row catches
    // missing rounding, because 0.07 * 100 is slightly above 7 in doubles.
    Case cases[] = {
        {slider(8), "8", 6.0 / 98.0},      {slider(-3), "-3", 0.0},
        {slider(250), "250", 1.0},         {popup(2), "Color", 0.0},
        {popup(9), "9", 0.0},              {popup(-1), "-1", 0.0},
        {checkBox(0), "[ ]", 0.0},         {checkBox(1), "[x]", 0.0},
        {checkBox(2), "[2]", 0.0},         {percent(0.25), "25%", 0.25},
        {percent(0.123), "12.3%", 0.123},  {percent(-1.5), "-150%", 0.0},
        {percent(0.07), "7%", 0.07},
    };
    for (Case &row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(valueText(*row.control), row.text);
        EXPECT_NEAR(rangeFraction(*row.control), row.fraction, 1e-12);
    }
}

TEST(PanelEditing, RangeComesFromWordsTwoAndThreeOfSlidersAndPercentages) {
    EXPECT_TRUE(rangeOf(*slider(0)).bounded);
    EXPECT_EQ(rangeOf(*slider(0)).low, 2);
    EXPECT_EQ(rangeOf(*slider(0)).high, 100);
    EXPECT_EQ(rangeOf(*percent(0)).low, 0);
    EXPECT_FALSE(rangeOf(*popup(0)).bounded);
    // A low end above the high end counts as no range, so 500 steps to 501 instead of being pulled
    // back to a limit.
    auto reversed = makeControl("MiniSliderControl", {15, 80, 100, 2});
    reversed->setIntValue(500);
    EXPECT_FALSE(rangeOf(*reversed).bounded);
    EXPECT_TRUE(stepValue(*reversed, 1));
    EXPECT_EQ(reversed->intValue(), 501);
}

// ---- The control record itself ---------------------------------------------------

struct HandlerCall {
    PanelControl *control;
    void *userData;
};
// The handler is a plain function pointer and cannot capture, so it leaves its arguments here for
// the test.
HandlerCall lastCall;

void recordCall(PanelControl *control, void *userData) { lastCall = {control, userData}; }

TEST(HostControl, FiresItsHandlerWithItselfAndAttribute16) {
    auto control = checkBox(0);
    EXPECT_FALSE(control->fireEvent());  // no handler yet

    int instance = 0;
    // Both attributes travel as integers, so the function and the object address are cast to
    // intptr_t.
    PanelValue handler{PANEL_VALUE_INT, {}}, userData{PANEL_VALUE_INT, {}};
    handler.value.intValue = reinterpret_cast<intptr_t>(&recordCall);
    userData.value.intValue = reinterpret_cast<intptr_t>(&instance);
    control->setAttribute(CONTROL_ATTR_EVENT, handler);
    control->setAttribute(CONTROL_ATTR_USER_DATA, userData);
    lastCall = {};

    EXPECT_TRUE(control->fireEvent());
    // The handler is given the inner record rather than the HostControl; of() must lead back from
    // it to the same object.
    EXPECT_EQ(lastCall.control, &control->record);
    EXPECT_EQ(lastCall.userData, &instance);
    EXPECT_EQ(&HostControl::of(&control->record), control.get());
}

TEST(HostControl, ReadsThePopupItemsWhenAdded) {
    // The null terminator ends the list and does not become a seventh item.
    EXPECT_EQ(popup(0)->items,
              (std::vector<std::string>{"Average", "Area", "Color", "Average2", "Area2", "Color2"}));
    EXPECT_TRUE(checkBox(0)->items.empty());  // word 1 is only a list for type code 9
    EXPECT_TRUE(makeControl("PopupControl", {9, 0, 80, 100})->items.empty());
}

}  // namespace
}  // namespace pixamo::host
