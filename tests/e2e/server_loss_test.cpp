// The X server killed at random moments of a run: while an answer is typed,
// during the tone's pause, while the drill prints, and at the closing
// prompt. The window thread and the housekeeping thread both talk to the
// server, each on its own connection, and either may meet the loss first.
// Every run must end within a few seconds with status 1, as the window
// library's fatal errors end it, and report the loss once; none may hang or
// die of a signal.
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "drill_model.h"
#include "harness.h"
#include "moments.h"

namespace {

using e2e::DrillPlay;
using e2e::DrillRun;
using e2e::Moment;
using e2e::Moments;
using std::chrono::milliseconds;

constexpr int Kills = 24;
constexpr int LatestExercise = 10;
// Both threads meet the loss within a few of their 16 ms turns.
constexpr milliseconds EndLimit{5000};

// A key pressed on a connection of its own, with none of the harness's
// pauses after it, and closed at once: the server may go right after.
bool press(const std::string& display_name, e2e::KeySymbol key)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XCloseDisplay(display);
    return true;
}

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string ending(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (*status > 128)
        return "killed by signal " + std::to_string(*status - 128);
    return "status " + std::to_string(*status);
}

class ServerLoss : public testing::TestWithParam<int> {};

TEST_P(ServerLoss, EndsPromptlyWithStatusOneAndOneReport)
{
    std::mt19937 random(static_cast<unsigned>(GetParam()) * 104729u + 7u);
    const Moment moment = Moments[GetParam() % 4];
    const int exercise_number = moment == Moment::ClosingPrompt ? 100 : 1 + static_cast<int>(random() % LatestExercise);
    SCOPED_TRACE(std::string("X server killed during ") + name(moment) + " of exercise " + std::to_string(exercise_number));

    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    ASSERT_TRUE(e2e::play_right_answers(play, exercise_number - 1));

    milliseconds delay{0};
    if (moment == Moment::ClosingPrompt) {
        ASSERT_TRUE(e2e::play_right_answers(play, 100));
        ASSERT_TRUE(play.wait_closing_prompt());
        delay = milliseconds{random() % 500};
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
            delay = milliseconds{random() % 300};
        } else {
            // 0 is never a product: the tone sounds and its quarter second's
            // pause follows. A right answer is printed within microseconds
            // of the entry's next 10 ms look at the keys.
            const std::string typed = moment == Moment::TonePause ? "0" : product;
            run.send(e2e::text(typed));
            play.transcript().write(typed);
            ASSERT_TRUE(play.wait_transcript("the answer typed"));
            ASSERT_TRUE(press(run.display_name(), XK_Return));
            delay = milliseconds{moment == Moment::TonePause ? 10 + random() % 250 : random() % 30};
        }
    }
    std::this_thread::sleep_for(delay);

    run.kill_server();
    const auto killed = e2e::Clock::now();
    const auto status = run.wait_exit(EndLimit);
    const auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - killed);
    const std::string log = run.program_log();
    EXPECT_EQ(status, 1) << log;
    // Xlib's own report reads one of two ways, by the error met.
    const int reports = count_of(log, "X connection to ") + count_of(log, "fatal IO error");
    EXPECT_EQ(reports, 1) << "the loss is reported once:\n" << log;
    std::printf("X server killed during %s of exercise %d, %lld ms after the moment: %s after %lld ms\n",
                name(moment), exercise_number, static_cast<long long>(delay.count()), ending(status).c_str(),
                static_cast<long long>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Kills, ServerLoss, testing::Range(0, Kills));

} // namespace
