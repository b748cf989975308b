// The closing prompt, the housekeeping turn, the exit sequence and the
// timer-event thread. Whatever ends the process runs in a child.
#include "console/housekeeping.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/keyboard.h"
#include "console/picture_builder.h"
#include "console/text_screen.h"
#include "platform/key_state.h"
#include "platform/threads.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using test_support::fail;
using test_support::row_text;
using test_support::wait_until;

// The prompt is 25 characters long. That is why the colour check covers columns 1 to 25 and why
// the cursor is expected at column 26.
const std::string ClosingPrompt = "Press any key to continue";

bool caps_lock_on = false;
// Installed as the key-state source, so housekeeping and init_keyboard see Caps Lock set only
// while caps_lock_on is true. Every other key reads as up and off.
platform::KeyState lock_states(platform::VirtualKey key)
{
    return {false, key == platform::VirtualKey::Capital && caps_lock_on};
}

// caps_lock_on is cleared and the fake source is installed before init_keyboard runs.
// init_keyboard enters whatever the source reports, so a Caps Lock left on by an earlier test
// would otherwise start out held.
void fresh_console()
{
    caps_lock_on = false;
    platform::set_key_state_source(&lock_states);
    test_support::fresh_console();
    console::reset_software_frames();
    console::copy_glyph_sets();
    console::init_keyboard();
}

// A press followed by a release, so the key reaches the ring and is not left among the held keys.
void type(char key)
{
    console::char_key_event(static_cast<std::uint8_t>(key), 1);
    console::char_key_event(static_cast<std::uint8_t>(key), 0);
}

// Both are atomic because the test thread writes them while the at_quick_exit handler reads them,
// possibly on whichever thread ends the process.
std::atomic<bool> checks_done{false};
std::atomic<const char*> done_message{""};

// Runs as the at_quick_exit handler. It prints the expected message only once the checks are done.
// An earlier end prints a line that the death test's pattern does not match, so that test fails.
void report_checks()
{
    if (checks_done.load())
        std::fprintf(stderr, "%s\n", done_message.load());
    else
        std::fprintf(stderr, "child: ended before its checks were done\n");
}

void expect_end_after_checks(const char* message)
{
    // The message is stored before the flag. A handler that sees checks_done set then also sees
    // the right message.
    done_message.store(message);
    checks_done.store(true);
}

std::string row_label(int row) { return "row " + std::to_string(row); }

void closing_prompt_run()
{
    std::at_quick_exit(&report_checks);
    fresh_console();
    for (int row = 1; row <= 23; ++row)
        console::print_text(row_label(row), 1);
    console::print_text(row_label(24), 0);
    // Keys typed before the threads start wait in the ring as type-ahead. The test later requires
    // that they are consumed without ending the wait.
    type('a');
    type('b');

    // Once these three threads run, the closing prompt is expected on row 25.
    platform::start_thread(&console::end_program);
    platform::start_thread(&console::timer_event_thread);
    platform::start_thread(&console::housekeeping_thread);

    wait_until([] { return row_text(25) == ClosingPrompt; }, "the closing prompt");
    // Every label on rows 1 to 24 must still read as printed, so showing the prompt must neither
    // scroll nor overwrite them.
    for (int row = 1; row <= 24; ++row)
        if (row_text(row) != row_label(row))
            fail("row " + std::to_string(row) + " reads \"" + row_text(row) + "\"");
    for (int column = 1; column <= 25; ++column)
        if (test_support::attribute_at(column, 25) != console::DefaultAttribute)
            fail("the prompt is not light grey on black");
    const console::text_page& screen = *console::page(0);
    // The cursor must stand just after the prompt and be hidden.
    if (screen.cursor_column != 26 || screen.cursor_row != 25 || screen.cursor_visible != 0)
        fail("the cursor after the prompt is misplaced");

    // Head equal to tail shows the type-ahead has been taken. The 350 ms sleep gives a wrong close
    // time to happen before close_request is checked.
    wait_until([] { return console::ring_head() == console::ring_tail(); }, "the typed-ahead keys to go");
    std::this_thread::sleep_for(350ms);
    if (console::close_request.load() != 0)
        fail("a key typed ahead ended the wait");

    // An extended key ends the wait like any other.
    expect_end_after_checks("closed after the key");
    // The message is armed before this key because the process may end as soon as the key arrives.
    // The 20 s sleep only gives the exit time to happen.
    console::special_key_event(1, 1);
    console::special_key_event(1, 0);
    std::this_thread::sleep_for(20s);
    fail("the key did not end the run");
}

TEST(ClosingPrompt, ShowsOnTheBottomRowAndEndsAtTheNextKey)
{
    // EXPECT_EXIT runs the sequence in a child process. It passes only on exit code 0 with "closed
    // after the key" on stderr, which report_checks prints only after every check.
    EXPECT_EXIT(closing_prompt_run(), ::testing::ExitedWithCode(0), "closed after the key");
}

void exit_sequence_run()
{
    std::at_quick_exit(&report_checks);
    console::reset_flags();
    platform::start_thread(&console::exit_sequence);
    // exit_sequence must raise both stop_flag and event_flag before any acknowledgement arrives.
    wait_until([] { return console::stop_flag.load() == 1 && console::event_flag.load() == 1; }, "the stop");
    std::this_thread::sleep_for(100ms);
    // Only the timer acknowledgement is given at first. If the sequence ended on it alone,
    // report_checks would print the "ended before" line and the test would fail.
    console::thread_acks.fetch_or(console::TimerThreadAck);
    std::this_thread::sleep_for(200ms);
    expect_end_after_checks("ended after both acknowledgements");
    console::thread_acks.fetch_or(console::DrillThreadAck);
    std::this_thread::sleep_for(20s);
    fail("the exit sequence did not end the process");
}

TEST(ExitSequence, WaitsForBothAcknowledgements)
{
    EXPECT_EXIT(exit_sequence_run(), ::testing::ExitedWithCode(0), "ended after both acknowledgements");
}

void held_close_run()
{
    std::at_quick_exit(&report_checks);
    fresh_console();
    // Both acknowledgements are set in advance, because this test starts neither of the threads
    // that would give them.
    console::thread_acks.store(console::DrillThreadAck | console::TimerThreadAck);
    // With closing_held set, exit_request 1 (the value the close button sets) must leave stop_flag
    // at 0. A close_request must end the run even so.
    console::closing_held.store(true);
    console::exit_request.store(1);
    console::housekeeping_turn();
    if (console::stop_flag.load() != 0)
        fail("the close button was not held off");
    // A close request is never held off.
    expect_end_after_checks("held off, then closed");
    console::close_request.store(1);
    console::housekeeping_turn();
    fail("the close request did not end the run");
}

void close_button_run()
{
    std::at_quick_exit(&report_checks);
    fresh_console();
    // Without closing_held, exit_request 1 alone makes housekeeping_turn end the run.
    console::thread_acks.store(console::DrillThreadAck | console::TimerThreadAck);
    expect_end_after_checks("closed by the button");
    console::exit_request.store(1);
    console::housekeeping_turn();
    fail("the close button did not end the run");
}

TEST(HousekeepingTurn, EndsTheRunOnACloseRequest)
{
    EXPECT_EXIT(close_button_run(), ::testing::ExitedWithCode(0), "closed by the button");
    // Each run gets its own child, so the first one ending does not stop the second.
    EXPECT_EXIT(held_close_run(), ::testing::ExitedWithCode(0), "held off, then closed");
}

TEST(HousekeepingTurn, PicturesAndLockKeysTakeTurnsAbout)
{
    // Given pictures asked for once and Caps Lock turned on
    fresh_console();
    // A value of -1 asks for one picture. The checks below expect exactly one frame to be built
    // and auto_display to be back at 0.
    console::auto_display.store(-1);
    caps_lock_on = true;
    const std::int64_t sequence_before = console::next_frame_sequence.load();

    // When four turns run, blinking counts on every second one and the lock
    // keys follow on the others
    bool caps_changed_on_blink_turn = false;
    std::array<std::uint32_t, 4> blinked{};
    // For each of the four turns, records how much blink_counter rose and whether Caps Lock's held
    // state changed on a blinking turn. Either starting phase of the alternation is accepted.
    for (std::uint32_t& count : blinked) {
        const std::uint32_t blink_before = console::blink_counter.load();
        const int caps_before = console::key_is_held(console::key::CapsLock);
        console::housekeeping_turn();
        count = console::blink_counter.load() - blink_before;
        if (count == 1 && caps_before != console::key_is_held(console::key::CapsLock))
            caps_changed_on_blink_turn = true;
    }

    // Then two turns blinked, alternately, exactly one picture was built,
    // and Caps Lock is held
    EXPECT_TRUE((blinked == std::array<std::uint32_t, 4>{1, 0, 1, 0}) || (blinked == std::array<std::uint32_t, 4>{0, 1, 0, 1}));
    EXPECT_FALSE(caps_changed_on_blink_turn);
    EXPECT_EQ(console::next_frame_sequence.load(), sequence_before + 1);
    EXPECT_EQ(console::auto_display.load(), 0);
    EXPECT_NE(console::key_is_held(console::key::CapsLock), 0);

    // This test runs in the test process itself, not a child. It puts auto_display and the
    // key-state source back for the tests that follow.
    console::auto_display.store(1);
    platform::set_key_state_source(nullptr);
}

TEST(TimerEventThread, AcknowledgesTheStopAndEnds)
{
    console::reset_flags();
    // The thread must still be running after 50 ms with no acknowledgement. Once stop_flag is 1,
    // it must return within 5 s, having set only TimerThreadAck.
    auto timer = std::async(std::launch::async, &console::timer_event_thread);
    EXPECT_NE(timer.wait_for(50ms), std::future_status::ready);
    EXPECT_EQ(console::thread_acks.load(), 0u);
    console::stop_flag.store(1);
    ASSERT_EQ(timer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(console::thread_acks.load(), console::TimerThreadAck);
    // Cleared again so the stop and the acknowledgement do not reach later tests in this process.
    console::reset_flags();
}

} // namespace
