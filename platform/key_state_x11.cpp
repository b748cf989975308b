// key_state_x11.cpp: GetKeyState answered by the X server: whether a key is
// down from the keymap, the lock states from the XKB extension.
#include "platform/key_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Null means the X server answers; a test source, once set, answers every key instead.
std::atomic<KeyStateSource> state_source{nullptr};

// The connection is opened at the first question and kept for the rest of
// the process; the process's end closes it.
struct Connection {
    // One mutex guards the shared Display from the open through each query, since calls on one
    // Display from several threads would race.
    std::mutex mutex;
    // The open is tried once; after a failed open every query answers all up and off.
    bool tried = false;
    Display* display = nullptr;
    // Lock states are read only when the XKB query succeeded; otherwise on stays false.
    bool has_xkb = false;
};

Connection& connection()
{
    static Connection instance;
    return instance;
}

Display* open_display(Connection& link)
{
    if (!link.tried) {
        link.tried = true;
        link.display = XOpenDisplay(nullptr);
        if (link.display) {
            int opcode = 0, event = 0, error = 0;
            // Passed in as the client's XKB version; the query checks the server against it.
            int major = XkbMajorVersion, minor = XkbMinorVersion;
            link.has_xkb = XkbQueryExtension(link.display, &opcode, &event, &error, &major, &minor);
        }
    }
    return link.display;
}

KeySym key_sym(VirtualKey key)
{
    switch (key) {
    case VirtualKey::Scroll: return XK_Scroll_Lock;
    case VirtualKey::LeftShift: return XK_Shift_L;
    case VirtualKey::RightShift: return XK_Shift_R;
    case VirtualKey::LeftControl: return XK_Control_L;
    case VirtualKey::RightControl: return XK_Control_R;
    case VirtualKey::LeftMenu: return XK_Alt_L;
    case VirtualKey::RightMenu: return XK_Alt_R;
    case VirtualKey::Capital: return XK_Caps_Lock;
    case VirtualKey::NumLock: return XK_Num_Lock;
    }
    return NoSymbol;
}

bool key_is_down(Display* display, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(display, sym);
    // A keysym with no keycode on this keyboard counts as up.
    if (code == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // The keymap holds one bit per keycode, eight to a byte: keycode 50 is bit 2 of byte 6.
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
}

bool lock_is_on(Display* display, VirtualKey key)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    switch (key) {
    case VirtualKey::Capital:
        // Caps Lock is the core Lock modifier.
        return (state.locked_mods & LockMask) != 0;
    case VirtualKey::NumLock: {
        // The modifier bound to Num Lock depends on the keymap; a mask of 0 means none is bound,
        // read as off.
        const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
        return mask != 0 && (state.locked_mods & mask) == mask;
    }
    case VirtualKey::Scroll: {
        // Scroll Lock is usually an indicator of its own, not a modifier.
        const Atom name = XInternAtom(display, "Scroll Lock", True);
        Bool on = False;
        if (name != None && XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr))
            return on;
        // Without such an indicator, Scroll Lock is read like Num Lock.
        const unsigned mask = XkbKeysymToModifiers(display, XK_Scroll_Lock);
        return mask != 0 && (state.locked_mods & mask) == mask;
    }
    default:
        return false;
    }
}

KeyState x_key_state(VirtualKey key)
{
    Connection& link = connection();
    std::lock_guard lock(link.mutex);
    Display* display = open_display(link);
    if (!display)
        return {};
    KeyState result;
    result.down = key_is_down(display, key_sym(key));
    if (link.has_xkb)
        result.on = lock_is_on(display, key);
    return result;
}

} // namespace

KeyState get_key_state(VirtualKey key)
{
    if (const KeyStateSource source = state_source.load(std::memory_order_acquire))
        return source(key);
    return x_key_state(key);
}

KeyStateSource set_key_state_source(KeyStateSource source)
{
    return state_source.exchange(source, std::memory_order_acq_rel);
}

} // namespace platform
