// window_loop_x11.cpp: the console's hook into the window under freeglut on
// X11, where freeglut offers no window procedure to hook.
//
// What stands in for what:
//  - the window procedure's hook: Xlib's wire-to-event converters for the
//    events concerned, installed on freeglut's display (the one of the
//    current GLX context). Xlib calls them on the window thread as it reads
//    each event from the connection, before the event joins the queue, so
//    the console sees every event in its order and freeglut never sees those
//    the console takes;
//  - WM_CLOSE: the WM_DELETE_WINDOW client message, taken so that freeglut
//    never destroys the window, and reported as kind 1;
//  - WM_KEYDOWN / WM_KEYUP of VK_PAUSE and VK_CANCEL: the Pause key's press
//    and release, taken and reported as kind 2 with Pause, or with Break
//    when Ctrl is held (the keyboard's Break is Ctrl+Pause) or for a key of
//    its own that gives Break;
//  - WM_CHAR 10 for Ctrl+Enter: freeglut on X11 reports Ctrl+Enter as 13, the
//    same as Ctrl+M, so the event is given the key code of J, whose Ctrl
//    combination X reports as 10;
//  - the six modifier keys: freeglut reports them itself as its special keys
//    112 to 117, but it names a key by its keysym under the event's
//    modifiers, and Alt with Shift held reads as Meta, which it does not
//    report; those keys' own events lose their modifiers, so every press and
//    release of them is reported;
//  - glutMainLoop: the loop below around glutMainLoopEvent, which waits on
//    the X connection with a short timeout so that freeglut's timers are
//    served on time.
#include "platform/window_loop.h"

#include <array>
#include <optional>
#include <utility>

#include <poll.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// The converters' interface is only in Xlib's internal header, whose min
// and max macros would break any later C++ header.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform {
namespace {

constexpr std::uint32_t PauseCode = 100019;
constexpr std::uint32_t BreakCode = 100318;
constexpr int CloseKind = 1;
constexpr int KeyKind = 2;
// Short enough that the 8 ms and 12 ms timers keep their cadence.
constexpr int WaitMs = 1;

constexpr unsigned ModifierMasks = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// What the converters need. They run under Xlib's display lock and may make
// no Xlib request, so the key codes are looked up beforehand, by the loop.
struct Filter {
    WindowKeyHook hook = nullptr;
    Window window = 0;
    Atom protocols = None;
    Atom delete_window = None;
    KeyCode pause = 0;
    KeyCode brk = 0;
    KeyCode enter = 0;
    KeyCode keypad_enter = 0;
    KeyCode j = 0;
    std::array<KeyCode, 6> modifiers{};
    WireToEvent key_press = nullptr;
    WireToEvent key_release = nullptr;
    WireToEvent client_message = nullptr;
    WireToEvent mapping_notify = nullptr;
    std::optional<XMappingEvent> new_mapping;
};
Filter filter;

void look_up_keys(Display* display)
{
    filter.pause = XKeysymToKeycode(display, XK_Pause);
    filter.brk = XKeysymToKeycode(display, XK_Break);
    filter.enter = XKeysymToKeycode(display, XK_Return);
    filter.keypad_enter = XKeysymToKeycode(display, XK_KP_Enter);
    filter.j = XKeysymToKeycode(display, XK_j);
    constexpr std::array<KeySym, 6> modifier_keys = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R};
    for (std::size_t i = 0; i < modifier_keys.size(); ++i)
        filter.modifiers[i] = XKeysymToKeycode(display, modifier_keys[i]);
}

// True when the console takes the event; a key event it leaves to freeglut
// may have been adjusted first.
bool console_takes(XEvent& event)
{
    if (event.type == ClientMessage) {
        if (event.xclient.window != filter.window || event.xclient.message_type != filter.protocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != filter.delete_window)
            return false;
        filter.hook(CloseKind, 0, 0);
        return true;
    }
    if (event.type == MappingNotify) {
        if (event.xmapping.request == MappingKeyboard)
            filter.new_mapping = event.xmapping;
        return false;
    }
    if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.window != filter.window)
        return false;
    XKeyEvent& key = event.xkey;
    const auto keycode = static_cast<KeyCode>(key.keycode);
    if (keycode == 0)
        return false;
    if (keycode == filter.pause || keycode == filter.brk) {
        // Most keymaps give Break as Pause's Ctrl level, on the same key.
        const bool is_break = (keycode == filter.brk && keycode != filter.pause) || (key.state & ControlMask) != 0;
        filter.hook(KeyKind, is_break ? BreakCode : PauseCode, event.type == KeyPress ? 1 : -1);
        return true;
    }
    if ((key.state & ControlMask) != 0 && (keycode == filter.enter || keycode == filter.keypad_enter)) {
        if (filter.j != 0)
            key.keycode = filter.j;
        return false;
    }
    for (const KeyCode modifier : filter.modifiers)
        if (modifier != 0 && keycode == modifier)
            key.state &= ~ModifierMasks;
    return false;
}

// Xlib's own conversion first; then the console's look. False keeps the
// event out of the queue.
template <WireToEvent Filter::*original>
Bool convert(Display* display, XEvent* event, xEvent* wire)
{
    if (!(filter.*original)(display, event, wire))
        return False;
    return console_takes(*event) ? False : True;
}

// Events already queued when the converters were installed.
Bool is_taken(Display*, XEvent* event, XPointer)
{
    return console_takes(*event) ? True : False;
}

} // namespace

void prepare_window_system()
{
    XInitThreads();
}

void run_window_loop(WindowKeyHook hook)
{
    Display* const display = glXGetCurrentDisplay();
    const auto window = static_cast<Window>(glXGetCurrentDrawable());
    filter.hook = hook;
    filter.window = window;
    filter.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    filter.delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    look_up_keys(display);
    filter.key_press = XESetWireToEvent(display, KeyPress, &convert<&Filter::key_press>);
    filter.key_release = XESetWireToEvent(display, KeyRelease, &convert<&Filter::key_release>);
    filter.client_message = XESetWireToEvent(display, ClientMessage, &convert<&Filter::client_message>);
    filter.mapping_notify = XESetWireToEvent(display, MappingNotify, &convert<&Filter::mapping_notify>);
    XEvent taken;
    while (XCheckIfEvent(display, &taken, &is_taken, nullptr) == True) {
    }

    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        glutMainLoopEvent();
        // Xlib's copy of the mapping is dropped first, or the old codes would
        // be found again; freeglut dropping it once more does no harm.
        if (filter.new_mapping) {
            XRefreshKeyboardMapping(&*filter.new_mapping);
            filter.new_mapping.reset();
            look_up_keys(display);
        }
        if (XEventsQueued(display, QueuedAlready) == 0)
            poll(&connection, 1, WaitMs);
    }
}

} // namespace platform
