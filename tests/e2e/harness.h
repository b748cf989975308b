// harness.h: the drill run as a learner meets it: a virtual X server of its
// own, the program started under it, its window found, keys typed through
// XTEST, the close button pressed as a window manager would, the window's
// picture read back as cells and the played sound read back from a file.
// What the drill should show is in drill_model.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
// Key symbols only: the rest of X11's headers define names (None, Bool)
// that clash with GoogleTest's.
#include <X11/keysym.h>

#include "screen.h"
#include "sound.h"

struct _XDisplay;

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Generous limits: nothing here may depend on the machine being fast.
constexpr milliseconds StartLimit{30000};
constexpr milliseconds ScreenLimit{10000};
constexpr milliseconds ExitLimit{15000};
// From a key that ends the closing prompt to the process's end: the
// prompt's 100 ms look, a housekeeping turn, the exit sequence and the
// process's teardown. It took up to 3.1 s with eight busy loops and two
// other runs on eight cores, 0.25 s on an idle machine.
constexpr milliseconds LongestEnd{5000};

// A directory of its own for each run, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A child process; killed and reaped with the object if it still runs.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::filesystem::path& log, int keep_fd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Ended (a zombie counts), without reaping it.
    bool has_ended() const;
    // The exit status once it has ended within the limit; a death by signal
    // reads as 128 + the signal's number.
    std::optional<int> wait(milliseconds limit);
    void terminate(milliseconds grace);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Xvfb on a free display, 1280 x 1024 in 24 bits, for the object's life.
class XServer {
public:
    explicit XServer(const std::filesystem::path& directory);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return m_display; }
    pid_t pid() const { return m_process->pid(); }

private:
    std::optional<ChildProcess> m_process;
    std::string m_display;
};

// X11's KeySym and Window.
using KeySymbol = unsigned long;
using WindowId = unsigned long;

enum class Audio { WaveFile, NoDevice };

struct RunOptions {
    // Local time (UTC) at which the program starts, e.g. "2026-12-15 23:59:59".
    std::optional<std::string> start_time;
    Audio audio = Audio::WaveFile;
    // Replaces the virtual server's display, e.g. with one that does not exist.
    std::optional<std::string> display;
    // Another program on the console in place of the drill.
    std::optional<std::string> program;
    // openbox manages the screen before the program starts: it places,
    // decorates and focuses the window, and Alt+Tab is its own. Without it
    // the harness places and focuses the window itself.
    bool window_manager = false;
    // Keys pressed through XTEST before the program starts, while nobody
    // has the keyboard focus, as a launcher's shortcut leaves them; the test
    // lets them go.
    std::vector<KeySymbol> held_at_start;
    // The harness watches for the program's window being made and mapped,
    // so that a test can hold the server there (while_window_is_new).
    bool watch_new_window = false;
    // The program is told the virtual server only by the window library's
    // "-display" argument; DISPLAY then names `display` or is unset.
    bool display_by_argument = false;
};

inline RunOptions starting_at(std::string local_time)
{
    RunOptions options;
    options.start_time = std::move(local_time);
    return options;
}

// A key and the modifiers held around it, pressed and released in turn.
enum Modifier : unsigned { NoModifier = 0, ShiftKey = 1, ControlKey = 2, AltKey = 4 };
struct Stroke {
    KeySymbol key = 0;
    unsigned modifiers = NoModifier;
};
using Strokes = std::vector<Stroke>;
// One stroke per character, with Shift where the keyboard needs it.
Strokes text(std::string_view characters);
Stroke key(KeySymbol key, unsigned modifiers = NoModifier);
Strokes operator+(Strokes left, const Strokes& right);
Strokes operator+(Strokes left, Stroke right);

struct WindowGeometry {
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};
inline void PrintTo(const WindowGeometry& size, std::ostream* out)
{
    *out << size.width << " x " << size.height;
}

// What a program on the console is given: the test's own environment
// without what decides how a program runs, the display, software OpenGL and
// OpenAL Soft writing the sound into the WAV file; its configuration is
// written into the directory.
std::vector<std::string> console_environment(const std::filesystem::path& directory, const std::string& display,
                                             const std::filesystem::path& wav);

// The root window's size when a server answers on the display.
std::optional<WindowGeometry> probe_display(const std::string& display);

enum class DecodeErrors { Fail, Retry };

// The close button's request, as a window manager sends it to a window.
void send_delete_request(_XDisplay* display, WindowId window);

// Where a window stands on the screen and the frame a window manager gave it.
struct WindowPlace {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPlace&) const = default;
};
inline void PrintTo(const WindowPlace& place, std::ostream* out)
{
    *out << "(" << place.x << ", " << place.y << ")";
}
struct FrameExtents {
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};

// Another client's plain top-level window on a connection of its own,
// somewhere for Alt+Tab to go.
class OtherClient {
public:
    OtherClient(const std::string& display, const std::string& title);
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    WindowId window() const { return m_window; }

private:
    _XDisplay* m_display = nullptr;
    WindowId m_window = 0;
};

// One run of the drill: its own X server, the program under it and a
// connection that plays the learner and the window manager.
class DrillRun {
public:
    explicit DrillRun(RunOptions options = {});
    ~DrillRun();
    DrillRun(const DrillRun&) = delete;
    DrillRun& operator=(const DrillRun&) = delete;

    // Waits for the program's viewable window titled "Untitled" and, unless
    // told to keep it, gives it the keyboard focus. False (and a test
    // failure) when none appears.
    enum class Focus { Give, Keep };
    bool wait_for_window(milliseconds limit = StartLimit, Focus focus = Focus::Give);
    // Waits until the window asks for keymap reports: the window loop
    // listens from then on.
    bool wait_listening(milliseconds limit = StartLimit);
    // As soon as the program's window is made (and so after start-up has
    // read the keyboard), or mapped, the server is held for this client alone
    // while the step runs: no request of the program's is carried out
    // meanwhile. False when no window came, or when it listened for keymap
    // reports already. Needs RunOptions::watch_new_window.
    enum class WindowStage { Made, Mapped };
    bool while_window_is_new(const std::function<void()>& step, WindowStage stage = WindowStage::Made,
                             milliseconds limit = StartLimit);
    bool window_exists();
    // Any viewable window titled "Untitled" on the server.
    bool any_drill_window();
    std::optional<WindowGeometry> geometry();
    std::optional<std::string> title();
    WindowGeometry root_geometry();

    // The window's picture as the X server holds it.
    std::optional<Image> capture();
    Decoded read_screen(Placement placement = {});
    // Polls the picture until the predicate holds. A picture that does not
    // decode fails at once (DecodeErrors::Fail) unless it comes before the
    // first picture that decoded, which the window shows before its first
    // drawing. On failure the last screen read is printed.
    bool wait_screen(const std::function<bool(const Screen&)>& holds, const std::string& what,
                     milliseconds limit = ScreenLimit, Placement placement = {},
                     DecodeErrors errors = DecodeErrors::Fail);
    // The last screen that decoded.
    const std::optional<Screen>& last_screen() const { return m_last_screen; }

    void send(const Strokes& strokes);
    void send(Stroke stroke) { send(Strokes{stroke}); }
    // Every press and release of the strokes sent while the program is
    // stopped, so that it reads them in one batch.
    void send_together(const Strokes& strokes);
    // One key pressed, or released, alone.
    void press(KeySymbol key);
    void release(KeySymbol key);
    // The keyboard focus given to nobody, as if another window took it; the
    // next send() gives it back.
    void focus_away();
    // Alt+Tab as a person types it, leaving the window manager's switcher
    // time to come up before Alt goes up: sent at machine speed within a
    // second or so of a window being mapped, openbox switches nowhere.
    void alt_tab();
    // The close button's request, as a window manager sends it.
    void close_window();
    // The close button of the window manager's frame: its request to the
    // window manager, which passes it on to the window.
    void close_through_window_manager();
    // The middle of the frame's close button on the screen; none when the
    // window stands in no frame with buttons.
    std::optional<WindowPlace> close_button_place();
    // A click of the left button at a place on the screen.
    void click(WindowPlace place);

    // The maximize button's request (_NET_WM_STATE), as a pager or the
    // frame sends it to the window manager; back once it has been handled.
    void ask_to_maximize();

    // The window that has the keyboard focus, as the X server says.
    WindowId input_focus();
    // Waits until the window (the program's, by default) has the focus.
    bool wait_focus(WindowId window = 0, milliseconds limit = ScreenLimit);
    WindowId window() const { return m_window; }
    std::optional<WindowPlace> place_on_screen();
    // A property of the program's window: a text (STRING or UTF8_STRING)
    // with the type it has, atom names, or cardinals.
    std::optional<std::pair<std::string, std::string>> text_property(const std::string& name);
    std::vector<std::string> atom_property(const std::string& name);
    std::vector<long> cardinal_property(const std::string& name);
    // WM_CLASS: instance and class.
    std::optional<std::pair<std::string, std::string>> class_hint();
    std::optional<FrameExtents> frame_extents();

    // Waits for the end of the program, watching that its window stays until
    // then and handing every screen read meanwhile to the observer.
    std::optional<int> wait_exit(milliseconds limit = ExitLimit,
                                 const std::function<void(const Screen&)>& observer = {});
    bool window_closed_before_exit() const { return m_window_closed_early; }
    // Whether the program ends within the span, seen as soon as it does.
    bool ends_within(milliseconds span) const;
    bool running() const { return !m_program->has_ended(); }
    // The X server killed under the program. This side's connection is
    // closed first, as Xlib would end the test on its loss; afterwards only
    // wait_exit, running and program_log may be used.
    void kill_server();

    // Waits until the sound file holds a non-silent sample.
    bool wait_for_sound(milliseconds limit = ScreenLimit);
    std::optional<Sound> sound(std::string& error) const;
    // The program's own output, for failure messages.
    std::string program_log() const;
    const std::string& display_name() const { return m_display_name; }

private:
    WindowId find_window();
    // Polls until the condition holds; false once the limit passes or the
    // program has ended.
    bool poll_while_running(const std::function<bool()>& holds, milliseconds limit, milliseconds every);
    void fake_stroke(const Stroke& stroke);
    void start_window_manager(const std::vector<std::string>& environment);
    bool managed();
    void place();
    void focus();
    std::string failure_context() const;

    RunOptions m_options;
    TempDir m_directory;
    std::optional<XServer> m_server;
    std::optional<ChildProcess> m_window_manager;
    std::string m_display_name;
    std::filesystem::path m_wav;
    std::optional<ChildProcess> m_program;
    _XDisplay* m_display = nullptr;
    WindowId m_window = 0;
    bool m_seen_good_picture = false;
    bool m_window_closed_early = false;
    std::optional<Screen> m_last_screen;
    std::string m_last_error;
};

} // namespace e2e
