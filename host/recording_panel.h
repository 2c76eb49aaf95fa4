// Panel services that log every call the module makes, with its arguments,
// and play a script of user actions while the panel runs.
#pragma once

#include "host/panel_controls.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pixamo::host {

// The log has one line per call, in order:
//   createPanel "QV Pixamo1.05" services=own            (or services=other, "-> null")
//   addPanelControl PopupControl "Type" words=9,<items>,80,100 items=Average,Area,...
//   getControlAttr PixelSize 2 int -> 30                (kind of the caller's record)
//   setControlAttr Alpha 4 float 0.25
//   setPanelAttr 0 860                                  (code 12: the pointer, named)
//   displayMetrics
//   runPanel 1
//   user sets PixelSize int 20                          (then the handler's own calls)
//   user confirms | user cancels
//   destroyPanel
// Values equal to a named address print as <name>. A popup's item list is
// named "items" unless the test named that address already.
//
// displayMetrics takes no context, so it answers for the RecordingPanel
// constructed last on the calling thread and still alive.
class RecordingPanel {
public:
    RecordingPanel();
    ~RecordingPanel();
    RecordingPanel(const RecordingPanel &) = delete;
    RecordingPanel &operator=(const RecordingPanel &) = delete;

    PanelServices *services() { return &services_; }

    // 1920 x 1080 unless set.
    void setDisplay(int32_t width, int32_t height);
    // What every control reports for attributes 2 and 7; 0 and 0 unless set.
    void setControlMetrics(int32_t attr2, int32_t attr7);
    // createPanel yields null while set.
    void failCreatePanel(bool fail) { failCreate_ = fail; }
    void nameAddress(const void *address, std::string name);

    // User actions played in order by runPanel: set a control's value (by
    // label), then call its handler with the value of its attribute 16. A
    // close ends that run; a run whose script runs out ends cancelled, and
    // actions after a close wait for the next run.
    void scriptSetInt(std::string label, intptr_t value);
    void scriptSetFloat(std::string label, double value);
    void scriptClose(bool confirm);
    // Runs a test's own check at that point of the script.
    void scriptCall(std::function<void()> check);

    // The panel runPanel is running, or null.
    PanelHandle openPanel() const { return running_; }

    const std::vector<std::string> &log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    struct Panel {
        RecordingPanel *owner;
        std::vector<std::unique_ptr<HostControl>> controls;
        HostControl *find(const std::string &label);
    };
    struct Action {
        enum Kind { setInt, setFloat, close, call } kind;
        std::string label;
        PanelValue value;
        bool confirm;
        std::function<void()> check;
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

    int32_t play(Panel &panel);
    void playSet(Panel &panel, const Action &action);
    std::string named(intptr_t value) const;
    static std::string kindText(const PanelValue &value);
    std::string shown(const PanelValue &value) const;
    std::string valueText(const PanelValue &value) const;
    void record(std::string line) { log_.push_back(std::move(line)); }

    PanelServices services_{};
    DrawingServices drawing_{};
    DisplayMetrics display_{1920, 1080};
    int32_t attr2_ = 0, attr7_ = 0;
    bool failCreate_ = false;
    PanelHandle running_ = nullptr;
    std::map<intptr_t, std::string> names_;
    std::deque<Action> script_;
    std::vector<std::unique_ptr<Panel>> panels_;
    std::vector<std::string> log_;
    RecordingPanel *previous_;
};

}  // namespace pixamo::host
