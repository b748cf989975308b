// window_state.cpp: the window state's starting values.
#include "console/window_state.h"

#include "console/picture_builder.h"

namespace console {

std::int32_t window_width = PictureWidth;
std::int32_t window_height = PictureHeight;
std::int32_t reshape_pending = 1;
std::int32_t force_present = 0;
std::int32_t full_screen_mode = 0;
std::int32_t full_screen_request = -1;
std::int32_t full_screen_smooth = 0;
double presentation_rate = 60.0;
std::int32_t have_framebuffer_objects = 0;

// Restores every field to the same value its definition above gives it, so a reset leaves the same
// state as program start. A field added above needs a matching line here, or a reset keeps its
// last value.
void reset_window_state()
{
    window_width = PictureWidth;
    window_height = PictureHeight;
    reshape_pending = 1;
    force_present = 0;
    full_screen_mode = 0;
    full_screen_request = -1;
    full_screen_smooth = 0;
    presentation_rate = 60.0;
    have_framebuffer_objects = 0;
}

} // namespace console
