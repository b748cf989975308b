// A storm of random keys typed while the drill runs: characters, control
// keys, modifiers, function and arrow keys and held keys that repeat, never
// the keys that stop or pause the run. The drill must keep running with its
// answer lines acceptable, its key ring bounded and its memory flat, and
// then end normally.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "console/acceptance.h"
#include "drill_model.h"
#include "harness.h"

namespace {

using namespace e2e;
using std::chrono::milliseconds;

constexpr int StormEvents = 20000;
constexpr int EventsPerBurst = 10;
constexpr milliseconds BurstPause{15};
constexpr milliseconds CheckEvery{150};
// Enter ends an exercise: few enough that the drill cannot reach its end.
constexpr int MostEnters = 40;
constexpr int RingCapacity = 15;
constexpr long RssGrowthLimitKb = 2048;
constexpr unsigned Seed = 20261215;
constexpr milliseconds AltSettles{50};
constexpr std::size_t RecentEvents = 60;

bool acceptable(const std::string& line)
{
    float value = 0.0f;
    return console::accept_field(line, value) == console::Acceptance::Accepted;
}

// The lines after every "? " prompt on rows 1 to 24, with their rows.
std::vector<std::pair<int, std::string>> answer_lines(const e2e::Screen& screen)
{
    std::vector<std::pair<int, std::string>> lines;
    for (int row = 1; row <= 24; ++row) {
        const std::string text = screen.row(row);
        if (text == "?")
            lines.emplace_back(row, "");
        else if (text.starts_with("? "))
            lines.emplace_back(row, text.substr(2));
    }
    return lines;
}

// Answer lines that do not read as the rules allow. The lowest may show for
// a moment the one refused character that the entry echoes and takes away.
std::vector<std::pair<int, std::string>> unacceptable_lines(const e2e::Screen& screen)
{
    const auto lines = answer_lines(screen);
    std::vector<std::pair<int, std::string>> bad;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i].second;
        const bool last = i + 1 == lines.size();
        if (!acceptable(line) && !(last && acceptable(line.substr(0, line.size() - 1))))
            bad.push_back(lines[i]);
    }
    return bad;
}

// The program's process: the drill under the run's own display.
std::optional<int> program_pid(const std::string& display)
{
    const std::string wanted = "DISPLAY=" + display;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || exe.filename() != "multiplication-drill")
            continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == wanted)
                return std::stoi(name);
    }
    return std::nullopt;
}

long resident_kb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// Types on a connection of its own, as fast as the storm needs.
class Storm {
public:
    explicit Storm(const std::string& display) : m_display(XOpenDisplay(display.c_str())), m_random(Seed) {}
    ~Storm()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Storm(const Storm&) = delete;
    Storm& operator=(const Storm&) = delete;

    bool connected() const { return m_display != nullptr; }
    int events() const { return m_events; }
    int enters() const { return m_enters; }
    int repeats_held() const { return m_holds; }

    // One random key event, or a key held until it repeats.
    void step()
    {
        const unsigned pick = m_random() % 1000;
        if (pick < 120) {
            toggle(Modifiers[m_random() % Modifiers.size()]);
        } else if (pick < 125) {
            stroke(XK_Caps_Lock);
        } else if (pick < 126) {
            const KeySymbol key = Characters[m_random() % Characters.size()];
            hold(ends_line(key) ? XK_1 : key);
        } else if (pick < 128 && m_enters < MostEnters) {
            enter(XK_Return);
        } else if (pick < 230) {
            stroke(Controls[m_random() % Controls.size()]);
        } else if (pick < 380) {
            stroke(Specials[m_random() % Specials.size()]);
        } else {
            const KeySymbol key = Characters[m_random() % Characters.size()];
            // With Ctrl, M and J end the line as Enter does.
            if (ends_line(key)) {
                if (m_enters < MostEnters)
                    enter(key);
                return;
            }
            stroke(key);
        }
    }

    // The last events sent, pressed (+) and released (-), for a failure message.
    std::string recent() const
    {
        std::string events;
        for (const std::string& event : m_recent)
            events += event + " ";
        return events;
    }

    void release_all()
    {
        for (const KeySymbol modifier : Modifiers)
            release(modifier);
        flush();
    }

    void flush() { XSync(m_display, False); }

    // Keys sent at once, with no pause between them.
    void burst(KeySymbol key, int count, unsigned modifier = 0)
    {
        if (modifier)
            event(modifier, true);
        for (int i = 0; i < count; ++i) {
            event(key, true);
            event(key, false);
        }
        if (modifier)
            event(modifier, false);
        flush();
    }

private:
    static constexpr std::array<KeySymbol, 6> Modifiers = {XK_Shift_L, XK_Shift_R, XK_Control_L,
                                                             XK_Control_R, XK_Alt_L, XK_Alt_R};
    static constexpr std::array<KeySymbol, 4> Controls = {XK_BackSpace, XK_Tab, XK_Escape, XK_Delete};
    static constexpr std::array<KeySymbol, 21> Specials = {
        XK_F1, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9, XK_F10, XK_F11,
        XK_F12, XK_Left, XK_Up, XK_Right, XK_Down, XK_Home, XK_End, XK_Prior, XK_Next, XK_Insert};
    // Digits and the letters and signs of numbers come more often; Shift
    // held at random gives their other level.
    static constexpr std::array<KeySymbol, 64> Characters = {
        XK_0, XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9,
        XK_0, XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9,
        XK_minus, XK_period, XK_e, XK_h, XK_o, XK_apostrophe, XK_minus, XK_period, XK_e, XK_7,
        XK_a, XK_b, XK_c, XK_d, XK_f, XK_g, XK_i, XK_j, XK_k, XK_l, XK_m, XK_n, XK_p, XK_q, XK_r,
        XK_s, XK_t, XK_u, XK_v, XK_w, XK_x, XK_y, XK_z, XK_space, XK_comma, XK_equal, XK_semicolon,
        XK_slash, XK_backslash, XK_bracketleft, XK_bracketright, XK_grave, XK_d, XK_e};

    bool down(KeySymbol key) const { return std::find(m_down.begin(), m_down.end(), key) != m_down.end(); }
    bool ends_line(KeySymbol key) const
    {
        return (key == XK_m || key == XK_j) && (down(XK_Control_L) || down(XK_Control_R));
    }

    void event(KeySymbol key, bool press)
    {
        // A key the server's keyboard lacks is left out.
        const KeyCode code = XKeysymToKeycode(m_display, key);
        if (code == 0)
            return;
        XTestFakeKeyEvent(m_display, code, press ? True : False, CurrentTime);
        ++m_events;
        m_recent.push_back((press ? "+" : "-") + std::string(XKeysymToString(key)));
        if (m_recent.size() > RecentEvents)
            m_recent.pop_front();
    }

    void stroke(KeySymbol key)
    {
        event(key, true);
        event(key, false);
    }

    void toggle(KeySymbol modifier)
    {
        if (down(modifier)) {
            release(modifier);
            return;
        }
        event(modifier, true);
        m_down.push_back(modifier);
    }

    void release(KeySymbol modifier)
    {
        if (!down(modifier))
            return;
        event(modifier, false);
        m_down.erase(std::find(m_down.begin(), m_down.end(), modifier));
    }

    // The program reads the modifiers' state when it handles a key, not as
    // it was when the key went down: Alt is let go, and seen to be, before
    // a key that ends the line, or Alt+Enter would step the display mode.
    void enter(KeySymbol key)
    {
        release(XK_Alt_L);
        release(XK_Alt_R);
        flush();
        std::this_thread::sleep_for(AltSettles);
        stroke(key);
        flush();
        std::this_thread::sleep_for(AltSettles);
        ++m_enters;
    }

    // Long enough for the server's auto-repeat to start and run a while.
    void hold(KeySymbol key)
    {
        event(key, true);
        flush();
        std::this_thread::sleep_for(milliseconds{900});
        event(key, false);
        ++m_holds;
    }

    Display* m_display;
    std::mt19937 m_random;
    std::vector<KeySymbol> m_down;
    std::deque<std::string> m_recent;
    int m_events = 0;
    int m_enters = 0;
    int m_holds = 0;
};

// Waits until the screen has stood still for a while; gives the screen.
std::optional<e2e::Screen> settled(DrillRun& run, milliseconds still = milliseconds{600})
{
    std::optional<e2e::Screen> last;
    std::string error;
    auto since = Clock::now();
    const auto deadline = Clock::now() + ScreenLimit * 3;
    while (Clock::now() < deadline) {
        const Decoded decoded = run.read_screen();
        error = decoded.error;
        if (decoded.screen) {
            if (!last || !last->same_cells(*decoded.screen)) {
                last = decoded.screen;
                since = Clock::now();
            } else if (Clock::now() - since >= still) {
                return last;
            }
        }
        std::this_thread::sleep_for(milliseconds{20});
    }
    ADD_FAILURE() << "the screen never stood still: " << error << (last ? "; last read:\n" + last->dump() : std::string());
    return std::nullopt;
}

std::string current_line(const e2e::Screen& screen)
{
    const auto lines = answer_lines(screen);
    return lines.empty() ? std::string("(no prompt)") : lines.back().second;
}

// Plays from the waiting prompt to the closing prompt with right answers.
bool finish_drill(DrillRun& run)
{
    for (int guard = 0; guard < 200; ++guard) {
        const auto screen = settled(run, milliseconds{200});
        if (!screen)
            return false;
        if (screen->row(25) == ClosingPrompt)
            return true;
        const auto lines = answer_lines(*screen);
        if (lines.empty() || lines.back().first < 2)
            return false;
        int first = 0;
        int second = 0;
        char end = 0;
        const std::string question_row = screen->row(lines.back().first - 1);
        if (std::sscanf(question_row.c_str(), " %d * %d %c", &first, &second, &end) != 3 || end != '=')
            return false;
        run.send(text(std::to_string(first * second)) + key(XK_Return));
    }
    return false;
}

TEST(KeyStorm, TwentyThousandRandomKeysLeaveTheDrillSoundAndItEndsNormally)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    ASSERT_TRUE(play.next_question());
    const auto pid = program_pid(run.display_name());
    ASSERT_TRUE(pid) << "the program's process was not found";
    Storm storm(run.display_name());
    ASSERT_TRUE(storm.connected());

    // Given the storm, with the screen checked as it goes.
    long warm_rss = -1;
    int screens_checked = 0;
    auto next_check = Clock::now() + CheckEvery;
    while (storm.events() < StormEvents) {
        for (int i = 0; i < EventsPerBurst; ++i)
            storm.step();
        storm.flush();
        if (warm_rss < 0 && storm.events() >= StormEvents / 5)
            warm_rss = resident_kb(*pid);
        std::this_thread::sleep_for(BurstPause);
        if (Clock::now() < next_check)
            continue;
        next_check = Clock::now() + CheckEvery;
        ASSERT_TRUE(run.running()) << "the program ended during the storm, after " << storm.events()
                                   << " events\n" << run.program_log();
        const auto size = run.geometry();
        ASSERT_TRUE(size && size->width == PictureWidth && size->height == PictureHeight)
            << "the window left its size: a key reached the drill as Alt+Enter; the last key events were "
            << storm.recent();
        const Decoded decoded = run.read_screen();
        if (!decoded.screen)
            continue;
        ++screens_checked;
        const auto bad = unacceptable_lines(*decoded.screen);
        if (bad.empty())
            continue;
        // A picture may catch a scroll half done; what stands stays.
        std::this_thread::sleep_for(milliseconds{100});
        const Decoded again = run.read_screen();
        ASSERT_TRUE(again.screen) << again.error;
        for (const auto& [row, line] : unacceptable_lines(*again.screen))
            for (const auto& [first_row, first_line] : bad)
                ASSERT_FALSE(row == first_row && line == first_line)
                    << "row " << row << " keeps the answer line \"" << line << "\", which the rules refuse\n"
                    << again.screen->dump();
    }
    storm.release_all();
    const long storm_rss = resident_kb(*pid);
    std::printf("stormed %d key events (%d Enter, %d keys held to repeat); %d screens checked; "
                "resident %ld kB after a fifth of them, %ld kB at the end\n",
                storm.events(), storm.enters(), storm.repeats_held(), screens_checked, warm_rss, storm_rss);

    // Then the program runs on, with an acceptable line standing...
    auto screen = settled(run);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(run.running());
    ASSERT_TRUE(acceptable(current_line(*screen))) << screen->dump();
    EXPECT_LE(storm_rss - warm_rss, RssGrowthLimitKb) << "the storm made the resident memory grow";

    // ...and its ring takes no more than 15 keys: while a bell holds the
    // entry, 20 digits are typed at once; the 15 that fit wait, the rest are
    // dropped, and a bell still waiting takes one of the places.
    std::size_t ones = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        storm.burst(XK_BackSpace, 10);
        for (int i = 0; i < 7 && !current_line(*screen).empty(); ++i) {
            screen = settled(run, milliseconds{300});
            ASSERT_TRUE(screen);
            storm.burst(XK_BackSpace, 10);
        }
        screen = settled(run, milliseconds{300});
        ASSERT_TRUE(screen);
        ASSERT_EQ(current_line(*screen), "") << screen->dump();
        storm.burst(XK_g, 1, XK_Control_L);
        std::this_thread::sleep_for(milliseconds{50});
        const auto start = Clock::now();
        storm.burst(XK_1, 20);
        const bool in_time = Clock::now() - start < milliseconds{150};
        screen = settled(run);
        ASSERT_TRUE(screen);
        const std::string line = current_line(*screen);
        ones = line.size();
        ASSERT_EQ(line, std::string(ones, '1')) << screen->dump();
        if (in_time)
            break;
    }
    EXPECT_GE(ones, static_cast<std::size_t>(RingCapacity - 1));
    EXPECT_LE(ones, static_cast<std::size_t>(RingCapacity)) << "more keys waited than the ring holds";

    // Then the drill plays to its end and closes with status 0.
    run.send(key(XK_Return));
    ASSERT_TRUE(finish_drill(run)) << (run.last_screen() ? run.last_screen()->dump() : std::string());
    const long end_rss = resident_kb(*pid);
    EXPECT_LE(end_rss - warm_rss, RssGrowthLimitKb) << "resident " << end_rss << " kB at the closing prompt";
    run.send(key(XK_space));
    EXPECT_EQ(run.wait_exit(), 0);
}

} // namespace
