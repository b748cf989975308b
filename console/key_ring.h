// key_ring.h: the typed keys waiting to be taken, laid out as the PC BIOS
// keyboard buffer in the console's emulated low memory. The window thread
// stores, the drill thread takes; no lock.
#pragma once

#include <array>
#include <cstdint>

#include "console/text_screen.h"

namespace console {

// Low memory from 0x000 to 0x4FF.
extern std::array<std::uint8_t, 0x500> low_memory;

// head and tail are the low bytes of the words at 0x41A and 0x41C; the 16
// two-byte slots fill 0x41E to 0x43D. Positions count from 0x400.
constexpr std::uint16_t RingHeadAddress = 0x41A;
constexpr std::uint16_t RingTailAddress = 0x41C;
constexpr std::uint8_t RingFirstPosition = 30;
constexpr std::uint8_t RingLastPosition = 60;
constexpr std::uint16_t RingBase = 0x400;

std::uint8_t ring_head() noexcept;
std::uint8_t ring_tail() noexcept;

// Empties the ring: head and tail 30.
void reset_key_ring() noexcept;

// Stores one entry (character byte, second byte) at the tail; false when the
// ring is full and the entry was dropped. Window thread only.
bool store_key(std::uint8_t character, std::uint8_t second) noexcept;

// The oldest key: empty when none waits or an error is pending; one byte
// for an ordinary key (NUL included), two bytes (0, code) for a two-byte key.
Text take_key();

} // namespace console
