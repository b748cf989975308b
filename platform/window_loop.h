// window_loop.h: what stands in for the window procedure under freeglut on
// X11. freeglut has no procedure to hook there, translates Ctrl and Shift
// combinations its own way and destroys its window on the close button, so
// the loop takes every event of the window that the console handles out of
// freeglut's reach and hands them on in the order the X server sent them.
#pragma once

#include <cstdint>

namespace platform {

// Before any other X call of the process: Xlib is told that several
// threads use it (the window thread here, the key-state layer on a
// connection of its own, the message boxes on theirs).
void prepare_window_system();

// The console's side of the window procedure, each called on the window
// thread in the order of the window's events.
struct WindowHandlers {
    // A key that gives a character byte: pressed 1, released 0. The
    // character is the key's own under Shift, Caps Lock and Num Lock; Ctrl
    // changes none but Enter, which gives 10.
    void (*character_key)(std::uint8_t character, int pressed) = nullptr;
    // The window library's special-key numbers: F1 to F12 are 1 to 12, the
    // editing and arrow keys 100 to 108, the six modifier keys 112 to 117.
    void (*special_key)(int number, int pressed) = nullptr;
    // kind 1: the close button (code 0, direction 0); kind 2: Pause
    // (100019) or Break (100318), direction 1 pressed and -1 released.
    int (*hook)(int kind, std::uint32_t code, int direction) = nullptr;
    // Whether the console holds the modifier key of a special-key number
    // (112 to 117) when the loop starts: its reports go on from there.
    int (*held)(int number) = nullptr;
};

// Shift, Ctrl and Alt as the X server reported them with the key event
// being handled.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
KeyModifiers current_key_modifiers();

// In place of glutTimerFunc: the loop sleeps until the timer is due.
void start_window_timer(unsigned milliseconds, void (*callback)(int), int value);

// In place of glutMainLoop, on the window thread after the window is made.
// Never returns.
[[noreturn]] void run_window_loop(const WindowHandlers& handlers);

} // namespace platform
