// sleep.h: in place of Win32 Sleep.
#pragma once

namespace platform {

// Sleeps that many milliseconds; 0 gives up the rest of the time slice.
void sleep_ms(int ms);

} // namespace platform
