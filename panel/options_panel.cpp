/*
 * Builds a modal panel of four controls through the host's panel services, lets them edit one
 * filter instance in place, and destroys the panel once it closes. One table drives the creation,
 * placement, handle storage and wiring of the controls, so an index means the same control in each
 * of these steps. Control values travel through two shared records and descriptions through a
 * third, so each must be used before the next transfer or description overwrites it. The handles
 * have to be in the instance before its settings are shown, because both showing and the event
 * handlers find the controls there.
 */
#include "panel/options_panel.h"

#include "module/saved_lookup.h"
#include "panel/options_controls.h"

namespace pixamo {

// ---- Records shared by every opening -------------------------------------

constinit const char *const typeItems[7] = {"Average", "Area",  "Color", "Average2",
                                            "Area2",   "Color2", nullptr};
// constinit makes the compiler reject an initial value that would need code to run at load.
constinit ControlDescriptor sharedDescriptor = {};
constinit PanelValue intValue = {PANEL_VALUE_INT, {.intValue = 0}};
constinit PanelValue floatValue = {PANEL_VALUE_FLOAT, {.floatValue = 0.0}};

namespace {

constexpr char panelTitle[] = "QV Pixamo1.05";
// The size given to the panel and the size used to centre it both come from these two constants,
// so they cannot drift apart.
constexpr int32_t panelWidth = 200;
constexpr int32_t panelHeight = 104;
constexpr char noServicesMessage[] = "Could not access Panels global!";
constexpr char noPanelMessage[] = "Could not create requester panel!";

// Positions are signed 32-bit sums. Wrapping keeps the sum defined for
// whatever extreme values a host reports.
int32_t wrapped(int64_t sum) { return static_cast<int32_t>(static_cast<uint32_t>(sum)); }

// Serves data pointers and function pointers alike: the popup's item list, the instance and the
// event handlers all reach the host as pointer-sized integers.
template <typename Address>
intptr_t addressOf(Address address) {
    return reinterpret_cast<intptr_t>(address);
}

// ---- Transfers through the shared value records ---------------------------

void setInt(PanelControl *control, int32_t code, intptr_t value) {
    intValue.value.intValue = value;
    control->setControlAttr(control, code, &intValue);
}

// The result is what the shared record holds after the call, so callers take it by value before
// the next transfer reuses the record.
intptr_t getInt(PanelControl *control, int32_t code) {
    control->getControlAttr(control, code, &intValue);
    return intValue.value.intValue;
}

void setFloat(PanelControl *control, int32_t code, double value) {
    floatValue.value.floatValue = value;
    control->setControlAttr(control, code, &floatValue);
}

double getFloat(PanelControl *control, int32_t code) {
    control->getControlAttr(control, code, &floatValue);
    return floatValue.value.floatValue;
}

// Panel attributes take the address of a plain 32-bit integer.
void setPanelInt(const PanelServices *services, PanelHandle panel, int32_t code, int32_t value) {
    // The address is that of this function's own parameter, so it is valid only until the call
    // returns.
    services->setPanelAttr(panel, code, &value);
}

// ---- The four controls ------------------------------------------------------

// Each control writes only these words of the shared descriptor. The slider
// comes first and writes all four, so every opening describes the same four
// controls.
void describeSlider() {
    sharedDescriptor.word0 = 15;
    sharedDescriptor.word1 = 80;
    sharedDescriptor.word2 = 2;
    sharedDescriptor.word3 = 100;
}

// Leaves word3 at the slider's 100.
void describePopup() {
    sharedDescriptor.word0 = 9;
    sharedDescriptor.word1 = addressOf(typeItems);
    sharedDescriptor.word2 = 80;
}

void describeBool() { sharedDescriptor.word0 = 8; }

// Must follow the popup and the switch: word1 is not written here, so it still carries the popup's
// item list.
void describePercent() {
    sharedDescriptor.word0 = 15;
    sharedDescriptor.word2 = 0;
    sharedDescriptor.word3 = 100;
}

// The member pointer says which field of the instance receives the control's handle, so storing
// the handles needs no code per control.
struct ControlEntry {
    void (*describe)();
    const char *kind;
    const char *label;
    int32_t row;
    PanelControl *FilterInstance::*handle;
    ControlEventHandler handler;
};

// Raise this together with a new table row. A count above the number of rows would leave an entry
// of null pointers, and addControls calls describe without a test. The rows are 22 units apart: 4,
// 26, 48, 70.
constexpr int controlCount = 4;

// In the order of creation.
constexpr ControlEntry controlTable[controlCount] = {
    {describeSlider, "MiniSliderControl", "PixelSize", 4, &FilterInstance::sizeControl, onSizeEvent},
    {describePopup, "PopupControl", "Type", 26, &FilterInstance::typeControl, onTypeEvent},
    {describeBool, "BoolControl", "Cliping", 48, &FilterInstance::clipControl, onClipEvent},
    {describePercent, "PercentControl", "Alpha", 70, &FilterInstance::alphaControl, onAlphaEvent},
};

// ---- The steps of an opening ------------------------------------------------

const PanelServices *lookUpServices() {
    // With no lookup saved there is nothing to ask. The caller treats this null and a null from
    // the lookup alike.
    if (savedLookup == nullptr) return nullptr;
    return static_cast<const PanelServices *>(savedLookup(PANEL_SERVICES_GLOBAL, 0));
}

void addControls(const PanelServices *services, PanelHandle panel,
                 PanelControl *controls[controlCount]) {
    for (int i = 0; i < controlCount; ++i) {
        // Describing and adding alternate because all controls share one descriptor; filling it
        // for all of them first would leave only the last description.
        controlTable[i].describe();
        controls[i] = services->addPanelControl(panel, controlTable[i].kind, &sharedDescriptor,
                                                controlTable[i].label);
    }
}

void placeControls(PanelControl *const controls[controlCount]) {
    for (int i = 0; i < controlCount; ++i) placeControl(controls[i], controlTable[i].row);
}

void storeHandles(FilterInstance *instance, const PanelServices *services, PanelHandle panel,
                  PanelControl *const controls[controlCount]) {
    instance->panelServices = services;
    instance->panel = panel;
    for (int i = 0; i < controlCount; ++i) instance->*controlTable[i].handle = controls[i];
}

// The values pass as they are: a loaded scene may hold any of them.
void showSettings(const FilterInstance *instance) {
    setInt(instance->sizeControl, CONTROL_ATTR_VALUE, instance->pixelSize);
    setInt(instance->typeControl, CONTROL_ATTR_VALUE, instance->type);
    setInt(instance->clipControl, CONTROL_ATTR_VALUE, instance->clip);
    setFloat(instance->alphaControl, CONTROL_ATTR_VALUE, instance->alphaThreshold);
}

void wireControls(FilterInstance *instance, PanelControl *const controls[controlCount]) {
    for (int i = 0; i < controlCount; ++i) {
        // Both values go through the shared integer record, one complete transfer after the other.
        setInt(controls[i], CONTROL_ATTR_USER_DATA, addressOf(instance));
        setInt(controls[i], CONTROL_ATTR_EVENT, addressOf(controlTable[i].handler));
    }
}

// Halving truncates toward zero, so a display narrower than the panel by an
// odd amount puts it half a unit nearer the middle.
void centrePanel(const PanelServices *services, PanelHandle panel) {
    const DisplayMetrics *display = services->drawing->displayMetrics();
    // A display of 1920 by 1080 gives x = 1720 / 2 = 860 and y = 976 / 2 = 488. The difference is
    // formed in 64 bits and wrapped before it is halved.
    const int32_t x = wrapped(int64_t{display->width} - panelWidth) / 2;
    const int32_t y = wrapped(int64_t{display->height} - panelHeight) / 2;
    setPanelInt(services, panel, PANEL_ATTR_X, x);
    setPanelInt(services, panel, PANEL_ATTR_Y, y);
}

}  // namespace

// ---- Placement and event handlers -------------------------------------------

void placeControl(PanelControl *control, int32_t y) noexcept {
    // Both reads use the same record, so the width is copied out before the label width replaces
    // it.
    const auto width = static_cast<int32_t>(getInt(control, CONTROL_ATTR_WIDTH));
    const auto labelWidth = static_cast<int32_t>(getInt(control, CONTROL_ATTR_LABEL_WIDTH));
    // Keeps x + width - labelWidth at 64 for each control. A width of 120 with a label of 40 gives
    // x = -16; a width of 100 with a label of 60 gives x = 24.
    setInt(control, CONTROL_ATTR_X, wrapped(int64_t{labelWidth} - width + 64));
    setInt(control, CONTROL_ATTR_Y, y);
}

// The control is found through the instance, so storeHandles must have run before the handler can
// be called. The new value goes straight into the instance, with no separate confirming step.
void onSizeEvent(PanelControl * /*control*/, void *instance) noexcept {
    auto *self = static_cast<FilterInstance *>(instance);
    self->pixelSize = static_cast<int32_t>(getInt(self->sizeControl, CONTROL_ATTR_VALUE));
}

void onTypeEvent(PanelControl * /*control*/, void *instance) noexcept {
    auto *self = static_cast<FilterInstance *>(instance);
    self->type = static_cast<int32_t>(getInt(self->typeControl, CONTROL_ATTR_VALUE));
}

void onClipEvent(PanelControl * /*control*/, void *instance) noexcept {
    auto *self = static_cast<FilterInstance *>(instance);
    self->clip = static_cast<int32_t>(getInt(self->clipControl, CONTROL_ATTR_VALUE));
}

// The only handler that reads through the floating-point record, since the threshold is a double.
void onAlphaEvent(PanelControl * /*control*/, void *instance) noexcept {
    auto *self = static_cast<FilterInstance *>(instance);
    self->alphaThreshold = getFloat(self->alphaControl, CONTROL_ATTR_VALUE);
}

// ---- The options operation --------------------------------------------------

const char *openOptions(FilterInstance *instance) noexcept {
    const PanelServices *services = lookUpServices();
    if (services == nullptr) return noServicesMessage;
    PanelHandle panel = services->createPanel(panelTitle, const_cast<PanelServices *>(services));
    // Nothing has been stored in the instance at this point, so a failed opening leaves it
    // unchanged.
    if (panel == nullptr) return noPanelMessage;

    PanelControl *controls[controlCount] = {};
    addControls(services, panel, controls);
    placeControls(controls);
    storeHandles(instance, services, panel, controls);
    showSettings(instance);
    setPanelInt(services, panel, PANEL_ATTR_WIDTH, panelWidth);
    setPanelInt(services, panel, PANEL_ATTR_HEIGHT, panelHeight);
    // Wired after showSettings, so that filling in the initial values cannot call a handler that
    // writes back to the instance.
    wireControls(instance, controls);
    services->setPanelAttr(panel, PANEL_ATTR_USER_DATA, instance);
    centrePanel(services, panel);

    services->runPanel(panel, 1);  // returns once the user has closed it
    // The handles stored in the instance are good only up to here; the next opening replaces them.
    services->destroyPanel(panel);
    return nullptr;
}

}  // namespace pixamo
