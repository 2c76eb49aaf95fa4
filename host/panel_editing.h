// What a key does to a control's value in the terminal panel, and how the
// value reads. Values the control cannot represent (a type outside the
// popup, a clip of 2) are shown as they are and stepped from sensibly.
#pragma once

#include "host/panel_controls.h"

#include <string>

namespace pixamo::host {

enum class ControlStyle { slider, popup, checkBox, percent, unknown };

// By the control's kind name.
ControlStyle styleOf(const HostControl &control);

// Words 2 and 3 of a slider's or percent control's descriptor, when they make
// one: the slider's values, or the percent control's percentages.
struct ValueRange {
    int64_t low = 0, high = 0;
    bool bounded = false;
};
ValueRange rangeOf(const HostControl &control);

// Each returns true when the value changed. The value is attribute 4: an
// integer, or for a percent control the fraction that 100 % stands for.
//
// One step down (direction < 0) or up. Sliders and percentages stop at their
// range; a popup wraps; a check box goes off or on.
bool stepValue(HostControl &control, int direction);
// A digit typed. `continuing` appends it to the number typed just before;
// numbers stop at the top of their range. Popups take the digit as the entry,
// check boxes 0 and 1.
bool typeDigit(HostControl &control, int digit, bool continuing);
// Space: a check box turns over (0 to 1, anything else to 0); a popup moves
// to its next entry.
bool toggleValue(HostControl &control);

// "8", "Average", "9" (a type outside the list), "[x]", "[ ]", "[2]", "25%".
std::string valueText(const HostControl &control);
// Where a slider or percent value lies in its range, 0 to 1, clamped.
double rangeFraction(const HostControl &control);

}  // namespace pixamo::host
