// Panel services for the loader's tests: they keep the panel's title and
// controls, and when the panel runs they play a user who sets some controls
// (by label) and fires each one's event handler, as the host would.
#pragma once

#include "module/host_interface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pixamo::testing {

// Fills a PanelServices table with static functions that record what is done to the panel.
// createPanel finds the object through hostSlots[0]; later calls find it through the returned
// handle or a control's hostData. A test queues edits by label, the code under test creates the
// panel, adds controls and sets attributes, and runPanel then stores the matching edits and calls
// the handlers before it returns. The object must outlive every use of the table.
class ScriptedPanel {
public:
    struct Control {
        PanelControl record{};
        std::string kind, label;
        std::map<int32_t, PanelValue> attributes;
    };

    ScriptedPanel() {
        services_.createPanel = createPanel;
        services_.destroyPanel = destroyPanel;
        services_.runPanel = runPanel;
        services_.setPanelAttr = setPanelAttr;
        services_.addPanelControl = addPanelControl;
        services_.hostSlots[0] = this;
        drawing_.displayMetrics = displayMetrics;
        services_.drawing = &drawing_;
    }
    // The table holds this and the address of drawing_, so a copy's services would still lead back
    // to the source object.
    ScriptedPanel(const ScriptedPanel &) = delete;
    ScriptedPanel &operator=(const ScriptedPanel &) = delete;

    PanelServices *services() { return &services_; }

    // What the user sets on the control with this label while the panel runs.
    void userSetsInt(const std::string &label, intptr_t value) { edits_[label] = {PANEL_VALUE_INT, {value}}; }
    void userSetsFloat(const std::string &label, double value) {
        // Braces fill the first member of value, which suits the integer in userSetsInt; the
        // double has to be assigned to floatValue by name.
        PanelValue edit{PANEL_VALUE_FLOAT, {}};
        edit.value.floatValue = value;
        edits_[label] = edit;
    }

    const std::string &title() const { return title_; }
    int panelsCreated() const { return created_; }
    int panelsDestroyed() const { return destroyed_; }
    int panelsRun() const { return run_; }
    std::vector<std::string> labels() const {
        std::vector<std::string> labels;
        for (const auto &control : controls_) labels.push_back(control->kind + " " + control->label);
        return labels;
    }

private:
    static ScriptedPanel &of(void *panel) { return *static_cast<ScriptedPanel *>(panel); }
    static Control &controlOf(PanelControl *control) { return *static_cast<Control *>(control->hostData); }

    static PanelHandle createPanel(const char *title, PanelServices *services) {
        ScriptedPanel &self = of(services->hostSlots[0]);
        self.title_ = title;
        // Frees the controls of the previous panel, so record pointers handed out for it end here.
        // edits_ is kept, which lets a test queue edits before the panel exists.
        self.controls_.clear();
        ++self.created_;
        return &self;
    }
    // Only counts, so the title and labels can still be read after the panel is destroyed.
    static void destroyPanel(PanelHandle panel) { ++of(panel).destroyed_; }
    static void setPanelAttr(PanelHandle, int32_t, void *) {}
    static PanelControl *addPanelControl(PanelHandle panel, const char *kind,
                                         const ControlDescriptor *, const char *label) {
        auto control = std::make_unique<Control>();
        control->kind = kind;
        control->label = label;
        control->record.hostData = control.get();
        control->record.getControlAttr = getControlAttr;
        control->record.setControlAttr = setControlAttr;
        of(panel).controls_.push_back(std::move(control));
        // The move emptied the local pointer, so the address is taken from the stored element. It
        // stays valid as the vector grows, because each Control is its own allocation.
        return &of(panel).controls_.back()->record;
    }
    static void getControlAttr(PanelControl *control, int32_t code, PanelValue *value) {
        // Copies the payload but not the type. A code that was never set gets a value-initialised
        // entry from operator[].
        value->value = controlOf(control).attributes[code].value;
    }
    static void setControlAttr(PanelControl *control, int32_t code, const PanelValue *value) {
        controlOf(control).attributes[code] = *value;
    }
    // Goes through the controls in the order they were added, whatever the order of the edits.
    // Controls sharing a label all take the edit, and an edit that matches no label has no effect.
    // A handler must not add controls or create a panel, since the loop is iterating over
    // controls_.
    static int32_t runPanel(PanelHandle panel, int32_t) {
        ScriptedPanel &self = of(panel);
        ++self.run_;
        for (const auto &control : self.controls_) {
            const auto edit = self.edits_.find(control->label);
            if (edit == self.edits_.end()) continue;
            // Stored before the handler is called, so that a handler asking for the value through
            // getControlAttr reads the user's edit.
            control->attributes[CONTROL_ATTR_VALUE] = edit->second;
            auto handler = reinterpret_cast<ControlEventHandler>(
                control->attributes[CONTROL_ATTR_EVENT].value.intValue);
            void *userData =
                reinterpret_cast<void *>(control->attributes[CONTROL_ATTR_USER_DATA].value.intValue);
            if (handler != nullptr) handler(&control->record, userData);
        }
        return 1;
    }
    static const DisplayMetrics *displayMetrics() {
        static const DisplayMetrics metrics{1280, 1024};
        return &metrics;
    }

    PanelServices services_{};
    DrawingServices drawing_{};
    std::string title_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::map<std::string, PanelValue> edits_;
    int created_ = 0, destroyed_ = 0, run_ = 0;
};

}  // namespace pixamo::testing
