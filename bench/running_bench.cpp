// running_bench.cpp: figures of the running drill under a virtual X server:
// start-up, key to screen, idle processor time and the resident set, against
// their goals. The drill is played through the end-to-end harness; its idle
// time and resident set are set beside those of the cadence floor
// (cadence_floor.cpp), which runs under a server of its own at the same time.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "console/font_vga.h"
#include "drill_model.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Clock;

constexpr const char* DrillProgramName = "multiplication-drill";
constexpr const char* FloorProgram = CADENCE_FLOOR_PROGRAM;
constexpr int StartRuns = 5;
constexpr int Exercises = 100;
constexpr auto IdleSpan = 10s;
constexpr auto Settle = 1s;
constexpr double IdleRatioGoal = 1.05;
constexpr double ResidentRatioGoal = 1.10;
constexpr double KeyMedianGoalMs = 33;
constexpr double KeyP95GoalMs = 52;
// Each typed answer is the product followed by ".00": the same value, and
// more keys to time.
constexpr const char* AnswerTail = ".00";
constexpr std::uint32_t Ink = 0xAAAAAA;
constexpr std::uint32_t Paper = 0x000000;

double seconds_since_boot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The fields of /proc/PID/stat after the command's closing parenthesis, so
// that field n of the file is element n - 3.
std::vector<std::string> stat_fields(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::vector<std::string> fields;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

std::vector<std::string> stat_fields(pid_t pid)
{
    return stat_fields(std::filesystem::path("/proc/" + std::to_string(pid) + "/stat"));
}

// User and system time of all the process's threads, in seconds.
std::optional<double> processor_seconds(pid_t pid)
{
    const auto fields = stat_fields(pid);
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<double> start_since_boot(pid_t pid)
{
    const auto fields = stat_fields(pid);
    if (fields.size() < 20)
        return std::nullopt;
    return std::stod(fields[19]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<long> resident_kib(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return std::nullopt;
}

// The least of a second's samples: a texture or sound block that is being
// replaced at the moment of one sample does not count.
std::optional<long> settled_resident_kib(pid_t pid)
{
    std::optional<long> least;
    for (int sample = 0; sample < 20; ++sample) {
        const auto now = resident_kib(pid);
        if (now && (!least || *now < *least))
            least = now;
        std::this_thread::sleep_for(50ms);
    }
    return least;
}

// Processor seconds of the process: all of it, and split into the software
// rasteriser's threads of the GL library, the window thread (the main one)
// and all the others.
struct ProcessorSeconds {
    double total = 0;
    double rasteriser = 0;
    double window = 0;
    double other = 0;

    ProcessorSeconds operator-(const ProcessorSeconds& earlier) const
    {
        return {total - earlier.total, rasteriser - earlier.rasteriser, window - earlier.window, other - earlier.other};
    }
    ProcessorSeconds operator/(double span) const { return {total / span, rasteriser / span, window / span, other / span}; }
};

std::optional<ProcessorSeconds> processor_split(pid_t pid)
{
    const auto total = processor_seconds(pid);
    if (!total)
        return std::nullopt;
    ProcessorSeconds seconds;
    seconds.total = *total;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm_file(task.path() / "comm");
        std::string comm;
        std::getline(comm_file, comm);
        const auto fields = stat_fields(task.path() / "stat");
        if (fields.size() < 13)
            continue;
        const double used = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
        if (comm.starts_with("llvmpipe"))
            seconds.rasteriser += used;
        else if (task.path().filename() == std::to_string(pid))
            seconds.window += used;
        else
            seconds.other += used;
    }
    return seconds;
}

// The shares of a core that each process took over the same span.
std::pair<std::optional<ProcessorSeconds>, std::optional<ProcessorSeconds>> idle_shares(pid_t drill, pid_t floor)
{
    const auto drill_before = processor_split(drill);
    const auto floor_before = processor_split(floor);
    const auto start = Clock::now();
    std::this_thread::sleep_for(IdleSpan);
    const auto drill_after = processor_split(drill);
    const auto floor_after = processor_split(floor);
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    const auto share = [span](const auto& before, const auto& after) -> std::optional<ProcessorSeconds> {
        if (!before || !after)
            return std::nullopt;
        return (*after - *before) / span;
    };
    return {share(drill_before, drill_after), share(floor_before, floor_after)};
}

// The harness starts the program as a child of this process; until the child
// has replaced itself with the program it goes by this process's name.
std::optional<pid_t> find_child_named(const std::string& name)
{
    std::optional<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(id);
        const auto fields = stat_fields(pid);
        if (fields.size() < 2 || std::stoi(fields[1]) != getpid())
            continue;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe.filename() == name)
            found = pid;
    }
    return found;
}

std::optional<pid_t> child_named(const std::string& name)
{
    const auto deadline = Clock::now() + e2e::StartLimit;
    while (Clock::now() < deadline) {
        if (const auto pid = find_child_named(name))
            return pid;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The cell shows the character in light grey on black; the cursor's line is
// not looked at.
bool cell_shows(const e2e::Image& image, int column, int row, char character)
{
    if (image.width != e2e::PictureWidth || image.height != e2e::PictureHeight)
        return false;
    const auto glyph = console::glyph_8x16(static_cast<std::uint8_t>(character));
    for (int y = 0; y < e2e::CellHeight; ++y) {
        if (y == e2e::CursorLine)
            continue;
        for (int x = 0; x < e2e::CellWidth; ++x) {
            const bool lit = (glyph[static_cast<std::size_t>(y)] >> (7 - x) & 1) != 0;
            const std::uint32_t shown = image.at((column - 1) * e2e::CellWidth + x, (row - 1) * e2e::CellHeight + y);
            if ((shown & 0xFFFFFF) != (lit ? Ink : Paper))
                return false;
        }
    }
    return true;
}

bool shows_text(const e2e::Screen& screen)
{
    return std::any_of(screen.cells.begin(), screen.cells.end(), [](const e2e::Cell& cell) { return cell.character != ' '; });
}

// Keys pressed on a connection of our own: the harness's send pauses after
// every key, and the time of the press must be known to the millisecond.
class KeyPresser {
public:
    explicit KeyPresser(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~KeyPresser()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    KeyPresser(const KeyPresser&) = delete;
    KeyPresser& operator=(const KeyPresser&) = delete;
    bool ready() const { return m_display != nullptr; }

    // The moment the server has taken the press.
    Clock::time_point press(char character)
    {
        const KeyCode code = XKeysymToKeycode(m_display, static_cast<KeySym>(static_cast<unsigned char>(character)));
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XSync(m_display, False);
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        return pressed;
    }

private:
    Display* m_display;
};

// A figure of the drill, with the floor's beside it where there is one.
struct Row {
    std::string figure;
    std::string drill;
    std::string floor;
    std::string ratio;
    std::string goal;
    std::optional<bool> met;
};

std::vector<Row> rows;

std::string formatted(double value, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void add(const std::string& figure, double value, const char* format, const std::string& goal, std::optional<bool> met)
{
    rows.push_back(Row{figure, formatted(value, format), "", "", goal, met});
}

// The ratio's goal, if any, is a most.
void add_beside(const std::string& figure, double drill, double floor, const char* format, std::optional<double> goal)
{
    const double ratio = drill / floor;
    rows.push_back(Row{figure, formatted(drill, format), formatted(floor, format), formatted(ratio, "%.3f"),
                       goal ? formatted(*goal, "<= %.2f x") : "", goal ? std::optional(ratio <= *goal) : std::nullopt});
}

void add_missing(const std::string& figure, const std::string& goal, const std::string& why)
{
    rows.push_back(Row{figure, "not measured: " + why, "", "", goal, false});
}

// From the process's start to the first picture that the window shows.
std::optional<double> start_up_seconds(e2e::DrillRun& run)
{
    const auto pid = child_named(DrillProgramName);
    if (!pid) {
        std::fprintf(stderr, "the program's process was not found\n");
        return std::nullopt;
    }
    const auto started = start_since_boot(*pid);
    if (!started || !run.wait_for_window())
        return std::nullopt;
    // Before its first drawing the window holds no picture of the screen:
    // the first picture is the first image that reads as text cells with the
    // drill's text on them.
    const auto deadline = Clock::now() + e2e::StartLimit;
    while (Clock::now() < deadline && run.running()) {
        const e2e::Decoded decoded = run.read_screen();
        if (decoded.screen && shows_text(*decoded.screen))
            return seconds_since_boot() - *started;
        std::this_thread::sleep_for(1ms);
    }
    std::fprintf(stderr, "no picture with text appeared\n");
    return std::nullopt;
}

void measure_start_up(std::vector<double>& figures)
{
    for (int attempt = 0; attempt < StartRuns - 1; ++attempt) {
        e2e::DrillRun run;
        if (const auto seconds = start_up_seconds(run))
            figures.push_back(*seconds);
        run.close_window();
        run.wait_exit();
    }
}

struct KeyTimes {
    std::vector<double> milliseconds;
    double capture_ms_sum = 0;
    int captures = 0;
};

// Types the answer key by key, each after a random pause so that the keys
// fall anywhere in the console's cadence, and times each digit's echo.
bool type_timed(e2e::DrillRun& run, KeyPresser& keys, const std::string& typed, int column, int row, KeyTimes& times,
                std::mt19937& random)
{
    std::uniform_int_distribution<int> pause_us(0, 40000);
    for (std::size_t i = 0; i < typed.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        const auto pressed = keys.press(typed[i]);
        const auto deadline = pressed + e2e::ScreenLimit;
        bool shown = false;
        while (!shown && Clock::now() < deadline) {
            const auto before = Clock::now();
            const auto image = run.capture();
            const auto after = Clock::now();
            times.capture_ms_sum += std::chrono::duration<double, std::milli>(after - before).count();
            ++times.captures;
            shown = image && cell_shows(*image, column + static_cast<int>(i), row, typed[i]);
            if (shown && typed[i] >= '0' && typed[i] <= '9')
                times.milliseconds.push_back(std::chrono::duration<double, std::milli>(after - pressed).count());
        }
        if (!shown) {
            std::fprintf(stderr, "the echo of '%c' did not show\n", typed[i]);
            return false;
        }
    }
    return true;
}

// The cadence floor under an X server of its own, set up as the harness sets
// up the drill's: the same server, software OpenGL and the wave-file sound.
class CadenceFloor {
public:
    CadenceFloor() : m_server(m_directory.path())
    {
        const auto environment =
            e2e::console_environment(m_directory.path(), m_server.display(), m_directory.path() / "sound.wav");
        m_program.emplace(std::vector<std::string>{FloorProgram}, environment, log());
    }

    pid_t pid() const { return m_program->pid(); }

    // Once it has drawn its window for the first time.
    bool wait_drawn()
    {
        const auto deadline = Clock::now() + e2e::StartLimit;
        while (Clock::now() < deadline && !m_program->has_ended()) {
            std::ifstream file(log());
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.find("drawn") != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "the cadence floor did not draw\n");
        return false;
    }

private:
    std::filesystem::path log() const { return m_directory.path() / "floor.log"; }

    e2e::TempDir m_directory;
    e2e::XServer m_server;
    std::optional<e2e::ChildProcess> m_program;
};

struct MainRun {
    std::optional<double> start_up;
    std::optional<ProcessorSeconds> idle;
    std::optional<ProcessorSeconds> floor_idle;
    bool idle_attempted = false;
    std::optional<long> floor_rss;
    std::optional<long> rss_first;
    std::optional<long> rss_end;
    KeyTimes keys;
    std::optional<int> status;
};

MainRun measure_main_run()
{
    MainRun result;
    e2e::DrillRun run;
    result.start_up = start_up_seconds(run);
    const auto pid = child_named(DrillProgramName);
    KeyPresser keys(run.display_name());
    if (!pid || !result.start_up || !keys.ready())
        return result;
    e2e::DrillPlay play(run);
    std::mt19937 random(20261215);

    for (int number = 1; number <= Exercises; ++number) {
        const auto exercise = play.next_question();
        if (!exercise)
            return result;
        if (number == 1) {
            // The drill waits for the first answer while the floor runs
            // beside it, so that both meet the same load of the machine.
            result.idle_attempted = true;
            CadenceFloor floor;
            const bool drawn = floor.wait_drawn();
            std::this_thread::sleep_for(Settle);
            if (drawn) {
                std::tie(result.idle, result.floor_idle) = idle_shares(*pid, floor.pid());
                result.floor_rss = settled_resident_kib(floor.pid());
            }
        }
        if (number == 2)
            result.rss_first = settled_resident_kib(*pid);
        const std::string typed = std::to_string(exercise->product()) + AnswerTail;
        const int row = play.transcript().current_row();
        const int column = static_cast<int>(play.transcript().current().size()) + 1;
        if (!type_timed(run, keys, typed, column, row, result.keys, random))
            return result;
        run.send(e2e::key(XK_Return));
        play.transcript().write(typed);
        play.transcript().end_line();
        play.expect_feedback(*exercise, exercise->product());
    }
    if (!play.wait_closing_prompt())
        return result;
    result.rss_end = settled_resident_kib(*pid);
    run.send(e2e::key(XK_space));
    result.status = run.wait_exit();
    return result;
}

void print_rows()
{
    std::printf("\n| figure | drill | cadence floor | ratio | goal | |\n|---|---:|---:|---:|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.drill.c_str(), row.floor.c_str(),
                    row.ratio.c_str(), row.goal.c_str(), row.met ? (*row.met ? "met" : "MISSED") : "");
}

} // namespace

int main()
{
    std::printf("Playing the drill under a virtual X server (about a minute)...\n");
    std::fflush(stdout);
    MainRun main_run = measure_main_run();
    std::vector<double> starts;
    if (main_run.start_up)
        starts.push_back(*main_run.start_up);
    measure_start_up(starts);

    const auto& keys = main_run.keys.milliseconds;
    const std::string key_goals = formatted(KeyMedianGoalMs, "median <= %.0f ms") + formatted(KeyP95GoalMs, ", p95 <= %.0f ms");
    if (keys.size() >= 200) {
        const double median = percentile(keys, 0.5);
        const double p95 = percentile(keys, 0.95);
        add("key to screen, median (" + std::to_string(keys.size()) + " digits)", median, "%.1f ms",
            formatted(KeyMedianGoalMs, "<= %.0f ms"), median <= KeyMedianGoalMs);
        add("key to screen, 95th percentile", p95, "%.1f ms", formatted(KeyP95GoalMs, "<= %.0f ms"), p95 <= KeyP95GoalMs);
        add("key to screen, fastest", percentile(keys, 0), "%.1f ms", "", std::nullopt);
        add("key to screen, slowest", percentile(keys, 1), "%.1f ms", "", std::nullopt);
        add("window read, mean (the timing's resolution)", main_run.keys.capture_ms_sum / main_run.keys.captures, "%.2f ms", "",
            std::nullopt);
    } else {
        add_missing("key to screen", key_goals, std::to_string(keys.size()) + " digits timed");
    }
    const std::string idle_goal = formatted(IdleRatioGoal, "<= %.2f x");
    if (main_run.idle && main_run.floor_idle) {
        const ProcessorSeconds& drill = *main_run.idle;
        const ProcessorSeconds& floor = *main_run.floor_idle;
        add_beside("idle processor time over 10 s, % of a core", drill.total * 100, floor.total * 100, "%.2f %%", IdleRatioGoal);
        add_beside("  of which the GL library's software rasteriser threads", drill.rasteriser * 100, floor.rasteriser * 100,
                   "%.2f %%", std::nullopt);
        add_beside("  of which the window thread", drill.window * 100, floor.window * 100, "%.2f %%", std::nullopt);
        add_beside("  of which all other threads", drill.other * 100, floor.other * 100, "%.2f %%", std::nullopt);
    } else {
        add_missing("idle processor time", idle_goal,
                    main_run.idle_attempted ? "the cadence floor did not draw" : "the run did not reach its first question");
    }
    if (!starts.empty()) {
        const double median = percentile(starts, 0.5);
        add("start-up, median of " + std::to_string(starts.size()), median, "%.3f s", "<= 1.3 s", median <= 1.3);
        add("start-up, slowest", percentile(starts, 1), "%.3f s", "", std::nullopt);
    } else {
        add_missing("start-up", "<= 1.3 s", "no first picture");
    }
    if (main_run.rss_first && main_run.rss_end) {
        const long growth = *main_run.rss_end - *main_run.rss_first;
        add("resident set after exercise 1", static_cast<double>(*main_run.rss_first), "%.0f KiB", "", std::nullopt);
        add("resident set after exercise 100", static_cast<double>(*main_run.rss_end), "%.0f KiB", "", std::nullopt);
        add("growth over the run", static_cast<double>(growth), "%.0f KiB", "<= 256 KiB", growth <= 256);
    } else {
        add_missing("resident set", "growth <= 256 KiB", "the run did not reach its end");
    }
    const std::string resident_goal = formatted(ResidentRatioGoal, "<= %.2f x");
    if (main_run.floor_rss && main_run.rss_end)
        add_beside("resident set", static_cast<double>(*main_run.rss_end),
                   static_cast<double>(*main_run.floor_rss), "%.0f KiB", ResidentRatioGoal);
    else
        add_missing("resident set to the cadence floor", resident_goal,
                    main_run.floor_rss ? "the run did not reach its end" : "the cadence floor was not measured");
    if (main_run.status)
        add("exit status after the closing prompt", *main_run.status, "%.0f", "0", *main_run.status == 0);
    else
        add_missing("exit status", "0", "the run did not end");
    print_rows();
    const bool complete = std::none_of(rows.begin(), rows.end(), [](const Row& row) { return row.drill.starts_with("not measured"); });
    return complete ? 0 : 1;
}
