// startup.h: the console's start-up on the main thread and its window.
#pragma once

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

void redisplay_tick(int value);
void window_resized(int width, int height);
void next_display_mode();

// Start-up step 4: the folder of the program's own file.
//  - "/usr/bin/drill" gives "/usr/bin"; "c:drill" gives "c:"; "drill" stays
std::string working_directory_of(const std::string& program_path);

} // namespace console
