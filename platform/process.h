// process.h: the end of the process with an exit status.
#pragma once

namespace platform {

[[noreturn]] void end_process(int status);

} // namespace platform
