/*
 * Checks the path from window key events to the key ring and the keyboard records. char_key_event
 * and special_key_event, together with the modifiers reported through the replaceable
 * event_modifiers hook, choose a ring entry by ring_entry's columns. key_down and key_up keep the
 * held keys, the history and the recent scan codes. sync_lock_keys and init_keyboard read lock and
 * modifier state through a replaceable key-state source, and window_key_hook handles Pause, Break
 * and the close button. The fixture swaps in fakes for those hooks and resets the console and
 * every fake before and after each test. The last tests check platform::get_key_state with no
 * display and against a private Xvfb server.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/keyboard.h"
#include "platform/key_state.h"
#include "support.h"

namespace {

using console::KeyColumn;
using console::RingEntry;
using console::Text;
using platform::VirtualKey;
namespace key = console::key;

// What the fake window layer reports with the current key event.
console::EventModifiers reported{};
// The console calls this through event_modifiers. with_held sets reported only while a key's
// action runs, so press and release events see the modifiers of their own event.
console::EventModifiers report_modifiers() { return reported; }

// The key state that the fake keyboard gives instead of the X server's.
std::array<platform::KeyState, 9> fake_keys{};
// Indexes fake_keys by the VirtualKey value. Its 9 entries match the 0 to 8 range that
// all_up_and_off walks.
platform::KeyState fake_key_state(VirtualKey virtual_key) { return fake_keys[static_cast<std::size_t>(virtual_key)]; }
// Gives tests a reference so they can set a key's down and on fields directly.
platform::KeyState& fake(VirtualKey virtual_key) { return fake_keys[static_cast<std::size_t>(virtual_key)]; }

int display_steps = 0;
// Installed in place of display_mode_step, so the number of display-mode steps can be counted.
void count_display_step() { ++display_steps; }

std::vector<Text> take_all()
{
    std::vector<Text> keys;
    for (Text key = console::take_key(); !key.empty(); key = console::take_key())
        keys.push_back(key);
    return keys;
}

// The NUL-led text that take_key gives for an entry whose character is 0.
Text two_byte(std::uint8_t second) { return Text{'\0', static_cast<char>(second)}; }

struct Held {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    // With right set, with_held presses special keys 113, 115 and 117 instead of 112, 114 and 116.
    bool right = false; // the right-hand keys instead of the left
};
constexpr Held Plain{};
constexpr Held Shift{true, false, false};
constexpr Held Ctrl{false, true, false};
constexpr Held Alt{false, false, true};

// Builds a label for failure messages. For example, Ctrl and Alt with right set give
// "Ctrl+Alt+(right)".
std::string held_name(Held held)
{
    std::string name;
    name += held.shift ? "Shift+" : "";
    name += held.ctrl ? "Ctrl+" : "";
    name += held.alt ? "Alt+" : "";
    return name + (held.right ? "(right)" : "");
}

// Presses the modifiers as the window thread reports them (special keys 112
// to 117, and the modifiers of the event), runs the action, releases them.
void with_held(Held held, const std::function<void()>& action)
{
    // For example, right Ctrl is special key 114 + 1 = 115. Modifiers go down as Shift, Ctrl, Alt
    // and come up in reverse order. reported is cleared before the releases, so the modifier
    // releases carry no modifiers.
    const int offset = held.right ? 1 : 0;
    if (held.shift)
        console::special_key_event(112 + offset, 1);
    if (held.ctrl)
        console::special_key_event(114 + offset, 1);
    if (held.alt)
        console::special_key_event(116 + offset, 1);
    reported = {held.shift, held.ctrl, held.alt};
    action();
    reported = {};
    if (held.alt)
        console::special_key_event(116 + offset, 0);
    if (held.ctrl)
        console::special_key_event(114 + offset, 0);
    if (held.shift)
        console::special_key_event(112 + offset, 0);
}

void type_char(std::uint8_t character, Held held = Plain)
{
    with_held(held, [&] {
        console::char_key_event(character, 1);
        console::char_key_event(character, 0);
    });
}

void type_special(int number, Held held = Plain)
{
    with_held(held, [&] {
        console::special_key_event(number, 1);
        console::special_key_event(number, 0);
    });
}

// Bit 0 of suspend_flag marks the paused state.
bool paused() { return (console::suspend_flag.load() & 1) != 0; }

// Kind 2 is a key event, and 1 marks the press. The hook returns 0 for the keys it handles and -1
// for those it leaves alone, as the close-button test shows.
void press_pause() { ASSERT_EQ(console::window_key_hook(2, key::Pause, 1), 0); }

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The originals are saved before the fakes go in, so TearDown can put them back for other
        // suites. set_key_state_source returns the source it replaces.
        m_modifiers = console::event_modifiers;
        m_display_step = console::display_mode_step;
        m_source = platform::set_key_state_source(fake_key_state);
        console::event_modifiers = report_modifiers;
        console::display_mode_step = count_display_step;
        start_afresh();
    }
    void TearDown() override
    {
        start_afresh();
        platform::set_key_state_source(m_source);
        console::event_modifiers = m_modifiers;
        console::display_mode_step = m_display_step;
    }
    static void start_afresh()
    {
        test_support::fresh_console();
        // closing_held is cleared here because one test sets it, and while it is set Break sets
        // exit_request 2 instead of close_request.
        console::closing_held.store(false);
        console::reset_keyboard_records();
        reported = {};
        fake_keys = {};
        display_steps = 0;
    }

private:
    console::EventModifiers (*m_modifiers)() = nullptr;
    void (*m_display_step)() = nullptr;
    platform::KeyStateSource m_source = nullptr;
};

// ---- From key events to ring entries ----

TEST_F(Keyboard, KeysEnterTheRingAsTheirCodes)
{
    struct Case {
        const char* name;
        Held held;
        bool special;
        int value;
        Text expected;
    };
    // Numbers 1 to 12 are F1 to F12, and 100 and above are other special keys, as the case names
    // show. With several modifiers held, Alt outranks Ctrl, which outranks Shift. The right-hand
    // modifiers give the same entries as the left. Delete arrives as character 127 and gives a
    // two-byte entry.
    const Case cases[] = {
        {"F1", Plain, true, 1, two_byte(0x3B)},
        {"Shift+F1", Shift, true, 1, two_byte(0x54)},
        {"Ctrl+F10", Ctrl, true, 10, two_byte(0x67)},
        {"Alt+F12", Alt, true, 12, two_byte(0x8C)},
        {"Shift+F11", Shift, true, 11, two_byte(0x85)},
        {"Ctrl+Left", Ctrl, true, 100, two_byte(0x73)},
        {"Shift+Home", Shift, true, 106, two_byte(0x47)},
        {"Alt+Insert", Alt, true, 108, two_byte(0xA2)},
        {"Alt over Ctrl over Shift", {true, true, true}, true, 101, two_byte(0x98)},
        {"Ctrl over Shift", {true, true, false}, true, 10, two_byte(0x67)},
        {"right Ctrl", {false, true, false, true}, true, 105, two_byte(0x76)},
        {"right Alt", {false, false, true, true}, false, 'a', two_byte(0x1E)},
        {"right Shift", {true, false, false, true}, false, 9, two_byte(0x0F)},
        {"a", Plain, false, 'a', "a"},
        {"Shift+A", Shift, false, 'A', "A"},
        {"Alt+A", Alt, false, 'a', two_byte(0x1E)},
        {"Shift+Tab", Shift, false, 9, two_byte(0x0F)},
        {"Ctrl+Tab reads as Ctrl+I", Ctrl, false, 9, "\t"},
        {"Ctrl+M", Ctrl, false, 13, "\r"},
        {"Ctrl+H", Ctrl, false, 8, "\b"},
        {"Ctrl+I", Ctrl, false, 9, "\t"},
        {"Ctrl+Enter", Ctrl, false, 10, "\n"},
        {"Ctrl+Shift+A", {true, true, false}, false, 1, "\x01"},
        {"Ctrl+Z", Ctrl, false, 26, "\x1A"},
        {"Ctrl+2", Ctrl, false, '2', two_byte(0x03)},
        {"Ctrl+6", Ctrl, false, '6', "\x1E"},
        {"Ctrl+[", Ctrl, false, 27, "\x1B"},
        {"Alt+1", Alt, false, '1', two_byte(0x78)},
        {"Alt+Backspace", Alt, false, 8, two_byte(0x0E)},
        {"AltGr @ reported with Ctrl and Alt", {false, true, true}, false, '@', two_byte(0x79)},
        {"Delete", Plain, false, 127, two_byte(0x53)},
        {"Ctrl+Delete", Ctrl, false, 127, two_byte(0x93)},
        {"Escape", Plain, false, 27, "\x1B"},
        {"Enter", Plain, false, 13, "\r"},
    };
    for (const Case& c : cases) {
        if (c.special)
            type_special(c.value, c.held);
        else
            type_char(static_cast<std::uint8_t>(c.value), c.held);
        // The ring is drained after every case, so each key must give exactly one entry and
        // nothing can spill into the next case.
        EXPECT_EQ(take_all(), std::vector<Text>{c.expected}) << c.name;
    }
}

TEST_F(Keyboard, SomeCombinationsPutNothing)
{
    struct Case {
        Held held;
        std::uint8_t character;
    };
    // Ctrl with digits other than 2 and 6, and Alt with Space, Tab or Escape, have no entry and
    // are dropped.
    const Case cases[] = {
        {Ctrl, ','}, {Ctrl, '.'}, {Ctrl, '1'}, {Ctrl, '3'}, {Ctrl, '4'}, {Ctrl, '5'}, {Ctrl, '7'},
        {Ctrl, '8'}, {Ctrl, '9'}, {Ctrl, '0'}, {Ctrl, '/'}, {Alt, ' '},  {Alt, 9},    {Alt, 27},
    };
    for (const Case& c : cases) {
        type_char(c.character, c.held);
        EXPECT_EQ(take_all(), std::vector<Text>{}) << held_name(c.held) << int(c.character);
    }
}

TEST_F(Keyboard, EveryByteEntersAsItselfPlainAndHighBytesWhateverIsHeld)
{
    // Without modifiers, every byte except 127, the Delete key, enters as its own one-byte text.
    for (int code = 0; code < 256; ++code) {
        if (code == 127)
            continue; // the Delete key
        type_char(static_cast<std::uint8_t>(code));
        EXPECT_EQ(take_all(), std::vector<Text>{Text(1, static_cast<char>(code))}) << "code " << code;
    }
    // The mask bits 1, 2 and 4 select Shift, Ctrl and Alt, covering all eight combinations. Code
    // 256 wraps to 0, so NUL is also tried under every combination.
    for (int mask = 0; mask < 8; ++mask) {
        const Held held{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
        for (int code = 128; code <= 256; ++code) {
            const auto character = static_cast<std::uint8_t>(code == 256 ? 0 : code);
            type_char(character, held);
            EXPECT_EQ(take_all(), std::vector<Text>{Text(1, static_cast<char>(character))})
                << held_name(held) << "code " << int(character);
        }
    }
}

TEST_F(Keyboard, LettersFollowTheKeyboardRows)
{
    const struct {
        const char* letters;
        std::uint8_t first_scan;
    } rows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
    for (const auto& row : rows) {
        for (int i = 0; row.letters[i] != 0; ++i) {
            const auto upper = static_cast<std::uint8_t>(row.letters[i]);
            const auto lower = static_cast<std::uint8_t>(upper + 32);
            const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
            // Scan codes run along each letter row from first_scan, so 'E', third in its row, gets
            // 0x12. Ctrl gives the letter's place in the alphabet for either case, so 'C' gives 3.
            // Alt gives character 0 with the same scan code.
            const auto place = static_cast<std::uint8_t>(upper - 'A' + 1);
            EXPECT_EQ(console::ring_entry(lower, KeyColumn::Plain), (RingEntry{lower, scan})) << upper;
            EXPECT_EQ(console::ring_entry(upper, KeyColumn::Shift), (RingEntry{upper, scan})) << upper;
            EXPECT_EQ(console::ring_entry(lower, KeyColumn::Ctrl), (RingEntry{place, scan})) << upper;
            EXPECT_EQ(console::ring_entry(upper, KeyColumn::Ctrl), (RingEntry{place, scan})) << upper;
            EXPECT_EQ(console::ring_entry(upper, KeyColumn::Alt), (RingEntry{0, scan})) << upper;
        }
    }
}

TEST_F(Keyboard, ModifiersAndLockKeysAlonePutNothing)
{
    // Lone modifier presses, the lock keys turning on and then off, and an unknown special key 99
    // enter nothing in the ring. None of them is left held, not even 99, which was never released.
    for (int number = 112; number <= 117; ++number) {
        console::special_key_event(number, 1);
        console::special_key_event(number, 0);
    }
    for (const VirtualKey lock : {VirtualKey::Capital, VirtualKey::NumLock, VirtualKey::Scroll})
        fake(lock).on = true;
    console::sync_lock_keys();
    fake_keys = {};
    console::sync_lock_keys();
    console::special_key_event(99, 1); // not a key the console knows
    EXPECT_EQ(take_all(), std::vector<Text>{});
    EXPECT_EQ(console::held_keys_snapshot(), std::vector<std::uint32_t>{});
}

TEST_F(Keyboard, RepeatedPressesFillTheRing)
{
    // Twenty presses without a release stop entering keys once the ring holds 15, and '7' is
    // listed as held only once.
    for (int i = 0; i < 20; ++i)
        console::char_key_event('7', 1);
    EXPECT_EQ(take_all(), std::vector<Text>(15, "7"));
    EXPECT_EQ(console::held_keys_snapshot(), std::vector<std::uint32_t>{'7'});
}

TEST_F(Keyboard, AltEnterStepsTheDisplayModeAndPutsNothing)
{
    for (int i = 0; i < 5; ++i)
        type_char(13, Alt);
    EXPECT_EQ(display_steps, 5);
    // With no step hook installed, Alt+Enter still puts nothing into the ring.
    console::display_mode_step = nullptr;
    type_char(13, Alt);
    EXPECT_EQ(take_all(), std::vector<Text>{});
}

// ---- held_keys and the other records ----

TEST_F(Keyboard, HeldKeysKeepTheOrderTheyWentDown)
{
    console::key_down('a');
    console::key_down(key::F1);
    // A key code of 0 is held as key::Nul, as the snapshot below shows.
    console::key_down(0);
    console::key_down('a'); // a repeat is not entered twice
    console::key_down(key::LeftCtrl);
    EXPECT_EQ(console::held_keys_snapshot(), (std::vector<std::uint32_t>{'a', key::F1, key::Nul, key::LeftCtrl}));
    EXPECT_EQ(console::key_is_held(key::Nul), 1);

    console::key_up(key::F1);
    console::key_up('z'); // not held: nothing changes
    // Releasing 0 removes key::Nul, and the keys still held keep the order they went down in.
    console::key_up(0);
    EXPECT_EQ(console::held_keys_snapshot(), (std::vector<std::uint32_t>{'a', key::LeftCtrl}));
    EXPECT_EQ(console::key_is_held(key::F1), 0);
}

TEST_F(Keyboard, HistoryAndScanCodesRecordPressesAndReleases)
{
    type_char('a');
    type_special(1);
    console::key_down(0);
    console::key_up(0);
    // Presses are recorded as positive codes and releases as their negatives. F1 is recorded as
    // 0x3B00. Each scan code is recorded on press, and again plus 128 on release, so 0x1E and
    // 0x9E. The key-0 press and release add no scan codes.
    EXPECT_EQ(console::key_history_snapshot(), (std::vector<std::int32_t>{'a', -'a', 0x3B00, -0x3B00, 200013, -200013}));
    EXPECT_EQ(console::recent_scan_codes_snapshot(), (std::vector<std::uint8_t>{0x1E, 0x9E, 0x3B, 0xBB}));

    // Full records drop their oldest entries.
    console::reset_keyboard_records();
    // Half the history's slots plus 4 pairs gives 8 entries more than fit. The four oldest pairs
    // drop, so the first entry left is the press of 'a' + 4.
    constexpr int Pairs = console::KeyHistorySlots / 2 + 4;
    for (int i = 0; i < Pairs; ++i) {
        console::key_down('a' + i % 26);
        console::key_up('a' + i % 26);
    }
    const auto history = console::key_history_snapshot();
    ASSERT_EQ(history.size(), console::KeyHistorySlots);
    EXPECT_EQ(history.front(), 'a' + 4);
    EXPECT_EQ(history.back(), -('a' + (Pairs - 1) % 26));
    const auto scans = console::recent_scan_codes_snapshot();
    ASSERT_EQ(scans.size(), console::RecentScanCodeSlots);
    // The newest scan code is the last letter's release: its plain scan code plus 128.
    EXPECT_EQ(scans.back(), console::ring_entry('a' + (Pairs - 1) % 26, KeyColumn::Plain)->second + 128);
}

TEST_F(Keyboard, LockKeysAndTypingMayMeetFromTwoThreads)
{
    constexpr int Turns = 2000;
    std::thread housekeeping([] {
        // The thread runs 2001 syncs and ends on i = 2000, which is even, so Caps Lock finishes on
        // and held. Every 'k' is released, so Caps Lock is the only key left held, and the ring
        // keeps the first 15 'k's.
        for (int i = 0; i <= Turns; ++i) {
            fake(VirtualKey::Capital).on = i % 2 == 0;
            console::sync_lock_keys();
        }
    });
    for (int i = 0; i < Turns; ++i)
        type_char('k');
    housekeeping.join();
    EXPECT_EQ(console::held_keys_snapshot(), std::vector<std::uint32_t>{key::CapsLock});
    EXPECT_EQ(take_all(), std::vector<Text>(15, "k"));
}

// ---- Pause, resume and the stop keys ----

TEST_F(Keyboard, PauseSetsTheFlagsAndAnyPressResumesAndIsSwallowed)
{
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    // Each kind of press resumes from pause, including a lock key turning on. The resuming press
    // itself is swallowed: it leaves no ring entry and no history.
    const Case cases[] = {
        {"character", [] { console::char_key_event('a', 1); }},
        {"NUL", [] { console::char_key_event(0, 1); }},
        {"special key", [] { console::special_key_event(1, 1); }},
        {"modifier", [] { console::special_key_event(112, 1); }},
        {"Caps Lock turned on",
         [] {
             fake(VirtualKey::Capital).on = true;
             console::sync_lock_keys();
         }},
        {"Num Lock turned on without Ctrl",
         [] {
             fake(VirtualKey::NumLock).on = true;
             console::sync_lock_keys();
         }},
    };
    for (const Case& c : cases) {
        start_afresh();
        press_pause();
        EXPECT_TRUE(paused()) << c.name;
        EXPECT_EQ(console::event_flag.load(), 1) << c.name;

        c.press();
        EXPECT_FALSE(paused()) << c.name;
        EXPECT_EQ(take_all(), std::vector<Text>{}) << c.name;
        EXPECT_EQ(console::key_history_snapshot(), std::vector<std::int32_t>{}) << c.name;

        // Running again: the next key enters (after a Shift press, Shift+A).
        reported = {console::key_is_held(key::LeftShift) == 1, false, false};
        console::char_key_event('A', 1);
        EXPECT_EQ(take_all(), std::vector<Text>{"A"}) << c.name;
    }
}

TEST_F(Keyboard, WhilePausedPauseReleasesAndScrollLockChangeNothing)
{
    fake(VirtualKey::Capital).on = true;
    console::sync_lock_keys();
    console::key_down('q');
    console::special_key_event(114, 1);
    press_pause();

    // While paused, a second Pause, a Pause release (-1), key releases, Caps Lock turning off and
    // Scroll Lock turning on must not resume and must not close. The releases still remove 'q',
    // Ctrl and Caps Lock from the held keys, so only ScrollLockOn remains.
    press_pause();
    console::window_key_hook(2, key::Pause, -1);
    console::char_key_event('q', 0);
    console::special_key_event(114, 0);
    console::special_key_event(3, 0);
    fake(VirtualKey::Capital).on = false;
    console::sync_lock_keys();
    fake(VirtualKey::Scroll).on = true;
    console::sync_lock_keys();

    EXPECT_TRUE(paused());
    EXPECT_EQ(console::close_request.load(), 0);
    EXPECT_EQ(console::held_keys_snapshot(), std::vector<std::uint32_t>{key::ScrollLockOn});
}

TEST_F(Keyboard, CtrlBreakRequestsTheCloseEvenWhilePaused)
{
    for (const bool during_pause : {false, true}) {
        start_afresh();
        // Special key 114 is left Ctrl. Ctrl+Break through the hook sets close_request but not
        // exit_request, leaves the pause state as it was, and puts nothing in the ring.
        console::special_key_event(114, 1);
        if (during_pause)
            press_pause();
        EXPECT_EQ(console::window_key_hook(2, key::Break, 1), 0);
        EXPECT_EQ(console::close_request.load(), 1) << during_pause;
        EXPECT_EQ(paused(), during_pause);
        EXPECT_EQ(console::exit_request.load(), 0u);
        EXPECT_EQ(take_all(), std::vector<Text>{});
    }
}

TEST_F(Keyboard, BreakWhileClosingIsHeldSetsTheHeldCloseBit)
{
    console::closing_held.store(true);
    console::window_key_hook(2, key::Break, 1);
    // While closing is held, Break sets exit_request to 2, not the 1 that the close button sets,
    // and leaves close_request at 0.
    EXPECT_EQ(console::exit_request.load(), 2u);
    EXPECT_EQ(console::close_request.load(), 0);
}

TEST_F(Keyboard, ScrollLockNeitherStopsNorPauses)
{
    console::special_key_event(115, 1);
    // Scroll Lock down and on, with right Ctrl held, is held as ScrollLockOn. It does not pause,
    // close or raise event_flag.
    fake(VirtualKey::Scroll) = {true, true};
    console::sync_lock_keys();
    EXPECT_EQ(console::key_is_held(key::ScrollLockOn), 1);
    fake(VirtualKey::Scroll) = {};
    console::sync_lock_keys();
    EXPECT_EQ(console::key_is_held(key::ScrollLockOn), 0);
    EXPECT_FALSE(paused());
    EXPECT_EQ(console::close_request.load(), 0);
    EXPECT_EQ(console::event_flag.load(), 0);
}

TEST_F(Keyboard, NumLockTurnedOnWhileCtrlIsHeldPauses)
{
    console::special_key_event(115, 1); // right Ctrl
    // Num Lock turning on while Ctrl is held pauses and raises event_flag.
    fake(VirtualKey::NumLock).on = true;
    console::sync_lock_keys();
    EXPECT_TRUE(paused());
    EXPECT_EQ(console::event_flag.load(), 1);

    // Turning it off is a release: still paused.
    fake(VirtualKey::NumLock).on = false;
    console::sync_lock_keys();
    EXPECT_TRUE(paused());
    EXPECT_EQ(console::key_is_held(key::NumLock), 0);
}

TEST_F(Keyboard, TheCloseButtonSetsTheExitRequestOnly)
{
    // Kind 1 is the close button: it sets exit_request to 1 and returns 0. An ordinary key of kind
    // 2, and a kind 3 event, return -1 and enter nothing.
    EXPECT_EQ(console::window_key_hook(1, 0, 0), 0);
    EXPECT_EQ(console::exit_request.load(), 1u);
    EXPECT_EQ(console::close_request.load(), 0);
    EXPECT_EQ(console::window_key_hook(2, 'a', 1), -1);
    EXPECT_EQ(console::window_key_hook(3, 5, 1), -1);
    EXPECT_EQ(console::held_keys_snapshot(), std::vector<std::uint32_t>{});
    EXPECT_EQ(take_all(), std::vector<Text>{});
}

// ---- Start-up ----

TEST_F(Keyboard, InitEntersWhatIsDownOrOnInOrderAndEmptiesTheRing)
{
    console::store_key('x', 0);
    console::key_down('y');
    // Every fake key is down and on. init_keyboard keeps the already-held 'y' and appends the lock
    // and modifier keys in a fixed order. It clears the history and sets head and tail back to 30,
    // so the stored 'x' is gone.
    for (auto& state : fake_keys)
        state = {true, true};
    console::init_keyboard();
    EXPECT_EQ(console::held_keys_snapshot(),
              (std::vector<std::uint32_t>{'y', key::ScrollLockOn, key::ScrollLockKey, key::LeftShift, key::RightShift,
                                          key::LeftCtrl, key::RightCtrl, key::LeftAlt, key::RightAlt, key::CapsLock,
                                          key::NumLock}));
    EXPECT_TRUE(paused()); // Num Lock on with Ctrl down
    EXPECT_EQ(console::key_history_snapshot(), std::vector<std::int32_t>{});
    EXPECT_EQ(console::ring_head(), 30);
    EXPECT_EQ(console::ring_tail(), 30);
    EXPECT_EQ(take_all(), std::vector<Text>{});
}

TEST_F(Keyboard, InitPausesOnlyWhenNumLockMeetsCtrl)
{
    // Num Lock with only Shift down must not pause. After start_afresh, Num Lock with right Ctrl
    // down must pause.
    fake(VirtualKey::NumLock).on = true;
    fake(VirtualKey::LeftShift).down = true;
    console::init_keyboard();
    EXPECT_FALSE(paused());
    start_afresh();
    fake(VirtualKey::NumLock).on = true;
    fake(VirtualKey::RightControl).down = true;
    console::init_keyboard();
    EXPECT_TRUE(paused());
}

// ---- The X server's key state ----

bool all_up_and_off()
{
    // Reads all 9 VirtualKey values through platform::get_key_state. Any key down or on fails the
    // check.
    for (int k = 0; k < 9; ++k) {
        const auto state = platform::get_key_state(static_cast<VirtualKey>(k));
        if (state.down || state.on)
            return false;
    }
    return true;
}

TEST(KeyStateDeathTest, AllUpAndOffWithoutADisplay)
{
    // This runs in a child, so the DISPLAY change stays there. With the source reset to nullptr, a
    // display that has no server must read as all up and off.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":9999", 1);
            platform::set_key_state_source(nullptr);
            std::exit(all_up_and_off() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Starts a private X server; its display name, or empty when none starts.
std::string start_x_server(pid_t& server)
{
    // The child closes the read end and runs Xvfb, which writes its display number to the write
    // end, and exits with 127 if exec fails. The parent closes its own write end so that read sees
    // end of file when Xvfb cannot start, instead of blocking. It then reads up to the newline.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    server = fork();
    if (server == 0) {
        close(pipe_ends[0]);
        const std::string fd = std::to_string(pipe_ends[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string number;
    char c = 0;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_ends[0]);
    return number.empty() ? std::string{} : ":" + number;
}

TEST(KeyStateDeathTest, FollowsTheXServer)
{
    // The test is skipped rather than failed when either tool is missing.
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // In the child, xdotool toggles Caps Lock and Num Lock on and holds left Shift and right Ctrl.
    // It then releases both and toggles Caps Lock again, so Caps Lock goes off and Num Lock stays
    // on. The server is stopped and reaped before the exit. Exit code 2 means no server started.
    EXPECT_EXIT(
        {
            pid_t server = -1;
            const std::string display = start_x_server(server);
            if (display.empty())
                std::exit(2);
            setenv("DISPLAY", display.c_str(), 1);
            platform::set_key_state_source(nullptr);
            const auto state = [](VirtualKey k) { return platform::get_key_state(k); };
            bool ok = all_up_and_off();
            ok = ok && std::system("xdotool key Caps_Lock key Num_Lock keydown Shift_L keydown Control_R") == 0;
            ok = ok && state(VirtualKey::Capital).on && state(VirtualKey::NumLock).on;
            ok = ok && state(VirtualKey::LeftShift).down && state(VirtualKey::RightControl).down;
            ok = ok && !state(VirtualKey::RightShift).down && !state(VirtualKey::LeftMenu).down;
            ok = ok && std::system("xdotool keyup Shift_L keyup Control_R key Caps_Lock") == 0;
            ok = ok && !state(VirtualKey::Capital).on && state(VirtualKey::NumLock).on;
            ok = ok && !state(VirtualKey::LeftShift).down && !state(VirtualKey::RightControl).down;
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
