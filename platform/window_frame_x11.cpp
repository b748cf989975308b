// window_frame_x11.cpp: the frame without a sizing border, as WM normal hints
// whose minimum and maximum size are equal.
#include "platform/window_frame.h"

#include <optional>
#include <utility>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

void set_window_fixed_size(int width, int height)
{
    set_size_limits(std::pair{width, height});
}

void clear_window_fixed_size()
{
    set_size_limits(std::nullopt);
}

} // namespace platform
