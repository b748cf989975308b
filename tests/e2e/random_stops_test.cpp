// The close button pressed at random moments of a run: while an answer is
// typed, during the tone's pause, while the drill prints, and at the closing
// prompt. Every run must end with status 0, its window standing to the end,
// and the screen as it stood when the stop took hold.
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "drill_model.h"
#include "harness.h"
#include "moments.h"

namespace {

using e2e::DrillPlay;
using e2e::DrillRun;
using e2e::Moment;
using e2e::Moments;
using e2e::Transcript;
using std::chrono::milliseconds;

constexpr int Stops = 20;
constexpr int LatestExercise = 25;

// A connection of its own that presses a key and the close button with no
// pause between them, so that the stop meets the drill in mid-print.
class Hand {
public:
    explicit Hand(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
    {
        if (m_display)
            m_window = find(DefaultRootWindow(m_display));
    }
    ~Hand()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    bool ready() const { return m_display && m_window; }

    void press_then_close(e2e::KeySymbol key, milliseconds gap)
    {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(gap);
        e2e::send_delete_request(m_display, m_window);
    }

private:
    Window find(Window parent)
    {
        char* title = nullptr;
        if (XFetchName(m_display, parent, &title) && title) {
            const bool found = std::string(title) == "Untitled";
            XFree(title);
            if (found)
                return parent;
        }
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_display, parent, &root, &up, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = find(children[i]);
            if (children)
                XFree(children);
        }
        return found;
    }

    Display* m_display;
    Window m_window = 0;
};

// The screens the drill may leave at a stop, in the order it would show
// them: one statement's output at a time. After a right answer these are
// the answer line, its end, the praise, the blank line, the next heading,
// its question and its prompt; the question's factors are read from the
// screen.
class Stages {
public:
    explicit Stages(const Transcript& typed) : m_transcript(typed) { m_screens.push_back(m_transcript.screen()); }

    void end_line()
    {
        m_transcript.end_line();
        m_screens.push_back(m_transcript.screen());
    }

    void print_line(const std::string& line)
    {
        m_transcript.print_line(line);
        m_screens.push_back(m_transcript.screen());
    }

    void then_next_question() { m_question_follows = true; }

    // Which stage the screen shows, if any.
    std::optional<std::size_t> which(const e2e::Screen& screen)
    {
        if (m_question_follows) {
            int first = 0;
            int second = 0;
            char end = 0;
            // The question's row once its prompt's line has begun below it.
            Transcript placeholder = m_transcript;
            placeholder.print_line("(the question)");
            placeholder.write("? ");
            const std::string row = screen.row(placeholder.current_row() - 1);
            if (std::sscanf(row.c_str(), " %d * %d %c", &first, &second, &end) == 3 && end == '=') {
                Transcript asked = m_transcript;
                asked.print_line(e2e::question(first, second));
                Transcript prompted = asked;
                prompted.write("? ");
                // Kept only once the screen shows them: an earlier stage
                // holds another question on that row.
                if (e2e::same_cells(screen, asked.screen()) || e2e::same_cells(screen, prompted.screen())) {
                    m_question_follows = false;
                    m_screens.push_back(asked.screen());
                    m_screens.push_back(prompted.screen());
                }
            }
        }
        for (std::size_t i = 0; i < m_screens.size(); ++i)
            if (e2e::same_cells(screen, m_screens[i]))
                return i;
        // The builder may catch a statement's print half done; the stop
        // itself waits for the statement's end.
        for (std::size_t i = 1; i < m_screens.size(); ++i)
            if (half_printed(screen, m_screens[i]))
                return i - 1;
        return std::nullopt;
    }

    std::size_t count() const { return m_screens.size() + (m_question_follows ? 2 : 0); }

private:
    // All rows as in the stage but one, which holds the start of its row.
    static bool half_printed(const e2e::Screen& screen, const e2e::Screen& stage)
    {
        int differing = 0;
        for (int row = 1; row <= e2e::Rows; ++row) {
            const std::string seen = screen.row(row);
            const std::string whole = stage.row(row);
            if (seen == whole)
                continue;
            if (++differing > 1 || !whole.starts_with(seen))
                return false;
        }
        return differing == 1;
    }

    Transcript m_transcript;
    std::vector<e2e::Screen> m_screens;
    bool m_question_follows = false;
};

class RandomStop : public testing::TestWithParam<int> {};

TEST_P(RandomStop, EndsWithStatusZeroAndTheScreenAsItStood)
{
    std::mt19937 random(static_cast<unsigned>(GetParam()) * 7919u + 1u);
    const Moment moment = Moments[GetParam() % 4];
    const int exercise_number = moment == Moment::ClosingPrompt ? 100 : 1 + static_cast<int>(random() % LatestExercise);
    SCOPED_TRACE(std::string("stop during ") + name(moment) + " of exercise " + std::to_string(exercise_number));

    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    ASSERT_TRUE(e2e::play_right_answers(play, exercise_number - 1));

    // The screens the stop may leave, in their order.
    std::optional<Stages> stages;
    if (moment == Moment::ClosingPrompt) {
        ASSERT_TRUE(e2e::play_right_answers(play, 100));
        ASSERT_TRUE(play.wait_closing_prompt());
        std::this_thread::sleep_for(milliseconds{random() % 500});
        stages.emplace(play.transcript());
        run.close_window();
    } else {
        const auto exercise = play.next_question();
        ASSERT_TRUE(exercise);
        const std::string product = std::to_string(exercise->product());
        if (moment == Moment::AnswerEntry) {
            const std::string typed = product.substr(0, random() % (product.size() + 1));
            if (!typed.empty())
                run.send(e2e::text(typed));
            play.transcript().write(typed);
            ASSERT_TRUE(play.wait_transcript("the answer typed so far"));
            std::this_thread::sleep_for(milliseconds{random() % 300});
            stages.emplace(play.transcript());
            run.close_window();
        } else {
            // 0 is never a product: the tone sounds, then a quarter second's
            // pause that the stop cuts short, before the correction.
            const std::string typed = moment == Moment::TonePause ? "0" : product;
            run.send(e2e::text(typed));
            play.transcript().write(typed);
            ASSERT_TRUE(play.wait_transcript("the answer typed"));
            stages.emplace(play.transcript());
            stages->end_line();
            if (moment == Moment::Printing) {
                stages->print_line(e2e::praise(exercise->first, exercise->second, exercise->product()));
                stages->print_line(" ");
                stages->print_line(e2e::heading(exercise->number + 1));
                stages->then_next_question();
            }
            Hand hand(run.display_name());
            ASSERT_TRUE(hand.ready());
            // The entry takes a key every 10 ms and the drill prints a line
            // in microseconds: stops around that moment meet it before,
            // during or after the printing.
            const milliseconds gap{moment == Moment::TonePause ? 20 + random() % 80 : random() % 30};
            hand.press_then_close(XK_Return, gap);
        }
    }

    std::size_t reached = 0;
    int screens = 0;
    const auto status = run.wait_exit(e2e::ExitLimit, [&](const e2e::Screen& screen) {
        ++screens;
        const auto at = stages->which(screen);
        EXPECT_TRUE(at && *at >= reached) << "a screen the drill cannot leave at this stop:\n" << screen.dump();
        if (at)
            reached = *at;
    });
    EXPECT_EQ(status, 0) << run.program_log();
    EXPECT_FALSE(run.window_closed_before_exit());
    EXPECT_GT(screens, 0) << "no screen was read between the stop and the end";
    std::printf("stop during %s of exercise %d: the screen stood at stage %zu of %zu\n", name(moment),
                exercise_number, reached + 1, stages->count());
}

INSTANTIATE_TEST_SUITE_P(Stops, RandomStop, testing::Range(0, Stops));

} // namespace
