// window_loop.h: what stands in for the window procedure under freeglut on
// X11. freeglut has no procedure to hook there and destroys its window on
// the close button, so the loop takes the delete request and the Pause and
// Break keys out of freeglut's own event queue before freeglut reads it.
#pragma once

#include <cstdint>

namespace platform {

// Before any other X call of the process: Xlib is told that several
// threads use it (the window thread here, the key-state layer on a
// connection of its own, the message boxes on theirs).
void prepare_window_system();

// kind 1: the close button (code 0, direction 0); kind 2: Pause (100019) or
// Break (100318), direction 1 pressed and -1 released.
using WindowKeyHook = int (*)(int kind, std::uint32_t code, int direction);

// In place of glutMainLoop, on the window thread after the window is made.
// Never returns.
[[noreturn]] void run_window_loop(WindowKeyHook hook);

} // namespace platform
