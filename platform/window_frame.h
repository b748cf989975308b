// window_frame.h: what the window manager is told of the console's window.
#pragma once

namespace platform {

// Right after the window library has made and shown freeglut's current
// window: its names for desktop tools (WM_CLASS after the program's file,
// _NET_WM_NAME the title), a frame with a caption, a menu and minimize and
// close buttons but no sizing border and so no maximize, and the window shown
// again where a window manager already framed it before it knew all that.
void set_up_window_frame(const char* title, int width, int height);

// Windowed, the window has no sizing border: minimum and maximum size equal.
// Full screen lifts that. Both act on freeglut's current window.
void set_window_fixed_size(int width, int height);
void clear_window_fixed_size();

} // namespace platform
