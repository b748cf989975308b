// What real X key events put into the key ring: every key of the keyboard
// table in each of its columns, the special keys and the keypad, typed
// through XTEST into the console's window, whatever X's own translation of
// Ctrl and Shift would make of them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// A ring slot as the probe prints it: character byte, second byte.
struct Entry {
    unsigned character;
    unsigned second;
};
std::string format(const Entry& entry)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x %02x", entry.character, entry.second);
    return text;
}

Entry one(unsigned character, unsigned scan) { return {character, scan}; }
Entry two(unsigned second) { return {0, second}; }
using Entries = std::vector<Entry>;
const Entries none{};

struct Case {
    std::string name;
    Strokes strokes;
    Entries expected;
};

// A key of the main block with the characters it gives unshifted and
// shifted, its scan code and what it gives with Ctrl and with Alt.
struct CharacterKey {
    KeySymbol key;
    unsigned plain;
    unsigned shifted;
    unsigned scan;
    Entries ctrl;
    Entries alt;
};

// clang-format off
const CharacterKey CharacterKeys[] = {
    {XK_Escape,       27,  27,  0x01, {one(27, 0x01)}, none},
    {XK_1,            '1', '!', 0x02, none,            {two(0x78)}},
    {XK_2,            '2', '@', 0x03, {two(0x03)},     {two(0x79)}},
    {XK_3,            '3', '#', 0x04, none,            {two(0x7A)}},
    {XK_4,            '4', '$', 0x05, none,            {two(0x7B)}},
    {XK_5,            '5', '%', 0x06, none,            {two(0x7C)}},
    {XK_6,            '6', '^', 0x07, {one(30, 0x07)}, {two(0x7D)}},
    {XK_7,            '7', '&', 0x08, none,            {two(0x7E)}},
    {XK_8,            '8', '*', 0x09, none,            {two(0x7F)}},
    {XK_9,            '9', '(', 0x0A, none,            {two(0x80)}},
    {XK_0,            '0', ')', 0x0B, none,            {two(0x81)}},
    {XK_minus,        '-', '_', 0x0C, {one(31, 0x0C)}, {two(0x82)}},
    {XK_equal,        '=', '+', 0x0D, none,            {two(0x83)}},
    // Ctrl+Backspace and Ctrl+Tab reach the ring as Ctrl+H and Ctrl+I: a
    // control character reported with Ctrl is taken for its letter.
    {XK_BackSpace,    8,   8,   0x0E, {one(8, 0x23)},  {two(0x0E)}},
    {XK_bracketleft,  '[', '{', 0x1A, {one(27, 0x1A)}, {two(0x1A)}},
    {XK_bracketright, ']', '}', 0x1B, {one(29, 0x1B)}, {two(0x1B)}},
    {XK_semicolon,    ';', ':', 0x27, none,            {two(0x27)}},
    {XK_apostrophe,   '\'', '"', 0x28, none,           {two(0x28)}},
    {XK_grave,        '`', '~', 0x29, none,            {two(0x29)}},
    {XK_backslash,    '\\', '|', 0x2B, {one(28, 0x2B)}, {two(0x2B)}},
    {XK_comma,        ',', '<', 0x33, none,            {two(0x33)}},
    {XK_period,       '.', '>', 0x34, none,            {two(0x34)}},
    {XK_slash,        '/', '?', 0x35, none,            {two(0x35)}},
    {XK_space,        ' ', ' ', 0x39, {one(32, 0x39)}, none},
};

// Scan codes of A to Z.
const unsigned LetterScans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct SpecialKey {
    const char* name;
    KeySymbol key;
    unsigned plain, shift, ctrl, alt;
};
const SpecialKey SpecialKeys[] = {
    {"F1", XK_F1, 0x3B, 0x54, 0x5E, 0x68},   {"F2", XK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {"F3", XK_F3, 0x3D, 0x56, 0x60, 0x6A},   {"F4", XK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {"F5", XK_F5, 0x3F, 0x58, 0x62, 0x6C},   {"F6", XK_F6, 0x40, 0x59, 0x63, 0x6D},
    {"F7", XK_F7, 0x41, 0x5A, 0x64, 0x6E},   {"F8", XK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {"F9", XK_F9, 0x43, 0x5C, 0x66, 0x70},   {"F10", XK_F10, 0x44, 0x5D, 0x67, 0x71},
    {"F11", XK_F11, 0x85, 0x85, 0x89, 0x8B}, {"F12", XK_F12, 0x86, 0x86, 0x8A, 0x8C},
    {"Home", XK_Home, 0x47, 0x47, 0x77, 0x97}, {"Up", XK_Up, 0x48, 0x48, 0x8D, 0x98},
    {"PgUp", XK_Prior, 0x49, 0x49, 0x84, 0x99}, {"Left", XK_Left, 0x4B, 0x4B, 0x73, 0x9B},
    {"Right", XK_Right, 0x4D, 0x4D, 0x74, 0x9D}, {"End", XK_End, 0x4F, 0x4F, 0x75, 0x9F},
    {"Down", XK_Down, 0x50, 0x50, 0x91, 0xA0}, {"PgDn", XK_Next, 0x51, 0x51, 0x76, 0xA1},
    {"Insert", XK_Insert, 0x52, 0x52, 0x92, 0xA2}, {"Delete", XK_Delete, 0x53, 0x53, 0x93, 0xA3},
};

// The keypad by the symbol its keys give with Num Lock off, and what they
// give with Num Lock on and off.
struct KeypadKey {
    const char* name;
    KeySymbol key;
    Entries locked;
    Entries unlocked;
};
const KeypadKey KeypadKeys[] = {
    {"7",     XK_KP_Home,     {one('7', 0x08)}, {two(0x47)}},
    {"8",     XK_KP_Up,       {one('8', 0x09)}, {two(0x48)}},
    {"9",     XK_KP_Prior,    {one('9', 0x0A)}, {two(0x49)}},
    {"4",     XK_KP_Left,     {one('4', 0x05)}, {two(0x4B)}},
    {"5",     XK_KP_Begin,    {one('5', 0x06)}, none},
    {"6",     XK_KP_Right,    {one('6', 0x07)}, {two(0x4D)}},
    {"1",     XK_KP_End,      {one('1', 0x02)}, {two(0x4F)}},
    {"2",     XK_KP_Down,     {one('2', 0x03)}, {two(0x50)}},
    {"3",     XK_KP_Next,     {one('3', 0x04)}, {two(0x51)}},
    {"0",     XK_KP_Insert,   {one('0', 0x0B)}, {two(0x52)}},
    {"point", XK_KP_Delete,   {one('.', 0x34)}, {two(0x53)}},
    {"slash", XK_KP_Divide,   {one('/', 0x35)}, {one('/', 0x35)}},
    {"star",  XK_KP_Multiply, {one('*', 0x09)}, {one('*', 0x09)}},
    {"minus", XK_KP_Subtract, {one('-', 0x0C)}, {one('-', 0x0C)}},
    {"plus",  XK_KP_Add,      {one('+', 0x0D)}, {one('+', 0x0D)}},
    {"Enter", XK_KP_Enter,    {one(13, 0x1C)},  {one(13, 0x1C)}},
};
// clang-format on

std::vector<Case> main_block_cases()
{
    std::vector<Case> cases;
    for (const CharacterKey& row : CharacterKeys) {
        const std::string name = "key " + format({row.plain, row.scan});
        cases.push_back({name + " plain", {key(row.key)}, {one(row.plain, row.scan)}});
        cases.push_back({name + " Shift", {key(row.key, ShiftKey)}, {one(row.shifted, row.scan)}});
        cases.push_back({name + " Ctrl", {key(row.key, ControlKey)}, row.ctrl});
        cases.push_back({name + " Alt", {key(row.key, AltKey)}, row.alt});
    }
    for (unsigned letter = 0; letter < 26; ++letter) {
        const KeySymbol sym = XK_a + letter;
        const unsigned scan = LetterScans[letter];
        const std::string name = std::string("letter ") + static_cast<char>('A' + letter);
        cases.push_back({name + " plain", {key(sym)}, {one('a' + letter, scan)}});
        cases.push_back({name + " Shift", {key(sym, ShiftKey)}, {one('A' + letter, scan)}});
        cases.push_back({name + " Ctrl", {key(sym, ControlKey)}, {one(letter + 1, scan)}});
        cases.push_back({name + " Ctrl+Shift", {key(sym, ControlKey | ShiftKey)}, {one(letter + 1, scan)}});
        cases.push_back({name + " Alt", {key(sym, AltKey)}, {two(scan)}});
    }
    // Enter's Alt column steps the display mode; the controls tests see it.
    cases.push_back({"Enter plain", {key(XK_Return)}, {one(13, 0x1C)}});
    cases.push_back({"Enter Shift", {key(XK_Return, ShiftKey)}, {one(13, 0x1C)}});
    cases.push_back({"Enter Ctrl", {key(XK_Return, ControlKey)}, {one(10, 0x1C)}});
    cases.push_back({"Tab plain", {key(XK_Tab)}, {one(9, 0x0F)}});
    cases.push_back({"Tab Shift", {key(XK_Tab, ShiftKey)}, {two(0x0F)}});
    cases.push_back({"Tab Ctrl", {key(XK_Tab, ControlKey)}, {one(9, 0x17)}});
    cases.push_back({"Tab Alt", {key(XK_Tab, AltKey)}, none});
    cases.push_back({"Ctrl+@", {key(XK_at, ControlKey)}, {two(0x03)}});
    cases.push_back({"Ctrl+Alt+A is an Alt key", {key(XK_a, ControlKey | AltKey)}, {two(0x1E)}});
    cases.push_back({"Shift, Ctrl and Alt alone", {key(XK_Shift_L), key(XK_Control_L), key(XK_Alt_L)}, none});
    cases.push_back({"Caps Lock on and off", {key(XK_Caps_Lock), key(XK_Caps_Lock)}, none});
    for (const SpecialKey& special : SpecialKeys) {
        const std::string name = special.name;
        cases.push_back({name + " plain", {key(special.key)}, {two(special.plain)}});
        cases.push_back({name + " Shift", {key(special.key, ShiftKey)}, {two(special.shift)}});
        cases.push_back({name + " Ctrl", {key(special.key, ControlKey)}, {two(special.ctrl)}});
        cases.push_back({name + " Alt", {key(special.key, AltKey)}, {two(special.alt)}});
    }
    return cases;
}

class KeyMap : public ::testing::Test {
protected:
    static constexpr Stroke Marker{XK_F12, NoModifier};

    static RunOptions probe()
    {
        RunOptions options;
        options.program = KEY_PROBE_PROGRAM;
        return options;
    }

    void SetUp() override
    {
        m_run.emplace(probe());
        ASSERT_TRUE(m_run->wait_for_window());
    }

    // Waits until the probe has printed a line that holds.
    bool wait_line(const std::function<bool(const std::string&)>& holds, const std::string& what)
    {
        const auto deadline = Clock::now() + ScreenLimit;
        do {
            std::istringstream log(m_run->program_log());
            for (std::string line; std::getline(log, line);)
                if (holds(line))
                    return true;
            std::this_thread::sleep_for(milliseconds{2});
        } while (Clock::now() < deadline);
        ADD_FAILURE() << "the probe never printed " << what << "; it printed:\n" << m_run->program_log();
        return false;
    }
    bool wait_line(const std::string& wanted)
    {
        return wait_line([&wanted](const std::string& line) { return line == wanted; }, "\"" + wanted + "\"");
    }

    std::vector<std::string> taken() const
    {
        std::vector<std::string> lines;
        std::istringstream log(m_run->program_log());
        for (std::string line; std::getline(log, line);)
            if (line.size() == 5 && line[2] == ' ')
                lines.push_back(line);
        return lines;
    }

    // The entries a case puts into the ring, up to the marker typed after it.
    // With Batch::Together all the case's key events are read at once.
    enum class Batch { Apart, Together };
    std::vector<std::string> play(const Strokes& strokes, std::size_t expected_count, Batch batch = Batch::Apart)
    {
        const std::size_t before = taken().size();
        if (batch == Batch::Together) {
            m_run->send_together(strokes);
            m_run->send(Marker);
        } else {
            m_run->send(strokes + Marker);
        }
        return taken_since(before, expected_count);
    }

    // The entries taken after the first `before`, up to the marker.
    std::vector<std::string> taken_since(std::size_t before, std::size_t expected_count) const
    {
        const auto deadline = Clock::now() + ScreenLimit;
        std::vector<std::string> lines;
        do {
            lines = taken();
            if (lines.size() >= before + expected_count + 1 && lines.back() == format(two(0x86)))
                break;
            std::this_thread::sleep_for(milliseconds{2});
        } while (Clock::now() < deadline);
        if (lines.size() > before)
            lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        else
            lines.clear();
        if (!lines.empty() && lines.back() == format(two(0x86)))
            lines.pop_back();
        return lines;
    }

    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            std::vector<std::string> expected;
            for (const Entry& entry : c.expected)
                expected.push_back(format(entry));
            EXPECT_EQ(play(c.strokes, expected.size()), expected) << c.name;
        }
    }

    std::optional<DrillRun> m_run;
};

TEST_F(KeyMap, EveryKeyInEveryColumnGivesTheTablesEntry)
{
    check(main_block_cases());
}

TEST_F(KeyMap, TheKeypadFollowsNumLock)
{
    // Xvfb starts with Num Lock off.
    std::vector<Case> unlocked;
    std::vector<Case> locked;
    for (const KeypadKey& pad : KeypadKeys) {
        unlocked.push_back({std::string("keypad ") + pad.name + ", Num Lock off", {key(pad.key)}, pad.unlocked});
        locked.push_back({std::string("keypad ") + pad.name + ", Num Lock on", {key(pad.key)}, pad.locked});
    }
    check(unlocked);
    m_run->send(key(XK_Num_Lock));
    check(locked);
    m_run->send(key(XK_Num_Lock));
    check(unlocked);
}

// A modifier let go while another window has the keyboard is let go for the
// console too when the window gets the keyboard back.
TEST_F(KeyMap, ModifiersReleasedAwayFromTheWindowDoNotStayHeld)
{
    for (const KeySymbol modifier : {XK_Control_L, XK_Alt_L, XK_Shift_R, XK_Control_R}) {
        m_run->press(modifier);
        m_run->focus_away();
        m_run->release(modifier);
        EXPECT_EQ(play({key(XK_1)}, 1), std::vector<std::string>{format(one('1', 0x02))})
            << "after a trip away with keysym 0x" << std::hex << modifier << " held";
    }
}

// Events read in one batch act in their order: a key typed before Pause
// reaches the ring, and the key after Pause only ends the pause.
TEST_F(KeyMap, KeysAndPauseReadTogetherActInTheirOrder)
{
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(play({key(XK_1), key(XK_Pause), key(XK_2), key(XK_3)}, 2, Batch::Together), (std::vector<std::string>{format(one('1', 0x02)), format(one('3', 0x04))}))
            << "round " << round;
    }
}

// Runs that each test starts itself.
class KeyMapFromTheStart : public KeyMap {
protected:
    void SetUp() override {}

    // Starts runs until the harness holds one's window new, before it
    // listens for keymap reports, and makes the step there: on a loaded
    // machine a window may get that far before the harness can hold it.
    bool start_holding_new_window(RunOptions options, const std::function<void()>& step, DrillRun::WindowStage stage)
    {
        options.watch_new_window = true;
        constexpr int Attempts = 5;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            m_run.emplace(options);
            if (m_run->while_window_is_new(step, stage))
                return true;
        }
        ADD_FAILURE() << "in " << Attempts << " runs the window listened before the server was held";
        return false;
    }
};

// Modifiers that a launcher's shortcut leaves down as the program starts,
// and that go up after start-up entered them, are let go for the console
// too, though the window never saw them go down. Without a window manager
// nobody has the keyboard while they go up, and the window gets it with the
// digit; openbox gives it the window once it has framed it.
class ModifiersHeldAtStart : public KeyMapFromTheStart, public ::testing::WithParamInterface<bool> {
protected:
    static RunOptions held_at_start()
    {
        RunOptions options = probe();
        options.held_at_start = {XK_Control_L, XK_Alt_L};
        options.window_manager = GetParam();
        return options;
    }

    void let_go()
    {
        m_run->release(XK_Alt_L);
        m_run->release(XK_Control_L);
    }

    // The digit, once the window has the keyboard.
    std::vector<std::string> play_digit()
    {
        if (GetParam()) {
            EXPECT_TRUE(m_run->wait_focus()) << "openbox did not focus the window";
        }
        return play({key(XK_1)}, 1);
    }
};

TEST_P(ModifiersHeldAtStart, AreLetGoWhenTheyGoUpWhileTheWindowListens)
{
    m_run.emplace(held_at_start());
    ASSERT_TRUE(m_run->wait_for_window(StartLimit, DrillRun::Focus::Keep));
    ASSERT_TRUE(m_run->wait_listening());
    let_go();
    EXPECT_EQ(play_digit(), std::vector<std::string>{format(one('1', 0x02))});
}

// Up before the window listens for keymap reports, they are let go as soon
// as it does, before any key comes.
TEST_P(ModifiersHeldAtStart, AreLetGoAtOnceWhenTheyWentUpBeforeTheWindowListened)
{
    ASSERT_TRUE(start_holding_new_window(held_at_start(), [this] { let_go(); }, DrillRun::WindowStage::Made));
    ASSERT_TRUE(m_run->wait_for_window(StartLimit, DrillRun::Focus::Keep));
    EXPECT_TRUE(wait_line("held"));
    EXPECT_EQ(play_digit(), std::vector<std::string>{format(one('1', 0x02))});
}

// Keys that come before the window listens for keymap reports are read
// later, when the keyboard may have changed since: a Ctrl let go away from
// the window then does not stay held for the digit typed after it.
TEST_F(KeyMapFromTheStart, ModifiersReleasedAwayBeforeTheWindowListensDoNotStayHeld)
{
    ASSERT_TRUE(start_holding_new_window(
        probe(),
        [this] {
            ASSERT_TRUE(m_run->wait_for_window());
            m_run->press(XK_Control_L);
            m_run->focus_away();
            m_run->release(XK_Control_L);
            m_run->send(Strokes{key(XK_1), Marker});
        },
        DrillRun::WindowStage::Mapped));
    EXPECT_EQ(taken_since(0, 1), std::vector<std::string>{format(one('1', 0x02))});
}

INSTANTIATE_TEST_SUITE_P(KeyMap, ModifiersHeldAtStart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "OnABareServer"; });

// The lock keys are read on the server that the window library was told to
// use, whatever DISPLAY names.
class LockKeysOfTheWindowsServer : public KeyMap, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RunOptions options = probe();
        options.display_by_argument = true;
        if (GetParam()) {
            m_other.emplace(m_other_directory.path());
            options.display = m_other->display();
        }
        m_run.emplace(options);
        ASSERT_TRUE(m_run->wait_for_window());
    }

    void TearDown() override { m_run.reset(); }

    TempDir m_other_directory;
    std::optional<XServer> m_other;
};

TEST_P(LockKeysOfTheWindowsServer, CapsLockTurnedOnEndsAPause)
{
    m_run->send(key(XK_Pause));
    ASSERT_TRUE(wait_line("paused"));
    m_run->send(key(XK_Caps_Lock));
    EXPECT_TRUE(wait_line("running"));
    EXPECT_EQ(play({key(XK_1)}, 1), std::vector<std::string>{format(one('1', 0x02))});
}

INSTANTIATE_TEST_SUITE_P(KeyMap, LockKeysOfTheWindowsServer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DisplayNamesAnotherServer" : "DisplayUnset"; });

} // namespace
} // namespace e2e
