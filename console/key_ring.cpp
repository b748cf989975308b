// key_ring.cpp: the BIOS-style keyboard buffer in low memory. One producer
// (the window thread) moves tail, one consumer (the drill thread) moves head;
// the slot bytes are published by the release store of a position.
#include "console/key_ring.h"

#include <atomic>

#include "console/events.h"
#include "platform/sleep.h"

namespace console {

// Zero-initialized, so head and tail both read 0 until reset_key_ring sets them to 30. That is
// outside the 30..60 slot range, so reset_key_ring must run before the first store_key.
std::array<std::uint8_t, 0x500> low_memory{};

namespace {

// The last slot starts at 0x400 + 60 = 0x43C, and its second byte is at 0x43D. Both must lie below
// 0x500 to index low_memory.
static_assert(RingBase + RingLastPosition + 1 < 0x500, "the last slot lies inside low memory");
// Positions 30, 32, ..., 60 give (60 - 30) / 2 + 1 = 16 slots.
static_assert((RingLastPosition - RingFirstPosition) / 2 + 1 == 16, "sixteen two-byte slots");
// Alignment 1 lets any element of the plain byte array be viewed through atomic_ref.
static_assert(std::atomic_ref<std::uint8_t>::required_alignment == 1);

// Only the low byte of each head or tail word is read and written atomically. The high byte is set
// to 0 only in reset_key_ring.
std::atomic_ref<std::uint8_t> position_byte(std::uint16_t address) noexcept
{
    return std::atomic_ref<std::uint8_t>(low_memory[address]);
}

// Steps two bytes and wraps past the last slot. For example, 58 gives 60, and 60 gives 62, which
// is over 60, so the result is 30.
constexpr std::uint8_t next_position(std::uint8_t position) noexcept
{
    const int next = position + 2;
    return static_cast<std::uint8_t>(next > RingLastPosition ? RingFirstPosition : next);
}

static_assert(next_position(RingLastPosition) == RingFirstPosition);
static_assert(next_position(RingFirstPosition) == RingFirstPosition + 2);

} // namespace

std::uint8_t ring_head() noexcept
{
    return position_byte(RingHeadAddress).load(std::memory_order_acquire);
}

std::uint8_t ring_tail() noexcept
{
    return position_byte(RingTailAddress).load(std::memory_order_acquire);
}

// The high bytes are stored first. The release stores of the positions then publish them. Equal
// head and tail mean an empty ring.
void reset_key_ring() noexcept
{
    position_byte(RingHeadAddress + 1).store(0, std::memory_order_relaxed);
    position_byte(RingTailAddress + 1).store(0, std::memory_order_relaxed);
    position_byte(RingHeadAddress).store(RingFirstPosition, std::memory_order_release);
    position_byte(RingTailAddress).store(RingFirstPosition, std::memory_order_release);
}

// The ring counts as full when the next tail would equal head. One slot therefore always stays
// free, so at most 15 entries wait. For example, with head 30 and tail 60, next is 30, so the key
// is dropped.
bool store_key(std::uint8_t character, std::uint8_t second) noexcept
{
    // Only this thread writes tail, so its own last store needs no ordering.
    const std::uint8_t tail = position_byte(RingTailAddress).load(std::memory_order_relaxed);
    const std::uint8_t next = next_position(tail);
    if (next == position_byte(RingHeadAddress).load(std::memory_order_acquire))
        return false;
    // Both bytes are written before the release store of tail. A reader that acquires the new tail
    // therefore sees them.
    low_memory[RingBase + tail] = character;
    low_memory[RingBase + tail + 1] = second;
    position_byte(RingTailAddress).store(next, std::memory_order_release);
    return true;
}

// An error pending returns empty without taking the key, so the key stays in the ring. sleep_ms(0)
// runs on every call that gets this far, including calls on an empty ring.
Text take_key()
{
    if (error_pending())
        return {};
    platform::sleep_ms(0);
    const std::uint8_t head = position_byte(RingHeadAddress).load(std::memory_order_relaxed);
    if (head == position_byte(RingTailAddress).load(std::memory_order_acquire))
        return {};
    const std::uint8_t character = low_memory[RingBase + head];
    const std::uint8_t second = low_memory[RingBase + head + 1];
    // head moves only after both bytes are read. Until then store_key treats this slot as
    // occupied.
    position_byte(RingHeadAddress).store(next_position(head), std::memory_order_release);
    if (character != 0)
        return Text(1, static_cast<char>(character));
    if (second != 0)
        return Text{'\0', static_cast<char>(second)};
    return Text(1, '\0');
}

} // namespace console
