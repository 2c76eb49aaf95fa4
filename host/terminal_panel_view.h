// Draws a panel and its controls on the curses screen.
#pragma once

#include "host/panel_controls.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pixamo::host {

// The panel is centred on the screen; the focused control is marked with
// ">" and drawn highlighted; the last line holds the key help.
void drawPanel(const std::string &title, const std::vector<const HostControl *> &controls,
               std::size_t focus);

// The key help, shortened to fit width columns when it must.
const char *keyHelp(int width);

}  // namespace pixamo::host
