// x_errors.h: the end of the process when the X server goes away or refuses
// a request that no library traps.
#pragma once

namespace platform {

// Xlib's default handlers call exit from whichever thread meets the error:
// the window thread and the housekeeping thread, each on its connection,
// meet a lost server at once and tear the process down under each other.
// These end it once, with status 1, without exit's clean-up. The handlers
// are process-wide: called on the window thread before any X connection
// opens and before the other threads start. The message boxes' child
// process inherits them.
void install_x_error_handlers();

} // namespace platform
