// Panel services on the terminal, so that a person can edit an instance's
// settings: the panel is drawn with curses, the keys change the controls,
// and every change calls the control's event handler at once.
#pragma once

#include "host/panel_controls.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pixamo::host {

enum class PanelOutcome { none, confirmed, cancelled, failed };

// Keys: Up/Down/Tab move between the controls; Left/Right and -/+ step the
// value; digits type a number, an entry or 0/1; Space turns a check box over
// or moves a popup on; Enter confirms, Escape cancels.
//
// Panel positions and control positions are kept but not used for drawing:
// the panel is centred on the terminal. The display is reported as the
// terminal's size in cells of 8 x 16 units. Only runPanel with the panel
// open touches the terminal.
class TerminalPanel {
public:
    TerminalPanel();
    ~TerminalPanel();
    TerminalPanel(const TerminalPanel &) = delete;
    TerminalPanel &operator=(const TerminalPanel &) = delete;

    // False, with the reason in whyNot, when standard input or output is not
    // a terminal or the terminal type is not known. createPanel then yields
    // null.
    static bool available(std::string &whyNot);

    PanelServices *services() { return &services_; }

    // How the last panel was closed; failed when it could not be shown, with
    // the reason in lastError().
    PanelOutcome lastOutcome() const { return outcome_; }
    const std::string &lastError() const { return error_; }

private:
    struct Panel {
        TerminalPanel *owner;
        std::string title;
        std::vector<std::unique_ptr<HostControl>> controls;
        std::map<int32_t, intptr_t> attributes;
    };

    static PanelHandle createPanelOp(const char *title, PanelServices *services);
    static void destroyPanelOp(PanelHandle panel);
    static int32_t runPanelOp(PanelHandle panel, int32_t flag);
    static void setPanelAttrOp(PanelHandle panel, int32_t code, void *value);
    static PanelControl *addPanelControlOp(PanelHandle panel, const char *kind,
                                           const ControlDescriptor *descriptor,
                                           const char *label);
    static void getControlAttrOp(PanelControl *control, int32_t code, PanelValue *value);
    static void setControlAttrOp(PanelControl *control, int32_t code, const PanelValue *value);
    static const DisplayMetrics *displayMetricsOp();

    int32_t run(Panel &panel);

    PanelServices services_{};
    DrawingServices drawing_{};
    std::vector<std::unique_ptr<Panel>> panels_;
    PanelOutcome outcome_ = PanelOutcome::none;
    std::string error_;
};

}  // namespace pixamo::host
