// window_loop_x11.cpp: the console's window procedure under freeglut on X11,
// where freeglut offers none to hook.
//
// Xlib's wire-to-event converters, installed on freeglut's display (the one
// of the current GLX context), take the window's key events, its keymap
// reports and the close request out of the stream as Xlib reads them, in
// the server's order, whoever makes the call that reads; freeglut never sees
// them. The loop hands them to the console outside Xlib's lock, one by one:
//  - WM_CHAR and WM_KEYUP: the key's character, found by the key's keysym
//    without Control, so that key_map, not X's control-character
//    translation, decides what Ctrl gives; Ctrl+Enter gives 10 as the
//    window procedure did;
//  - F1 to F12 and the editing and arrow keys: freeglut's special-key
//    numbers; Delete as the character 127, as freeglut reports it;
//  - GetAsyncKeyState for the six modifier keys: the keys down, read from
//    the server when the loop starts listening, kept from the window's own
//    key events (whose modifier state shows what is up) and replaced by each
//    KeymapNotify, which the server sends whenever the window gets the
//    keyboard back (focus in, the end of a grab); every change from what was
//    last reported, starting from the keys that start-up entered, is
//    reported as a press or release, as the window procedure does before
//    each message;
//  - WM_KEYDOWN / WM_KEYUP of VK_PAUSE and VK_CANCEL: the Pause key, or
//    Break when Ctrl is held (the keyboard's Break is Ctrl+Pause) or for a
//    key of its own that gives Break;
//  - WM_CLOSE: the WM_DELETE_WINDOW client message, so that freeglut never
//    destroys the window;
//  - glutMainLoop: the loop below around glutMainLoopEvent, which sleeps on
//    the X connection until the console's timer is due.
#include "platform/window_loop.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>

#include <poll.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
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

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t PauseCode = 100019;
constexpr std::uint32_t BreakCode = 100318;
constexpr int CloseKind = 1;
constexpr int KeyKind = 2;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t Tab = 9;
constexpr std::uint8_t Delete = 127;
// Only when no timer is set, which the console never leaves.
constexpr std::chrono::milliseconds LongestWait{100};

// The six modifier keys in the order the window procedure reports them,
// with freeglut's special-key numbers.
enum class ModifierGroup { Ctrl, Shift, Alt };
struct ModifierKey {
    KeySym sym;
    int number;
    ModifierGroup group;
};
constexpr std::array<ModifierKey, 6> ModifierKeys = {{
    {XK_Control_L, 114, ModifierGroup::Ctrl},
    {XK_Control_R, 115, ModifierGroup::Ctrl},
    {XK_Shift_L, 112, ModifierGroup::Shift},
    {XK_Shift_R, 113, ModifierGroup::Shift},
    {XK_Alt_L, 116, ModifierGroup::Alt},
    {XK_Alt_R, 117, ModifierGroup::Alt},
}};

struct SpecialKey {
    KeySym sym;
    int number;
};
constexpr std::array<SpecialKey, 18> SpecialKeys = {{
    {XK_Left, 100},    {XK_KP_Left, 100}, {XK_Up, 101},    {XK_KP_Up, 101},       {XK_Right, 102},
    {XK_KP_Right, 102}, {XK_Down, 103},   {XK_KP_Down, 103}, {XK_Prior, 104},     {XK_KP_Prior, 104},
    {XK_Next, 105},    {XK_KP_Next, 105}, {XK_Home, 106},  {XK_KP_Home, 106},     {XK_End, 107},
    {XK_KP_End, 107},  {XK_Insert, 108},  {XK_KP_Insert, 108},
}};

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
using KeySet = std::bitset<256>;

struct Loop {
    WindowHandlers handlers;
    Display* display = nullptr;
    Window window = 0;
    Atom protocols = None;
    Atom delete_window = None;
    unsigned alt_mask = Mod1Mask;
    // The key codes of each modifier key; more than one key may give it.
    std::array<KeySet, ModifierKeys.size()> modifier_codes;

    // The events taken from Xlib, in the order read. Converters add to it
    // under Xlib's lock, on this thread; only the loop takes from it.
    std::deque<XEvent> events;
    WireToEvent key_press = nullptr;
    WireToEvent key_release = nullptr;
    WireToEvent client_message = nullptr;
    WireToEvent keymap_notify = nullptr;
    WireToEvent mapping_notify = nullptr;

    KeySet keys_down;
    std::array<bool, ModifierKeys.size()> reported{};
    KeyModifiers event_modifiers;

    std::optional<SteadyClock::time_point> timer_due;
    void (*timer_callback)(int) = nullptr;
    // freeglut does the work a timer asks for (a redisplay) on its next
    // pass, which must not wait for the next timer.
    bool timer_fired = false;
};
Loop loop;

bool is_window_event(const XEvent& event)
{
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        return event.xkey.window == loop.window;
    case KeymapNotify:
        // It names no window; only the console's window asks for it.
        return true;
    case ClientMessage:
        return event.xclient.window == loop.window && event.xclient.message_type == loop.protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == loop.delete_window;
    default:
        return false;
    }
}

// Xlib's own conversion first; an event of the console's joins its queue
// instead of Xlib's. A mapping change goes to both: freeglut refreshes its
// copy too.
template <WireToEvent Loop::*original>
Bool take_event(Display* display, XEvent* event, xEvent* wire)
{
    if (!(loop.*original)(display, event, wire))
        return False;
    if (event->type == MappingNotify) {
        loop.events.push_back(*event);
        return True;
    }
    if (!is_window_event(*event))
        return True;
    loop.events.push_back(*event);
    return False;
}

// Events queued before the converters were installed.
Bool is_window_event_predicate(Display*, XEvent* event, XPointer)
{
    return is_window_event(*event) ? True : False;
}

void look_up_modifier_keys()
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(loop.display, &first, &last);
    for (auto& codes : loop.modifier_codes)
        codes.reset();
    for (int code = first; code <= last && code < 256; ++code) {
        const KeySym sym = XkbKeycodeToKeysym(loop.display, static_cast<KeyCode>(code), 0, 0);
        for (std::size_t i = 0; i < ModifierKeys.size(); ++i)
            if (sym == ModifierKeys[i].sym)
                loop.modifier_codes[i].set(static_cast<std::size_t>(code));
    }
    const unsigned alt = XkbKeysymToModifiers(loop.display, XK_Alt_L);
    loop.alt_mask = alt != 0 ? alt : Mod1Mask;
}

unsigned state_mask(ModifierGroup group)
{
    switch (group) {
    case ModifierGroup::Ctrl: return ControlMask;
    case ModifierGroup::Shift: return ShiftMask;
    case ModifierGroup::Alt: return loop.alt_mask;
    }
    return 0;
}

// The state that the server sends with a key event says which of Shift, Ctrl
// and Alt are up. A modifier still counted down then went up where the
// window could not see it: before the loop asked for keymap reports.
void let_go_of_modifiers_up_in(unsigned state)
{
    for (std::size_t i = 0; i < ModifierKeys.size(); ++i)
        if ((state & state_mask(ModifierKeys[i].group)) == 0)
            loop.keys_down &= ~loop.modifier_codes[i];
}

bool is_modifier_key(unsigned code)
{
    return std::any_of(loop.modifier_codes.begin(), loop.modifier_codes.end(),
                       [code](const KeySet& codes) { return code < 256 && codes.test(code); });
}

// Presses first, then releases, each in the window procedure's order.
void report_modifiers()
{
    std::array<bool, ModifierKeys.size()> down{};
    for (std::size_t i = 0; i < ModifierKeys.size(); ++i)
        down[i] = (loop.keys_down & loop.modifier_codes[i]).any();
    for (const bool pressed : {true, false}) {
        for (std::size_t i = 0; i < ModifierKeys.size(); ++i) {
            if (down[i] != pressed || loop.reported[i] == pressed)
                continue;
            loop.reported[i] = pressed;
            loop.handlers.special_key(ModifierKeys[i].number, pressed ? 1 : 0);
        }
    }
}

std::optional<int> special_number(KeySym sym)
{
    if (sym >= XK_F1 && sym <= XK_F12)
        return static_cast<int>(sym - XK_F1) + 1;
    for (const SpecialKey& key : SpecialKeys)
        if (key.sym == sym)
            return key.number;
    return std::nullopt;
}

// The key as it reads without Control, and the character it gives then.
struct Translation {
    KeySym sym = NoSymbol;
    std::optional<std::uint8_t> character;
};

Translation translate(const XKeyEvent& key)
{
    XKeyEvent plain = key;
    plain.state &= ~static_cast<unsigned>(ControlMask);
    char bytes[8] = {};
    Translation result;
    const int length = XLookupString(&plain, bytes, sizeof bytes, &result.sym, nullptr);
    const bool ctrl = (key.state & ControlMask) != 0;
    switch (result.sym) {
    case XK_Return:
    case XK_KP_Enter:
        result.character = ctrl ? LineFeed : CarriageReturn;
        break;
    case XK_ISO_Left_Tab:
        result.character = Tab;
        break;
    case XK_Delete:
    case XK_KP_Delete:
        result.character = Delete;
        break;
    default:
        if (length == 1)
            result.character = static_cast<std::uint8_t>(bytes[0]);
        break;
    }
    return result;
}

void handle_key(const XKeyEvent& key)
{
    const bool pressed = key.type == KeyPress;
    let_go_of_modifiers_up_in(key.state);
    if (key.keycode < 256)
        loop.keys_down.set(key.keycode, pressed);
    report_modifiers();
    if (is_modifier_key(key.keycode))
        return;

    const Translation translation = translate(key);
    const bool ctrl = (key.state & ControlMask) != 0;
    const int direction = pressed ? 1 : -1;
    if (translation.sym == XK_Pause) {
        loop.handlers.hook(KeyKind, ctrl ? BreakCode : PauseCode, direction);
        return;
    }
    if (translation.sym == XK_Break) {
        loop.handlers.hook(KeyKind, BreakCode, direction);
        return;
    }
    if (const auto number = special_number(translation.sym)) {
        loop.handlers.special_key(*number, pressed ? 1 : 0);
        return;
    }
    if (!translation.character)
        return;
    loop.event_modifiers = {(key.state & ShiftMask) != 0, ctrl, (key.state & loop.alt_mask) != 0};
    loop.handlers.character_key(*translation.character, pressed ? 1 : 0);
    loop.event_modifiers = {};
}

void handle_keymap(const XKeymapEvent& keymap)
{
    KeySet keys;
    // The report starts at key code 8; its first byte stands for codes 0 to 7.
    for (std::size_t byte = 1; byte < 32; ++byte)
        for (std::size_t bit = 0; bit < 8; ++bit)
            if ((static_cast<unsigned char>(keymap.key_vector[byte]) >> bit) & 1)
                keys.set(byte * 8 + bit);
    loop.keys_down = keys;
    report_modifiers();
}

// The keys down now, as a keymap report gives them, compared at once: what
// changed since start-up entered the keys that were down is reported before
// the window's first event.
void read_keyboard()
{
    XKeymapEvent now{};
    XQueryKeymap(loop.display, now.key_vector);
    handle_keymap(now);
}

void handle_events()
{
    while (!loop.events.empty()) {
        XEvent event = loop.events.front();
        loop.events.pop_front();
        switch (event.type) {
        case KeyPress:
        case KeyRelease:
            handle_key(event.xkey);
            break;
        case KeymapNotify:
            handle_keymap(event.xkeymap);
            break;
        case ClientMessage:
            loop.handlers.hook(CloseKind, 0, 0);
            break;
        case MappingNotify:
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                look_up_modifier_keys();
            }
            break;
        default:
            break;
        }
    }
}

// Until the timer is due, to the nanosecond: freeglut fires it once its
// whole-millisecond clock has reached the time it was given, which is no
// later than that moment; rounded to milliseconds, every tick would come a
// little late and the presentation would drift behind the picture builder.
timespec wait_time()
{
    using namespace std::chrono;
    auto left = loop.timer_due ? *loop.timer_due - SteadyClock::now() : LongestWait;
    // Past the moment and still not fired: freeglut's clock is not ours.
    if (left <= SteadyClock::duration::zero())
        left = milliseconds(1);
    const auto wait = std::min<SteadyClock::duration>(left, LongestWait);
    const auto whole = duration_cast<seconds>(wait);
    return {static_cast<time_t>(whole.count()), static_cast<long>(duration_cast<nanoseconds>(wait - whole).count())};
}

void watch_window()
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(loop.display, loop.window, &attributes);
    XSelectInput(loop.display, loop.window, attributes.your_event_mask | KeymapStateMask);
    // Held keys repeat as presses alone, as they do on the window procedure,
    // not as release and press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(loop.display, True, &supported);
}

void timer_fires(int value)
{
    loop.timer_fired = true;
    loop.timer_callback(value);
}

} // namespace

void prepare_window_system()
{
    XInitThreads();
}

KeyModifiers current_key_modifiers()
{
    return loop.event_modifiers;
}

void start_window_timer(unsigned milliseconds, void (*callback)(int), int value)
{
    loop.timer_due = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    loop.timer_callback = callback;
    glutTimerFunc(milliseconds, &timer_fires, value);
}

void run_window_loop(const WindowHandlers& handlers)
{
    loop.handlers = handlers;
    for (std::size_t i = 0; i < ModifierKeys.size(); ++i)
        loop.reported[i] = handlers.held(ModifierKeys[i].number) != 0;
    loop.display = glXGetCurrentDisplay();
    loop.window = static_cast<Window>(glXGetCurrentDrawable());
    loop.protocols = XInternAtom(loop.display, "WM_PROTOCOLS", False);
    loop.delete_window = XInternAtom(loop.display, "WM_DELETE_WINDOW", False);
    look_up_modifier_keys();
    watch_window();

    loop.key_press = XESetWireToEvent(loop.display, KeyPress, &take_event<&Loop::key_press>);
    loop.key_release = XESetWireToEvent(loop.display, KeyRelease, &take_event<&Loop::key_release>);
    loop.client_message = XESetWireToEvent(loop.display, ClientMessage, &take_event<&Loop::client_message>);
    loop.keymap_notify = XESetWireToEvent(loop.display, KeymapNotify, &take_event<&Loop::keymap_notify>);
    loop.mapping_notify = XESetWireToEvent(loop.display, MappingNotify, &take_event<&Loop::mapping_notify>);
    XEvent queued;
    while (XCheckIfEvent(loop.display, &queued, &is_window_event_predicate, nullptr) == True)
        loop.events.push_back(queued);
    read_keyboard();

    pollfd connection{ConnectionNumber(loop.display), POLLIN, 0};
    for (;;) {
        glutMainLoopEvent();
        handle_events();
        if (std::exchange(loop.timer_fired, false))
            continue;
        // XPending flushes and reads what has come, so nothing waits in
        // Xlib's buffers while the loop sleeps.
        if (XPending(loop.display) == 0 && loop.events.empty()) {
            const timespec wait = wait_time();
            ppoll(&connection, 1, &wait, nullptr);
        }
    }
}

} // namespace platform
