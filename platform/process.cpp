#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

// The process ends on the housekeeping thread while the window thread is
// still inside freeglut. The clean-up that exit runs would tear freeglut
// down under that thread, which then ends the process with status 1; so
// only the handlers registered with at_quick_exit run.
void end_process(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace platform
