// key_ring.cpp: fuzzes key_down, key_up and take_key in any order against a
// queue that models the ring: positions stay in their slots, at most 15 keys
// wait, keys come out in the order they went in, and a full ring drops only
// the newest key. Which entry a key makes is the key map's business; which
// keys make none, and the pause they may end, is modelled here.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/keyboard.h"

namespace {

using console::RingEntry;
namespace key = console::key;

// At most 15 keys wait; press adds to the model only while it holds fewer, so a key pressed into a
// full ring is expected to be dropped.
constexpr std::size_t RingCapacity = 15;
// Codes above this make no ring entry in expected_entry, whatever modifiers are held.
constexpr std::uint32_t HighestRingCode = 0xFFFF;
// The bit of suspend_flag that marks the program as paused.
constexpr std::uint8_t SuspendBit = 1;

// Operation 1 picks by choice modulo 33, so choices 33 to 63 repeat entries 0 to 30; operation 2
// picks by name only below 32, so Break is never released by name.
constexpr std::array<std::uint32_t, 33> NamedKeys = {
    0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, key::F10, key::F11, key::F12,
    key::Home, key::Up, key::PageUp, key::Left, key::Right, key::End, key::Down, key::PageDown, key::Insert,
    key::Delete, key::Pause, key::NumLock, key::CapsLock, key::ScrollLockKey, key::RightShift, key::LeftShift,
    key::RightCtrl, key::LeftCtrl, key::RightAlt, key::LeftAlt, key::Break,
};

// Counts calls through the hook installed by the entry point; press compares it before and after
// key_down.
int display_mode_steps = 0;
void count_display_mode_step()
{
    ++display_mode_steps;
}

[[noreturn]] void fail(const char* what, std::uint32_t code)
{
    std::fprintf(stderr, "%s (key code %u)\n", what, code);
    std::abort();
}

bool held(std::uint32_t first, std::uint32_t second)
{
    return console::key_is_held(first) == 1 || console::key_is_held(second) == 1;
}

// The ring as low memory holds it must read as the model's queue.
void check_ring(const std::deque<RingEntry>& model, std::uint32_t code)
{
    const std::uint8_t head = console::ring_head();
    const std::uint8_t tail = console::ring_tail();
    for (const std::uint8_t position : {head, tail}) {
        // Head and tail must be even offsets between the first and last position, because each
        // entry is read as two bytes.
        if (position < console::RingFirstPosition || position > console::RingLastPosition || position % 2 != 0)
            fail("a ring position left its slots", code);
    }
    if (console::low_memory[console::RingHeadAddress + 1] != 0 || console::low_memory[console::RingTailAddress + 1] != 0)
        fail("a ring position's high byte is not 0", code);
    // The waiting count is the head-to-tail distance in entries, wrapped over 16 slots: a tail two
    // entries behind the head gives (-4)/2 + 16 = 14.
    const std::size_t waiting = static_cast<std::size_t>((tail - head) / 2 + 16) % 16;
    if (waiting > RingCapacity || waiting != model.size())
        fail("the ring holds another number of keys than were stored", code);
    std::uint8_t position = head;
    // Walks the model oldest first from the head, stepping two bytes and wrapping from the last
    // position to the first.
    for (const RingEntry& entry : model) {
        const RingEntry stored{console::low_memory[console::RingBase + position],
                               console::low_memory[console::RingBase + position + 1u]};
        if (!(stored == entry))
            fail("a waiting key changed or moved", code);
        position = static_cast<std::uint8_t>(position == console::RingLastPosition ? console::RingFirstPosition : position + 2);
    }
}

// What a key press puts into the ring, if anything, and how it leaves the pause.
std::optional<RingEntry> expected_entry(std::uint32_t code, bool& ends_pause, bool& steps_display)
{
    ends_pause = false;
    steps_display = false;
    // A modifier counts if either side is held or is the key being pressed, so pressing Left Ctrl
    // already reads as Ctrl.
    const bool shift = held(key::RightShift, key::LeftShift) || code == key::RightShift || code == key::LeftShift;
    const bool ctrl = held(key::RightCtrl, key::LeftCtrl) || code == key::RightCtrl || code == key::LeftCtrl;
    const bool alt = held(key::RightAlt, key::LeftAlt) || code == key::RightAlt || code == key::LeftAlt;
    // Break, Pause and Ctrl+NumLock are tested before the pause, so they never end one and never
    // enter the ring.
    if (code == key::Break || code == key::Pause || (code == key::NumLock && ctrl))
        return std::nullopt;
    // While paused, any other key only ends the pause and puts nothing into the ring.
    if ((console::suspend_flag.load() & SuspendBit) != 0) {
        ends_pause = true;
        return std::nullopt;
    }
    if (code == 13 && alt) {
        steps_display = true;
        return std::nullopt;
    }
    if (code > HighestRingCode)
        return std::nullopt;
    // With several modifiers held the column goes Alt first, then Ctrl, then Shift.
    const console::KeyColumn column = alt    ? console::KeyColumn::Alt
                                      : ctrl ? console::KeyColumn::Ctrl
                                      : shift ? console::KeyColumn::Shift
                                              : console::KeyColumn::Plain;
    return console::ring_entry(code, column);
}

void press(std::uint32_t code, std::deque<RingEntry>& model)
{
    bool ends_pause = false;
    bool steps_display = false;
    // The expectation is taken before key_down, which may change the held keys and the suspend
    // flag it reads.
    const std::optional<RingEntry> entry = expected_entry(code, ends_pause, steps_display);
    const int steps_before = display_mode_steps;
    console::key_down(code);
    if (entry && model.size() < RingCapacity)
        model.push_back(*entry);
    if (ends_pause && (console::suspend_flag.load() & SuspendBit) != 0)
        fail("the key that ends a pause left the program paused", code);
    if ((code == key::Pause) && (console::suspend_flag.load() & SuspendBit) == 0)
        fail("Pause did not pause", code);
    if ((display_mode_steps - steps_before) != (steps_display ? 1 : 0))
        fail("Alt+Enter and the display mode disagree", code);
    check_ring(model, code);
}

void take(std::deque<RingEntry>& model)
{
    const bool pending = console::error_pending();
    const console::Text taken = console::take_key();
    // With an error pending or no key waiting, take_key must return empty text and leave the ring
    // unchanged.
    if (pending || model.empty()) {
        if (!taken.empty())
            fail("a key came out of an empty ring or while an error was pending", 0);
        check_ring(model, 0);
        return;
    }
    const RingEntry oldest = model.front();
    model.pop_front();
    // A non-zero character comes out as that one byte; otherwise a non-zero second byte follows a
    // zero byte, and an all-zero entry is a single zero byte.
    const console::Text expected = oldest.character != 0 ? console::Text(1, static_cast<char>(oldest.character))
                                   : oldest.second != 0  ? console::Text{'\0', static_cast<char>(oldest.second)}
                                                         : console::Text(1, '\0');
    if (taken != expected)
        fail("the key taken is not the oldest one waiting", oldest.character);
    check_ring(model, 0);
}

} // namespace

// Each operation is one byte: the top two bits choose it, the rest (and for
// character keys the next byte) the key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    console::reset_flags();
    console::reset_keyboard_records();
    console::reset_key_ring();
    console::display_mode_step = count_display_mode_step;
    display_mode_steps = 0;
    std::deque<RingEntry> model;

    for (std::size_t at = 0; at < size; ++at) {
        // The top two bits choose the operation and the low six the choice: 0x85 gives operation 2
        // with choice 5.
        const std::uint8_t operation = data[at] >> 6;
        const std::uint8_t choice = data[at] & 0x3F;
        // Consumes the byte after the current one, or gives 0 at the end of the input.
        const auto next_byte = [&]() -> std::uint32_t { return at + 1 < size ? data[++at] : 0; };
        switch (operation) {
        case 0:
            press(next_byte(), model);
            break;
        case 1:
            press(NamedKeys[choice % NamedKeys.size()], model);
            break;
        case 2: {
            const std::uint32_t code = choice < 32 ? NamedKeys[choice % NamedKeys.size()] : next_byte();
            console::key_up(code);
            check_ring(model, code);
            break;
        }
        default:
            // Below 48 a key is taken; 48 to 55 leave IllegalFunctionCall pending and 56 to 63
            // clear it, so take is checked in both states.
            if (choice < 48)
                take(model);
            else
                console::pending_error.store(choice < 56 ? console::IllegalFunctionCall : 0);
            break;
        }
    }
    return 0;
}
