// threads.h: in place of _beginthread and SetThreadPriority. Every console
// thread runs at normal priority until the process ends under it.
#pragma once

namespace platform {

void start_thread(void (*body)());

} // namespace platform
