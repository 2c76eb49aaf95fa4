// A control as the stand-in host keeps it, shared by the recording and the
// terminal panel services.
#pragma once

#include "module/host_interface.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pixamo::host {

// Descriptor type code whose word 1 is the address of a null-ended list of
// entry texts.
inline constexpr int32_t popupTypeCode = 9;
// Longest item list read from a descriptor; a list without its closing null
// stops here instead of running through memory.
inline constexpr std::size_t maxPopupItems = 64;

struct HostControl {
    // The module's handle is the address of this record. Its host-owned
    // first member leads back to the HostControl.
    PanelControl record{};
    void *owner = nullptr;  // the panel services' own object
    std::string kind;
    std::string label;
    ControlDescriptor words{};       // as read when the control was added
    std::vector<std::string> items;  // the entries of a popup
    std::map<int32_t, PanelValue> attributes;

    // The control record's operations are the caller's; owner is theirs too.
    HostControl(void *owner, const char *kind, const ControlDescriptor *descriptor,
                const char *label);
    HostControl(const HostControl &) = delete;
    HostControl &operator=(const HostControl &) = delete;

    static HostControl &of(PanelControl *control) {
        return *static_cast<HostControl *>(control->hostData);
    }

    // The attribute's value as last set; zero when it never was.
    PanelValue attribute(int32_t code) const;
    void setAttribute(int32_t code, const PanelValue &value) { attributes[code] = value; }
    // Attribute 4.
    intptr_t intValue() const { return attribute(CONTROL_ATTR_VALUE).value.intValue; }
    double floatValue() const { return attribute(CONTROL_ATTR_VALUE).value.floatValue; }
    void setIntValue(intptr_t value);
    void setFloatValue(double value);

    // Calls the handler set as attribute 14 with this control and the value
    // of attribute 16. False when no handler is set.
    bool fireEvent();
};

// The entries of a null-ended list of texts at address; none for null.
std::vector<std::string> readItemList(intptr_t address);

}  // namespace pixamo::host
