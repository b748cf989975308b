// answer_entry.h: the entry of one typed line into a variable, testing it
// key by key and taking a refused character away again at once.
#pragma once

#include <array>
#include <cstdint>

namespace console {

// Bits 0-8 the size in bits; bit 28 unsigned whole number, bit 29 floating
// point, bit 30 text.
using type_word = std::uint32_t;
constexpr type_word SinglePrecision = 0x20000020;

struct EntryTarget {
    type_word type = 0;
    void* place = nullptr;
};

// Entries numbered from 1; the caller fills them before read_number.
extern std::array<EntryTarget, 2> entry_targets;

// Reads one line into the targets; with end_line set, ends the line after
// Enter. Returns at once while an error is pending or when stop_flag is seen.
void read_number(std::int32_t target_count, std::uint8_t end_line);

} // namespace console
