/*
 * Runs the program under test inside a private Xvfb server, optionally managed by openbox, then
 * drives it and reads back its window. DrillRun owns the run's temporary directory, the server,
 * the harness's own Xlib connection and the program's child process. Its constructor starts them
 * in a fixed order: server, connection, window manager, then the program. The program gets a
 * controlled environment, with its audio written to a WAV file and the calendar optionally faked.
 * Keys and clicks are faked through XTEST. The window is found by title, and its pixels are handed
 * to decode_screen. Every wait polls until a condition holds, the program ends or a limit passes,
 * and failures carry the last screen and the program log. X protocol errors land in one file-wide
 * variable, which each query clears before it runs.
 */
#include "harness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// The test process's environment, which base_environment copies from.
extern char** environ;

namespace e2e {
namespace {

// Paths supplied by the build as macros. The faketime and openbox ones may be empty; the checks
// before each use turn that into an error instead of a failed exec.
constexpr const char* DrillProgram = DRILL_PROGRAM;
constexpr const char* XvfbProgram = XVFB_PROGRAM;
constexpr const char* FaketimeLibrary = FAKETIME_LIBRARY;
constexpr const char* OpenboxProgram = OPENBOX_PROGRAM;
// Only a viewable window carrying exactly this name counts as the program's window in
// collect_windows.
constexpr const char* WindowTitle = "Untitled";
constexpr milliseconds PollPause{5};
// Keys follow each other no faster than the answer entry's 10 ms poll.
constexpr milliseconds KeyPause{12};

void pause_for(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

// The pointers point into the strings' own buffers and end with the null entry that execve
// expects. The strings must stay alive and unresized until exec, which is why ChildProcess builds
// local copies before forking.
std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own environment without what decides how the program runs.
std::vector<std::string> base_environment()
{
    // These are prefix matches. "DISPLAY=" drops only that variable, while "ALSOFT_", "LIBGL_" or
    // "XDG_CONFIG" drop every variable that begins so. Each caller then adds back what its child
    // needs.
    static constexpr std::array<std::string_view, 10> Dropped = {
        "DISPLAY=", "ALSOFT_", "LD_PRELOAD=", "FAKETIME", "TZ=", "LIBGL_", "XAUTHORITY=", "GTEST_", "HOME=", "XDG_CONFIG"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        bool keep = true;
        for (std::string_view prefix : Dropped)
            if (variable.starts_with(prefix))
                keep = false;
        if (keep)
            environment.emplace_back(variable);
    }
    return environment;
}

// A file that is missing or cannot be read yields an empty string, not an error.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Xlib reports protocol errors through one process-wide handler; a window
// that has just gone away is an expected one.
int last_x_error = 0;
// Returning 0 lets Xlib carry on instead of ending the process. Callers zero last_x_error, make a
// request and XSync, so an error that is then set belongs to that request.
int record_x_error(Display*, XErrorEvent* event)
{
    last_x_error = event->error_code;
    return 0;
}

// Empty when the window has no name or the fetch fails.
std::string window_name(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name) {
        result = name;
        XFree(name);
    }
    return result;
}

// A window's children, bottom to top, and its parent (None for the root).
struct WindowTree {
    Window parent = None;
    std::vector<Window> children;
};
WindowTree window_tree(Display* display, Window window)
{
    Window root = None;
    WindowTree tree;
    Window* children = nullptr;
    unsigned count = 0;
    // On failure, for example with a window destroyed meanwhile, an empty tree with parent None
    // comes back. top_level reads that as "not found".
    if (!XQueryTree(display, window, &root, &tree.parent, &children, &count))
        return {};
    if (children) {
        tree.children.assign(children, children + count);
        XFree(children);
    }
    return tree;
}

// A depth-first walk over the whole tree, so a client window reparented into a frame is still
// found. A matching window is recorded before its own descendants, and find_window takes the first
// match.
void collect_windows(Display* display, Window parent, std::vector<Window>& found)
{
    for (const Window child : window_tree(display, parent).children) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, child, &attributes) && attributes.map_state == IsViewable
            && window_name(display, child) == WindowTitle)
            found.push_back(child);
        collect_windows(display, child, found);
    }
}

// True only when the fd directory can be listed and has at least one entry. A process that is
// gone, or whose descriptors the kernel has already closed, reads as false.
bool holds_open_files(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator files("/proc/" + std::to_string(pid) + "/fd", error);
    return !error && files != std::filesystem::directory_iterator();
}

// The index of the lowest set bit, e.g. 0x00FF00 gives 8. A zero mask gives 0.
int mask_shift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A property's 32-bit items (Xlib hands them over as longs); empty when the
// window has no such property of that type.
std::vector<long> long_property(Display* display, Window window, const char* name, Atom type)
{
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // Cleared without a sync, so a caller can XSync afterwards and learn whether any request since
    // then failed, as window_manager_ready does for a check window that may not exist.
    last_x_error = 0;
    // Up to 1024 items are read. A property of another type or format, or a request that fails,
    // leaves the result empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actual_type,
                           &format, &count, &left, &data) == Success
        && actual_type == type && format == 32 && data)
        items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data)
        XFree(data);
    return items;
}

// The window manager's check window, once it has taken the screen: the root
// names it, and it names itself.
bool window_manager_ready(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const auto check = long_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1)
        return false;
    // The root's value may name a window that no longer exists. The XSync makes any error from
    // reading it arrive before last_x_error is checked.
    const auto own = long_property(display, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    XSync(display, False);
    return last_x_error == 0 && own.size() == 1 && own[0] == check[0];
}

// Whether the window manager has handled every event before now: it
// answers a request for frame extents, which it reads after them. During
// its own start-up it lets such requests go unanswered.
bool window_manager_answers(Display* display, milliseconds limit)
{
    // An unmapped 1 x 1 probe window. The manager's answer is a four-item _NET_FRAME_EXTENTS
    // property set on it, which the loop polls for every 5 ms.
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    // Client messages meant for the window manager go to the root with these masks, which the
    // manager selects there.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    const auto deadline = Clock::now() + limit;
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
        answered = long_property(display, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
        if (!answered)
            pause_for(milliseconds{5});
    }
    // The probe is destroyed whether or not an answer came, so repeated calls leave no windows
    // behind.
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

// A desktop of one screen: windows placed in free space, new ones focused,
// Alt+Tab between them, and also with Ctrl held, so that a trip away can be
// made with Ctrl down; the close button closes. No menus, no other mouse
// bindings, nothing read from home.
constexpr const char* OpenboxConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-Tab"><action name="NextWindow"/></keybind>
    <keybind key="C-A-Tab"><action name="NextWindow"/></keybind>
  </keyboard>
  <mouse><context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context></mouse>
  <menu></menu>
</openbox_config>
)";

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "drill-e2e-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed, and it
    // creates the directory readable by the user only.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Errors are ignored so the destructor cannot throw. The logs and the WAV file go along with
    // the directory.
    std::filesystem::remove_all(m_path, ignored);
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::filesystem::path& log, int keep_fd)
{
    // The argument and environment arrays are built before fork, so the child only has to make
    // system calls before execve. The copies stay alive in the parent's frame until then.
    std::vector<std::string> argument_copy = arguments;
    std::vector<std::string> environment_copy = environment;
    std::vector<char*> argv = c_strings(argument_copy);
    std::vector<char*> envp = c_strings(environment_copy);
    // Both descriptors are close-on-exec, so they never leak into other children. The dup2 copies
    // in the child do not carry that flag. If the log cannot be opened, dup2 fails and the child
    // keeps the test's own output.
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The child never outlives the test that started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died between fork and prctl would never send the death signal, so the
        // child exits at once in that case.
        if (getppid() != parent)
            _exit(127);
        // Its own process group keeps signals sent to the test's group, such as a terminal's
        // interrupt, from reaching it directly.
        setpgid(0, 0);
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        // Clearing close-on-exec lets this one descriptor, Xvfb's -displayfd pipe end, survive the
        // exec.
        if (keep_fd >= 0)
            fcntl(keep_fd, F_SETFD, 0);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails; wait then reports 127.
        _exit(127);
    }
    close(log_fd);
    close(null_fd);
}

ChildProcess::~ChildProcess()
{
    // A child whose status is already known is not signalled again.
    if (!m_status)
        terminate(milliseconds{2000});
}

bool ChildProcess::has_ended() const
{
    if (m_status)
        return true;
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so wait can still collect its status later. With nothing
    // ended, si_pid stays 0 from the zeroed info. A waitid error, such as for a child already
    // reaped, counts as ended.
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == m_pid;
}

std::optional<int> ChildProcess::wait(milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!m_status) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // The status is cached: an exit code, or 128 plus the signal number, so SIGKILL (9)
            // gives 137. A waitpid error leaves it empty and returns at once.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0)
            break;
        if (Clock::now() >= deadline)
            break;
        pause_for(PollPause);
    }
    return m_status;
}

void ChildProcess::terminate(milliseconds grace)
{
    if (m_status)
        return;
    // SIGTERM first. If the child is still running once grace has passed, SIGKILL follows, and up
    // to ten more seconds are allowed to reap it.
    kill(m_pid, SIGTERM);
    if (wait(grace))
        return;
    kill(m_pid, SIGKILL);
    wait(milliseconds{10000});
}

XServer::XServer(const std::filesystem::path& directory)
{
    int fds[2];
    // Both pipe ends are close-on-exec. ChildProcess clears the flag only on the write end it is
    // given, so Xvfb inherits that end alone.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_process.emplace(std::vector<std::string>{XvfbProgram, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                               "1280x1024x24", "-nolisten", "tcp"},
                      base_environment(), directory / "xvfb.log", fds[1]);
    // The parent's write end must be closed; otherwise read would never see end-of-file if Xvfb
    // died, and a zero read now ends the loop.
    close(fds[1]);
    // Xvfb writes the display's number and a line end once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + StartLimit;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd ready{fds[0], POLLIN, 0};
        // poll waits at most 100 ms, so the deadline is checked even when nothing arrives.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb gave no display: " + read_file(directory / "xvfb.log"));
    // For example, "5\n" gives the display name ":5".
    m_display = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer()
{
    // m_process is always set once the constructor has returned, so it can be used here without a
    // check.
    m_process->terminate(milliseconds{5000});
}

Strokes text(std::string_view characters)
{
    Strokes strokes;
    // Newline becomes Return and tab becomes Tab. Any other byte, including one above 127, is used
    // as its keysym, so 'a' (0x61) gives XK_a.
    for (char c : characters) {
        const auto code = static_cast<unsigned char>(c);
        // Latin-1 characters have the keysym of their own code.
        strokes.push_back(Stroke{code == '\n' ? XK_Return : code == '\t' ? XK_Tab : static_cast<KeySym>(code), NoModifier});
    }
    return strokes;
}

Stroke key(KeySymbol key, unsigned modifiers)
{
    return Stroke{key, modifiers};
}

// Strokes chain by value, so text("12") + key(XK_Return) is three strokes, in order.
Strokes operator+(Strokes left, const Strokes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Strokes operator+(Strokes left, Stroke right)
{
    left.push_back(right);
    return left;
}

std::optional<WindowGeometry> probe_display(const std::string& name)
{
    // A separate, short-lived connection, used only to read the default screen's size. It gives
    // nullopt when the display cannot be opened.
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return std::nullopt;
    const int screen = DefaultScreen(display);
    const WindowGeometry size{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    XCloseDisplay(display);
    return size;
}

std::vector<std::string> console_environment(const std::filesystem::path& directory, const std::string& display,
                                             const std::filesystem::path& wav)
{
    std::vector<std::string> environment = base_environment();
    // The audio library reads a configuration from the home directory too.
    environment.push_back("HOME=" + directory.string());
    environment.push_back("DISPLAY=" + display);
    environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    const auto conf = directory / "alsoft.conf";
    // The wave driver writes the program's audio to wav as 16-bit stereo at 44100 Hz.
    // wait_for_sound and sound read that file back.
    std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                           "dither = false\n\n[wave]\nfile = "
                        << wav.string() << "\n";
    environment.push_back("ALSOFT_CONF=" + conf.string());
    return environment;
}

DrillRun::DrillRun(RunOptions options) : m_options(std::move(options))
{
    // Set before any X call. It is process-wide, so errors on this connection and on any other
    // Display the test opens are recorded instead of ending the test process.
    XSetErrorHandler(&record_x_error);
    m_server.emplace(m_directory.path());
    // With display_by_argument, the program reaches the real server through -display, and
    // options.display, if set, goes only into its DISPLAY. Otherwise options.display, when set,
    // replaces the server's name in DISPLAY, so the program tries a display that may not exist.
    m_display_name = m_options.display_by_argument ? m_server->display() : m_options.display.value_or(m_server->display());
    m_wav = m_directory.path() / "sound.wav";

    std::vector<std::string> environment = console_environment(m_directory.path(), m_display_name, m_wav);
    std::vector<std::string> arguments{m_options.program.value_or(DrillProgram)};
    if (m_options.display_by_argument) {
        std::erase_if(environment, [](const std::string& variable) { return variable.starts_with("DISPLAY="); });
        if (m_options.display)
            environment.push_back("DISPLAY=" + *m_options.display);
        arguments.insert(arguments.end(), {"-display", m_server->display()});
    }
    if (m_options.audio == Audio::NoDevice)
        environment.push_back("ALSOFT_DRIVERS=none"); // names no backend, so no device opens
    if (m_options.start_time) {
        if (std::string_view(FaketimeLibrary).empty() || !std::filesystem::exists(FaketimeLibrary))
            throw std::runtime_error("libfaketime is not installed");
        environment.push_back(std::string("LD_PRELOAD=") + FaketimeLibrary);
        environment.push_back("FAKETIME=@" + *m_options.start_time);
        // The program's millisecond clock stays real; only the calendar moves.
        environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
        environment.push_back("TZ=UTC");
    }

    // The harness's own connection, separate from the program's. Every later query and every faked
    // event goes through it.
    m_display = XOpenDisplay(m_server->display().c_str());
    if (!m_display)
        throw std::runtime_error("cannot open display " + m_server->display());
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X server has no XTEST");
    // The window manager is started, and waited for, before the program, so the program's window
    // appears under a manager that is already running.
    if (m_options.window_manager)
        start_window_manager(base_environment());

    // Selected before the program starts, so the event for its first top-level window is already
    // queued when while_window_is_new looks for it.
    if (m_options.watch_new_window)
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    if (!m_options.held_at_start.empty()) {
        // With focus on None, the held keys reach no client. Since they go down before the program
        // exists, they are already down when it starts.
        XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
        for (const KeySymbol key : m_options.held_at_start)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XSync(m_display, False);
    }
    m_program.emplace(arguments, environment, m_directory.path() / "program.log");
}

void DrillRun::start_window_manager(const std::vector<std::string>& base)
{
    if (std::string_view(OpenboxProgram).empty() || !std::filesystem::exists(OpenboxProgram))
        throw std::runtime_error("openbox is not installed");
    // Its settings, cache and session files stay in the run's directory.
    const auto home = m_directory.path() / "desktop";
    std::filesystem::create_directories(home);
    const auto configuration = home / "rc.xml";
    std::ofstream(configuration) << OpenboxConfiguration;
    std::vector<std::string> environment = base;
    environment.push_back("DISPLAY=" + m_server->display());
    environment.push_back("HOME=" + home.string());
    // Each XDG base directory is named after its variable inside home, e.g. home/XDG_CACHE_HOME.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.push_back(std::string(variable) + "=" + (home / variable).string());
    m_window_manager.emplace(
        std::vector<std::string>{OpenboxProgram, "--sm-disable", "--config-file", configuration.string()}, environment,
        m_directory.path() / "openbox.log");
    const auto deadline = Clock::now() + StartLimit;
    // Polled every 10 ms. openbox ending, or StartLimit passing, throws with its log attached.
    while (!window_manager_ready(m_display)) {
        if (m_window_manager->has_ended() || Clock::now() >= deadline)
            throw std::runtime_error("openbox did not take the screen: " + read_file(m_directory.path() / "openbox.log"));
        pause_for(milliseconds{10});
    }
    // The first XTEST key makes the server switch keyboards and send every
    // client a new keyboard mapping; openbox, taking its key bindings anew,
    // misses the keys that come meanwhile (the first Alt+Tabs). One key now
    // and a round trip through openbox leave that behind.
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    do {
        if (m_window_manager->has_ended() || Clock::now() >= deadline)
            throw std::runtime_error("openbox does not answer: " + read_file(m_directory.path() / "openbox.log"));
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
        XSync(m_display, False);
    } while (!window_manager_answers(m_display, milliseconds{200}));
}

DrillRun::~DrillRun()
{
    // The program is stopped first, while the server it talks to still runs. Only then is the
    // harness's connection closed.
    m_program.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

WindowId DrillRun::find_window()
{
    std::vector<Window> found;
    collect_windows(m_display, DefaultRootWindow(m_display), found);
    // None when no viewable window has the title. With several, the first met in the walk is
    // chosen.
    return found.empty() ? None : found.front();
}

bool DrillRun::any_drill_window()
{
    return find_window() != None;
}

bool DrillRun::poll_while_running(const std::function<bool()>& holds, milliseconds limit, milliseconds every)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // holds is checked before has_ended, so a condition that becomes true just as the program
        // ends still counts. The result is false on timeout or on the program's end.
        if (holds())
            return true;
        if (m_program->has_ended())
            break;
        pause_for(every);
    }
    return false;
}

bool DrillRun::wait_for_window(milliseconds limit, Focus focus_it)
{
    const bool found = poll_while_running(
        [this] {
            // m_window is updated on every poll, so after a failure it holds the last window
            // found, or None.
            m_window = find_window();
            // Under a window manager the window must also be managed, and place and focus then do
            // nothing, leaving placement and focus to the manager.
            return m_window != None && (!m_options.window_manager || managed());
        },
        limit, milliseconds{20});
    if (!found) {
        ADD_FAILURE() << "no window titled \"Untitled\" appeared" << failure_context();
        return false;
    }
    place();
    if (focus_it == Focus::Give)
        focus();
    return true;
}

namespace {

bool listens_for_keymap(Display* display, Window window)
{
    XWindowAttributes attributes{};
    // all_event_masks is the union of every client's selection on the window, so the program's
    // request for KeymapStateMask shows up here.
    return XGetWindowAttributes(display, window, &attributes) && (attributes.all_event_masks & KeymapStateMask);
}

} // namespace

bool DrillRun::wait_listening(milliseconds limit)
{
    if (poll_while_running([this] { return listens_for_keymap(m_display, m_window); }, limit, milliseconds{5}))
        return true;
    ADD_FAILURE() << "the window never asked for keymap reports" << failure_context();
    return false;
}

bool DrillRun::while_window_is_new(const std::function<void()>& step, WindowStage stage, milliseconds limit)
{
    // Made waits for the window's creation and Mapped for its mapping. Only the first queued event
    // of that type on the root is taken.
    const int type = stage == WindowStage::Made ? CreateNotify : MapNotify;
    XEvent event{};
    // Only top-level windows: the root's children.
    const auto made = [&] { return XCheckTypedWindowEvent(m_display, DefaultRootWindow(m_display), type, &event) == True; };
    if (!poll_while_running(made, limit, milliseconds{1})) {
        ADD_FAILURE() << "the program made no window" << failure_context();
        return false;
    }
    // The grab holds off every other client, including the program, so the window cannot start
    // listening between the check and step. step therefore runs only while the new window still
    // does not listen. The return value says whether it ran.
    XGrabServer(m_display);
    const bool listening =
        listens_for_keymap(m_display, stage == WindowStage::Made ? event.xcreatewindow.window : event.xmap.window);
    if (!listening)
        step();
    XUngrabServer(m_display);
    XSync(m_display, False);
    return !listening;
}

bool DrillRun::managed()
{
    // The window manager has taken the window in: WM_STATE says normal.
    const Atom state = XInternAtom(m_display, "WM_STATE", False);
    const auto items = long_property(m_display, m_window, "WM_STATE", state);
    // Items other than WM_STATE's first, and a property that is missing or of the wrong type, give
    // false.
    return !items.empty() && items[0] == NormalState;
}

void DrillRun::place()
{
    if (m_options.window_manager)
        return;
    // With no window manager the window stays where the program asked,
    // which for freeglut is (-1, -1), partly off the screen, where its
    // picture cannot be read. A window manager would place it; so does this.
    last_x_error = 0;
    // The sync makes the move take effect before the window is read, e.g. by capture.
    XMoveWindow(m_display, m_window, 0, 0);
    XSync(m_display, False);
}

void DrillRun::focus()
{
    if (m_options.window_manager)
        return;
    // No window manager runs here: the test hands the keyboard over itself.
    last_x_error = 0;
    XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
}

bool DrillRun::window_exists()
{
    if (m_window == None)
        return false;
    last_x_error = 0;
    XWindowAttributes attributes{};
    // The sync makes a BadWindow for a destroyed window arrive now, so last_x_error reflects this
    // very request.
    const Status ok = XGetWindowAttributes(m_display, m_window, &attributes);
    XSync(m_display, False);
    return ok && last_x_error == 0;
}

std::optional<WindowGeometry> DrillRun::geometry()
{
    last_x_error = 0;
    XWindowAttributes attributes{};
    if (m_window == None || !XGetWindowAttributes(m_display, m_window, &attributes) || last_x_error)
        return std::nullopt;
    // Width and height inside the border; the window's position is not included.
    return WindowGeometry{attributes.width, attributes.height};
}

std::optional<std::string> DrillRun::title()
{
    if (!window_exists())
        return std::nullopt;
    return window_name(m_display, m_window);
}

WindowGeometry DrillRun::root_geometry()
{
    const int screen = DefaultScreen(m_display);
    return WindowGeometry{DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

std::optional<Image> DrillRun::capture()
{
    last_x_error = 0;
    XWindowAttributes attributes{};
    if (m_window == None || !XGetWindowAttributes(m_display, m_window, &attributes) || last_x_error)
        return std::nullopt;
    // XGetImage fails when part of the window lies off the screen. The sync brings that error in
    // before last_x_error is checked, and place exists to avoid that case without a window
    // manager.
    XImage* shot = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(m_display, False);
    if (!shot || last_x_error) {
        if (shot)
            XDestroyImage(shot);
        return std::nullopt;
    }
    Image image{attributes.width, attributes.height,
                std::vector<std::uint32_t>(static_cast<std::size_t>(attributes.width) * attributes.height)};
    const int red = mask_shift(shot->red_mask);
    const int green = mask_shift(shot->green_mask);
    const int blue = mask_shift(shot->blue_mask);
    // The fast path copies each 4-byte little-endian pixel straight from its row. Any other layout
    // goes through XGetPixel.
    const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t word = 0;
            if (direct)
                std::memcpy(&word, shot->data + static_cast<std::ptrdiff_t>(y) * shot->bytes_per_line + 4 * x, 4);
            const unsigned long pixel = direct ? word : XGetPixel(shot, x, y);
            // Each channel is masked, shifted down to bit 0, cut to 8 bits and packed as 0xRRGGBB.
            // For example, pixel 0x123456 with red mask 0xFF0000 gives r = 0x12.
            const auto r = static_cast<std::uint32_t>((pixel & shot->red_mask) >> red) & 0xFF;
            const auto g = static_cast<std::uint32_t>((pixel & shot->green_mask) >> green) & 0xFF;
            const auto b = static_cast<std::uint32_t>((pixel & shot->blue_mask) >> blue) & 0xFF;
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = r << 16 | g << 8 | b;
        }
    XDestroyImage(shot);
    return image;
}

Decoded DrillRun::read_screen(Placement placement)
{
    const auto image = capture();
    if (!image)
        return Decoded{std::nullopt, "the window's picture could not be read"};
    // For a placement that covers the whole picture, a window of any other size is refused with
    // its size as the error, before decode_screen is tried.
    if (placement.width == PictureWidth && placement.height == PictureHeight
        && (image->width != PictureWidth || image->height != PictureHeight))
        return Decoded{std::nullopt, "the window is " + std::to_string(image->width) + " x " + std::to_string(image->height)};
    Decoded decoded = decode_screen(*image, placement);
    // The latest good screen and the latest error are kept for failure_context. A failed read
    // leaves the last good screen in place.
    if (decoded.screen)
        m_last_screen = decoded.screen;
    else
        m_last_error = decoded.error;
    return decoded;
}

bool DrillRun::wait_screen(const std::function<bool(const Screen&)>& holds, const std::string& what,
                           milliseconds limit, Placement placement, DecodeErrors errors)
{
    const auto deadline = Clock::now() + limit;
    // Only m_last_error is cleared, so failure_context reports this wait's decode errors but may
    // still show a screen read earlier.
    m_last_error.clear();
    while (true) {
        const Decoded decoded = read_screen(placement);
        if (decoded.screen) {
            m_seen_good_picture = true;
            if (holds(*decoded.screen))
                return true;
        } else if (m_seen_good_picture && errors == DecodeErrors::Fail && window_exists()) {
            ADD_FAILURE() << "while waiting for " << what << ": the picture does not decode: " << decoded.error
                          << failure_context();
            return false;
        }
        if (m_program->has_ended()) {
            ADD_FAILURE() << "while waiting for " << what << ": the program ended" << failure_context();
            return false;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "timed out waiting for " << what << failure_context();
            return false;
        }
        pause_for(PollPause);
    }
}

void DrillRun::fake_stroke(const Stroke& stroke)
{
    static constexpr std::array<std::pair<unsigned, KeySym>, 3> Modifiers = {
        {{ShiftKey, XK_Shift_L}, {ControlKey, XK_Control_L}, {AltKey, XK_Alt_L}}};
    const KeyCode code = XKeysymToKeycode(m_display, stroke.key);
    // ASSERT_NE returns from this void function on failure, so no key is sent for that stroke.
    ASSERT_NE(code, 0) << "no key gives keysym 0x" << std::hex << stroke.key;
    unsigned modifiers = stroke.modifiers;
    // A character on the key's second level needs Shift.
    if (XkbKeycodeToKeysym(m_display, code, 0, 0) != stroke.key && XkbKeycodeToKeysym(m_display, code, 0, 1) == stroke.key)
        modifiers |= ShiftKey;
    // Modifiers go down in the order Shift, Control, Alt before the key, and come up in the same
    // order after it.
    for (const auto& [bit, sym] : Modifiers)
        if (modifiers & bit)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    for (const auto& [bit, sym] : Modifiers)
        if (modifiers & bit)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), False, CurrentTime);
}

void DrillRun::send(const Strokes& strokes)
{
    // Without a window manager, focus is handed to the window before every batch. Each stroke is
    // then synced and followed by KeyPause.
    focus();
    for (const Stroke& stroke : strokes) {
        fake_stroke(stroke);
        XSync(m_display, False);
        pause_for(KeyPause);
    }
}

namespace {

// A child stopped for the object's life and continued with it, however the
// test goes on meanwhile.
class Stopped {
public:
    // SIGSTOP cannot be caught, so the stop happens however the program handles signals. The
    // destructor's SIGCONT resumes it on every way out of the scope.
    explicit Stopped(pid_t pid) : m_pid(pid) { kill(m_pid, SIGSTOP); }
    ~Stopped() { kill(m_pid, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

    // Once every thread has stopped the parent can wait for the stop; false
    // when the child ends first or the limit passes. The stop stays waitable
    // for others.
    bool wait(milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            siginfo_t info{};
            // A waitid error, such as for a child already reaped, gives false. A child that exited
            // rather than stopped gives false through si_code.
            if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0)
                return false;
            if (info.si_pid == m_pid)
                return info.si_code == CLD_STOPPED;
            if (Clock::now() >= deadline)
                return false;
            pause_for(milliseconds{1});
        }
    }

private:
    pid_t m_pid;
};

} // namespace

void DrillRun::send_together(const Strokes& strokes)
{
    focus();
    {
        // The server has written the events out by the time it answers the
        // sync; the program, running again, finds them all in one read.
        const Stopped stopped(m_program->pid());
        // If the stop never shows, the program is continued as the scope ends and none of the
        // strokes is sent.
        if (!stopped.wait(ScreenLimit)) {
            ADD_FAILURE() << "the program did not stop" << failure_context();
            return;
        }
        // Unlike send, no sync or pause separates the strokes; all of them and one sync are done
        // while the program cannot read.
        for (const Stroke& stroke : strokes)
            fake_stroke(stroke);
        XSync(m_display, False);
    }
    pause_for(KeyPause);
}

void DrillRun::press(KeySymbol key)
{
    // press and release send the bare key with no Shift handling and no focus change, and the key
    // stays down until release is called.
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
    XSync(m_display, False);
    pause_for(KeyPause);
}

void DrillRun::release(KeySymbol key)
{
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
    XSync(m_display, False);
    pause_for(KeyPause);
}

void DrillRun::focus_away()
{
    XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
    XSync(m_display, False);
    pause_for(KeyPause);
}

void DrillRun::alt_tab()
{
    // Alt stays down for 120 ms on each side of the Tab press and release.
    constexpr milliseconds Moment{120};
    press(XK_Alt_L);
    pause_for(Moment);
    press(XK_Tab);
    release(XK_Tab);
    pause_for(Moment);
    release(XK_Alt_L);
    // Back once openbox has ended the switch and taken its switcher down.
    if (m_options.window_manager) {
        // Only under a window manager; otherwise alt_tab just sends the keys.
        EXPECT_TRUE(window_manager_answers(m_display, ScreenLimit)) << "the window manager did not answer";
    }
}

void send_delete_request(Display* display, WindowId window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The WM_PROTOCOLS message carries the WM_DELETE_WINDOW atom. It goes straight to the window
    // with no event mask, so only the client that created the window receives it.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void DrillRun::close_window()
{
    send_delete_request(m_display, m_window);
}

namespace {

// A request about the window to the window manager, as a pager or the
// window's frame sends it: the manager decides and acts on the window.
void ask_window_manager(Display* display, Window window, const char* message, std::initializer_list<long> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    // At most five longs fit in a client message, and unused slots stay zero from the zeroed
    // event.
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

} // namespace

void DrillRun::close_through_window_manager()
{
    // Source 2: a pager, which the user drives.
    ask_window_manager(m_display, m_window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

namespace {

// The window's ancestor that is a child of the root: its frame, if managed.
Window top_level(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (;;) {
        const Window parent = window_tree(display, window).parent;
        // A parent of None means the tree query failed, e.g. because the window is gone.
        if (parent == None)
            return None;
        if (parent == root)
            return window;
        window = parent;
    }
}

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The frame's buttons: its viewable windows above the client's top edge
// that are about square and more than a border's strip, in root
// coordinates.
void collect_buttons(Display* display, Window parent, int client_top, std::vector<Box>& buttons)
{
    for (const Window child : window_tree(display, parent).children) {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window below = None;
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable
            || !XTranslateCoordinates(display, child, DefaultRootWindow(display), 0, 0, &x, &y, &below))
            continue;
        const int w = attributes.width;
        const int h = attributes.height;
        // A button must lie wholly above the client's top, measure at least 8 px each way, and be
        // no more than twice as wide as it is high, or as high as it is wide. A 16 x 16 window
        // passes; 100 x 20 does not.
        if (y + h <= client_top && w >= 8 && h >= 8 && w <= 2 * h && h <= 2 * w)
            buttons.push_back(Box{x, y, w, h});
        collect_buttons(display, child, client_top, buttons);
    }
}

} // namespace

std::optional<WindowPlace> DrillRun::close_button_place()
{
    const auto place = place_on_screen();
    const Window frame = top_level(m_display, m_window);
    // frame == m_window means the window sits directly under the root with no frame, so there is
    // no close button to find.
    if (!place || frame == None || frame == m_window)
        return std::nullopt;
    std::vector<Box> buttons;
    collect_buttons(m_display, frame, place->y, buttons);
    if (buttons.empty())
        return std::nullopt;
    // The title's layout ends with the close button.
    const Box close = *std::max_element(buttons.begin(), buttons.end(), [](const Box& a, const Box& b) {
        return a.x + a.width < b.x + b.width;
    });
    // The centre of the rightmost button, in root coordinates, ready for click.
    return WindowPlace{close.x + close.width / 2, close.y + close.height / 2};
}

void DrillRun::click(WindowPlace place)
{
    // Screen -1 means the pointer's current screen. The pointer moves there, then button 1 is
    // pressed and released.
    XTestFakeMotionEvent(m_display, -1, place.x, place.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

void DrillRun::ask_to_maximize()
{
    // Add both maximized states; source 2, as above.
    ask_window_manager(m_display, m_window, "_NET_WM_STATE",
                       {1, static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                        static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
    // The manager's answer shows that it has processed the request before the test reads the
    // window's new state.
    EXPECT_TRUE(window_manager_answers(m_display, ScreenLimit)) << "the window manager did not answer";
}

WindowId DrillRun::input_focus()
{
    Window focused = None;
    int revert = 0;
    XGetInputFocus(m_display, &focused, &revert);
    return focused;
}

bool DrillRun::wait_focus(WindowId window, milliseconds limit)
{
    // None stands for the program's window.
    if (window == None)
        window = m_window;
    const auto deadline = Clock::now() + limit;
    while (input_focus() != window) {
        if (Clock::now() >= deadline)
            return false;
        pause_for(PollPause);
    }
    return true;
}

std::optional<WindowPlace> DrillRun::place_on_screen()
{
    last_x_error = 0;
    int x = 0;
    int y = 0;
    Window child = None;
    // The window's origin inside its border, in root coordinates, so under a manager it includes
    // the frame's offset.
    if (m_window == None
        || !XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child)
        || last_x_error)
        return std::nullopt;
    return WindowPlace{x, y};
}

std::optional<std::pair<std::string, std::string>> DrillRun::text_property(const std::string& name)
{
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::optional<std::pair<std::string, std::string>> result;
    last_x_error = 0;
    // The length is counted in 32-bit units, so up to 4096 bytes are read. Only 8-bit properties
    // are returned, as raw bytes paired with their type's name, such as STRING or UTF8_STRING.
    if (XGetWindowProperty(m_display, m_window, XInternAtom(m_display, name.c_str(), False), 0, 1024, False,
                           AnyPropertyType, &actual_type, &format, &count, &left, &data) == Success
        && actual_type != None && format == 8 && data) {
        char* type_name = XGetAtomName(m_display, actual_type);
        result.emplace(std::string(reinterpret_cast<char*>(data), count), type_name ? type_name : "");
        if (type_name)
            XFree(type_name);
    }
    if (data)
        XFree(data);
    return result;
}

std::vector<std::string> DrillRun::atom_property(const std::string& name)
{
    std::vector<std::string> names;
    // Each item is an atom and is turned into its name. A name that cannot be fetched becomes an
    // empty string, so the count matches the property's.
    for (long atom : long_property(m_display, m_window, name.c_str(), XA_ATOM)) {
        char* text = XGetAtomName(m_display, static_cast<Atom>(atom));
        names.emplace_back(text ? text : "");
        if (text)
            XFree(text);
    }
    return names;
}

std::vector<long> DrillRun::cardinal_property(const std::string& name)
{
    return long_property(m_display, m_window, name.c_str(), XA_CARDINAL);
}

std::optional<std::pair<std::string, std::string>> DrillRun::class_hint()
{
    XClassHint hint{};
    if (m_window == None || !XGetClassHint(m_display, m_window, &hint))
        return std::nullopt;
    // The pair is the instance name, then the class; a missing part becomes an empty string.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::optional<FrameExtents> DrillRun::frame_extents()
{
    const auto items = cardinal_property("_NET_FRAME_EXTENTS");
    // _NET_FRAME_EXTENTS lists left, right, top and bottom. Any other item count, including a
    // missing property, gives nullopt.
    if (items.size() != 4)
        return std::nullopt;
    return FrameExtents{items[0], items[1], items[2], items[3]};
}

OtherClient::OtherClient(const std::string& display, const std::string& title)
{
    m_display = XOpenDisplay(display.c_str());
    if (!m_display)
        throw std::runtime_error("cannot open display " + display);
    const int screen = DefaultScreen(m_display);
    // A second client on its own connection, with a 240 x 120 window that selects key and focus
    // events. The window is mapped and synced before the constructor returns.
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 240, 120, 0,
                                   BlackPixel(m_display, screen), WhitePixel(m_display, screen));
    XStoreName(m_display, m_window, title.c_str());
    XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
}

OtherClient::~OtherClient()
{
    XCloseDisplay(m_display);
}

bool DrillRun::ends_within(milliseconds span) const
{
    const auto deadline = Clock::now() + span;
    // True as soon as the program is no longer running, and false once span passes with it still
    // running.
    while (running()) {
        if (Clock::now() >= deadline)
            return false;
        pause_for(PollPause);
    }
    return true;
}

std::optional<int> DrillRun::wait_exit(milliseconds limit, const std::function<void(const Screen&)>& observer)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const bool window_there = window_exists();
        // The observer sees each screen that decodes while the window exists, once per 5 ms poll.
        if (window_there && observer) {
            const Decoded decoded = read_screen();
            if (decoded.screen)
                observer(*decoded.screen);
        }
        if (m_program->has_ended())
            break;
        // The server takes a client's windows away only once the kernel has
        // closed the client's files, which empties its fd table first: a
        // window gone while that table still holds files was closed by the
        // program itself, before its end.
        if (!window_there && m_window != None && holds_open_files(m_program->pid()))
            m_window_closed_early = true;
        pause_for(PollPause);
    }
    // The status is collected here, with up to 100 ms more, whether the loop ended on the
    // program's end or on the deadline.
    const auto status = m_program->wait(milliseconds{100});
    if (!status)
        ADD_FAILURE() << "the program did not end within " << limit.count() << " ms" << failure_context();
    return status;
}

void DrillRun::kill_server()
{
    // The connection is closed before the server dies, so no Xlib call is left on a dead server.
    // m_window is cleared so window_exists then reports false.
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
    m_window = None;
    kill(m_server->pid(), SIGKILL);
}

bool DrillRun::wait_for_sound(milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::string error;
        if (const auto sound = read_wav(m_wav, error))
            for (std::int16_t sample : sound->samples)
                if (sample != 0)
                    return true;
        pause_for(PollPause);
    }
    ADD_FAILURE() << "no sound reached " << m_wav << failure_context();
    return false;
}

std::optional<Sound> DrillRun::sound(std::string& error) const
{
    return read_wav(m_wav, error);
}

std::string DrillRun::program_log() const
{
    return read_file(m_directory.path() / "program.log");
}

std::string DrillRun::failure_context() const
{
    std::ostringstream out;
    // Both the last good screen and the last decode error are shown when present, followed by the
    // program's output so far.
    if (m_last_screen)
        out << "\nlast screen read:\n" << m_last_screen->dump();
    else
        out << "\nno screen was read";
    if (!m_last_error.empty())
        out << "\nlast picture that did not decode: " << m_last_error;
    const std::string log = program_log();
    if (!log.empty())
        out << "\nprogram output:\n" << log;
    return out.str();
}

} // namespace e2e
