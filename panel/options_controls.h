// The pieces of the options panel that openOptions composes: the records it
// shares with every opening, the placement of a control and the control
// event handlers.
#pragma once

#include "instance/filter_instance.h"

namespace pixamo {

// The popup's entries, "Average" to "Color2", closed by null. An entry's
// position is the type it stands for.
extern const char *const typeItems[7];

// Filled in place before each control is added. Each control writes only
// some words; the others keep what the previous control left.
extern ControlDescriptor sharedDescriptor;

// Carry every control value: kind 2 and kind 3 from load, never rewritten,
// so only the value member changes between transfers.
extern PanelValue intValue;
extern PanelValue floatValue;

// Sets the control's attribute 0 from its attributes 2 and 7, and its
// attribute 1 to the row y.
void placeControl(PanelControl *control, int32_t y) noexcept;

// Event handlers. Each reads its own control of the instance given as the
// second argument; the first argument is not used.
void onSizeEvent(PanelControl *control, void *instance) noexcept;
void onTypeEvent(PanelControl *control, void *instance) noexcept;
void onClipEvent(PanelControl *control, void *instance) noexcept;
void onAlphaEvent(PanelControl *control, void *instance) noexcept;

}  // namespace pixamo
