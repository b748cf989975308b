// How the program ends when what it needs is missing.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace e2e;

TEST(ExitStatus, NoAudioDeviceEndsWith111BeforeAnyWindow)
{
    RunOptions options;
    options.audio = Audio::NoDevice;
    DrillRun run(options);
    bool window_seen = false;
    const auto deadline = Clock::now() + ExitLimit;
    // While the program runs, windows are checked every 5 ms, so a window that shows and goes away
    // before the exit is still counted. The check after the exit covers a window left standing.
    while (run.running() && Clock::now() < deadline) {
        window_seen = window_seen || run.any_drill_window();
        std::this_thread::sleep_for(milliseconds{5});
    }
    EXPECT_EQ(run.wait_exit(), 111) << run.program_log();
    EXPECT_FALSE(window_seen || run.any_drill_window()) << "a window appeared";
}

TEST(ExitStatus, NoUsableDisplayEndsWith1)
{
    // A display number that no server serves.
    int number = 4000;
    // A local X server serving display N has a socket named X followed by N in this directory, so
    // the first number from 4000 up with no socket is taken as unserved.
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    RunOptions options;
    options.display = ":" + std::to_string(number);
    DrillRun run(options);
    EXPECT_EQ(run.wait_exit(), 1) << run.program_log();
}

} // namespace
