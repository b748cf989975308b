// startup.cpp: the console's start-up on the main thread, the redisplay
// timer, the reshape report and the display-mode cycle.
#include "console/startup.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>

#include "console/alert.h"
#include "console/housekeeping.h"
#include "console/keyboard.h"
#include "console/picture_builder.h"
#include "console/presentation.h"
#include "console/text_screen.h"
#include "console/tone.h"
#include "console/window_state.h"
#include "platform/process.h"
#include "platform/program_path.h"
#include "platform/sleep.h"
#include "platform/threads.h"
#include "platform/window_display.h"
#include "platform/window_frame.h"
#include "platform/window_loop.h"
#include "platform/x_errors.h"

namespace console {

namespace {

// freeglut's own fatal errors end the process with status 1, as freeglut
// does, but without exit's clean-up, which would pull the console's tables
// from under the threads already running.
void window_library_fatal_error(const char* format, va_list arguments)
{
    std::fputs("freeglut: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    platform::end_process(1);
}

constexpr int WindowDisplayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
static_assert(WindowDisplayMode == 18);
constexpr char UntitledWindow[] = "Untitled";
constexpr unsigned FirstTickMs = 8;
constexpr int TickSleepMs = 4;
constexpr std::uint32_t OpaqueAlpha = 0xFF000000;

// The pointer as the window library last reported it; only features the
// drill does not use would read it.
int mouse_x = 0;
int mouse_y = 0;

EventModifiers window_event_modifiers()
{
    const platform::KeyModifiers held = platform::current_key_modifiers();
    return {held.shift, held.ctrl, held.alt};
}

void record_mouse(int x, int y)
{
    mouse_x = x;
    mouse_y = y;
}

void set_working_directory()
{
    platform::change_directory(working_directory_of(platform::program_path()));
}

void register_callbacks()
{
    glutDisplayFunc(&present_picture);
    platform::start_window_timer(FirstTickMs, &redisplay_tick, 0);
    glutMouseFunc([](int, int, int x, int y) { record_mouse(x, y); });
    glutMotionFunc(&record_mouse);
    glutPassiveMotionFunc(&record_mouse);
    glutReshapeFunc(&window_resized);
    glutMouseWheelFunc([](int, int, int x, int y) { record_mouse(x, y); });
}

} // namespace

void start_console(int argc, char** argv, const Program& program)
{
    // The key-state layer and the message boxes open the display the window
    // will open, whatever DISPLAY says; setenv is safe only while the
    // process has no other thread.
    platform::follow_window_display(argc, argv);
    // Xlib must know of threads before its first call anywhere in the
    // process, and the key-state layer makes one on a connection of its own
    // while the tables are set up.
    platform::prepare_window_system();
    platform::install_x_error_handlers();

    reset_software_frames();
    reset_presentation();
    // The hardware-image list and its mutex need no making: they exist
    // from the start.
    open_audio();
    set_working_directory();

    program.record_time_base();
    init_keyboard();
    for (auto& colour : vga_colours)
        colour |= OpaqueAlpha;
    copy_glyph_sets();

    set_up_text_mode();

    platform::start_thread(program.run);
    platform::start_thread(&timer_event_thread);
    housekeeping_started.store(true, std::memory_order_release);
    platform::start_thread(&housekeeping_thread);

    glutInitErrorFunc(&window_library_fatal_error);
    glutInit(&argc, argv);
    glutInitDisplayMode(WindowDisplayMode);
    glutInitWindowSize(PictureWidth, PictureHeight);
    if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0)
        platform::end_process(1);
    glutCreateWindow(UntitledWindow);
    platform::set_up_window_frame(UntitledWindow, PictureWidth, PictureHeight);

    if (const GLenum status = glewInit(); status != GLEW_OK)
        show_alert(reinterpret_cast<const char*>(glewGetErrorString(status)));
    have_framebuffer_objects = glewIsSupported("GL_EXT_framebuffer_object") ? 1 : 0;

    event_modifiers = &window_event_modifiers;
    display_mode_step = &next_display_mode;
    register_callbacks();

    // The window layer reports the keys itself, in the window's order, in
    // place of freeglut's key callbacks.
    platform::run_window_loop({&char_key_event, &special_key_event, &window_key_hook, &special_key_is_held});
}

void redisplay_tick(int)
{
    glutPostRedisplay();
    int next_ms = static_cast<int>(1000.0 / presentation_rate);
    platform::sleep_ms(TickSleepMs);
    next_ms -= TickSleepMs;
    if (next_ms <= 0)
        next_ms = 1;
    platform::start_window_timer(static_cast<unsigned>(next_ms), &redisplay_tick, 0);
}

void window_resized(int width, int height)
{
    window_width = width;
    window_height = height;
    reshape_pending = 0;
    force_present = 1;
    set_render_mode(0);
}

void next_display_mode()
{
    int mode = full_screen_request != -1 ? full_screen_request : full_screen_mode;
    int smooth = full_screen_smooth;
    if (mode == 2 && smooth == 1) {
        mode = 0;
    } else if (smooth == 0 && mode != 0) {
        smooth = 1;
    } else {
        ++mode;
        smooth = 0;
    }
    full_screen_smooth = smooth;
    // A step back to the mode already shown withdraws a request still
    // waiting; left standing, it would switch to the mode stepped past.
    full_screen_request = mode != full_screen_mode ? mode : -1;
}

std::string working_directory_of(const std::string& program_path)
{
    const auto cut = program_path.find_last_of("\\/:");
    if (cut == std::string::npos)
        return program_path;
    if (program_path[cut] == ':')
        return program_path.substr(0, cut + 1);
    return program_path.substr(0, cut);
}

} // namespace console
