// window_loop_x11.cpp: the console's hook into the window under freeglut on
// X11, where freeglut offers no window procedure to hook.
//
// What stands in for what:
//  - the window procedure's hook: a filter over freeglut's own event queue
//    (its Display is the one of the current GLX context, its window the
//    current GLX drawable), run on the window thread before each
//    glutMainLoopEvent, which then reads the events that are left;
//  - WM_CLOSE: the WM_DELETE_WINDOW client message, taken out of the queue so
//    that freeglut never destroys the window, and reported as kind 1;
//  - WM_KEYDOWN / WM_KEYUP of VK_PAUSE and VK_CANCEL: KeyPress / KeyRelease
//    whose keysym, read with the event's own modifier state, is Pause or
//    Break (Ctrl+Pause gives Break), taken out and reported as kind 2;
//  - glutMainLoop: the loop below around glutMainLoopEvent, which waits on
//    the X connection with a short timeout so that freeglut's timers are
//    served on time;
//  - WM_CHAR 10 for Ctrl+Enter: freeglut on X11 reports Ctrl+Enter as 13, the
//    same as Ctrl+M, so the filter gives that key the key code of J, whose
//    Ctrl combination X reports as 10;
//  - the frame without a sizing border: WM normal hints whose minimum and
//    maximum size are equal.
// The six modifier keys need no filter: freeglut reports them itself as its
// special keys 112 to 117, and the X server does not repeat them.
#include "platform/window_loop.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <array>
#include <optional>
#include <utility>

namespace platform {
namespace {

constexpr std::uint32_t PauseCode = 100019;
constexpr std::uint32_t BreakCode = 100318;
constexpr int CloseKind = 1;
constexpr int KeyKind = 2;
// Short enough that the 8 ms and 12 ms timers keep their cadence.
constexpr int WaitMs = 1;

// What the filter looks for; read by the queue predicate, which may make
// no Xlib call of its own, so it only notes a new keyboard mapping here.
struct Wanted {
    Window window = 0;
    Atom protocols = None;
    Atom delete_window = None;
    KeyCode pause = 0;
    KeyCode brk = 0;
    KeyCode enter = 0;
    KeyCode keypad_enter = 0;
    std::optional<XMappingEvent> new_mapping;
};

bool is_ctrl_enter(const XKeyEvent& event, const Wanted& wanted)
{
    const auto keycode = static_cast<KeyCode>(event.keycode);
    return (event.state & ControlMask) != 0 && keycode != 0 && (keycode == wanted.enter || keycode == wanted.keypad_enter);
}

Bool is_wanted(Display*, XEvent* event, XPointer argument)
{
    auto& wanted = *reinterpret_cast<Wanted*>(argument);
    // Left in the queue for freeglut, which follows it too.
    if (event->type == MappingNotify) {
        if (event->xmapping.request == MappingKeyboard)
            wanted.new_mapping = event->xmapping;
        return False;
    }
    if (event->type == ClientMessage)
        return event->xclient.window == wanted.window && event->xclient.message_type == wanted.protocols &&
               static_cast<Atom>(event->xclient.data.l[0]) == wanted.delete_window;
    if (event->type == KeyPress || event->type == KeyRelease) {
        const auto keycode = static_cast<KeyCode>(event->xkey.keycode);
        return event->xkey.window == wanted.window && keycode != 0 &&
               (keycode == wanted.pause || keycode == wanted.brk || is_ctrl_enter(event->xkey, wanted));
    }
    return false;
}

// Takes the console's own events out of the queue one by one and leaves
// every other event where it is, in its order, for freeglut. (Taking all
// events out and putting them back would break the extension events that
// carry their data beside the queue.) A Pause or Break that arrives in the
// same read as other keys is handled before them; keys typed by a person are
// further apart than that.
class EventFilter {
public:
    EventFilter(Display* display, Window window, WindowKeyHook hook) : m_display(display), m_hook(hook)
    {
        m_wanted.window = window;
        m_wanted.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_wanted.delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        look_up_keys();
    }

    void run()
    {
        XEvent event;
        while (XCheckIfEvent(m_display, &event, &is_wanted, reinterpret_cast<XPointer>(&m_wanted)) == True) {
            if (event.type != ClientMessage && is_ctrl_enter(event.xkey, m_wanted)) {
                if (m_j == 0)
                    continue;
                // Back to the front of the queue; freeglut reads it next.
                event.xkey.keycode = m_j;
                XPutBackEvent(m_display, &event);
                continue;
            }
            if (event.type == ClientMessage)
                m_hook(CloseKind, 0, 0);
            else
                m_hook(KeyKind, key_code(event.xkey), event.type == KeyPress ? 1 : -1);
        }
        // Xlib's copy of the mapping is dropped first, or the old codes would
        // be found again; freeglut dropping it once more does no harm.
        if (m_wanted.new_mapping) {
            XRefreshKeyboardMapping(&*m_wanted.new_mapping);
            m_wanted.new_mapping.reset();
            look_up_keys();
        }
    }

private:
    // Once at the start and again after each new keyboard mapping: the loop
    // runs a thousand times a second, and the lookups are not free.
    void look_up_keys()
    {
        m_wanted.pause = XKeysymToKeycode(m_display, XK_Pause);
        m_wanted.brk = XKeysymToKeycode(m_display, XK_Break);
        m_wanted.enter = XKeysymToKeycode(m_display, XK_Return);
        m_wanted.keypad_enter = XKeysymToKeycode(m_display, XK_KP_Enter);
        m_j = XKeysymToKeycode(m_display, XK_j);
    }

    // The key's keysym with the event's own modifiers: Ctrl+Pause is Break.
    static std::uint32_t key_code(XKeyEvent& event)
    {
        std::array<char, 8> text{};
        KeySym symbol = NoSymbol;
        XLookupString(&event, text.data(), static_cast<int>(text.size()), &symbol, nullptr);
        return symbol == XK_Break ? BreakCode : PauseCode;
    }

    Display* m_display;
    WindowKeyHook m_hook;
    Wanted m_wanted;
    KeyCode m_j = 0;
};

// The window of freeglut's current GLX context, on the window thread.
struct GlutWindow {
    Display* display = nullptr;
    Window window = 0;
};
GlutWindow current_window()
{
    return {glXGetCurrentDisplay(), static_cast<Window>(glXGetCurrentDrawable())};
}

void set_size_limits(std::optional<std::pair<int, int>> size)
{
    const auto [display, window] = current_window();
    if (display == nullptr || window == 0)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    long supplied = 0;
    if (XGetWMNormalHints(display, window, hints, &supplied) == 0)
        hints->flags = 0;
    if (size) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = size->first;
        hints->min_height = hints->max_height = size->second;
    } else {
        hints->flags &= ~(PMinSize | PMaxSize);
    }
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
    XFlush(display);
}

} // namespace

void prepare_window_system()
{
    XInitThreads();
}

void run_window_loop(WindowKeyHook hook)
{
    const auto [display, window] = current_window();
    EventFilter filter(display, window, hook);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        filter.run();
        glutMainLoopEvent();
        if (XEventsQueued(display, QueuedAlready) == 0)
            poll(&connection, 1, WaitMs);
    }
}

void set_window_fixed_size(int width, int height)
{
    set_size_limits(std::pair{width, height});
}

void clear_window_fixed_size()
{
    set_size_limits(std::nullopt);
}

} // namespace platform
