// startup.h: the console's start-up on the main thread, its window and the
// window state that the presentation reads.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The program that the console runs: the time base it records at start-up
// and the body of the drill thread.
struct Program {
    void (*record_time_base)() = nullptr;
    void (*run)() = nullptr;
};

// Never returns during a run.
[[noreturn]] void start_console(int argc, char** argv, const Program& program);

// Window state, window thread only.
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
void redisplay_tick(int value);
void window_resized(int width, int height);
void next_display_mode();

// Start-up step 4: the folder of the program's own file.
//  - "/usr/bin/drill" gives "/usr/bin"; "c:drill" gives "c:"; "drill" stays
std::string working_directory_of(const std::string& program_path);

// An alert: caption "Alert", an OK button, on the calling thread.
void show_alert(const std::string& text);

} // namespace console
