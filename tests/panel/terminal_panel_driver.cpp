// Opens the options panel of one instance on this terminal and prints the
// settings once it is closed.
//
//   terminal_panel_driver [pixelSize type clip alphaThreshold]
//
// Exit status: 0 after the panel closed, 1 when openOptions returned a
// message, 2 when this is no terminal, 3 for bad arguments.
#include "host/terminal_panel.h"
#include "instance/filter_instance.h"
#include "module/saved_lookup.h"
#include "panel/options_panel.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs one options panel against a real filter instance and reports the result as text and exit
// status. After the terminal check, main creates the instance, fills it from the arguments if
// given, and installs lookUp so that a request for the panel services reaches the local panel.
// This pointer must be set before the lookup can be called.
pixamo::host::TerminalPanel *terminalPanel = nullptr;

void *lookUp(const char *name, int32_t /*use*/) {
    return std::strcmp(name, PANEL_SERVICES_GLOBAL) == 0 ? terminalPanel->services() : nullptr;
}

// Accepts a number only if it uses up the whole text: "8x" stops at the x and fails, as do empty
// and out-of-range input.
template <typename Number>
bool parse(const char *text, Number &value) {
    const char *end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value);
    return error == std::errc() && last == end;
}

// Stops at the first bad argument, leaving earlier ones already stored; main then destroys the
// instance.
bool parseSettings(char **arguments, FilterInstance *instance) {
    return parse(arguments[0], instance->pixelSize) && parse(arguments[1], instance->type) &&
           parse(arguments[2], instance->clip) && parse(arguments[3], instance->alphaThreshold);
}

// to_chars writes no terminator, so the string is built from its end pointer; 0.25 prints as
// "0.25".
std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

const char *outcomeText(pixamo::host::PanelOutcome outcome) {
    switch (outcome) {
    case pixamo::host::PanelOutcome::confirmed: return "confirmed";
    case pixamo::host::PanelOutcome::cancelled: return "cancelled";
    case pixamo::host::PanelOutcome::failed: return "failed";
    default: return "not shown";
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string whyNot;
    if (!pixamo::host::TerminalPanel::available(whyNot)) {
        std::fprintf(stderr, "terminal_panel_driver: %s\n", whyNot.c_str());
        return 2;
    }
    FilterInstance *instance = pixamo::createInstance(nullptr, nullptr);
    if (instance == nullptr) return 1;
    // parseSettings reads four arguments, so it is reached only when argc is 5; with none, the
    // instance keeps its initial settings.
    if (argc != 1 && (argc != 5 || !parseSettings(argv + 1, instance))) {
        std::fprintf(stderr, "usage: terminal_panel_driver [pixelSize type clip alphaThreshold]\n");
        pixamo::destroyInstance(instance);
        return 3;
    }

    pixamo::host::TerminalPanel panel;
    terminalPanel = &panel;
    pixamo::savedLookup = lookUp;
    const char *message = pixamo::openOptions(instance);
    int status = 0;
    if (message != nullptr) {
        std::fprintf(stderr, "terminal_panel_driver: %s %s\n", message, panel.lastError().c_str());
        status = 1;
    } else {
        // A cancelled panel also gets here and exits with 0; the outcome word tells it from a
        // confirmed one.
        std::printf("closed: %s\n", outcomeText(panel.lastOutcome()));
        std::printf("pixelSize=%d type=%d clip=%d alphaThreshold=%s\n", instance->pixelSize,
                    instance->type, instance->clip, shortest(instance->alphaThreshold).c_str());
    }
    pixamo::destroyInstance(instance);
    return status;
}
