/*
 * Stores what is set on a control as attributes looked up by code, and calls the module's event
 * handler from them. Setting a value does not fire the event; that is a separate call.
 */
#include "host/panel_controls.h"

namespace pixamo::host {

// The descriptor must not be null, while a null kind or label becomes empty text. Popup entries
// are copied now, so later changes to the module's list don't show.
HostControl::HostControl(void *owner, const char *kind, const ControlDescriptor *descriptor,
                         const char *label)
    : owner(owner), kind(kind != nullptr ? kind : ""), label(label != nullptr ? label : ""),
      words(*descriptor) {
    record.hostData = this;
    if (words.word0 == popupTypeCode) items = readItemList(words.word1);
}

PanelValue HostControl::attribute(int32_t code) const {
    const auto found = attributes.find(code);
    if (found != attributes.end()) return found->second;
    PanelValue none{};
    none.kind = PANEL_VALUE_INT;
    return none;
}

void HostControl::setIntValue(intptr_t value) {
    PanelValue stored{};
    stored.kind = PANEL_VALUE_INT;
    stored.value.intValue = value;
    setAttribute(CONTROL_ATTR_VALUE, stored);
}

void HostControl::setFloatValue(double value) {
    PanelValue stored{};
    stored.kind = PANEL_VALUE_FLOAT;
    stored.value.floatValue = value;
    setAttribute(CONTROL_ATTR_VALUE, stored);
}

bool HostControl::fireEvent() {
    const intptr_t handler = attribute(CONTROL_ATTR_EVENT).value.intValue;
    if (handler == 0) return false;
    const intptr_t userData = attribute(CONTROL_ATTR_USER_DATA).value.intValue;
    reinterpret_cast<ControlEventHandler>(handler)(&record, reinterpret_cast<void *>(userData));
    return true;
}

std::vector<std::string> readItemList(intptr_t address) {
    std::vector<std::string> items;
    const auto *entries = reinterpret_cast<const char *const *>(address);
    // The limit is tested before the entry is read, so entries[64] is never touched.
    for (std::size_t i = 0; entries != nullptr && i < maxPopupItems && entries[i] != nullptr; ++i)
        items.emplace_back(entries[i]);
    return items;
}

}  // namespace pixamo::host
