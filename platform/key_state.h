// key_state.h: in place of GetKeyState, answered from the X server on a
// connection of its own (Xlib is not safe to share between threads).
#pragma once

namespace platform {

enum class VirtualKey { Scroll, LeftShift, RightShift, LeftControl, RightControl, LeftMenu, RightMenu, Capital, NumLock };

struct KeyState {
    bool down = false; // the high bit of GetKeyState
    bool on = false;   // the low bit: a lock key's toggle state
};

// All up and off when there is no X display.
KeyState get_key_state(VirtualKey key);

// Tests give the states themselves; nullptr restores the X server's.
using KeyStateSource = KeyState (*)(VirtualKey);
KeyStateSource set_key_state_source(KeyStateSource source);

} // namespace platform
