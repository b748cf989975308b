// keyboard.h: from the window's key events to key codes, the held keys, the
// pause and stop keys, and the entries that go into the key ring.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace console {

// Key codes of the special and modifier keys.
namespace key {
constexpr std::uint32_t F1 = 0x3B00;
constexpr std::uint32_t F10 = 0x4400;
constexpr std::uint32_t F11 = 0x8500;
constexpr std::uint32_t F12 = 0x8600;
constexpr std::uint32_t Home = 0x4700;
constexpr std::uint32_t Up = 0x4800;
constexpr std::uint32_t PageUp = 0x4900;
constexpr std::uint32_t Left = 0x4B00;
constexpr std::uint32_t Right = 0x4D00;
constexpr std::uint32_t End = 0x4F00;
constexpr std::uint32_t Down = 0x5000;
constexpr std::uint32_t PageDown = 0x5100;
constexpr std::uint32_t Insert = 0x5200;
constexpr std::uint32_t Delete = 0x5300;
constexpr std::uint32_t Pause = 100019;
constexpr std::uint32_t NumLock = 100300;
constexpr std::uint32_t CapsLock = 100301;
constexpr std::uint32_t ScrollLockKey = 100302;
constexpr std::uint32_t RightShift = 100303;
constexpr std::uint32_t LeftShift = 100304;
constexpr std::uint32_t RightCtrl = 100305;
constexpr std::uint32_t LeftCtrl = 100306;
constexpr std::uint32_t RightAlt = 100307;
constexpr std::uint32_t LeftAlt = 100308;
constexpr std::uint32_t Break = 100318;
constexpr std::uint32_t ScrollLockOn = 200011;
constexpr std::uint32_t Nul = 200013;
} // namespace key

// What a key puts into the ring: nothing, or a character byte and a second
// byte (the scan code for a one-byte key, the code for a two-byte key).
struct RingEntry {
    std::uint8_t character = 0;
    std::uint8_t second = 0;
    bool operator==(const RingEntry&) const = default;
};

enum class KeyColumn { Plain, Shift, Ctrl, Alt };

// The key_map lookup for a key code below 65536 in one column.
//  - ring_entry('a', Plain) gives {'a', 0x1E}
//  - ring_entry(F1, Shift) gives {0, 0x54}
//  - ring_entry(',', Ctrl) gives none
std::optional<RingEntry> ring_entry(std::uint32_t code, KeyColumn column) noexcept;

// The window library's callbacks and the window procedure's hook.
void char_key_event(std::uint8_t character, int pressed);
void special_key_event(int key_number, int pressed);
// Whether the key of a special-key number is in held_keys: the window layer
// starts its modifier reports from what start-up entered.
int special_key_is_held(int key_number);
int window_key_hook(int kind, std::uint32_t code, int direction);

void key_down(std::uint32_t code);
void key_up(std::uint32_t code);
int key_is_held(std::uint32_t code);

// A snapshot of held_keys, in the order the keys went down.
std::vector<std::uint32_t> held_keys_snapshot();

// Start-up: the modifier and lock keys already down or on; the ring empty.
void init_keyboard();
// Every second housekeeping turn: the lock states brought into line.
void sync_lock_keys();

// Which modifiers the window library reports with the current key event;
// char_key_event reads it. Set by the window layer before each callback.
struct EventModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
extern EventModifiers (*event_modifiers)();

// The display-mode step that Alt+Enter makes; start-up sets it.
extern void (*display_mode_step)();

// The records that only console features outside the drill read.
constexpr std::size_t KeyHistorySlots = 8192;
std::vector<std::int32_t> key_history_snapshot();
std::vector<std::uint8_t> recent_scan_codes_snapshot();
constexpr std::size_t RecentScanCodeSlots = 16;

// Empties held_keys, the key history and the recent scan codes; for the
// start of a unit test.
void reset_keyboard_records();

} // namespace console
