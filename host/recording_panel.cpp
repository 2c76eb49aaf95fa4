/*
 * Stands in for the host's panel services and writes each call into log_. The static operations
 * must find their object first: createPanel and displayMetrics use the thread's latestPanel, the
 * others the owner stored in the panel or control. runPanel takes actions from script_, changes
 * control values and fires their handlers, whose own calls land in the same log.
 */
#include "host/recording_panel.h"

#include <algorithm>
#include <charconv>

namespace pixamo::host {

namespace {
// Top of a per-thread stack linked through previous_. Objects must be destroyed on the thread that
// made them and in reverse order, as nested locals are.
thread_local RecordingPanel *latestPanel = nullptr;

// A null pointer prints as bare null, which keeps it apart from an empty text, printed as "".
std::string quoted(const char *text) {
    return text != nullptr ? '"' + std::string(text) + '"' : std::string("null");
}

// Shortest text that reads back as the same double.
std::string doubleText(double value) {
    char text[32];
    // to_chars without a precision gives the shortest exact form, 0.25 as "0.25", and writes no
    // closing zero, so the string is cut at the returned end.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}
}  // namespace

// The service tables point back into this object, which is why it can be neither copied nor moved.
RecordingPanel::RecordingPanel() : previous_(latestPanel) {
    services_.createPanel = createPanelOp;
    services_.destroyPanel = destroyPanelOp;
    services_.runPanel = runPanelOp;
    services_.setPanelAttr = setPanelAttrOp;
    services_.addPanelControl = addPanelControlOp;
    services_.hostSlot = this;
    services_.drawing = &drawing_;
    drawing_.displayMetrics = displayMetricsOp;
    latestPanel = this;
}

RecordingPanel::~RecordingPanel() { latestPanel = previous_; }

void RecordingPanel::setDisplay(int32_t width, int32_t height) { display_ = {width, height}; }

void RecordingPanel::setControlMetrics(int32_t attr2, int32_t attr7) {
    attr2_ = attr2;
    attr7_ = attr7;
}

void RecordingPanel::nameAddress(const void *address, std::string name) {
    // Keyed by the number alone: an integer attribute that happens to equal the address prints as
    // the name too. Naming an address again replaces its name.
    names_[reinterpret_cast<intptr_t>(address)] = std::move(name);
}

void RecordingPanel::scriptSetInt(std::string label, intptr_t value) {
    // The kind is fixed here, when the action is queued, so that playing it needs no difference
    // between int and float.
    PanelValue stored{};
    stored.kind = PANEL_VALUE_INT;
    stored.value.intValue = value;
    script_.push_back({Action::setInt, std::move(label), stored, false, {}});
}

void RecordingPanel::scriptSetFloat(std::string label, double value) {
    PanelValue stored{};
    stored.kind = PANEL_VALUE_FLOAT;
    stored.value.floatValue = value;
    script_.push_back({Action::setFloat, std::move(label), stored, false, {}});
}

void RecordingPanel::scriptClose(bool confirm) {
    script_.push_back({Action::close, {}, {}, confirm, {}});
}

void RecordingPanel::scriptCall(std::function<void()> check) {
    script_.push_back({Action::call, {}, {}, false, std::move(check)});
}

std::string RecordingPanel::named(intptr_t value) const {
    const auto found = names_.find(value);
    return found != names_.end() ? '<' + found->second + '>' : std::to_string(value);
}

std::string RecordingPanel::kindText(const PanelValue &value) {
    switch (value.kind) {
    case PANEL_VALUE_INT: return "int";
    case PANEL_VALUE_FLOAT: return "float";
    default: return "kind=" + std::to_string(value.kind);
    }
}

std::string RecordingPanel::shown(const PanelValue &value) const {
    // A value of unknown kind is read as an integer; kindText still shows its kind number.
    return value.kind == PANEL_VALUE_FLOAT ? doubleText(value.value.floatValue)
                                           : named(value.value.intValue);
}

std::string RecordingPanel::valueText(const PanelValue &value) const {
    return kindText(value) + ' ' + shown(value);
}

// With equal labels the control added first is found. Null when there is none.
HostControl *RecordingPanel::Panel::find(const std::string &label) {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const auto &control) { return control->label == label; });
    return found != controls.end() ? found->get() : nullptr;
}

// ---- Panel operations ---------------------------------------------------------

PanelHandle RecordingPanel::createPanelOp(const char *title, PanelServices *services) {
    // The object comes from the thread and not from `services`, so a call with another table is
    // still logged, as services=other. A RecordingPanel must be alive on this thread.
    RecordingPanel *self = latestPanel;
    const bool own = services == &self->services_;
    std::string line = "createPanel " + quoted(title) + (own ? " services=own" : " services=other");
    if (self->failCreate_) {
        self->record(line + " -> null");
        return nullptr;
    }
    self->record(std::move(line));
    self->panels_.push_back(std::make_unique<Panel>(Panel{self, {}}));
    // The handle is the Panel's own address. Holding panels by unique_ptr keeps it valid while the
    // vector grows.
    return self->panels_.back().get();
}

void RecordingPanel::destroyPanelOp(PanelHandle handle) {
    auto *panel = static_cast<Panel *>(handle);
    // The owner is read out first, because the erase below frees the panel, its controls and every
    // record handed out for them.
    RecordingPanel *self = panel->owner;
    self->record("destroyPanel");
    std::erase_if(self->panels_, [&](const auto &owned) { return owned.get() == panel; });
}

int32_t RecordingPanel::runPanelOp(PanelHandle handle, int32_t flag) {
    auto *panel = static_cast<Panel *>(handle);
    RecordingPanel *self = panel->owner;
    self->record("runPanel " + std::to_string(flag));
    // Set only while the script plays, so that checks and handlers can reach the open panel
    // through openPanel().
    self->running_ = panel;
    const int32_t result = self->play(*panel);
    self->running_ = nullptr;
    return result;
}

void RecordingPanel::setPanelAttrOp(PanelHandle handle, int32_t code, void *value) {
    auto *panel = static_cast<Panel *>(handle);
    RecordingPanel *self = panel->owner;
    // For user data `value` is itself the pointer to log; for any other code it points to an
    // int32_t and must not be null.
    const std::string shown = code == PANEL_ATTR_USER_DATA
                                  ? self->named(reinterpret_cast<intptr_t>(value))
                                  : std::to_string(*static_cast<const int32_t *>(value));
    self->record("setPanelAttr " + std::to_string(code) + ' ' + shown);
}

PanelControl *RecordingPanel::addPanelControlOp(PanelHandle handle, const char *kind,
                                                const ControlDescriptor *descriptor,
                                                const char *label) {
    auto *panel = static_cast<Panel *>(handle);
    RecordingPanel *self = panel->owner;
    auto control = std::make_unique<HostControl>(self, kind, descriptor, label);
    control->record.getControlAttr = getControlAttrOp;
    control->record.setControlAttr = setControlAttrOp;
    const ControlDescriptor &words = control->words;
    // A popup's word 1 is the address of its item list, which can differ from run to run. Naming
    // it keeps the log lines comparable; a name the test gave earlier stays.
    if (words.word0 == popupTypeCode && self->names_.count(words.word1) == 0)
        self->names_[words.word1] = "items";

    std::string line = "addPanelControl " + control->kind + ' ' + quoted(label) +
                       " words=" + std::to_string(words.word0) + ',' + self->named(words.word1) +
                       ',' + std::to_string(words.word2) + ',' + std::to_string(words.word3);
    if (words.word0 == popupTypeCode) line += " items=" + joined(control->items);
    self->record(std::move(line));
    panel->controls.push_back(std::move(control));
    // The module keeps this address, so the control must not move; the vector holds only pointers
    // to controls.
    return &panel->controls.back()->record;
}

// ---- Control operations ---------------------------------------------------------

void RecordingPanel::getControlAttrOp(PanelControl *handle, int32_t code, PanelValue *value) {
    HostControl &control = HostControl::of(handle);
    auto *self = static_cast<RecordingPanel *>(control.owner);
    // Only the value is filled in. The caller sets the kind beforehand, and that kind decides how
    // the log prints the answer.
    if (code == CONTROL_ATTR_WIDTH)
        value->value.intValue = self->attr2_;
    else if (code == CONTROL_ATTR_LABEL_WIDTH)
        value->value.intValue = self->attr7_;
    else
        value->value = control.attribute(code).value;
    self->record("getControlAttr " + control.label + ' ' + std::to_string(code) + ' ' +
                 kindText(*value) + " -> " + self->shown(*value));
}

void RecordingPanel::setControlAttrOp(PanelControl *handle, int32_t code, const PanelValue *value) {
    HostControl &control = HostControl::of(handle);
    auto *self = static_cast<RecordingPanel *>(control.owner);
    control.setAttribute(code, *value);
    self->record("setControlAttr " + control.label + ' ' + std::to_string(code) + ' ' +
                 self->valueText(*value));
}

const DisplayMetrics *RecordingPanel::displayMetricsOp() {
    // Static, so the returned address outlives the call. It serves threads without a
    // RecordingPanel, where there is no log to write to.
    static constexpr DisplayMetrics none{0, 0};
    RecordingPanel *self = latestPanel;
    if (self == nullptr) return &none;
    self->record("displayMetrics");
    // Points at the live member: a later setDisplay shows through a pointer the module kept.
    return &self->display_;
}

// ---- The scripted user ------------------------------------------------------------

int32_t RecordingPanel::play(Panel &panel) {
    while (!script_.empty()) {
        // Copied and removed before it runs, so a check may append further actions to the script.
        // With set, close(true), set queued, the first run plays two actions and returns 1; the
        // second plays the last one, runs out and returns 0.
        const Action action = script_.front();
        script_.pop_front();
        switch (action.kind) {
        case Action::close:
            record(action.confirm ? "user confirms" : "user cancels");
            return action.confirm ? 1 : 0;
        case Action::call: action.check(); break;
        default: playSet(panel, action); break;
        }
    }
    // Logs the same line as an explicit cancel, so the two look alike in the log.
    record("user cancels");
    return 0;
}

void RecordingPanel::playSet(Panel &panel, const Action &action) {
    HostControl *control = panel.find(action.label);
    // A missing control is logged and the script goes on, so the test sees it in the log and not
    // as an exception.
    if (control == nullptr) {
        record("user sets " + action.label + ": no such control");
        return;
    }
    // The value is stored before the handler fires, so the handler reads the new one. Storing it
    // directly adds no setControlAttr line; the user's line comes first, then the handler's calls.
    control->setAttribute(CONTROL_ATTR_VALUE, action.value);
    record("user sets " + action.label + ' ' + valueText(action.value));
    if (!control->fireEvent()) record("user sets " + action.label + ": no handler");
}

}  // namespace pixamo::host
