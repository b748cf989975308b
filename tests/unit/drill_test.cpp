// Whole runs of the drill in a child process, with the console's threads but
// no window: the test types as the window thread would and reads page 0.
#include "drill/drill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "console/housekeeping.h"
#include "console/key_ring.h"
#include "console/keyboard.h"
#include "console/picture_builder.h"
#include "console/text_screen.h"
#include "console/tone.h"
#include "drill/random.h"
#include "drill/time_of_day.h"
#include "platform/clock.h"
#include "platform/key_state.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using test_support::fail;
using test_support::row_text;
using test_support::wait_until;

// Runs the multiplication drill end to end inside EXPECT_EXIT child processes, with the console's
// threads but no window. start_run brings up audio, the keyboard, text mode and the drill, timer
// and housekeeping threads, with clocks and message boxes redirected and a 100 s watchdog. A
// Learner waits for each prompt, reads the two factors off page 0, types an answer and mirrors
// every expected line in a ScreenModel, whose check compares rows 1 to 25. In two scenarios,
// handlers registered with std::at_quick_exit print the line EXPECT_EXIT matches, so a child
// passes only if its checks were done before the process ended.
constexpr int PrintRows = 24;
// Row 25 lies outside the 24 print rows and is expected to hold only the closing prompt.
constexpr int BottomRow = 25;
// 43,200,000 ms is twelve hours, the time of day given to start_run for the noon-seeded run.
constexpr std::uint32_t Noon = 43200000;
// The least number of tone bytes a wrong answer must queue; check_tone compares the growth of
// tone_bytes against it.
constexpr std::int64_t ToneBytes = 8776 * 4;
const std::string Dashes = " -----------------------------------------------------------";
const std::string ClosingPrompt = "Press any key to continue";

// Once refusing, the drill thread finds no memory for a text of 60 to 255
// bytes, as long as the heading's dashes; shorter texts (kept in place),
// the console's tables and other threads are never refused.
thread_local bool on_drill_thread = false;
// Set by the test thread and read inside operator new on every thread, hence atomic.
std::atomic<bool> refuse_long_texts{false};
constexpr std::size_t LongText = 60;
constexpr std::size_t LongestText = 255;

} // namespace

// Replaced together, so that every allocation and release meet.
void* operator new(std::size_t size)
{
    // Throws only when all four conditions hold, so the console's other threads and the test
    // thread always get memory. A size of 0 is raised to 1 so that malloc returns a real block.
    if (size >= LongText && size <= LongestText && on_drill_thread && refuse_long_texts.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Both forms release with free, matching the malloc above; the sized form ignores its size.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

// The time of day read at seeding is the time base's own: the drill thread
// sees the clock stand at 0 until it has seeded, everyone else real time.
constexpr std::uint32_t UnseededState = 0x50000;

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The drill thread reads 0 for as long as random_state still holds UnseededState, so its seed
// depends only on time_base's ms_of_day. This is why the first five questions for 0 and for Noon
// can be listed. Every other read returns real steady milliseconds.
std::int64_t seeding_clock()
{
    if (on_drill_thread && drill::random_state == UnseededState)
        return 0;
    return steady_ms();
}

void drill_body()
{
    // Marked before run_drill, so that the drill's first allocations and clock reads are already
    // recognised as the drill thread's.
    on_drill_thread = true;
    drill::run_drill();
}

platform::KeyState nothing_down(platform::VirtualKey) { return {}; }

platform::BoxAnswer report_box(const platform::BoxRequest& request)
{
    // Written to stderr, where EXPECT_EXIT matches it, e.g. box "Critical Error #12": Out of
    // memory. A yes/no box is answered No and any other box Ok.
    std::fprintf(stderr, "child: box \"%s\": %s\n", request.caption.c_str(), request.text.c_str());
    return request.buttons == platform::BoxButtons::YesNo ? platform::BoxAnswer::No : platform::BoxAnswer::Ok;
}

// The console as its start-up leaves it, without the window.
void start_run(std::uint32_t ms_of_day)
{
    // Selects OpenAL Soft's null driver, so open_audio succeeds without a sound device.
    setenv("ALSOFT_DRIVERS", "null", 1);
    platform::set_message_box_handler(&report_box);
    platform::set_key_state_source(&nothing_down);
    platform::set_ms_clock_source(&seeding_clock);
    console::reset_flags();
    console::reset_software_frames();
    console::open_audio();
    console::copy_glyph_sets();
    // Set before the drill thread starts, because its seeding reads ms_of_day through
    // seeding_clock.
    drill::time_base = drill::TimeBase{0, ms_of_day};
    console::init_keyboard();
    console::set_up_text_mode();
    platform::start_thread(&drill_body);
    platform::start_thread(&console::timer_event_thread);
    console::housekeeping_started.store(true);
    platform::start_thread(&console::housekeeping_thread);
    // Detached watchdog: if no scenario has ended the process within 100 s, it fails the child.
    std::thread([] {
        std::this_thread::sleep_for(100s);
        fail("the run did not end in time");
    }).detach();
}

// Each character is sent as a press followed by a release with no modifiers; in the keys passed
// here, "\r" serves as Enter and "\b" as backspace.
void type(const std::string& keys)
{
    for (const char key : keys) {
        console::char_key_event(static_cast<std::uint8_t>(key), 1);
        console::char_key_event(static_cast<std::uint8_t>(key), 0);
    }
}

std::string trimmed(std::string line)
{
    // For a line of only spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so " "
    // becomes "".
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// What the screen must read: every line printed so far, the newest 24 on
// rows 1 to 24.
class ScreenModel {
public:
    void add(const std::string& line) { m_lines.push_back(trimmed(line)); }
    void replace_last(const std::string& line) { m_lines.back() = trimmed(line); }

    void check(const std::string& when, const std::string& bottom_row = "") const
    {
        const std::size_t first = m_lines.size() > PrintRows ? m_lines.size() - PrintRows : 0;
        for (int row = 1; row <= BottomRow; ++row) {
            const std::size_t index = first + static_cast<std::size_t>(row - 1);
            std::string expected = index < m_lines.size() ? m_lines[index] : "";
            if (row == BottomRow)
                expected = bottom_row;
            const std::string actual = row_text(row);
            if (actual != expected)
                fail(when + ": row " + std::to_string(row) + " reads \"" + actual + "\", expected \"" + expected + "\"");
        }
    }

private:
    std::vector<std::string> m_lines;
};

// Pads with a space on each side, e.g. number(7) is " 7 ".
std::string number(int value) { return " " + std::to_string(value) + " "; }
std::string heading(int exercise) { return "Exercitiul " + number(exercise) + Dashes; }

struct Question {
    int first = 0;
    int second = 0;
};

// Bytes the tone stream has taken so far.
std::int64_t tone_bytes()
{
    const console::StreamView view = console::tone_stream_view();
    if (view.handle == 0)
        return 0;
    return static_cast<std::int64_t>(view.write_slot - 1) * console::block_bytes + view.fill;
}

// Drives one run exercise by exercise and keeps the model up to date.
class Learner {
public:
    Question await_prompt(int exercise)
    {
        const console::text_page& screen = *console::page(0);
        const std::string expected_heading = trimmed(heading(exercise));
        // Row 3 is the least cursor row with a heading two rows above it; the question line sits
        // between the heading and the prompt.
        wait_until([&] { return screen.cursor_visible == 1 && screen.cursor_row >= 3 && row_text(screen.cursor_row - 2) == expected_heading; },
                   "the prompt of exercise " + std::to_string(exercise));
        const std::string line = row_text(screen.cursor_row - 1);
        // regex_match needs the whole row to fit, e.g. " 8 * 4 =" gives the factors 8 and 4.
        static const std::regex question_form(R"( (\d+) \* (\d+) =)");
        std::smatch match;
        if (!std::regex_match(line, match, question_form))
            fail("exercise " + std::to_string(exercise) + " asks \"" + line + "\"");
        const Question question{std::stoi(match[1]), std::stoi(match[2])};
        if (question.first < 1 || question.first > 10 || question.second < 1 || question.second > 10)
            fail("factor out of range in \"" + line + "\"");

        // Each exercise adds four lines: a blank one, the heading, the question, and the prompt
        // that answer later replaces.
        m_model.add(" ");
        m_model.add(heading(exercise));
        m_model.add(number(question.first) + "*" + number(question.second) + "=");
        m_model.add("? ");
        m_model.check("at the prompt of exercise " + std::to_string(exercise));
        if (screen.cursor_column != 3)
            fail("the prompt leaves the cursor in column " + std::to_string(screen.cursor_column));
        return question;
    }

    // Types the keys and Enter; the echo is what the line reads then and the
    // answer's value decides the feedback.
    void answer(const Question& question, const std::string& keys, const std::string& echo, int value, const std::string& typed_after = "")
    {
        const int product = question.first * question.second;
        // Recorded before typing, so check_tone counts only the tone this answer caused. m_entered
        // is taken right after the Enter goes out.
        m_tone_before = tone_bytes();
        m_wrong = value != product;
        type(keys + "\r" + typed_after);
        m_entered = std::chrono::steady_clock::now();
        m_model.replace_last("? " + echo);
        const std::string factors = number(question.first) + "*" + number(question.second) + "=";
        if (m_wrong)
            m_model.add("De data asta ai gresit.  Raspunsul corect este: " + factors + number(product));
        else
            m_model.add("BRAVO !" + factors + number(value));
    }

    // At the next prompt: a wrong answer sounded the whole tone and paused,
    // a right one sounded nothing.
    void check_tone(int exercise) const
    {
        // A wrong answer must have queued at least ToneBytes and taken 250 ms or more since Enter;
        // a right answer must have queued fewer bytes than that.
        const std::int64_t queued = tone_bytes() - m_tone_before;
        const auto taken = std::chrono::steady_clock::now() - m_entered;
        if (m_wrong && (queued < ToneBytes || taken < 250ms))
            fail("no tone for the wrong answer to exercise " + std::to_string(exercise));
        if (!m_wrong && queued >= ToneBytes)
            fail("a tone for the right answer to exercise " + std::to_string(exercise));
    }

    std::chrono::steady_clock::time_point entered() const { return m_entered; }
    ScreenModel& model() { return m_model; }

private:
    ScreenModel m_model;
    std::int64_t m_tone_before = 0;
    bool m_wrong = false;
    std::chrono::steady_clock::time_point m_entered{};
};

// The ways of answering, taken in turn: most are right in some spelling,
// two are wrong.
struct Reply {
    std::string keys;
    std::string echo;
    int value = 0;
};

Reply reply_for(int exercise, int product)
{
    const std::string digits = std::to_string(product);
    // Cycles through seven forms by exercise: plain digits; the product plus 2, which is wrong;
    // digits with ".0"; exponent form; an empty line, which stores 0 and so is always wrong; a
    // refused x with a 9 erased by backspace; and hexadecimal.
    switch ((exercise - 1) % 7) {
    case 0:
        return {digits, digits, product};
    case 1:
        return {std::to_string(product + 2), std::to_string(product + 2), product + 2};
    case 2:
        return {digits + ".0", digits + ".0", product};
    case 3: {
        // One digit, a point before the remaining digits and the digit count minus 1 as exponent:
        // 56 gives 5.6E1, 8 gives 8E0, 100 gives 1.00E2.
        const std::string exponent = digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(digits.size() - 1);
        return {exponent, exponent, product};
    }
    case 4:
        return {"", "", 0};
    case 5:
        return {"9\b" + digits + "x", digits, product};
    default: {
        char hex[8];
        // Lowercase hex after &h, e.g. 15 gives &hf.
        std::snprintf(hex, sizeof hex, "&h%x", static_cast<unsigned>(product));
        return {hex, hex, product};
    }
    }
}

// Set only once every check before the final key has held; report_verified prints its line from
// the quick-exit handler.
std::atomic<bool> run_verified{false};

void report_verified()
{
    std::fprintf(stderr, run_verified.load() ? "drill run verified\n" : "child: the run ended before its checks were done\n");
}

void run_whole_drill()
{
    std::at_quick_exit(&report_verified);
    start_run(0);
    Learner learner;
    const Question first_five[] = {{8, 4}, {2, 8}, {1, 6}, {8, 7}, {3, 5}};

    for (int exercise = 1; exercise <= 100; ++exercise) {
        const Question question = learner.await_prompt(exercise);
        if (exercise > 1)
            learner.check_tone(exercise - 1);
        if (exercise <= 5 && (question.first != first_five[exercise - 1].first || question.second != first_five[exercise - 1].second))
            fail("exercise " + std::to_string(exercise) + " is not the one seeded with 0");
        if (exercise == 100 && row_text(console::page(0)->cursor_row - 2).size() != 76)
            fail("the heading of exercise 100 is not 76 characters long");

        const Reply reply = reply_for(exercise, question.first * question.second);
        // "abc" follows the last Enter as typed-ahead keys, which the closing prompt must later
        // discard.
        learner.answer(question, reply.keys, reply.echo, reply.value, exercise == 100 ? "abc" : "");
        if (exercise == 2) {
            // The tone and its pause come before the line that corrects.
            wait_until([] { return !row_text(10).empty(); }, "the feedback of exercise 2");
            if (std::chrono::steady_clock::now() - learner.entered() < 250ms)
                fail("the wrong answer's line came before the tone's pause");
        }
    }

    wait_until([] { return row_text(BottomRow) == ClosingPrompt; }, "the closing prompt");
    learner.check_tone(100);
    // The last line end left the cursor on a fresh row of the print region.
    learner.model().add("");
    learner.model().check("at the closing prompt", ClosingPrompt);
    const console::text_page& screen = *console::page(0);
    for (int column = 1; column <= static_cast<int>(ClosingPrompt.size()); ++column)
        if (test_support::attribute_at(column, BottomRow) != console::DefaultAttribute)
            fail("the closing prompt is not light grey on black");
    // Column 26 is one past the 25 characters of the closing prompt.
    if (screen.cursor_column != 26 || screen.cursor_row != BottomRow || screen.cursor_visible != 0)
        fail("the cursor after the closing prompt is misplaced");

    // The keys typed after the last Enter are thrown away, not taken as the
    // key that ends the run.
    wait_until([] { return console::ring_head() == console::ring_tail(); }, "the typed-ahead keys to go");
    // The ring has already emptied; the 350 ms pause gives a wrongly accepted key time to raise
    // close_request or stop_flag.
    std::this_thread::sleep_for(350ms);
    if (console::close_request.load() != 0 || console::stop_flag.load() != 0)
        fail("a key typed ahead ended the closing prompt");

    run_verified.store(true);
    type("q");
    // The q should end the process through the quick-exit path, so reaching the fail means the run
    // kept going.
    std::this_thread::sleep_for(20s);
    fail("the run did not end after the key");
}

std::atomic<bool> stop_sent{false};
// Globals, because the argument-less at_quick_exit handler has to reach them.
ScreenModel stopped_model;

void report_stopped_screen()
{
    if (!stop_sent.load()) {
        std::fprintf(stderr, "child: the run ended before the stop\n");
        return;
    }
    // The screen must still end at "? 7" with no feedback line, since the stop came while the
    // answer was awaited.
    stopped_model.check("after the stop");
    std::fprintf(stderr, "stopped without feedback\n");
}

void run_stopped_at_noon()
{
    std::at_quick_exit(&report_stopped_screen);
    start_run(Noon);
    Learner learner;
    const Question first_five[] = {{6, 6}, {1, 4}, {1, 3}, {3, 1}, {4, 10}};
    for (int exercise = 1; exercise <= 5; ++exercise) {
        const Question question = learner.await_prompt(exercise);
        if (question.first != first_five[exercise - 1].first || question.second != first_five[exercise - 1].second)
            fail("exercise " + std::to_string(exercise) + " is not the one seeded at noon");
        const int product = question.first * question.second;
        learner.answer(question, std::to_string(product), std::to_string(product), product);
    }
    learner.await_prompt(6);
    type("7");
    wait_until([] { return row_text(console::page(0)->cursor_row) == "? 7"; }, "the echo of 7");

    stopped_model = learner.model();
    stopped_model.replace_last("? 7");
    stop_sent.store(true);
    // This is the call the test sends as the close button while the drill waits in the answer
    // entry.
    console::window_key_hook(1, 0, 0);
    std::this_thread::sleep_for(20s);
    fail("the close button did not end the run");
}

void run_out_of_string_storage()
{
    start_run(0);
    Learner learner;
    const Question question = learner.await_prompt(1);
    // The next heading's dashes are the first text that cannot be had.
    refuse_long_texts.store(true);
    type(std::to_string(question.first * question.second) + "\r");
    std::this_thread::sleep_for(20s);
    fail("the drill went on without its text");
}

TEST(Drill, TextThatCannotBeHadIsACriticalError)
{
    EXPECT_EXIT(run_out_of_string_storage(), ::testing::ExitedWithCode(1), "box \"Critical Error #12\": Out of memory");
}

TEST(Drill, WholeRunEndsAfterTheClosingPrompt)
{
    EXPECT_EXIT(run_whole_drill(), ::testing::ExitedWithCode(0), "drill run verified");
}

TEST(Drill, CloseButtonWhileTheAnswerIsAwaitedEndsWithoutFeedback)
{
    EXPECT_EXIT(run_stopped_at_noon(), ::testing::ExitedWithCode(0), "stopped without feedback");
}

} // namespace
