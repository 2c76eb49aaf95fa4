/*
 * Draws the whole panel anew on each call: a frame with the title in its top border, one row for
 * each control and the key help below. drawPanel works out the position, and drawFrame and
 * drawControl place everything relative to it. It needs an open curses session, from which it
 * takes LINES and COLS.
 */
#include "host/terminal_panel_view.h"

#include "host/panel_editing.h"

#include <curses.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pixamo::host {

namespace {

constexpr int panelColumns = 58;
constexpr int barCells = 20;
constexpr int labelColumns = 10;
constexpr char fullHelp[] =
    "Up/Down/Tab move  Left/Right/+/- change  0-9 type  Space toggle  Enter OK  Esc cancel";
constexpr char shortHelp[] = "Up/Down move  Left/Right change  Space toggle  Enter OK  Esc cancel";

std::string bar(const HostControl &control) {
    // A fraction of 0.33 gives lround(6.6) = 7 filled cells and 13 empty ones. The fraction must
    // lie within 0 to 1, or one of the two lengths would be negative before its cast.
    const int filled = static_cast<int>(std::lround(rangeFraction(control) * barCells));
    return '[' + std::string(static_cast<size_t>(filled), '=') +
           std::string(static_cast<size_t>(barCells - filled), '-') + ']';
}

std::string widget(const HostControl &control) {
    switch (styleOf(control)) {
    case ControlStyle::slider:
    case ControlStyle::percent: return bar(control) + ' ' + valueText(control);
    case ControlStyle::popup: return "< " + valueText(control) + " >";
    default: return valueText(control);
    }
}

// rows counts both borders. The title goes last because it overwrites part of the top line.
void drawFrame(int top, int left, int rows, const std::string &title) {
    mvaddch(top, left, ACS_ULCORNER);
    mvhline(top, left + 1, ACS_HLINE, panelColumns - 2);
    mvaddch(top, left + panelColumns - 1, ACS_URCORNER);
    mvvline(top + 1, left, ACS_VLINE, rows - 2);
    mvvline(top + 1, left + panelColumns - 1, ACS_VLINE, rows - 2);
    mvaddch(top + rows - 1, left, ACS_LLCORNER);
    mvhline(top + rows - 1, left + 1, ACS_HLINE, panelColumns - 2);
    mvaddch(top + rows - 1, left + panelColumns - 1, ACS_LRCORNER);
    mvaddstr(top, left + 2, (' ' + title + ' ').c_str());
}

void drawControl(int row, int left, const HostControl &control, bool focused) {
    mvaddstr(row, left + 2, focused ? ">" : " ");
    if (focused) attron(A_REVERSE);
    mvaddnstr(row, left + 4, control.label.c_str(), labelColumns);
    if (focused) attroff(A_REVERSE);
    // The value starts at left + 15, one column after the label's ten, and is cut to 41 columns;
    // that leaves left + 56 blank before the border at left + 57.
    mvaddnstr(row, left + 5 + labelColumns, widget(control).c_str(),
              panelColumns - 7 - labelColumns);
}

}  // namespace

const char *keyHelp(int width) {
    // The full help has 85 characters, so a terminal of 80 columns gets the short one of 67.
    return width >= static_cast<int>(std::strlen(fullHelp)) ? fullHelp : shortHelp;
}

void drawPanel(const std::string &title, const std::vector<const HostControl *> &controls,
               std::size_t focus) {
    // Two borders and a blank row inside each make the 4. Five controls take 9 rows, so on 24
    // lines the frame starts at (23 - 9) / 2 = 7, with the last line kept for the help.
    const int rows = static_cast<int>(controls.size()) + 4;
    const int top = std::max(0, (LINES - 1 - rows) / 2);
    const int left = std::max(0, (COLS - panelColumns) / 2);
    // erase only clears the curses buffer; refresh then sends the differences, which keeps
    // repeated redraws from flickering.
    erase();
    drawFrame(top, left, rows, title);
    for (size_t i = 0; i < controls.size(); ++i)
        drawControl(top + 2 + static_cast<int>(i), left, *controls[i], i == focus);
    mvaddnstr(LINES - 1, 0, keyHelp(COLS), COLS);
    refresh();
}

}  // namespace pixamo::host
