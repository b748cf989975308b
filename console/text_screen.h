// text_screen.h: the eight text pages, their cells, and the printing that
// the drill does on them. No picture, no keys, no timing but the bell's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cassert>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/relaxed.h"

namespace console {

// A counted byte string: any byte value may occur.
using Text = std::string;

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int ScreenPages = 8;
constexpr int PageStrideBytes = 4096;
constexpr int CellAreaBytes = 65536;
constexpr std::uint8_t DefaultAttribute = 0x07;
constexpr std::uint8_t Blank = ' ';

// One page of the text screen. Fields the picture builder reads while the
// drill prints are Relaxed. The cells behind `cells` are 64-bit words, four
// cells each, and every access goes through an atomic_ref of a whole word:
// read_cell and write_cell_at for one cell, cells_equal and copy_cells_out
// for the picture builder's look at all of them.
struct text_page {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t foreground = 0;
    std::uint32_t background = 0;
    std::int32_t font = 0;
    std::int16_t print_top = 0;
    std::int16_t print_bottom = 0;
    Relaxed<std::int16_t> cursor_column = 0;
    Relaxed<std::int16_t> cursor_row = 0;
    Relaxed<std::uint8_t> cursor_visible = 0;
    Relaxed<std::uint8_t> cursor_start = 0;
    Relaxed<std::uint8_t> cursor_stop = 0;
    std::uint8_t* cells = nullptr;
    std::uint32_t* palette = nullptr;
    Relaxed<std::uint8_t> held_cursor = 0;
};

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
constexpr std::uint8_t cell_attribute(std::int32_t foreground, std::uint32_t background) noexcept
{
    return static_cast<std::uint8_t>((foreground & 15) + ((foreground & 16) << 3) + ((background & 7) << 4));
}
inline std::uint8_t cell_attribute(const text_page& page) noexcept
{
    return cell_attribute(page.foreground, page.background);
}

// A cell read as one little-endian word: (attribute << 8) + character.
constexpr std::uint16_t cell_word(std::uint8_t character, std::uint8_t attribute) noexcept
{
    return static_cast<std::uint16_t>((attribute << 8) | character);
}
constexpr std::uint8_t cell_character(std::uint16_t word) noexcept { return word & 0xFF; }
constexpr std::uint8_t cell_attribute_of(std::uint16_t word) noexcept { return word >> 8; }

// Cell index from 0 for (column, row) counted from 1.
inline int cell_index(const text_page& page, int column, int row) noexcept
{
    return (row - 1) * page.width + (column - 1);
}

// The 64-bit word that holds cell `index`, and the cell's place in it.
constexpr int CellsPerWord = 4;
inline std::atomic_ref<std::uint64_t> word_holding_cell(const text_page& page, int index) noexcept
{
    assert(index >= 0 && index < page.width * page.height);
    return std::atomic_ref<std::uint64_t>(reinterpret_cast<std::uint64_t*>(page.cells)[index / CellsPerWord]);
}
constexpr int cell_shift(int index) noexcept { return index % CellsPerWord * 16; }

inline std::uint16_t read_cell(const text_page& page, int index) noexcept
{
    return static_cast<std::uint16_t>(word_holding_cell(page, index).load(std::memory_order_relaxed) >> cell_shift(index));
}

// Cells are written on the drill thread alone, so nothing can change the
// word's other three cells between this load and store: no update is lost.
// The picture builder only reads.
inline void write_cell_at(text_page& page, int index, std::uint16_t word) noexcept
{
    const std::atomic_ref<std::uint64_t> cells = word_holding_cell(page, index);
    const int shift = cell_shift(index);
    const std::uint64_t others = cells.load(std::memory_order_relaxed) & ~(std::uint64_t{0xFFFF} << shift);
    cells.store(others | (std::uint64_t{word} << shift), std::memory_order_relaxed);
}

// For the picture builder on another thread: whether the page's cells are
// byte for byte `copy` (false when the sizes differ), and a snapshot of them
// into `out`, which must hold the page's width x height x 2 bytes.
bool cells_equal(const text_page& page, std::span<const std::uint8_t> copy) noexcept;
void copy_cells_out(const text_page& page, std::span<std::uint8_t> out) noexcept;

// Pages are named by handles: 0 to 7 are the screen's pages, copies follow.
using PageHandle = int;
text_page* page(PageHandle handle) noexcept;
text_page& destination() noexcept;
PageHandle destination_page() noexcept;
PageHandle source_page() noexcept;
PageHandle displayed_page() noexcept;
void set_destination(PageHandle handle) noexcept;
void set_source(PageHandle handle) noexcept;

// A copy of a whole page: record, cells and palette. Reuses the slot that
// free_page released last. Empty when memory runs out (the caller raises its
// own code); 502 when the page table cannot grow.
std::optional<PageHandle> copy_page(PageHandle from);
// All cells of one page onto another of the same size; nothing for the same page.
void copy_cells(PageHandle from, PageHandle to) noexcept;
// Releases a copy; 503 when the list of free slots cannot grow.
void free_page(PageHandle copy);

// 1 from the start; 0 stops pictures; -1 asks for one more picture.
extern std::atomic<std::int32_t> auto_display;

// The console's 256-entry VGA colour table (0xAARRGGBB); text pages take the
// first 16 entries.
extern std::array<std::uint32_t, 256> vga_colours;

// Sets up the 80 x 25 text mode: eight pages over the cell area, all blank
// with attribute 7, page 0 the destination, source and displayed page.
void set_up_text_mode();

// Printing on the destination page.
//  - print_text("ab", 1) from (1, 3): cells 1 and 2 of row 3, cursor (1, 4)
//  - 80 bytes from column 1 without a line end: cursor held in column 80
void print_text(std::string_view text, std::int32_t line_end);
void fit_text(std::string_view text);
void new_line();
void clear_screen(std::int32_t method, std::int32_t colour, std::int32_t given);
void set_print_region(std::int32_t top, std::int32_t bottom, std::int32_t given);

} // namespace console
