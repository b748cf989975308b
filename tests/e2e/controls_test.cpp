// The keys and buttons that steer the run rather than answer: stopping it,
// pausing it, the display modes and the keys typed ahead of the end.
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "drill_model.h"
#include "first_prompt.h"
#include "harness.h"

namespace {

using namespace e2e;

constexpr double ToneSeconds = 8776 / 44100.0;

// Every screen read while the program ends must be one it could show by
// then: no closing prompt, no feedback line after the one expected.
struct EndWatch {
    int answer_row = 0;
    bool closing_prompt_seen = false;
    bool feedback_seen = false;
    void operator()(const Screen& screen)
    {
        closing_prompt_seen = closing_prompt_seen || !screen.row(25).empty();
        feedback_seen = feedback_seen || (answer_row < 24 && !screen.row(answer_row + 1).empty());
    }
};

std::vector<Burst> bursts_of(const DrillRun& run)
{
    std::string error;
    const auto sound = run.sound(error);
    EXPECT_TRUE(sound) << error;
    return sound ? find_bursts(*sound) : std::vector<Burst>{};
}

enum class StopBy { CloseButton, CtrlBreak };
void PrintTo(StopBy by, std::ostream* out)
{
    *out << (by == StopBy::CloseButton ? "the close button" : "Ctrl+Break");
}

// Named so that the test list keeps these among the controls.
using ControlsAtFirstPrompt = AtFirstPrompt;

class StopWhileAnswerAwaited : public AtFirstPrompt, public testing::WithParamInterface<StopBy> {};

TEST_P(StopWhileAnswerAwaited, EndsWithStatusZeroAndNeitherFeedbackNorPrompt)
{
    run.send(text("1"));
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return screen.row(prompt_row) == "? 1"; }, "the typed 1"));
    if (GetParam() == StopBy::CloseButton)
        run.close_window();
    else
        run.send(key(XK_Pause, ControlKey));
    EndWatch watch{prompt_row};
    EXPECT_EQ(run.wait_exit(ExitLimit, std::ref(watch)), 0);
    EXPECT_FALSE(watch.feedback_seen);
    EXPECT_FALSE(watch.closing_prompt_seen);
    EXPECT_FALSE(run.window_closed_before_exit()) << "the window went before the program ended";
    EXPECT_TRUE(bursts_of(run).empty());
}

INSTANTIATE_TEST_SUITE_P(Controls, StopWhileAnswerAwaited, testing::Values(StopBy::CloseButton, StopBy::CtrlBreak),
                         [](const auto& info) { return info.param == StopBy::CloseButton ? "CloseButton" : "CtrlBreak"; });

TEST(Controls, CloseButtonDuringTheTonesPauseCutsTheRunShort)
{
    // The tone sounds at the start of the drill's 0.25 s pause and lasts
    // 0.199 s: a tone cut short in the sound file proves the run ended
    // within the pause. A close that a busy machine delivered after it
    // proves nothing, and the run is tried again.
    constexpr int Attempts = 3;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        FirstPrompt first;
        ASSERT_TRUE(first.reach());
        DrillRun& run = first.run;
        run.send(text(std::to_string(first.exercise.product() + 1)) + key(XK_Return));
        ASSERT_TRUE(run.wait_for_sound());
        run.close_window();
        EndWatch watch{first.prompt_row};
        EXPECT_EQ(run.wait_exit(ExitLimit, std::ref(watch)), 0);
        EXPECT_FALSE(watch.closing_prompt_seen);
        EXPECT_FALSE(run.window_closed_before_exit());
        const auto bursts = bursts_of(run);
        ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
        if (bursts[0].length_seconds < ToneSeconds - 0.005) {
            EXPECT_FALSE(watch.feedback_seen) << "the correction line was printed";
            return;
        }
        std::cout << "attempt " << attempt << ": the tone played to its end before the program ended\n";
    }
    FAIL() << "no close stopped the run within the tone";
}

TEST_F(ControlsAtFirstPrompt, CorrectionLineFollowsTheTonesPause)
{
    run.send(text(std::to_string(exercise.product() + 1)));
    ASSERT_TRUE(run.wait_screen(
        [&](const Screen& screen) { return !screen.row(prompt_row).empty() && screen.row(prompt_row) != "? "; },
        "the typed answer"));
    const auto entered = Clock::now();
    run.send(key(XK_Return));
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return !screen.row(prompt_row + 1).empty(); },
                                "the correction line"));
    // The picture can show the line late, never before the pause is over;
    // the upper bound only catches a pause that never ends.
    const auto shown = Clock::now() - entered;
    EXPECT_GE(shown, milliseconds{245});
    EXPECT_LE(shown, milliseconds{3000});
    // The sound file is whole once the program has closed its device.
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    const auto bursts = bursts_of(run);
    ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
    EXPECT_NEAR(bursts[0].length_seconds, ToneSeconds, 0.005);
}

TEST(Controls, CloseButtonAtTheClosingPromptEndsTheRun)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    ASSERT_TRUE(play_right_answers(play, 100));
    ASSERT_TRUE(play.wait_closing_prompt());
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_FALSE(run.window_closed_before_exit());
}

TEST(Controls, KeysTypedAheadOfTheClosingPromptAreDiscarded)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    ASSERT_TRUE(play_right_answers(play, 99));
    const auto last = play.next_question();
    ASSERT_TRUE(last);
    // A wrong answer holds the drill for the tone's pause, while the keys
    // after its Enter wait in the key ring.
    run.send(Strokes{key(XK_Return)} + text("12") + key(XK_Right) + text("x"));
    play.transcript().end_line();
    play.expect_feedback(*last, 0);
    ASSERT_TRUE(play.wait_closing_prompt());
    // Nothing shows that the keys were discarded but a run still going after
    // the longest an end takes.
    ASSERT_FALSE(run.ends_within(LongestEnd)) << "a key typed ahead ended the run";
    run.send(text("y"));
    EXPECT_EQ(run.wait_exit(), 0);
}

// Pictures taken over a while: whether any two differed.
bool picture_changes_within(DrillRun& run, milliseconds span)
{
    const auto first = run.capture();
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
        const auto next = run.capture();
        if (first && next && !(*next == *first))
            return true;
        std::this_thread::sleep_for(milliseconds{10});
    }
    return false;
}

// Whether the picture stays the same for a whole span within the limit.
bool picture_holds_still(DrillRun& run, milliseconds span, milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    auto still_since = Clock::now();
    auto held = run.capture();
    while (Clock::now() < deadline) {
        const auto next = run.capture();
        if (!held || !next || !(*next == *held)) {
            held = next;
            still_since = Clock::now();
        } else if (Clock::now() - still_since >= span) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds{10});
    }
    return false;
}

TEST_F(ControlsAtFirstPrompt, PauseFreezesThePictureAndSwallowsTheKeyThatEndsIt)
{
    run.send(text("1"));
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return screen.row(prompt_row) == "? 1"; }, "the typed 1"));
    ASSERT_TRUE(picture_changes_within(run, seconds{2})) << "the cursor does not blink";

    run.send(key(XK_Pause));
    // The cursor blinks about every 0.26 s; paused, the picture holds still.
    EXPECT_TRUE(picture_holds_still(run, milliseconds{1200}, seconds{5})) << "the picture moved during the pause";
    EXPECT_TRUE(run.running());

    run.send(text("9"));
    EXPECT_TRUE(picture_changes_within(run, seconds{2})) << "the picture stayed frozen after the pause";
    run.send(text("2"));
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return screen.row(prompt_row) == "? 12"; },
                                "\"? 12\": the 9 that ended the pause swallowed"));
    run.send(Strokes{key(XK_BackSpace), key(XK_BackSpace)});
    play.answer(exercise, std::to_string(exercise.product()), exercise.product());
    ASSERT_TRUE(play.next_question());
}

TEST_F(ControlsAtFirstPrompt, ATonePausedOnPlaysToItsEnd)
{
    run.send(text("0") + key(XK_Return));
    play.transcript().write("0");
    play.transcript().end_line();
    play.expect_feedback(exercise, 0);
    ASSERT_TRUE(run.wait_for_sound());
    run.send(key(XK_Pause));
    std::this_thread::sleep_for(milliseconds{800});
    EXPECT_TRUE(run.running());
    run.send(text("9"));
    // The correction line, then the next prompt, with no 9 anywhere.
    ASSERT_TRUE(play.next_question());
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0);
    const auto bursts = bursts_of(run);
    ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
    EXPECT_NEAR(bursts[0].length_seconds, ToneSeconds, 0.005) << describe(bursts);
}

TEST_F(ControlsAtFirstPrompt, AltEnterFiveTimesStepsThroughFullScreenBackToTheWindow)
{
    const Screen prompt = play.transcript().screen();
    const WindowGeometry full = run.root_geometry();
    auto wait_size = [&](WindowGeometry size, const std::string& what) {
        const auto deadline = Clock::now() + ScreenLimit;
        while (run.geometry() != size && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds{10});
        EXPECT_EQ(run.geometry(), size) << what;
    };
    auto wait_picture = [&](Placement placement, const std::string& what) {
        // The picture may be torn or stale while the mode changes.
        return run.wait_screen([&](const Screen& screen) { return same_cells(screen, prompt); }, what, ScreenLimit,
                               placement, DecodeErrors::Retry);
    };
    const Stroke alt_enter = key(XK_Return, AltKey);

    run.send(alt_enter);
    wait_size(full, "full screen, stretched");
    EXPECT_TRUE(wait_picture(Placement{0, 0, full.width, full.height}, "the picture stretched over the screen"));
    run.send(alt_enter);
    run.send(alt_enter);
    // Square pixels: 8 : 5 kept, the picture across the screen's width and
    // centred between black bars.
    const int height = static_cast<int>(static_cast<float>(full.width) / 1.6f);
    const int top = full.height / 2 - height / 2;
    EXPECT_TRUE(wait_picture(Placement{0, top, full.width, height}, "the picture with square pixels"));
    if (const auto image = run.capture()) {
        bool bars_black = true;
        for (int y : {0, top - 1, top + height, full.height - 1})
            for (int x = 0; x < full.width; ++x)
                bars_black = bars_black && image->at(x, y) == 0;
        EXPECT_TRUE(bars_black) << "the bars above and below the picture";
    }
    run.send(alt_enter);
    run.send(alt_enter);
    wait_size(WindowGeometry{PictureWidth, PictureHeight}, "windowed again");
    EXPECT_TRUE(wait_picture(Placement{}, "the picture in the window"));

    // None of the ten keys reached the answer.
    play.answer(exercise, std::to_string(exercise.product()), exercise.product());
    ASSERT_TRUE(play.next_question());
}

} // namespace
