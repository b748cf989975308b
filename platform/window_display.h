// window_display.h: the X display that the window library opens. The
// process's other connections (the key states, the message boxes) open
// theirs by DISPLAY, which need not name it when the command line does.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The display named on the command line as the window library reads it:
// the last "-display NAME", where the value of "-geometry" is no option.
//  - {"drill", "-display", ":5"} gives ":5"
//  - {"drill", "-geometry", "-display"} gives none
std::optional<std::string> window_display_argument(int argc, char** argv);

// Before any thread starts: DISPLAY names the window's display, so that
// every connection of the process opens on the learner's screen.
void follow_window_display(int argc, char** argv);

} // namespace platform
