// x_errors.cpp: Xlib's I/O and protocol error handlers for the whole process.
#include "platform/x_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic_flag ending;

// Straight to the descriptor, and only when it takes the text at once: a
// pipe nobody reads must not hold the end. stdio is left alone: the program
// writes only to stderr, which it does not buffer, and a thread cut off in
// mid-print may hold a stream's lock.
void report(const char* text, int length)
{
    if (length <= 0)
        return;
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
        [[maybe_unused]] const auto written = write(STDERR_FILENO, text, static_cast<std::size_t>(length));
    }
}

// The first thread to arrive reports and ends the process; any other waits
// for that end, since a second report or exit could only race with it.
bool first_to_end()
{
    if (!ending.test_and_set())
        return true;
    for (;;)
        pause();
}

// Status 1, as the window library's own fatal errors end the process;
// exit's clean-up would tear the libraries down under the other threads.
[[noreturn]] void end_now()
{
    std::_Exit(1);
}

// Never returns, so Xlib's exit handler, which calls exit, is never reached.
int connection_lost(Display* display)
{
    const int error = errno;
    if (first_to_end()) {
        // A server gone leaves no error number, or the EAGAIN of the last
        // non-blocking read; only another one says more.
        const bool telling = error != 0 && error != EAGAIN;
        char text[256];
        const int length = std::snprintf(text, sizeof text, "X connection to %s lost%s%s%s.\n", DisplayString(display),
                                         telling ? " (" : "", telling ? std::strerror(error) : "", telling ? ")" : "");
        report(text, length);
    }
    end_now();
}

// Requests that may fail harmlessly are made under the libraries' own
// temporary handlers; what reaches this one was fatal under Xlib's default.
int request_failed(Display* display, XErrorEvent* event)
{
    if (first_to_end()) {
        char description[128] = {};
        XGetErrorText(display, event->error_code, description, sizeof description);
        char text[320];
        const int length = std::snprintf(text, sizeof text,
                                         "X Error of failed request: %s\n  Major opcode of failed request: %d\n"
                                         "  Minor opcode of failed request: %d\n  Serial number of failed request: %lu\n",
                                         description, event->request_code, event->minor_code, event->serial);
        report(text, length);
    }
    end_now();
}

} // namespace

void install_x_error_handlers()
{
    XSetIOErrorHandler(&connection_lost);
    XSetErrorHandler(&request_failed);
}

} // namespace platform
