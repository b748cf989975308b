/*
 * Checks the console's error and event handling. raise_error records the first pending error and
 * raises event_flag. event_check then shows the report box, waits out a pause or parks the calling
 * thread, and critical codes end the process with status 1 after their box. Boxes are captured by
 * test_support::BoxRecorder, or in child processes by print_boxes. Cases that park a thread for
 * good run in EXPECT_EXIT children that end through std::_Exit with ChildPassed or ChildFailed.
 * The fixture gives each test a fresh console before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "platform/message_box.h"
#include "support.h"

namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using namespace std::chrono_literals;

// Child processes end with this status when every check inside them held.
constexpr int ChildPassed = 7;
// Any status other than ChildPassed fails the EXPECT_EXIT check.
constexpr int ChildFailed = 8;

class Events : public ::testing::Test {
protected:
    void SetUp() override { test_support::fresh_console(); }
    void TearDown() override { test_support::fresh_console(); }
};

// Polls every 1 ms and returns false after limit, 10 s by default, so the caller can report the
// failure instead of hanging.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// In a child process: writes every box to stderr, where EXPECT_EXIT reads it.
void print_boxes()
{
    // Prints <caption><text> followed by ok or yesno and modal or modeless. OK boxes are answered
    // Ok and yes/no boxes Yes, so a report box lets the check go on.
    platform::set_message_box_handler([](const platform::BoxRequest& box) {
        std::fprintf(stderr, "<%s><%s>%s %s\n", box.caption.c_str(), box.text.c_str(),
                     box.buttons == BoxButtons::Ok ? "ok" : "yesno", box.system_modal ? "modal" : "modeless");
        return box.buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::Yes;
    });
}

TEST_F(Events, FirstErrorStaysAndCodesBelowOneBecomeFive)
{
    // 42 stays pending when 9 follows. reset_flags runs before each of 0 and -3 so that each is
    // the first error, and each is stored as 5.
    console::raise_error(42);
    EXPECT_EQ(console::pending_error.load(), 42);
    EXPECT_EQ(console::event_flag.load(), 1);
    console::raise_error(9);
    EXPECT_EQ(console::pending_error.load(), 42);

    for (int code : {0, -3}) {
        console::reset_flags();
        console::raise_error(code);
        EXPECT_EQ(console::pending_error.load(), 5) << code;
        EXPECT_EQ(console::event_flag.load(), 1) << code;
    }
}

TEST_F(Events, CriticalCodes)
{
    // The values on each side, such as 256 and 257 or 518 and 519, probe around the critical
    // codes.
    for (int code : {11, 257, 502, 510, 518})
        EXPECT_TRUE(console::is_critical(code)) << code;
    for (int code : {0, 5, 256, 300, 501, 519})
        EXPECT_FALSE(console::is_critical(code)) << code;
}

TEST_F(Events, ReportBoxShowsLineAndMessageAndYesGoesOn)
{
    struct Case {
        std::int32_t code;
        std::uint32_t line;
        BoxAnswer answer;
        const char* caption;
        const char* text;
    };
    // Code 0 is reported as #5, codes 42 and 314 read "Unprintable error", and the largest uint32
    // line is printed in full. An answer of Failed goes on like Yes. After each box, the pending
    // error and event_flag are cleared, while error_line keeps the line.
    const Case cases[] = {
        {5, 12, BoxAnswer::Yes, "Unhandled Error #5", "Line:12\nIllegal function call\nContinue?"},
        {0, 4, BoxAnswer::Yes, "Unhandled Error #5", "Line:4\nIllegal function call\nContinue?"},
        {42, 0, BoxAnswer::Yes, "Unhandled Error #42", "Line:0\nUnprintable error\nContinue?"},
        {314, 4294967295u, BoxAnswer::Failed, "Unhandled Error #314", "Line:4294967295\nUnprintable error\nContinue?"},
    };
    for (const Case& c : cases) {
        test_support::fresh_console();
        test_support::BoxRecorder recorder;
        recorder.answer_next(c.answer);
        console::raise_error(c.code);
        console::event_check(c.line);

        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].buttons, BoxButtons::YesNo);
        EXPECT_TRUE(boxes[0].system_modal);
        EXPECT_EQ(console::pending_error.load(), 0) << c.code;
        EXPECT_EQ(console::event_flag.load(), 0) << c.code;
        EXPECT_EQ(console::error_line.load(), c.line);
        EXPECT_EQ(console::close_request.load(), 0);
    }
}

// Only Yes or No answers the report box: a box closed without a button is
// shown again, while one that cannot be shown at all still counts as Yes.
TEST_F(Events, ReportBoxClosedWithoutAButtonIsShownAgain)
{
    struct Case {
        std::vector<BoxAnswer> answers;
        std::size_t showings;
    };
    const Case cases[] = {
        {{BoxAnswer::Closed, BoxAnswer::Yes}, 2},
        {{BoxAnswer::Closed, BoxAnswer::Closed, BoxAnswer::Closed, BoxAnswer::Yes}, 4},
        {{BoxAnswer::Closed, BoxAnswer::Failed}, 2},
        {{BoxAnswer::Failed, BoxAnswer::Closed}, 1},
    };
    for (const Case& c : cases) {
        test_support::fresh_console();
        test_support::BoxRecorder recorder;
        for (BoxAnswer answer : c.answers)
            recorder.answer_next(answer);
        console::raise_error(5);
        // On a thread of its own: a box taken for No would park it for good.
        auto went_on = std::make_shared<std::atomic<bool>>(false);
        std::thread drill([went_on] {
            console::event_check(12);
            *went_on = true;
        });
        if (!wait_until([&] { return went_on->load(); }, 5s)) {
            // Detached before FAIL returns, because destroying a joinable std::thread would call
            // std::terminate.
            drill.detach();
            FAIL() << "the check did not go on; close_request " << int{console::close_request.load()};
        }
        drill.join();

        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), c.showings);
        for (const auto& box : boxes) {
            EXPECT_EQ(box.caption, "Unhandled Error #5");
            EXPECT_EQ(box.text, "Line:12\nIllegal function call\nContinue?");
            EXPECT_EQ(box.buttons, BoxButtons::YesNo);
        }
        EXPECT_EQ(console::pending_error.load(), 0);
        EXPECT_EQ(console::close_request.load(), 0);
    }
}

// An OK box has one answer, which its close button gives.
TEST_F(Events, OkBoxClosedWithoutAButtonAnswersOk)
{
    test_support::BoxRecorder recorder;
    recorder.answer_next(BoxAnswer::Closed);
    // An OK box closed without a button still answers Ok and is shown only once.
    EXPECT_EQ(platform::show_message_box({"Alert", "text", BoxButtons::Ok, false}), BoxAnswer::Ok);
    EXPECT_EQ(recorder.boxes().size(), 1u);
}

TEST_F(Events, CheckWithNothingPendingShowsNoBox)
{
    test_support::BoxRecorder recorder;
    // event_flag set with no error pending: the check clears the flag and shows nothing.
    console::event_flag = 1;
    console::event_check(3);
    EXPECT_EQ(console::event_flag.load(), 0);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST_F(Events, NoAfterTheBoxWasClosedSetsCloseRequestAndParksTheThread)
{
    // TimerThreadAck is preset, so the parked drill thread's acknowledgement completes the 3 the
    // child waits for. Closed then No gives two boxes, sets close_request and leaves 5 pending.
    EXPECT_EXIT(
        {
            test_support::BoxRecorder recorder;
            recorder.answer_next(BoxAnswer::Closed);
            recorder.answer_next(BoxAnswer::No);
            console::thread_acks.fetch_or(console::TimerThreadAck);
            console::raise_error(5);
            std::thread([] { console::event_check(12); }).detach();
            const bool parked = wait_until([] { return console::thread_acks.load() == 3; });
            const bool ok = parked && console::close_request.load() == 1 && console::pending_error.load() == 5 &&
                            recorder.boxes().size() == 2;
            std::_Exit(ok ? ChildPassed : ChildFailed);
        },
        ::testing::ExitedWithCode(ChildPassed), "");
}

TEST_F(Events, PauseWaitHoldsUntilSuspendClears)
{
    std::atomic<bool> done{false};
    console::suspend_flag = 1;
    console::event_flag = 1;
    std::thread drill([&] {
        console::event_check(4);
        done = true;
    });
    // After 60 ms, the check must still be held by suspend_flag; clearing the flag must let it
    // return.
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(done.load());
    console::suspend_flag = 0;
    EXPECT_TRUE(wait_until([&] { return done.load(); }));
    drill.join();
}

TEST_F(Events, StopDuringPauseParksWithoutReportingThePendingError)
{
    // An acks value of 0 after 40 ms shows the thread still waits in the pause. The stop and a
    // released event_flag then wake it. It must park with DrillThreadAck alone and show no box for
    // the pending 5.
    EXPECT_EXIT(
        {
            test_support::BoxRecorder recorder;
            console::raise_error(5);
            console::suspend_flag = 1;
            std::thread([] { console::event_check(4); }).detach();
            std::this_thread::sleep_for(40ms);
            const bool waiting = console::thread_acks.load() == 0;
            console::stop_flag = 1;
            console::event_flag.store(1, std::memory_order_release);
            const bool parked = wait_until([] { return console::thread_acks.load() == console::DrillThreadAck; });
            std::_Exit(waiting && parked && recorder.boxes().empty() ? ChildPassed : ChildFailed);
        },
        ::testing::ExitedWithCode(ChildPassed), "");
}

TEST_F(Events, CriticalErrorsShowTheirBoxAndEndWithStatus1)
{
    struct Case {
        std::int32_t code;
        const char* box;
    };
    // Code 11 gives a numberless caption with "Division by zero"; the others give "Critical Error
    // #n" with "Out of memory". Each box is OK-only and modal.
    const Case cases[] = {
        {11, "<Critical Error><Division by zero>ok modal"},
        {257, "<Critical Error #1><Out of memory>ok modal"},
        {502, "<Critical Error #2><Out of memory>ok modal"},
        {516, "<Critical Error #16><Out of memory>ok modal"},
        {518, "<Critical Error #18><Out of memory>ok modal"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                print_boxes();
                console::raise_error(c.code);
            },
            ::testing::ExitedWithCode(1), c.box)
            << c.code;
    }
}

TEST_F(Events, CriticalErrorWhilePendingStillEndsAtOnce)
{
    // The critical 517 ends the process even though 5 is already pending.
    EXPECT_EXIT(
        {
            print_boxes();
            console::raise_error(5);
            console::raise_error(517);
        },
        ::testing::ExitedWithCode(1), "<Critical Error #17><Out of memory>ok modal");
}

TEST_F(Events, ArithmeticFaultIsDivisionByZero)
{
    // Called directly with SIGFPE, the handler gives the same box as code 11.
    EXPECT_EXIT(
        {
            print_boxes();
            console::arithmetic_fault_handler(SIGFPE);
        },
        ::testing::ExitedWithCode(1), "<Critical Error><Division by zero>ok modal");
}

TEST_F(Events, FinalReportEndsWithStatus1)
{
    for (int code : {300, 313}) {
        const std::string box =
            "<Critical Error #" + std::to_string(code) + "><Line:7\nUnprintable error>ok modeless\n";
        EXPECT_EXIT(
            {
                print_boxes();
                console::raise_error(code);
                console::event_check(7);
            },
            ::testing::ExitedWithCode(1), box)
            << code;
    }
}

TEST_F(Events, ParkingSetsOnlyTheDrillBit)
{
    // After parking, the preset timer bit and the drill bit must stay as they are for a further 40
    // ms.
    EXPECT_EXIT(
        {
            console::thread_acks = console::TimerThreadAck;
            std::thread([] { console::park_thread(); }).detach();
            const bool parked = wait_until([] { return console::thread_acks.load() == 3; });
            std::this_thread::sleep_for(40ms);
            std::_Exit(parked && console::thread_acks.load() == 3 ? ChildPassed : ChildFailed);
        },
        ::testing::ExitedWithCode(ChildPassed), "");
}

} // namespace
