// The Alt+Enter display-mode cycle and the folder of the program's file.
#include <gtest/gtest.h>

#include <string>

#include "console/startup.h"
#include "console/window_state.h"

namespace {

struct ModeStep {
    int request; // the request left waiting
    int smooth;
};

TEST(NextDisplayMode, CyclesAndComesBackToWindowed)
{
    // Given a windowed console whose presenter applies each request before
    // the next Alt+Enter.
    console::reset_window_state();
    const int modes[] = {1, 1, 2, 2, 0, 1};
    const int smooths[] = {0, 1, 0, 1, 1, 0};
    for (int step = 0; step < 6; ++step) {
        console::next_display_mode();
        const int shown = console::full_screen_request != -1 ? console::full_screen_request : console::full_screen_mode;
        EXPECT_EQ(shown, modes[step]) << "step " << step + 1;
        EXPECT_EQ(console::full_screen_smooth, smooths[step]) << "step " << step + 1;
        if (console::full_screen_request != -1) {
            console::full_screen_mode = console::full_screen_request;
            console::full_screen_request = -1;
        }
    }
}

TEST(NextDisplayMode, HoldsTheRequestUntilItIsApplied)
{
    // Given no presentation between the presses: the request waits in
    // full_screen_request, and a change of smoothing alone asks for nothing.
    console::reset_window_state();
    const ModeStep expected[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {-1, 1}, {1, 0}};
    for (int step = 0; step < 6; ++step) {
        console::next_display_mode();
        EXPECT_EQ(console::full_screen_mode, 0) << "step " << step + 1;
        EXPECT_EQ(console::full_screen_request, expected[step].request) << "step " << step + 1;
        EXPECT_EQ(console::full_screen_smooth, expected[step].smooth) << "step " << step + 1;
    }

    // In full screen stretched, the smoothing step asks for no mode change.
    console::reset_window_state();
    console::full_screen_mode = 1;
    console::next_display_mode();
    EXPECT_EQ(console::full_screen_request, -1);
    EXPECT_EQ(console::full_screen_smooth, 1);
}

TEST(WorkingDirectoryOf, CutsAtTheLastSeparator)
{
    const struct {
        std::string path;
        std::string folder;
    } cases[] = {
        {"/usr/local/bin/multiplication-drill", "/usr/local/bin"},
        {"C:\\games\\drill.exe", "C:\\games"},
        {"c:drill.exe", "c:"},
        {"a:b/drill", "a:b"},
        {"d/e:drill", "d/e:"},
        {"/drill", ""},
        {"drill", "drill"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console::working_directory_of(c.path), c.folder) << c.path;
}

} // namespace
