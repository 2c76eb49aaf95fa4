/*
 * Backs the module's panel services with static callbacks, which find the TerminalPanel again
 * through hostSlot or through a panel's owner pointer. The module creates a panel, adds controls
 * and runs it; run then repeats drawing, a signal check, a key read and Editor::press until a key
 * closes the panel or a signal has been noted. The module sees only a null handle or a result of 0
 * or 1, so the outcome and the error text stay in the object for the host to ask for afterwards.
 */
#include "host/terminal_panel.h"

#include "host/panel_editing.h"
#include "host/terminal_panel_view.h"
#include "host/terminal_screen.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace pixamo::host {

namespace {

constexpr int32_t cellWidth = 8;
constexpr int32_t cellHeight = 16;
constexpr int escapeKey = 27;

// With an error pointer given, setupterm returns ERR for an unknown terminal; without one it would
// print a message and end the process. The entry it loaded is freed at once, since only the answer
// is wanted here.
bool knownTerminal(const char *term) {
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
    del_curterm(cur_term);
    return true;
}

// ---- The keys while a panel is open ---------------------------------------------

enum class Close { no, confirm, cancel };

// The keyboard state of one run. The control pointers are borrowed from the panel, and there must
// be at least one: move divides by their count and change indexes with focus.
struct Editor {
    std::vector<HostControl *> controls;
    std::size_t focus = 0;
    bool typing = false;  // the previous key was a digit of a number

    void move(int step) {
        const std::size_t count = controls.size();
        // Adding count first keeps the unsigned value from wrapping below zero: with three
        // controls, a step back from 0 gives (0 + 3 - 1) % 3 = 2. Only the sign of step matters.
        focus = step < 0 ? (focus + count - 1) % count : (focus + 1) % count;
    }

    // Changes the focused control for the key; true when its value changed.
    bool change(int key) {
        HostControl &control = *controls[focus];
        switch (key) {
        case KEY_LEFT:
        case '-': return stepValue(control, -1);
        case KEY_RIGHT:
        case '+':
        case '=': return stepValue(control, 1);
        case ' ': return toggleValue(control);
        default: return key >= '0' && key <= '9' && typeDigit(control, key - '0', typing);
        }
    }

    Close press(int key) {
        switch (key) {
        case '\n':
        case '\r':
        case KEY_ENTER: return Close::confirm;
        case escapeKey: return Close::cancel;
        case KEY_UP:
        case KEY_BTAB: move(-1); break;
        case KEY_DOWN:
        case '\t': move(1); break;
        default:
            // The module's handler hears of real changes only; a key that left the value as it was
            // fires nothing.
            if (change(key)) controls[focus]->fireEvent();
            break;
        }
        // Set after the key was handled, so that change sees what the previous key was. Typing 1
        // then 2 passes false, then true; Tab in between clears it, and the 2 starts a new number
        // in the next control.
        typing = key >= '0' && key <= '9';
        return Close::no;
    }

    std::vector<const HostControl *> shown() const { return {controls.begin(), controls.end()}; }
};

}  // namespace

// The records handed to the module point back into this object, so they are valid only while it
// lives.
TerminalPanel::TerminalPanel() {
    services_.createPanel = createPanelOp;
    services_.destroyPanel = destroyPanelOp;
    services_.runPanel = runPanelOp;
    services_.setPanelAttr = setPanelAttrOp;
    services_.addPanelControl = addPanelControlOp;
    services_.hostSlot = this;
    services_.drawing = &drawing_;
    drawing_.displayMetrics = displayMetricsOp;
}

TerminalPanel::~TerminalPanel() = default;

bool TerminalPanel::available(std::string &whyNot) {
    const char *need = "; the options panel needs an interactive terminal";
    const char *term = std::getenv("TERM");
    // The first check that fails gives the reason, and success leaves whyNot untouched. term is
    // tested for null before a string is built from it.
    if (!isatty(STDIN_FILENO))
        whyNot = std::string("standard input is not a terminal") + need;
    else if (!isatty(STDOUT_FILENO))
        whyNot = std::string("standard output is not a terminal") + need;
    else if (term == nullptr || *term == '\0')
        whyNot = std::string("TERM is not set") + need;
    else if (!knownTerminal(term))
        whyNot = "the terminal type \"" + std::string(term) + "\" (TERM) is not known";
    else
        return true;
    return false;
}

// ---- Panel operations ---------------------------------------------------------------

PanelHandle TerminalPanel::createPanelOp(const char *title, PanelServices *services) {
    // Without a host slot there is no object to record an outcome in, so null is the whole answer.
    if (services == nullptr || services->hostSlot == nullptr) return nullptr;
    auto *self = static_cast<TerminalPanel *>(services->hostSlot);
    // The reason goes straight into error_, where lastError() finds it.
    if (!available(self->error_)) {
        self->outcome_ = PanelOutcome::failed;
        return nullptr;
    }
    // Each panel has its own allocation, so a handle stays valid when panels_ grows.
    self->panels_.push_back(
        std::make_unique<Panel>(Panel{self, title != nullptr ? title : "", {}, {}}));
    return self->panels_.back().get();
}

void TerminalPanel::destroyPanelOp(PanelHandle handle) {
    auto *panel = static_cast<Panel *>(handle);
    // The owner is read through the handle, which must therefore still be live. Erasing the entry
    // frees the panel and its controls, and with them the records the module was given.
    std::erase_if(panel->owner->panels_, [&](const auto &owned) { return owned.get() == panel; });
}

// The module calls this from code that must not see an exception; the
// screen is given back before any failure is reported, and a signal that
// ended the session is raised again only then.
int32_t TerminalPanel::runPanelOp(PanelHandle handle, int32_t /*flag: always modal*/) {
    auto *panel = static_cast<Panel *>(handle);
    TerminalPanel *self = panel->owner;
    int32_t result = 0;
    try {
        result = self->run(*panel);
    } catch (const std::exception &error) {
        self->outcome_ = PanelOutcome::failed;
        self->error_ = error.what();
    } catch (...) {
        self->outcome_ = PanelOutcome::failed;
        self->error_ = "the terminal panel failed";
    }
    // The TerminalScreen inside run is destroyed by now, whether run returned or threw, so the
    // earlier signal dispositions are back and the signal acts as it would have without a panel.
    if (const int signal = TerminalScreen::caughtSignal(); signal != 0) std::raise(signal);
    return result;
}

int32_t TerminalPanel::run(Panel &panel) {
    Editor editor;
    for (const auto &control : panel.controls) editor.controls.push_back(control.get());
    // Set in advance for the exits by Escape, by a signal and for a panel without controls; only a
    // confirm or a caught exception replaces it.
    outcome_ = PanelOutcome::cancelled;
    if (editor.controls.empty()) return 0;

    // Opened after the test for controls, so an empty panel never switches the screen.
    TerminalScreen screen;
    for (;;) {
        drawPanel(panel.title, editor.shown(), editor.focus);
        if (TerminalScreen::caughtSignal() != 0) return 0;
        const int key = screen.readKey();
        // A wait that ran out or a resize only leads to a redraw. Neither reaches press, so a
        // pause between two digits does not end the number being typed.
        if (key == ERR || key == KEY_RESIZE) continue;
        const Close close = editor.press(key);
        if (close == Close::confirm) {
            outcome_ = PanelOutcome::confirmed;
            return 1;
        }
        if (close == Close::cancel) return 0;
    }
}

void TerminalPanel::setPanelAttrOp(PanelHandle handle, int32_t code, void *value) {
    auto *panel = static_cast<Panel *>(handle);
    // User data is kept as the pointer itself; for other codes value must point to an int32_t,
    // which is read now.
    panel->attributes[code] = code == PANEL_ATTR_USER_DATA ? reinterpret_cast<intptr_t>(value)
                                                           : *static_cast<const int32_t *>(value);
}

PanelControl *TerminalPanel::addPanelControlOp(PanelHandle handle, const char *kind,
                                               const ControlDescriptor *descriptor,
                                               const char *label) {
    auto *panel = static_cast<Panel *>(handle);
    auto control = std::make_unique<HostControl>(panel->owner, kind, descriptor, label);
    control->record.getControlAttr = getControlAttrOp;
    control->record.setControlAttr = setControlAttrOp;
    panel->controls.push_back(std::move(control));
    // The record lies inside the HostControl, whose own allocation keeps this address steady as
    // more controls are added.
    return &panel->controls.back()->record;
}

// ---- Control operations and the display --------------------------------------------------

void TerminalPanel::getControlAttrOp(PanelControl *control, int32_t code, PanelValue *value) {
    value->value = HostControl::of(control).attribute(code).value;
}

void TerminalPanel::setControlAttrOp(PanelControl *control, int32_t code, const PanelValue *value) {
    HostControl::of(control).setAttribute(code, *value);
}

const DisplayMetrics *TerminalPanel::displayMetricsOp() {
    // The returned pointer outlives the call, but the next call on the same thread overwrites what
    // it points to.
    static thread_local DisplayMetrics display;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) size = {24, 80, 0, 0};
    // A terminal of 80 columns and 24 rows, which is also the fallback above, is reported as 640 x
    // 384.
    display = {size.ws_col * cellWidth, size.ws_row * cellHeight};
    return &display;
}

}  // namespace pixamo::host
