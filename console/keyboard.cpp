// keyboard.cpp: key codes, key_map, held_keys and key_down / key_up. The
// ring itself lives in key_ring.cpp; the lock-key states come from
// platform::get_key_state.
#include "console/keyboard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "console/events.h"
#include "console/key_ring.h"
#include "platform/key_state.h"

namespace console {

namespace {

// The default reports no modifier held, so char_key_event applies no Ctrl translation until the
// window layer sets its own function.
EventModifiers nothing_held() { return {}; }

} // namespace

EventModifiers (*event_modifiers)() = nothing_held;
// Stays null until start-up sets it. While null, key_down returns on Alt+Enter without any
// display-mode step.
void (*display_mode_step)() = nullptr;

namespace {

// One cell of key_map: nothing, the character itself, another one-byte code,
// or a two-byte key (character byte 0, then the given second byte).
enum class CodeKind : std::uint8_t { None, Itself, Byte, TwoByte };

// value is read only for Byte (the code itself) and TwoByte (the second byte). It is ignored for
// None and Itself.
struct MapCode {
    CodeKind kind = CodeKind::None;
    std::uint8_t value = 0;
};

constexpr MapCode none{CodeKind::None, 0};
constexpr MapCode itself{CodeKind::Itself, 0};
constexpr MapCode byte(std::uint8_t value) { return {CodeKind::Byte, value}; }
constexpr MapCode two(std::uint8_t second) { return {CodeKind::TwoByte, second}; }

// KeyColumn runs Plain, Shift, Ctrl, Alt, which is the order of each four-entry columns array.
constexpr std::size_t column_index(KeyColumn column) { return static_cast<std::size_t>(column); }

// A character key other than a letter: the characters it gives unshifted and
// shifted (the same byte twice for a key with one character), its scan code,
// and the code it gives plain, with Shift, Ctrl and Alt.
struct CharacterRow {
    // build_character_map points both characters at the same row. Unshifted and shifted forms
    // therefore share one scan code and one set of columns.
    std::array<std::uint8_t, 2> characters{};
    std::uint8_t scan = 0;
    std::array<MapCode, 4> columns{};
};

// clang-format off
static constexpr CharacterRow CharacterRows[] = {
    //  characters     scan   plain   shift      ctrl        alt
    /*  0 */ {{27, 27},   0x01, {itself, itself,    byte(27),   none}},
    /*  1 */ {{'1', '!'}, 0x02, {itself, itself,    none,       two(0x78)}},
    /*  2 */ {{'2', '@'}, 0x03, {itself, itself,    two(0x03),  two(0x79)}},
    /*  3 */ {{'3', '#'}, 0x04, {itself, itself,    none,       two(0x7A)}},
    /*  4 */ {{'4', '$'}, 0x05, {itself, itself,    none,       two(0x7B)}},
    /*  5 */ {{'5', '%'}, 0x06, {itself, itself,    none,       two(0x7C)}},
    /*  6 */ {{'6', '^'}, 0x07, {itself, itself,    byte(30),   two(0x7D)}},
    /*  7 */ {{'7', '&'}, 0x08, {itself, itself,    none,       two(0x7E)}},
    /*  8 */ {{'8', '*'}, 0x09, {itself, itself,    none,       two(0x7F)}},
    /*  9 */ {{'9', '('}, 0x0A, {itself, itself,    none,       two(0x80)}},
    /* 10 */ {{'0', ')'}, 0x0B, {itself, itself,    none,       two(0x81)}},
    /* 11 */ {{'-', '_'}, 0x0C, {itself, itself,    byte(31),   two(0x82)}},
    /* 12 */ {{'=', '+'}, 0x0D, {itself, itself,    none,       two(0x83)}},
    /* 13 */ {{8, 8},     0x0E, {itself, itself,    byte(127),  two(0x0E)}},
    /* 14 */ {{9, 9},     0x0F, {itself, two(0x0F), two(0x94),  none}},
    /* 15 */ {{'[', '{'}, 0x1A, {itself, itself,    byte(27),   two(0x1A)}},
    /* 16 */ {{']', '}'}, 0x1B, {itself, itself,    byte(29),   two(0x1B)}},
    /* 17 */ {{13, 13},   0x1C, {itself, itself,    byte(10),   none}},
    /* 18 */ {{';', ':'}, 0x27, {itself, itself,    none,       two(0x27)}},
    /* 19 */ {{'\'', '"'}, 0x28, {itself, itself,   none,       two(0x28)}},
    /* 20 */ {{'`', '~'}, 0x29, {itself, itself,    none,       two(0x29)}},
    /* 21 */ {{'\\', '|'}, 0x2B, {itself, itself,   byte(28),   two(0x2B)}},
    /* 22 */ {{',', '<'}, 0x33, {itself, itself,    none,       two(0x33)}},
    /* 23 */ {{'.', '>'}, 0x34, {itself, itself,    none,       two(0x34)}},
    /* 24 */ {{'/', '?'}, 0x35, {itself, itself,    none,       two(0x35)}},
    /* 25 */ {{' ', ' '}, 0x39, {itself, itself,    byte(32),   none}},
};
// The row numbers in the table comments are only labels. ring_entry finds a row through
// CharacterMap, not by index.
static_assert(std::size(CharacterRows) == 26);

// Letters, in alphabetical order; on the keyboard they run Q to P, A to L
// and Z to M from the scan codes 0x10, 0x1E and 0x2C.
static constexpr std::uint8_t LetterScanCodes[] = {
    /* A */ 0x1E, /* B */ 0x30, /* C */ 0x2E, /* D */ 0x20, /* E */ 0x12,
    /* F */ 0x21, /* G */ 0x22, /* H */ 0x23, /* I */ 0x17, /* J */ 0x24,
    /* K */ 0x25, /* L */ 0x26, /* M */ 0x32, /* N */ 0x31, /* O */ 0x18,
    /* P */ 0x19, /* Q */ 0x10, /* R */ 0x13, /* S */ 0x1F, /* T */ 0x14,
    /* U */ 0x16, /* V */ 0x2F, /* W */ 0x11, /* X */ 0x2D, /* Y */ 0x15,
    /* Z */ 0x2C,
};
static_assert(std::size(LetterScanCodes) == 26);

// A special key: its key code, scan code and second byte plain, with Shift,
// Ctrl and Alt (the first byte is always 0).
struct SpecialRow {
    std::uint32_t code = 0;
    std::uint8_t scan = 0;
    std::array<std::uint8_t, 4> columns{};
};

// Each column holds the second byte of a two-byte entry. For example, F1 with Ctrl gives {0,
// 0x5E}, and Up with Alt gives {0, 0x98}.
static constexpr SpecialRow SpecialRows[] = {
    //       code           scan   plain shift ctrl  alt
    /*  0 */ {key::F1,       0x3B, {0x3B, 0x54, 0x5E, 0x68}},
    /*  1 */ {0x3C00,        0x3C, {0x3C, 0x55, 0x5F, 0x69}},
    /*  2 */ {0x3D00,        0x3D, {0x3D, 0x56, 0x60, 0x6A}},
    /*  3 */ {0x3E00,        0x3E, {0x3E, 0x57, 0x61, 0x6B}},
    /*  4 */ {0x3F00,        0x3F, {0x3F, 0x58, 0x62, 0x6C}},
    /*  5 */ {0x4000,        0x40, {0x40, 0x59, 0x63, 0x6D}},
    /*  6 */ {0x4100,        0x41, {0x41, 0x5A, 0x64, 0x6E}},
    /*  7 */ {0x4200,        0x42, {0x42, 0x5B, 0x65, 0x6F}},
    /*  8 */ {0x4300,        0x43, {0x43, 0x5C, 0x66, 0x70}},
    /*  9 */ {key::F10,      0x44, {0x44, 0x5D, 0x67, 0x71}},
    /* 10 */ {key::F11,      0x57, {0x85, 0x85, 0x89, 0x8B}},
    /* 11 */ {key::F12,      0x58, {0x86, 0x86, 0x8A, 0x8C}},
    /* 12 */ {key::Home,     0x47, {0x47, 0x47, 0x77, 0x97}},
    /* 13 */ {key::Up,       0x48, {0x48, 0x48, 0x8D, 0x98}},
    /* 14 */ {key::PageUp,   0x49, {0x49, 0x49, 0x84, 0x99}},
    /* 15 */ {key::Left,     0x4B, {0x4B, 0x4B, 0x73, 0x9B}},
    /* 16 */ {key::Right,    0x4D, {0x4D, 0x4D, 0x74, 0x9D}},
    /* 17 */ {key::End,      0x4F, {0x4F, 0x4F, 0x75, 0x9F}},
    /* 18 */ {key::Down,     0x50, {0x50, 0x50, 0x91, 0xA0}},
    /* 19 */ {key::PageDown, 0x51, {0x51, 0x51, 0x76, 0xA1}},
    /* 20 */ {key::Insert,   0x52, {0x52, 0x52, 0x92, 0xA2}},
    /* 21 */ {key::Delete,   0x53, {0x53, 0x53, 0x93, 0xA3}},
};
static_assert(std::size(SpecialRows) == 22);

// The window library's special-key numbers.
struct SpecialNumber {
    // A number that the window library reports, and the key code that special_key_event and
    // special_key_is_held turn it into.
    int number = 0;
    std::uint32_t code = 0;
};

// Delete has no number here; char_key_event turns character 127 into key::Delete. The modifier
// codes at 112..117 have no SpecialRow, so ring_entry gives nothing for them.
static constexpr SpecialNumber SpecialNumbers[] = {
    /*  0 */ {1, key::F1},          {2, 0x3C00},           {3, 0x3D00},
    /*  3 */ {4, 0x3E00},           {5, 0x3F00},           {6, 0x4000},
    /*  6 */ {7, 0x4100},           {8, 0x4200},           {9, 0x4300},
    /*  9 */ {10, key::F10},        {11, key::F11},        {12, key::F12},
    /* 12 */ {100, key::Left},      {101, key::Up},        {102, key::Right},
    /* 15 */ {103, key::Down},      {104, key::PageUp},    {105, key::PageDown},
    /* 18 */ {106, key::Home},      {107, key::End},       {108, key::Insert},
    /* 21 */ {112, key::LeftShift}, {113, key::RightShift}, {114, key::LeftCtrl},
    /* 24 */ {115, key::RightCtrl}, {116, key::LeftAlt},   {117, key::RightAlt},
};
static_assert(std::size(SpecialNumbers) == 27);
// clang-format on

constexpr bool special_rows_are_consistent()
{
    for (std::size_t i = 0; i < std::size(SpecialRows); ++i) {
        const SpecialRow& row = SpecialRows[i];
        // A special key's code is its plain second byte times 0x100. For example, Home with plain
        // byte 0x47 must be 0x4700.
        if (row.code != row.columns[0] * 0x100u)
            return false;
        // Scan code and plain byte match, except for F11 and F12: their scan codes are 0x57 and
        // 0x58, while their plain bytes are 0x85 and 0x86.
        if (row.code != key::F11 && row.code != key::F12 && row.scan != row.columns[0])
            return false;
        // The first ten rows (F1 to F10) must run one apart in every column. For example, row 2
        // must hold 0x3D, 0x56, 0x60 and 0x6A.
        if (i < 10 && (row.columns[0] != 0x3B + i || row.columns[1] != 0x54 + i || row.columns[2] != 0x5E + i || row.columns[3] != 0x68 + i))
            return false;
    }
    return true;
}
static_assert(special_rows_are_consistent());

constexpr bool letters_run_in_keyboard_order()
{
    constexpr std::string_view rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr std::uint8_t first_scan[] = {0x10, 0x1E, 0x2C};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t i = 0; i < rows[r].size(); ++i)
            if (LetterScanCodes[rows[r][i] - 'A'] != first_scan[r] + i)
                return false;
    return true;
}
static_assert(letters_run_in_keyboard_order());

// key_map for the 256 character codes, filled from the rows above.
struct KeyRow {
    // A false entry makes ring_entry store the byte itself with second byte 0, whatever the
    // modifiers.
    bool present = false;
    std::uint8_t scan = 0;
    std::array<MapCode, 4> columns{};
};

// Character rows are written first, then the letters. Upper and lower case share one row. Ctrl
// gives the letter's place plus one ('A' gives 1, 'Z' gives 26), and Alt gives {0, scan}. For
// example, 'c' maps to scan 0x2E, and Ctrl gives 3.
constexpr std::array<KeyRow, 256> build_character_map()
{
    std::array<KeyRow, 256> map{};
    for (const CharacterRow& row : CharacterRows)
        for (const std::uint8_t character : row.characters)
            map[character] = KeyRow{true, row.scan, row.columns};
    for (std::uint8_t letter = 0; letter < 26; ++letter) {
        const KeyRow row{true, LetterScanCodes[letter], {itself, itself, byte(letter + 1), two(LetterScanCodes[letter])}};
        map['A' + letter] = row;
        map['a' + letter] = row;
    }
    return map;
}

static constexpr std::array<KeyRow, 256> CharacterMap = build_character_map();

// Rows exist for 8, 9, 13, 27 and every printable character; the rest put
// their own byte in whatever the modifiers.
constexpr bool rows_cover_exactly_the_keyboard()
{
    for (int code = 0; code < 256; ++code) {
        // Exactly 8, 9, 13, 27 and 32..126 must have rows. Any other byte, such as 0, 10 or 127,
        // must have none.
        const bool expected = code == 8 || code == 9 || code == 13 || code == 27 || (code >= 32 && code <= 126);
        if (CharacterMap[code].present != expected)
            return false;
    }
    return true;
}
static_assert(rows_cover_exactly_the_keyboard());

// A linear search over the 22 rows. It returns null for any code without a row, such as the
// modifier and lock codes.
const SpecialRow* find_special(std::uint32_t code) noexcept
{
    for (const SpecialRow& row : SpecialRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Code 0 is recorded as key::Nul. This keeps it in held_keys as its own entry, and stops its
// key-up entry in the history (its negation) from matching its key-down entry.
constexpr std::uint32_t held_code(std::uint32_t code) noexcept { return code == 0 ? key::Nul : code; }

// The scan code of a key for the record of recent scan codes; 0 for keys
// that key_map gives none.
std::uint8_t scan_code_of(std::uint32_t code) noexcept
{
    // Codes 0..255 take the scan code from CharacterMap, which is 0 where no row exists. Codes of
    // 256 and up use the special rows. Anything else, such as key::LeftShift, gives 0 and is left
    // out of the record.
    if (code < 256)
        return CharacterMap[code].scan;
    if (const SpecialRow* row = find_special(code))
        return row->scan;
    return 0;
}

// A fixed queue that drops its oldest entry when full.
template <class T, std::size_t N>
class DroppingQueue {
public:
    void push(T value) noexcept
    {
        // When the queue is full, (start + count) % N equals start, so the oldest value is
        // overwritten and start moves on. For example, with N = 16, start 3 and count 16, slot 3
        // is replaced and start becomes 4.
        m_slots[(m_start + m_count) % N] = value;
        if (m_count < N)
            ++m_count;
        else
            m_start = (m_start + 1) % N;
    }
    void clear() noexcept { m_start = m_count = 0; }
    // Values are copied oldest first.
    std::vector<T> snapshot() const
    {
        std::vector<T> values;
        values.reserve(m_count);
        for (std::size_t i = 0; i < m_count; ++i)
            values.push_back(m_slots[(m_start + i) % N]);
        return values;
    }

private:
    std::array<T, N> m_slots{};
    std::size_t m_start = 0;
    std::size_t m_count = 0;
};

struct HeldModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// held_keys and the records that key_down and key_up keep beside it. The
// window thread and the housekeeping thread both change them.
struct KeyRecords {
    // Guards all three records. Every member function below assumes the caller holds it.
    std::mutex mutex;
    // Each code appears at most once; enter skips duplicates. The list runs in the order the keys
    // went down.
    std::vector<std::uint32_t> held_keys;
    // key_down pushes the held code; key_up pushes its negation.
    DroppingQueue<std::int32_t, KeyHistorySlots> history;
    // A key-down pushes the scan code, and a key-up pushes it plus 128.
    DroppingQueue<std::uint8_t, RecentScanCodeSlots> scan_codes;

    bool holds(std::uint32_t code) const noexcept
    {
        return std::find(held_keys.begin(), held_keys.end(), code) != held_keys.end();
    }
    void enter(std::uint32_t code)
    {
        if (!holds(code))
            held_keys.push_back(code);
    }
    void remove(std::uint32_t code)
    {
        const auto found = std::find(held_keys.begin(), held_keys.end(), code);
        if (found != held_keys.end())
            held_keys.erase(found);
    }
    // Either side's key counts. For example, holding only RightCtrl still gives ctrl true.
    HeldModifiers modifiers() const noexcept
    {
        return {holds(key::RightShift) || holds(key::LeftShift), holds(key::RightCtrl) || holds(key::LeftCtrl),
                holds(key::RightAlt) || holds(key::LeftAlt)};
    }
};

// A function-local static, built once on first use, which C++ makes thread-safe.
KeyRecords& records()
{
    static KeyRecords instance;
    return instance;
}

// Alt wins over Ctrl, and Ctrl wins over Shift. For example, Ctrl+Alt+key is looked up in the Alt
// column.
constexpr KeyColumn column_for(HeldModifiers held) noexcept
{
    if (held.alt)
        return KeyColumn::Alt;
    if (held.ctrl)
        return KeyColumn::Ctrl;
    if (held.shift)
        return KeyColumn::Shift;
    return KeyColumn::Plain;
}

// The bit of suspend_flag that Pause sets and the next key-down clears.
constexpr std::uint8_t SuspendBit = 1;
// Bits of exit_request. housekeeping_turn runs the exit sequence for any nonzero value once
// closing_held is false.
constexpr std::uint32_t CloseButtonBit = 1;
constexpr std::uint32_t HeldCloseBit = 2;
// The kind values window_key_hook acts on; it answers -1 for every other kind.
constexpr int CloseButtonKind = 1;
constexpr int PauseBreakKind = 2;

} // namespace

// Traced for 'a' (scan 0x1E): Plain gives {'a', 0x1E}, Ctrl gives {1, 0x1E} and Alt gives {0,
// 0x1E}. A code without a row, such as 1, gives {1, 0} in every column. A None cell, such as Ctrl
// with ',', gives nothing. A special key gives {0, the column byte}. Codes with no row at or above
// 256 give nothing.
std::optional<RingEntry> ring_entry(std::uint32_t code, KeyColumn column) noexcept
{
    if (code < 256) {
        const auto character = static_cast<std::uint8_t>(code);
        const KeyRow& row = CharacterMap[code];
        if (!row.present)
            return RingEntry{character, 0};
        const MapCode cell = row.columns[column_index(column)];
        switch (cell.kind) {
        case CodeKind::None:
            return std::nullopt;
        case CodeKind::Itself:
            return RingEntry{character, row.scan};
        case CodeKind::Byte:
            return RingEntry{cell.value, row.scan};
        case CodeKind::TwoByte:
            return RingEntry{0, cell.value};
        }
        // Reached only for a cell whose kind is none of the four enumerators.
        return std::nullopt;
    }
    if (const SpecialRow* row = find_special(code))
        return RingEntry{0, row->columns[column_index(column)]};
    return std::nullopt;
}

// The Ctrl translation turns a control code back into its letter, so that key_down records the
// letter key. For example, Ctrl+A arrives as 1 and becomes 97 ('a'), or 65 with Shift. Character
// 127 becomes key::Delete so that it takes Delete's special row.
void char_key_event(std::uint8_t character, int pressed)
{
    std::uint32_t code = character;
    const EventModifiers modifiers = event_modifiers ? event_modifiers() : EventModifiers{};
    if (modifiers.ctrl) {
        // Ctrl+Enter arrives as a line feed; Ctrl+letter as the control code.
        if (code == 10)
            code = 13;
        else if (code >= 1 && code <= 26)
            code += modifiers.shift ? 64 : 96;
    }
    if (code == 127)
        code = key::Delete;
    if (pressed)
        key_down(code);
    else
        key_up(code);
}

// An unlisted number is ignored.
void special_key_event(int key_number, int pressed)
{
    for (const SpecialNumber& entry : SpecialNumbers) {
        if (entry.number != key_number)
            continue;
        if (pressed)
            key_down(entry.code);
        else
            key_up(entry.code);
        return;
    }
}

// 0 for an unlisted number as well as for a key not held.
int special_key_is_held(int key_number)
{
    for (const SpecialNumber& entry : SpecialNumbers)
        if (entry.number == key_number)
            return key_is_held(entry.code);
    return 0;
}

// Returns 0 when it handles the event and -1 otherwise. The close button only sets a bit in
// exit_request. Pause and Break count as pressed when direction is 1 or more.
int window_key_hook(int kind, std::uint32_t code, int direction)
{
    if (kind == CloseButtonKind) {
        exit_request.fetch_or(CloseButtonBit, std::memory_order_release);
        return 0;
    }
    if (kind == PauseBreakKind && (code == key::Pause || code == key::Break)) {
        if (direction >= 1)
            key_down(code);
        else
            key_up(code);
        return 0;
    }
    return -1;
}

// The key enters held_keys, and the modifiers are read under the same lock, so a modifier counts
// for its own press. For example, pressing LeftCtrl makes held.ctrl true. Break, Pause, the key
// that ends a pause, and Alt+Enter return early: they stay in held_keys but reach neither the
// history nor the ring.
void key_down(std::uint32_t code)
{
    KeyRecords& keys = records();
    HeldModifiers held;
    {
        std::lock_guard lock(keys.mutex);
        keys.enter(held_code(code));
        held = keys.modifiers();
    }

    // While closing_held is true, only a bit in exit_request is set. housekeeping_turn acts on it
    // once closing_held clears. Otherwise close_request starts the exit sequence on the next
    // housekeeping turn.
    if (code == key::Break) {
        if (closing_held.load(std::memory_order_acquire))
            exit_request.fetch_or(HeldCloseBit, std::memory_order_release);
        else
            close_request.store(1, std::memory_order_release);
        return;
    }

    // Any other key-down, modifiers included, clears the bit below.
    if (code == key::Pause || (code == key::NumLock && held.ctrl)) {
        suspend_flag.fetch_or(SuspendBit, std::memory_order_release);
        event_flag.store(1, std::memory_order_release);
        return;
    }

    // The key that ends a pause is swallowed.
    if (suspend_flag.fetch_and(static_cast<std::uint8_t>(~SuspendBit), std::memory_order_acq_rel) & SuspendBit)
        return;

    if (code == 13 && held.alt) {
        if (display_mode_step)
            display_mode_step();
        return;
    }

    {
        std::lock_guard lock(keys.mutex);
        keys.history.push(static_cast<std::int32_t>(held_code(code)));
        if (const std::uint8_t scan = scan_code_of(code))
            keys.scan_codes.push(scan);
    }

    // Codes above 0xFFFF, such as the modifier and lock codes or key::Nul, stop here. The raw code
    // 0 goes on: it has no CharacterMap row, so {0, 0} is stored, and take_key returns it as one
    // NUL byte.
    if (code > 0xFFFF)
        return;
    if (const auto entry = ring_entry(code, column_for(held)))
        store_key(entry->character, entry->second);
}

// Has no pause or Break handling. For example, releasing 'a' pushes -97 to the history and 0x1E +
// 128 = 0x9E to the scan codes.
void key_up(std::uint32_t code)
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    keys.remove(held_code(code));
    keys.history.push(-static_cast<std::int32_t>(held_code(code)));
    if (const std::uint8_t scan = scan_code_of(code))
        keys.scan_codes.push(static_cast<std::uint8_t>(scan + 128));
}

int key_is_held(std::uint32_t code)
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    return keys.holds(code) ? 1 : 0;
}

// A copy taken under the lock, so later key events do not change it.
std::vector<std::uint32_t> held_keys_snapshot()
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    return keys.held_keys;
}

std::vector<std::int32_t> key_history_snapshot()
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    return keys.history.snapshot();
}

std::vector<std::uint8_t> recent_scan_codes_snapshot()
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    return keys.scan_codes.snapshot();
}

void reset_keyboard_records()
{
    KeyRecords& keys = records();
    std::lock_guard lock(keys.mutex);
    keys.held_keys.clear();
    keys.history.clear();
    keys.scan_codes.clear();
}

// Scroll Lock's on state goes straight into held_keys. Keys that are down or on go through
// key_down, so the Ctrl keys are held before Num Lock is checked. The history is then cleared, so
// these start-up presses leave no history entries.
void init_keyboard()
{
    using platform::VirtualKey;
    const platform::KeyState scroll = platform::get_key_state(VirtualKey::Scroll);
    if (scroll.on) {
        KeyRecords& keys = records();
        std::lock_guard lock(keys.mutex);
        keys.enter(key::ScrollLockOn);
    }
    if (scroll.down)
        key_down(key::ScrollLockKey);

    struct Modifier {
        VirtualKey virtual_key;
        std::uint32_t code;
    };
    static constexpr Modifier Modifiers[] = {
        {VirtualKey::LeftShift, key::LeftShift},     {VirtualKey::RightShift, key::RightShift},
        {VirtualKey::LeftControl, key::LeftCtrl},    {VirtualKey::RightControl, key::RightCtrl},
        {VirtualKey::LeftMenu, key::LeftAlt},        {VirtualKey::RightMenu, key::RightAlt},
    };
    for (const Modifier& modifier : Modifiers)
        if (platform::get_key_state(modifier.virtual_key).down)
            key_down(modifier.code);

    if (platform::get_key_state(VirtualKey::Capital).on)
        key_down(key::CapsLock);
    // After the Ctrl keys, so that Num Lock on with Ctrl down pauses.
    if (platform::get_key_state(VirtualKey::NumLock).on)
        key_down(key::NumLock);

    {
        KeyRecords& keys = records();
        std::lock_guard lock(keys.mutex);
        keys.history.clear();
    }
    // Must come after the key_down calls and before any store_key. None of those codes reaches the
    // ring.
    reset_key_ring();
}

// Scroll Lock's on state is changed directly, with no history entry. Caps Lock and Num Lock go
// through key_down and key_up, so they reach the history. Num Lock turning on while a Ctrl key is
// held pauses as a real press would.
void sync_lock_keys()
{
    using platform::VirtualKey;
    // The key states are read outside the lock: they may ask the X server.
    const bool scroll_on = platform::get_key_state(VirtualKey::Scroll).on;
    {
        KeyRecords& keys = records();
        std::lock_guard lock(keys.mutex);
        if (scroll_on != keys.holds(key::ScrollLockOn)) {
            if (scroll_on)
                keys.enter(key::ScrollLockOn);
            else
                keys.remove(key::ScrollLockOn);
        }
    }

    // Takes no lock of its own: key_is_held, key_down and key_up each lock. A lock that is on but
    // not held is pressed; one that is held but off is released.
    const auto follow = [](VirtualKey virtual_key, std::uint32_t code) {
        const bool on = platform::get_key_state(virtual_key).on;
        const bool held = key_is_held(code) != 0;
        if (on == held)
            return;
        if (held)
            key_up(code);
        else
            key_down(code);
    };
    follow(VirtualKey::Capital, key::CapsLock);
    follow(VirtualKey::NumLock, key::NumLock);
}

} // namespace console
