#include "cli/commands.h"

#include "host/filter_setup.h"
#include "host/global_lookup.h"
#include "host/scene_file.h"
#include "host/terminal_panel.h"
#include "jobs/usage_error.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace pixamo::cli {

namespace {

// The scene to start from: the file's, or the defaults for a new file.
host::Scene startingScene(const std::string &sceneFile) {
    std::error_code error;
    if (!std::filesystem::exists(sceneFile, error)) return host::Scene{};
    return host::readSceneFile(sceneFile);
}

// The panel services answer the module's lookup only while the panel runs.
struct PanelServicesInstalled {
    explicit PanelServicesInstalled(PanelServices *services) { host::setPanelServices(services); }
    ~PanelServicesInstalled() { host::setPanelServices(nullptr); }
};

const char *outcomeText(host::PanelOutcome outcome) {
    switch (outcome) {
    case host::PanelOutcome::confirmed: return "confirmed";
    case host::PanelOutcome::cancelled: return "cancelled";
    default: return "closed";
    }
}

}  // namespace

int runOptions(const std::string &sceneFile, const std::string &pluginPath) {
    if (!::isatty(STDIN_FILENO))
        throw jobs::UsageError("options: standard input is not a terminal; the options panel needs one");
    std::string whyNot;
    if (!host::TerminalPanel::available(whyNot)) {
        reportError("options: " + whyNot);
        return exitFailure;
    }
    host::ConfiguredFilter filter(pluginPath, startingScene(sceneFile));
    host::TerminalPanel terminal;
    std::optional<std::string> message;
    {
        const PanelServicesInstalled installed(terminal.services());
        message = filter.instance().openOptions();
    }
    if (message) {
        reportError("options: " + *message);
        return exitFailure;
    }
    if (terminal.lastOutcome() == host::PanelOutcome::failed) {
        reportError("options: " + terminal.lastError());
        return exitFailure;
    }
    // The module writes every change into the instance as it happens, so a
    // cancelled panel has changed the settings as much as a confirmed one;
    // both are saved.
    host::writeSceneFile(sceneFile, filter.savedScene());
    std::printf("panel %s; settings saved to %s\n", outcomeText(terminal.lastOutcome()),
                sceneFile.c_str());
    return exitSuccess;
}

}  // namespace pixamo::cli
