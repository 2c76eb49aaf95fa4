/*
 * Turns a step, a typed digit or a toggle into a new value for a control, and renders the value as
 * text or as a position in its range. Each edit picks its rule by styleOf, takes any limits from
 * rangeOf, and stores an integer or, for percentages, a fraction. The bool an edit returns tells
 * whether the stored value changed. No state is kept between calls, so the caller says whether a
 * digit continues a number.
 */
#include "host/panel_editing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pixamo::host {

namespace {

// The module keeps its integer settings in 32 bits.
constexpr int64_t lowestInt = INT32_MIN;
constexpr int64_t highestInt = INT32_MAX;

bool setInt(HostControl &control, int64_t value) {
    // An attribute never set reads as zero, so setting zero on a fresh control counts as no change
    // and stores nothing.
    if (control.intValue() == value) return false;
    control.setIntValue(static_cast<intptr_t>(value));
    return true;
}

bool setPercent(HostControl &control, double percent) {
    const double value = percent / 100.0;
    if (control.floatValue() == value) return false;
    control.setFloatValue(value);
    return true;
}

int64_t clampedInt(const ValueRange &range, int64_t value) {
    // In 64 bits a step past INT32_MAX doesn't overflow and is brought back to it; then the
    // control's own range applies.
    value = std::clamp(value, lowestInt, highestInt);
    return range.bounded ? std::clamp(value, range.low, range.high) : value;
}

double clampedPercent(const ValueRange &range, double percent) {
    if (!range.bounded) return percent;
    return std::clamp(percent, static_cast<double>(range.low), static_cast<double>(range.high));
}

bool stepSlider(HostControl &control, int direction) {
    return setInt(control, clampedInt(rangeOf(control), int64_t{control.intValue()} + direction));
}

// Steps go to the next whole percentage in their direction.
bool stepPercent(HostControl &control, int direction) {
    const ValueRange range = rangeOf(control);
    const double percent = control.floatValue() * 100.0;
    if (!std::isfinite(percent))
        return setPercent(control, direction > 0 ? static_cast<double>(range.low) : 0.0);
    // From 12.5 a step up gives 13 and a step down 12; from 25 they give 26 and 24.
    const double next = direction > 0 ? std::floor(percent) + 1.0 : std::ceil(percent) - 1.0;
    return setPercent(control, clampedPercent(range, next));
}

// From a value outside the list, up goes to the first entry, down to the last.
bool stepPopup(HostControl &control, int direction) {
    const auto count = static_cast<int64_t>(control.items.size());
    if (count == 0) return false;
    const int64_t value = control.intValue();
    if (value < 0 || value >= count) return setInt(control, direction > 0 ? 0 : count - 1);
    // Adding count keeps the left side of % from going negative: with 3 entries, down from 0 is (0
    // - 1 + 3) % 3 = 2, and up from 2 is 6 % 3 = 0.
    return setInt(control, (value + direction + count) % count);
}

}  // namespace

ControlStyle styleOf(const HostControl &control) {
    if (control.kind == "MiniSliderControl") return ControlStyle::slider;
    if (control.kind == "PopupControl") return ControlStyle::popup;
    if (control.kind == "BoolControl") return ControlStyle::checkBox;
    if (control.kind == "PercentControl") return ControlStyle::percent;
    return ControlStyle::unknown;
}

ValueRange rangeOf(const HostControl &control) {
    const ControlStyle style = styleOf(control);
    if (style != ControlStyle::slider && style != ControlStyle::percent) return {};
    // Reversed bounds count as no range, since std::clamp requires that low not exceed high.
    if (control.words.word2 > control.words.word3) return {};
    return {control.words.word2, control.words.word3, true};
}

bool stepValue(HostControl &control, int direction) {
    // A step of any size counts as one, and zero counts as up.
    direction = direction < 0 ? -1 : 1;
    switch (styleOf(control)) {
    case ControlStyle::slider: return stepSlider(control, direction);
    case ControlStyle::percent: return stepPercent(control, direction);
    case ControlStyle::popup: return stepPopup(control, direction);
    case ControlStyle::checkBox: return setInt(control, direction > 0 ? 1 : 0);
    case ControlStyle::unknown: return false;
    }
    return false;
}

bool typeDigit(HostControl &control, int digit, bool continuing) {
    const ValueRange range = rangeOf(control);
    switch (styleOf(control)) {
    case ControlStyle::slider: {
        // Typing 5 after 12 gives 125, which a high bound of 100 cuts to 100. The low bound isn't
        // applied: with a range of 10 to 99, a first digit of 4 is stored as 4.
        const int64_t typed = continuing ? int64_t{control.intValue()} * 10 + digit : digit;
        return setInt(control, std::min(typed, range.bounded ? range.high : highestInt));
    }
    case ControlStyle::percent: {
        // Digits join onto the whole part: 0.125 reads as 12, and typing 5 gives 125 before the
        // upper bound. An infinite or NaN value starts afresh with the digit.
        const double before = std::trunc(control.floatValue() * 100.0);
        const double typed = continuing && std::isfinite(before) ? before * 10.0 + digit : digit;
        return setPercent(control, range.bounded ? std::min(typed, double(range.high)) : typed);
    }
    case ControlStyle::popup:
        if (static_cast<size_t>(digit) >= control.items.size()) return false;
        return setInt(control, digit);
    case ControlStyle::checkBox:
        if (digit > 1) return false;
        return setInt(control, digit);
    case ControlStyle::unknown: return false;
    }
    return false;
}

bool toggleValue(HostControl &control) {
    switch (styleOf(control)) {
    // Any nonzero value, such as 7, toggles to 0.
    case ControlStyle::checkBox: return setInt(control, control.intValue() == 0 ? 1 : 0);
    case ControlStyle::popup: return stepPopup(control, 1);
    default: return false;
    }
}

std::string valueText(const HostControl &control) {
    const int64_t value = control.intValue();
    switch (styleOf(control)) {
    case ControlStyle::popup:
        if (value >= 0 && value < static_cast<int64_t>(control.items.size()))
            return control.items[static_cast<size_t>(value)];
        return std::to_string(value);
    case ControlStyle::checkBox:
        if (value == 0) return "[ ]";
        if (value == 1) return "[x]";
        return '[' + std::to_string(value) + ']';
    case ControlStyle::percent: {
        char text[48];
        std::snprintf(text, sizeof text, "%g%%", control.floatValue() * 100.0);
        return text;
    }
    default: return std::to_string(value);
    }
}

double rangeFraction(const HostControl &control) {
    const ValueRange range = rangeOf(control);
    if (!range.bounded || range.high == range.low) return 0.0;
    const double value = styleOf(control) == ControlStyle::percent
                             ? control.floatValue() * 100.0
                             : static_cast<double>(control.intValue());
    // With a range of 0 to 200, a slider at 50 gives 0.25, and so does a percentage stored as 0.5.
    const double fraction = (value - double(range.low)) / double(range.high - range.low);
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

}  // namespace pixamo::host
