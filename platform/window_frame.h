// window_frame.h: what the window manager is told of the console's window.
#pragma once

namespace platform {

// Windowed, the window has no sizing border: minimum and maximum size equal.
// Full screen lifts that. Both act on freeglut's current window.
void set_window_fixed_size(int width, int height);
void clear_window_fixed_size();

} // namespace platform
