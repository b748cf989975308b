// The drill on a desktop: openbox places, decorates and focuses the window,
// closes it, takes the keyboard for Alt+Tab and switches full screen, while
// another client's window stands beside it.
#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drill_model.h"
#include "first_prompt.h"
#include "harness.h"

namespace {

using namespace e2e;

RunOptions on_a_desktop()
{
    RunOptions options;
    options.window_manager = true;
    return options;
}

bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

class DesktopAtFirstPrompt : public AtFirstPrompt {
protected:
    DesktopAtFirstPrompt() : AtFirstPrompt(on_a_desktop()) {}
};

const WindowGeometry Windowed{PictureWidth, PictureHeight};

bool wait_size(DrillRun& run, WindowGeometry size)
{
    const auto deadline = Clock::now() + ScreenLimit;
    while (run.geometry() != size && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds{10});
    return run.geometry() == size;
}

// The window as the learner meets it: in a frame, on the screen, focused.
TEST_F(DesktopAtFirstPrompt, WindowAppearsPlacedAndFocusedWithTheFirstExercise)
{
    EXPECT_TRUE(run.wait_focus()) << "openbox did not focus the window";
    EXPECT_EQ(run.geometry(), Windowed);
    const auto place = run.place_on_screen();
    ASSERT_TRUE(place);
    const WindowGeometry screen = run.root_geometry();
    EXPECT_TRUE(place->x >= 0 && place->y >= 0 && place->x + PictureWidth <= screen.width
                && place->y + PictureHeight <= screen.height)
        << "the window stands at " << place->x << ", " << place->y;
    EXPECT_TRUE(run.frame_extents()) << "openbox gave the window no frame";
}

TEST(Desktop, WindowNamesItselfAsDesktopToolsRead)
{
    DrillRun run(on_a_desktop());
    ASSERT_TRUE(run.wait_for_window());
    using Names = std::pair<std::string, std::string>;
    EXPECT_EQ(run.class_hint(), (Names{"multiplication-drill", "Multiplication-drill"}));
    EXPECT_EQ(run.text_property("_NET_WM_NAME"), (Names{"Untitled", "UTF8_STRING"}));
    EXPECT_EQ(run.title(), "Untitled");
}

// openbox cannot maximize a window that has no sizing border, so the frame
// offers neither: no resize grip, no maximize, as soon as the window shows
// and again after a trip to full screen.
void expect_fixed_frame(DrillRun& run, const std::string& when)
{
    SCOPED_TRACE(when);
    const auto actions = run.atom_property("_NET_WM_ALLOWED_ACTIONS");
    for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"})
        EXPECT_TRUE(has(actions, action)) << action << " is not among " << joined(actions);
    for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(has(actions, action)) << action << " is among " << joined(actions);
    const auto extents = run.frame_extents();
    ASSERT_TRUE(extents);
    EXPECT_GT(extents->top, extents->bottom) << "no caption";
    // The grip is a handle along the bottom, thicker than the border.
    EXPECT_EQ(extents->bottom, extents->left) << "a resize grip along the bottom";
}

TEST_F(DesktopAtFirstPrompt, FrameHasACaptionAndNoSizingBorder)
{
    expect_fixed_frame(run, "at the start");

    run.ask_to_maximize();
    std::this_thread::sleep_for(milliseconds{200});
    EXPECT_EQ(run.geometry(), Windowed);
    const auto state = run.atom_property("_NET_WM_STATE");
    EXPECT_FALSE(has(state, "_NET_WM_STATE_MAXIMIZED_VERT") || has(state, "_NET_WM_STATE_MAXIMIZED_HORZ"))
        << "maximized: " << joined(state);
    // Nothing reached the drill.
    play.answer(exercise, std::to_string(exercise.product()), exercise.product());
    EXPECT_TRUE(play.next_question());
}

// Windowed and full screen, where the frame and its close button are gone
// but the window manager's close request still comes.
class CloseThroughTheWindowManager : public DesktopAtFirstPrompt, public testing::WithParamInterface<bool> {};

TEST_P(CloseThroughTheWindowManager, EndsWithStatusZero)
{
    if (GetParam()) {
        ASSERT_TRUE(run.wait_focus());
        run.send(key(XK_Return, AltKey));
        ASSERT_TRUE(wait_size(run, run.root_geometry())) << "not full screen";
    }
    run.close_through_window_manager();
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_FALSE(run.window_closed_before_exit()) << "the window went before the program ended";
}

INSTANTIATE_TEST_SUITE_P(Desktop, CloseThroughTheWindowManager, testing::Bool(),
                         [](const auto& info) { return info.param ? "FullScreen" : "Windowed"; });

// A learner's long bout of random typing, 15 ms apart, now and then with
// Alt held down across a stretch of keys, Tab among them (openbox's
// Alt+Tab, which keeps the Alt release to itself), and let go before each
// Enter. Enter comes too seldom for the drill to reach its end. Afterwards
// a click on the close button, where it stood, must end the run. Had Alt
// stayed held in the drill after such a trip, the next Enter would have
// been Alt+Enter: full screen, the click would land on the picture.
TEST_F(DesktopAtFirstPrompt, CloseButtonEndsTheRunAfterALongStormOfKeys)
{
    constexpr int StormKeys = 6000;
    constexpr int MostEnters = 60;
    const Strokes keys = text("0123456789abcdefghijklmnopqrstuvwxyz-=[];',./") +
                         Strokes{key(XK_Tab), key(XK_BackSpace), key(XK_Left), key(XK_Right), key(XK_Up),
                                 key(XK_Down), key(XK_F1), key(XK_Home), key(XK_Insert), key(XK_Delete),
                                 key(XK_Escape)};
    // They bring their own modifiers, so never while Alt is held.
    const Strokes combinations = {key(XK_F5, ShiftKey), key(XK_a, AltKey), key(XK_a, ControlKey),
                                  key(XK_c, ControlKey)};
    std::mt19937 random(20261216);

    ASSERT_TRUE(run.wait_focus());
    const auto close_button = run.close_button_place();
    ASSERT_TRUE(close_button) << "no close button in the window's frame";
    bool alt_held = false;
    int enters = 0;
    for (int i = 0; i < StormKeys; ++i) {
        const unsigned pick = random() % 100;
        if (pick < 3) {
            alt_held ? run.release(XK_Alt_L) : run.press(XK_Alt_L);
            alt_held = !alt_held;
        } else if (pick < 5 && enters < MostEnters) {
            if (alt_held)
                run.release(XK_Alt_L);
            alt_held = false;
            run.send(key(XK_Return));
            ++enters;
        } else if (pick < 15 && !alt_held) {
            run.send(combinations[random() % combinations.size()]);
        } else {
            run.send(keys[random() % keys.size()]);
        }
    }
    if (alt_held)
        run.release(XK_Alt_L);
    ASSERT_TRUE(run.running()) << "the storm ended the run";
    EXPECT_EQ(run.geometry(), Windowed) << "the storm changed the display mode";
    EXPECT_EQ(run.close_button_place(), close_button) << "the close button moved";
    run.click(*close_button);
    EXPECT_EQ(run.wait_exit(milliseconds{2000}), 0) << "the click on the close button was not followed";
}

// Alt+Tab to another window and back with a modifier pressed in the drill's
// window and released while openbox held the keyboard: the drill never sees
// that release, and the keys after the return must read plainly.
enum class Trip { AltHeld, CtrlHeld };
void PrintTo(Trip trip, std::ostream* out)
{
    *out << (trip == Trip::AltHeld ? "Alt held" : "Ctrl held");
}

class AltTabTrip : public DesktopAtFirstPrompt, public testing::WithParamInterface<Trip> {};

TEST_P(AltTabTrip, KeysAfterTheReturnReadPlainly)
{
    ASSERT_TRUE(run.wait_focus()) << "openbox did not focus the window";
    OtherClient other(run.display_name(), "Other");
    ASSERT_TRUE(run.wait_focus(other.window())) << "openbox did not focus the other window";
    run.alt_tab();
    ASSERT_TRUE(run.wait_focus()) << "Alt+Tab did not bring the drill back";

    // Away: the modifier goes down in the drill's window and comes up only
    // once openbox has taken the keyboard for the switch.
    if (GetParam() == Trip::AltHeld) {
        run.alt_tab();
    } else {
        run.press(XK_Control_L);
        run.alt_tab();
        run.release(XK_Control_L);
    }
    ASSERT_TRUE(run.wait_focus(other.window())) << "Alt+Tab did not reach the other window";
    run.alt_tab();
    ASSERT_TRUE(run.wait_focus()) << "Alt+Tab did not bring the drill back";
    // Where the switcher stood, the window shows its old picture again only
    // with the next picture it draws.
    const Screen prompt = play.transcript().screen();
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return same_cells(screen, prompt); },
                                "the prompt after the trip", ScreenLimit, Placement{}, DecodeErrors::Retry));

    const std::string digits = std::to_string(exercise.product());
    run.send(text(digits));
    ASSERT_TRUE(run.wait_screen([&](const Screen& screen) { return screen.row(prompt_row) == "? " + digits; },
                                "the digits typed after the trip, echoed as digits"));
    run.send(key(XK_Return));
    play.transcript().write(digits);
    play.transcript().end_line();
    play.expect_feedback(exercise, exercise.product());
    EXPECT_TRUE(play.next_question()) << "Enter after the trip did not give the answer";
    EXPECT_EQ(run.geometry(), Windowed) << "Enter after the trip changed the display mode";
}

INSTANTIATE_TEST_SUITE_P(Desktop, AltTabTrip, testing::Values(Trip::AltHeld, Trip::CtrlHeld),
                         [](const auto& info) { return info.param == Trip::AltHeld ? "AltHeld" : "CtrlHeld"; });

// Both read in one batch, in their order: the digit enters the ring, then
// the drill pauses (its picture held), and the key after the pause is
// swallowed. Taken the other way round, the digit would end the pause.
TEST_F(DesktopAtFirstPrompt, DigitAndPauseReadTogetherActInTheirOrder)
{
    ASSERT_TRUE(run.wait_focus());
    run.send_together(text("1") + key(XK_Pause));
    run.send(text("2"));
    run.send(text("3"));
    EXPECT_TRUE(run.wait_screen([&](const Screen& screen) { return screen.row(prompt_row) == "? 13"; },
                                "\"? 13\": the 2 that ended the pause swallowed"));
}

// At the closing prompt a Ctrl combination that puts nothing into the key
// ring leaves the run waiting; Shift+Tab puts a two-byte key and ends it.
TEST(Desktop, ClosingPromptIgnoresCtrlKeysThatPutNothingAndEndsOnShiftTab)
{
    DrillRun run(on_a_desktop());
    ASSERT_TRUE(run.wait_for_window());
    ASSERT_TRUE(run.wait_focus());
    DrillPlay play(run);
    ASSERT_TRUE(play_right_answers(play, 100));
    ASSERT_TRUE(play.wait_closing_prompt());
    struct Silent {
        const char* name;
        Stroke stroke;
    };
    const Silent silent[] = {
        {"Ctrl+3", key(XK_3, ControlKey)}, {"Ctrl+4", key(XK_4, ControlKey)}, {"Ctrl+5", key(XK_5, ControlKey)},
        {"Ctrl+7", key(XK_7, ControlKey)}, {"Ctrl+8", key(XK_8, ControlKey)}, {"Ctrl+/", key(XK_slash, ControlKey)},
    };
    for (const Silent& combination : silent) {
        run.send(combination.stroke);
        // Nothing shows that a key was ignored but a run still going after
        // the longest an end takes.
        ASSERT_FALSE(run.ends_within(LongestEnd)) << combination.name << " ended the run";
    }
    run.send(key(XK_Tab, ShiftKey));
    EXPECT_EQ(run.wait_exit(), 0) << "Shift+Tab did not end the run";
}

TEST_F(DesktopAtFirstPrompt, AltEnterCycleReturnsToTheWindowAtItsPlace)
{
    ASSERT_TRUE(run.wait_focus());
    const Screen prompt = play.transcript().screen();
    const auto before = run.place_on_screen();
    ASSERT_TRUE(before);
    const WindowGeometry full = run.root_geometry();
    auto wait_picture = [&](Placement placement, const std::string& what) {
        return run.wait_screen([&](const Screen& screen) { return same_cells(screen, prompt); }, what, ScreenLimit,
                               placement, DecodeErrors::Retry);
    };
    const Stroke alt_enter = key(XK_Return, AltKey);

    run.send(alt_enter);
    EXPECT_TRUE(wait_size(run, full)) << "full screen, stretched";
    EXPECT_EQ(run.place_on_screen(), (WindowPlace{0, 0}));
    EXPECT_TRUE(wait_picture(Placement{0, 0, full.width, full.height}, "the picture stretched over the screen"));
    run.send(alt_enter);
    run.send(alt_enter);
    const int height = static_cast<int>(static_cast<float>(full.width) / 1.6f);
    EXPECT_TRUE(wait_picture(Placement{0, full.height / 2 - height / 2, full.width, height},
                             "the picture with square pixels"));
    run.send(alt_enter);
    run.send(alt_enter);
    EXPECT_TRUE(wait_size(run, Windowed)) << "windowed again";
    EXPECT_TRUE(wait_picture(Placement{}, "the picture in the window"));
    const auto deadline = Clock::now() + ScreenLimit;
    while (run.place_on_screen() != before && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds{10});
    const auto after = run.place_on_screen();
    EXPECT_EQ(after, before) << "the window came back at " << (after ? after->x : -1) << ", " << (after ? after->y : -1)
                             << ", not at " << before->x << ", " << before->y << "; its state: "
                             << joined(run.atom_property("_NET_WM_STATE"));
    expect_fixed_frame(run, "after full screen");

    play.answer(exercise, std::to_string(exercise.product()), exercise.product());
    EXPECT_TRUE(play.next_question());
}

} // namespace
