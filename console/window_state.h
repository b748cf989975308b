// window_state.h: the window's state as the window thread keeps it, shared by
// the start-up, the display-mode cycle and the presentation.
#pragma once

#include <cstdint>

namespace console {

// Window thread only.
extern std::int32_t window_width;
extern std::int32_t window_height;
extern std::int32_t reshape_pending;
extern std::int32_t force_present;
extern std::int32_t full_screen_mode;
extern std::int32_t full_screen_request;
extern std::int32_t full_screen_smooth;
extern double presentation_rate;
extern std::int32_t have_framebuffer_objects;

void reset_window_state();

} // namespace console
