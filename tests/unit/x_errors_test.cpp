// The process's end on X errors, each case in a child process with an X
// server of its own. Exit's clean-up is caught by a handler that would turn
// the status into CleanUpRan; any status other than 1 is a fault.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/x_errors.h"

namespace {

constexpr int NoServer = 2;
constexpr int CleanUpRan = 3;
constexpr int NotEnded = 4;
constexpr int TrapMissed = 5;
// A window id that no client was given.
constexpr Window NoSuchWindow = 0x3FFFFF;

bool have_xvfb()
{
    return std::system("command -v Xvfb >/dev/null") == 0;
}

// In the child: an X server that dies with it, and handlers as the program
// installs them.
Display* prepare(pid_t& server)
{
    std::atexit([] { std::_Exit(CleanUpRan); });
    int ends[2];
    if (pipe(ends) != 0)
        std::_Exit(NoServer);
    server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        // The server's own complaints would be read as the child's report.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(ends[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    XInitThreads();
    platform::install_x_error_handlers();
    Display* display = number.empty() ? nullptr : XOpenDisplay((":" + number).c_str());
    if (!display)
        std::_Exit(NoServer);
    return display;
}

[[noreturn]] void wait_for_the_end()
{
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::_Exit(NotEnded);
}

int trapped_code = 0;
int trap(Display*, XErrorEvent* event)
{
    trapped_code = event->error_code;
    return 0;
}

TEST(XErrorsDeathTest, TrappedRequestErrorsPassAndOthersEndTheProcessWithStatusOne)
{
    if (!have_xvfb())
        GTEST_SKIP() << "needs Xvfb";
    EXPECT_EXIT(
        {
            pid_t server = -1;
            Display* display = prepare(server);
            // As the window and GL libraries trap the errors they expect.
            const auto previous = XSetErrorHandler(&trap);
            XMapWindow(display, NoSuchWindow);
            XSync(display, False);
            XSetErrorHandler(previous);
            if (trapped_code != BadWindow)
                std::_Exit(TrapMissed);
            std::fputs("trapped\n", stderr);
            XMapWindow(display, NoSuchWindow);
            XSync(display, False);
            wait_for_the_end();
        },
        ::testing::ExitedWithCode(1), "trapped\nX Error of failed request: BadWindow");
}

TEST(XErrorsDeathTest, ServerLostUnderTwoThreadsEndsTheProcessOnceWithStatusOne)
{
    if (!have_xvfb())
        GTEST_SKIP() << "needs Xvfb";
    EXPECT_EXIT(
        {
            pid_t server = -1;
            Display* first = prepare(server);
            Display* second = XOpenDisplay(DisplayString(first));
            if (!second)
                std::_Exit(NoServer);
            // Both in round trips, as the window thread and the housekeeping
            // thread are, each on its connection.
            std::atomic<int> running{0};
            for (Display* display : {first, second})
                std::thread([display, &running] {
                    ++running;
                    char keys[32];
                    for (;;)
                        XQueryKeymap(display, keys);
                }).detach();
            while (running < 2)
                std::this_thread::yield();
            kill(server, SIGKILL);
            wait_for_the_end();
        },
        ::testing::ExitedWithCode(1), "^X connection to :[0-9]+ lost[^\n]*\n$");
}

} // namespace
