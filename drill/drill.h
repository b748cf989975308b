// drill.h: the multiplication drill itself. Reaches the console only through
// its operations; nothing from GL, AL, X11 or SDL.
#pragma once

namespace drill {

// The drill thread's body: 100 exercises, then the closing prompt. Never returns.
[[noreturn]] void run_drill();

} // namespace drill
