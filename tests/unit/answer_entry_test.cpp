// The answer entry on a drill thread of its own, typed at through the key
// events the window thread sends.
#include "console/answer_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/events.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "platform/key_state.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using test_support::row_text;

// Runs the number entry on a thread of its own through std::async and feeds it keys as the window
// thread would: each key goes out as a press event followed by a release event. The test then
// checks the stored value, the prompt row, its neighbours and the cursor. prepare puts an empty
// line and "above" before the prompt "? ", and the tests expect these on rows 2 and 3. start makes
// value entry target 1 and launches read_number. finishes_within bounds every wait, raising
// stop_flag when the entry hangs so that the future can still be joined.
constexpr int PromptRow = 3;

// One key as the window thread reports it: a character, a special key by
// its window-library number, or a character typed with Ctrl held.
struct Key {
    // kind decides which event functions send uses. code holds a character byte for Character and
    // CtrlCharacter, and the window library's key number for Special.
    enum class Kind { Character, Special, CtrlCharacter } kind = Kind::Character;
    int code = 0;
};

// Each char goes through unsigned char, so bytes above 127 give codes 128 to 255 rather than
// negative numbers.
std::vector<Key> characters(std::string_view text)
{
    std::vector<Key> keys;
    for (const char c : text)
        keys.push_back({Key::Kind::Character, static_cast<unsigned char>(c)});
    return keys;
}

constexpr int LeftCtrlNumber = 114;
// Read by current_modifiers, so the console sees Ctrl held only between the Ctrl press and Ctrl
// release that send wraps around a CtrlCharacter key.
bool ctrl_down = false;
// Only the middle member follows ctrl_down; the other two always report false.
console::EventModifiers current_modifiers() { return {false, ctrl_down, false}; }

// For CtrlCharacter, the Ctrl press and ctrl_down come first and are undone in reverse order after
// the character's press and release. Bell therefore reaches the console as character 7 with Ctrl
// held throughout.
void send(const Key& key)
{
    switch (key.kind) {
    case Key::Kind::Character:
        console::char_key_event(static_cast<std::uint8_t>(key.code), 1);
        console::char_key_event(static_cast<std::uint8_t>(key.code), 0);
        break;
    case Key::Kind::Special:
        console::special_key_event(key.code, 1);
        console::special_key_event(key.code, 0);
        break;
    case Key::Kind::CtrlCharacter:
        console::special_key_event(LeftCtrlNumber, 1);
        ctrl_down = true;
        console::char_key_event(static_cast<std::uint8_t>(key.code), 1);
        console::char_key_event(static_cast<std::uint8_t>(key.code), 0);
        ctrl_down = false;
        console::special_key_event(LeftCtrlNumber, 0);
        break;
    }
}

void send(const std::vector<Key>& keys)
{
    for (const Key& key : keys)
        send(key);
}

const Key Enter{Key::Kind::Character, 13};
const Key Backspace{Key::Kind::Character, 8};
const Key Tab{Key::Kind::Character, 9};
const Key Bell{Key::Kind::CtrlCharacter, 7};
const Key Delete{Key::Kind::Character, 127};
const Key LeftArrow{Key::Kind::Special, 100};
const Key F1{Key::Kind::Special, 1};

// Both overloads take the left vector by value, so a chain such as characters("12") + Backspace +
// characters("3") builds a new vector at each step and leaves the named Key constants untouched.
std::vector<Key> operator+(std::vector<Key> keys, const std::vector<Key>& more)
{
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}
std::vector<Key> operator+(std::vector<Key> keys, const Key& key)
{
    keys.push_back(key);
    return keys;
}

// Key-state source that reports every virtual key as a default KeyState, used in place of real
// keyboard polling.
platform::KeyState nothing_down(platform::VirtualKey) { return {}; }

class AnswerEntry : public ::testing::Test {
protected:
    void SetUp() override { prepare(); }
    void TearDown() override
    {
        // Unhooks nothing_down so that later test suites do not read this file's key-state source.
        console::reset_flags();
        platform::set_key_state_source(nullptr);
    }

    // A fresh screen with the prompt on row 3.
    void prepare()
    {
        // Also called once per case of LinesTypedAndEnded, so flags, key state, the modifiers hook
        // and the console are all reset before init_keyboard runs again.
        console::reset_flags();
        platform::set_key_state_source(&nothing_down);
        console::event_modifiers = &current_modifiers;
        test_support::fresh_console();
        console::init_keyboard();
        // A line above the prompt, which the redraws must leave alone.
        console::print_text({}, 1);
        console::print_text("above", 1);
        console::print_text("? ", 0);
    }

    void start()
    {
        console::entry_targets[1] = console::EntryTarget{console::SinglePrecision, &value};
        // std::launch::async forces a separate thread, so the test thread stays free to send keys
        // while read_number blocks.
        entry = std::async(std::launch::async, [] { console::read_number(1, 1); });
    }

    // False when the entry did not end in time; it is then stopped so that
    // the test can go on.
    bool finishes_within(std::chrono::milliseconds limit)
    {
        // On timeout, stop_flag makes the entry return, and entry.wait then joins it. Without that
        // join, the blocking destructor of an async future would hang the fixture instead.
        if (entry.wait_for(limit) == std::future_status::ready)
            return true;
        console::stop_flag.store(1);
        entry.wait();
        return false;
    }

    template <class Condition>
    static bool eventually(Condition condition)
    {
        // Polls every 1 ms and gives up after 5 s, returning false so the caller can fail instead
        // of hanging.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    const console::text_page& screen() const { return *console::page(0); }

    // Starts at -1.0f so that a stored 0 from an empty line can be told apart from nothing stored.
    float value = -1.0f;
    std::future<void> entry;
};

TEST_F(AnswerEntry, LinesTypedAndEnded)
{
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* row;
        float value;
    };
    // Refused keys leave no echo and typing goes on after them. For example, 1x5 reads "? 15" and
    // stores 15, and the left arrow, F1 and Delete are dropped. Likewise, &HF stores 15 and 3.5E1
    // stores 35.
    const Case cases[] = {
        {"empty line", {Enter}, "?", 0.0f},
        {"digits", characters("15") + Enter, "? 15", 15.0f},
        {"refused letter", characters("1x") + Enter, "? 1", 1.0f},
        {"typing goes on after the 1", characters("1x5") + Enter, "? 15", 15.0f},
        {"backspace on empty line", std::vector<Key>{Backspace, Enter}, "?", 0.0f},
        {"backspace", characters("12") + Backspace + characters("3") + Enter, "? 13", 13.0f},
        {"tab spaces refused", characters("12") + Tab + characters("3") + Enter, "? 123", 123.0f},
        {"extended keys ignored", characters("1") + LeftArrow + F1 + Delete + characters("2") + Enter, "? 12", 12.0f},
        {"hexadecimal", characters("&HF") + Enter, "? &HF", 15.0f},
        {"exponent", characters("3.5E1") + Enter, "? 3.5E1", 35.0f},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh screen, because Enter ends the line and moves the cursor to row
        // 4, hidden, at column 1.
        prepare();
        start();
        send(c.keys);
        ASSERT_TRUE(finishes_within(5s)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(row_text(PromptRow), c.row) << c.name;
        EXPECT_EQ(row_text(PromptRow - 1), "above") << c.name;
        EXPECT_EQ(row_text(PromptRow + 1), "") << c.name;
        EXPECT_EQ(screen().cursor_column, 1) << c.name;
        EXPECT_EQ(screen().cursor_row, PromptRow + 1) << c.name;
        EXPECT_EQ(screen().cursor_visible, 0) << c.name;
        EXPECT_EQ(console::destination_page(), 0) << c.name;
        EXPECT_EQ(console::source_page(), 0) << c.name;
    }
}

TEST_F(AnswerEntry, KeysTypedAheadAreTakenInOrder)
{
    // The keys are sent before the entry starts, so they wait in the keyboard's queue and
    // read_number must take them in order.
    send(characters("42") + Enter);
    start();
    ASSERT_TRUE(finishes_within(5s));
    EXPECT_EQ(value, 42.0f);
    EXPECT_EQ(row_text(PromptRow), "? 42");
}

TEST_F(AnswerEntry, BellPausesAndChangesNothing)
{
    start();
    // Timed from before the Bell is sent: the entry must take at least 250 ms, yet leave the line
    // at "?" and store 0.
    const auto started = std::chrono::steady_clock::now();
    send(std::vector<Key>{Bell, Enter});
    ASSERT_TRUE(finishes_within(5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(row_text(PromptRow), "?");
    EXPECT_EQ(screen().cursor_row, PromptRow + 1);
}

TEST_F(AnswerEntry, StopWhileWaitingReturnsWithoutLineEnd)
{
    start();
    send(characters("4"));
    // Waiting for the echo means the stop lands while the entry waits for more keys, with the
    // cursor shown just past "? 4".
    ASSERT_TRUE(eventually([&] { return row_text(PromptRow) == "? 4"; }));
    EXPECT_EQ(screen().cursor_visible, 1);
    EXPECT_EQ(screen().cursor_column, 4);

    // A stop keeps the typed 4 as the value but writes no line end, so the cursor stays on the
    // prompt row at column 4.
    console::stop_flag.store(1);
    ASSERT_EQ(entry.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(screen().cursor_column, 4);
    EXPECT_EQ(screen().cursor_row, PromptRow);
}

TEST_F(AnswerEntry, PendingErrorReturnsAtOnce)
{
    // Raised before the entry starts: value keeps its 7, and the cursor stays hidden at column 3,
    // right after "? ".
    console::raise_error(console::IllegalFunctionCall);
    value = 7.0f;
    start();
    ASSERT_TRUE(finishes_within(2s));
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(screen().cursor_visible, 0);
    EXPECT_EQ(screen().cursor_column, 3);
}

TEST_F(AnswerEntry, PicturesOffAskForOneMoreAtTheFinish)
{
    // Given pictures switched off, the entry switches them on while it reads
    console::auto_display.store(0);
    start();
    ASSERT_TRUE(eventually([] { return console::auto_display.load() == 1; }));

    // When Enter arrives, it asks for one more picture and waits for it
    send(Enter);
    // While auto_display is -1, the entry waits. Storing 0 here stands for the window thread
    // delivering the picture, and the 50 ms probe before that shows the entry has not returned
    // yet.
    ASSERT_TRUE(eventually([] { return console::auto_display.load() == -1; }));
    EXPECT_NE(entry.wait_for(50ms), std::future_status::ready);
    console::auto_display.store(0);
    ASSERT_TRUE(finishes_within(2s));
    EXPECT_EQ(console::auto_display.load(), 0);
}

} // namespace
