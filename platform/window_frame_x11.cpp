// window_frame_x11.cpp: the frame without a sizing border, as WM normal hints
// whose minimum and maximum size are equal and as Motif window-manager hints,
// and the window's names.
//
// A maximize box without a sizing border cannot be had from every window
// manager: openbox, for one, maximizes only what it may resize, and gives
// whatever it may resize a grip. So windowed, the frame offers neither.
#include "platform/window_frame.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/program_path.h"

namespace platform {
namespace {

// The window of freeglut's current GLX context, on the window thread.
struct GlutWindow {
    Display* display = nullptr;
    Window window = 0;
};
GlutWindow current_window()
{
    return {glXGetCurrentDisplay(), static_cast<Window>(glXGetCurrentDrawable())};
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long MotifFunctionsGiven = 1L << 0;
constexpr long MotifDecorationsGiven = 1L << 1;
constexpr long MotifMove = 1L << 2;
constexpr long MotifMinimize = 1L << 3;
constexpr long MotifClose = 1L << 5;
constexpr long MotifBorder = 1L << 1;
constexpr long MotifTitle = 1L << 3;
constexpr long MotifMenu = 1L << 4;
constexpr long MotifMinimizeBox = 1L << 5;

void set_motif_hints(Display* display, Window window, bool fixed)
{
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (!fixed) {
        // Full screen: the window manager may size the window as it must.
        XDeleteProperty(display, window, motif);
        return;
    }
    const long hints[5] = {MotifFunctionsGiven | MotifDecorationsGiven, MotifMove | MotifMinimize | MotifClose,
                           MotifBorder | MotifTitle | MotifMenu | MotifMinimizeBox, 0, 0};
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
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
    set_motif_hints(display, window, size.has_value());
    XFlush(display);
}

void set_names(Display* display, Window window, const char* title)
{
    // Desktop tools group windows by WM_CLASS: the program's file name, and
    // that name capitalized, as X toolkits name their windows.
    std::string instance = program_path();
    if (const auto slash = instance.rfind('/'); slash != std::string::npos)
        instance.erase(0, slash + 1);
    if (!instance.empty()) {
        std::string class_name = instance;
        class_name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(class_name[0])));
        XClassHint hint{instance.data(), class_name.data()};
        XSetClassHint(display, window, &hint);
    }
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
}

bool window_manager_running(Display* display)
{
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

// WM_STATE as the window manager keeps it: absent (never managed or let go)
// or WithdrawnState, NormalState, IconicState.
long window_state(Display* display, Window window)
{
    const Atom state = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    long value = WithdrawnState;
    if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &left, &data) == Success
        && type == state && format == 32 && count >= 1)
        value = reinterpret_cast<long*>(data)[0];
    if (data != nullptr)
        XFree(data);
    return value;
}

bool parent_is_root(Display* display, Window window)
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return true;
    if (children != nullptr)
        XFree(children);
    return parent == root;
}

template <typename Condition>
void wait_until(Condition holds)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(1000);
    while (!holds() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(2));
}

// The window library shows the window as it makes it, before the hints
// above exist, and a window manager that framed it then keeps part of that
// frame (openbox keeps its grip until the window changes size). Withdrawn
// and shown again, the window is framed anew from the hints it has now.
void frame_anew(Display* display, Window window)
{
    if (!window_manager_running(display))
        return;
    wait_until([&] { return window_state(display, window) == NormalState; });
    XWithdrawWindow(display, window, DefaultScreen(display));
    XSync(display, False);
    // The window may be shown again only once the manager has let it go.
    wait_until([&] { return window_state(display, window) == WithdrawnState && parent_is_root(display, window); });
    XMapWindow(display, window);
    XFlush(display);
}

} // namespace

void set_up_window_frame(const char* title, int width, int height)
{
    const auto [display, window] = current_window();
    if (display == nullptr || window == 0)
        return;
    set_names(display, window, title);
    set_size_limits(std::pair{width, height});
    frame_anew(display, window);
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
