// print_text.cpp: fuzzes printing with any bytes from any cursor position
// and print region. The first five bytes of an input choose the cursor, the
// held cursor, the region and the line end; the rest is the text. No keys,
// no picture.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/events.h"
#include "console/text_screen.h"
#include "platform/sleep.h"

namespace platform {

// The bell's quarter second is counted, not slept: a run takes microseconds
// and the pause can be checked.
int slept_ms = 0;
void sleep_ms(int ms)
{
    slept_ms += ms > 0 ? ms : 0;
}

} // namespace platform

namespace {

using console::Columns;
using console::Rows;

constexpr std::size_t SettingBytes = 5;
constexpr std::uint8_t Bell = 7;
constexpr std::uint8_t Tab = 9;
constexpr std::uint8_t FormFeed = 12;
constexpr int BellPauseMs = 250;
constexpr std::uint8_t WrittenAttribute = console::DefaultAttribute;
// What stands on the page before printing: no print writes this attribute.
constexpr std::uint8_t FillAttribute = 0x1F;

struct Cursor {
    int column = 1;
    int row = 1;
    bool held = false;
    bool operator==(const Cursor&) const = default;
};

struct Region {
    int top = 1;
    int bottom = 24;
    bool holds(int row) const { return row >= top && row <= bottom; }
};

using Cells = std::array<std::uint16_t, Columns * Rows>;

[[noreturn]] void fail(const char* what, int column, int row)
{
    std::fprintf(stderr, "%s (column %d, row %d)\n", what, column, row);
    std::abort();
}

console::text_page& screen()
{
    return *console::page(0);
}

// Only this thread prints, so the cells may be read as plain memory.
Cells cells()
{
    Cells snapshot{};
    std::memcpy(snapshot.data(), screen().cells, sizeof snapshot);
    return snapshot;
}

Cursor cursor()
{
    return {screen().cursor_column, screen().cursor_row, screen().held_cursor == 1};
}

void check_inside(const Cursor& at)
{
    if (at.column < 1 || at.column > Columns || at.row < 1 || at.row > Rows)
        fail("the cursor left the page", at.column, at.row);
    if (at.held && at.column != Columns)
        fail("the cursor is held away from the last column", at.column, at.row);
}

// A fresh page filled with marked cells, the region set and the cursor put.
void set_up(const Region& region, const Cursor& at)
{
    console::reset_flags();
    console::set_up_text_mode();
    for (int index = 0; index < Columns * Rows; ++index)
        console::write_cell_at(screen(), index,
                               console::cell_word(static_cast<std::uint8_t>(0xB0 + index % 16), FillAttribute));
    console::set_print_region(region.top, region.bottom, 1);
    screen().cursor_column = static_cast<std::int16_t>(at.column);
    screen().cursor_row = static_cast<std::int16_t>(at.row);
    screen().held_cursor = at.held ? 1 : 0;
}

// Where a printed byte goes: at the cursor, or, when the cursor is held, at
// the start of the next row (the region's last row when that row is past it).
Cursor write_position(const Cursor& before, const Region& region)
{
    if (!before.held)
        return before;
    return {1, before.row + 1 <= region.bottom ? before.row + 1 : region.bottom, false};
}

bool is_control(std::uint8_t byte)
{
    return byte == Bell || byte == Tab || byte == 10 || byte == 11 || byte == FormFeed || byte == 13
        || (byte >= 28 && byte <= 31);
}

// One byte printed on its own. Outside the region only the cells that the
// byte itself is written into change, and row 25 besides only when a form
// feed blanks it; a printed byte lands where the cursor stood.
void check_byte(std::uint8_t byte, const Region& region)
{
    const Cells before = cells();
    const Cursor from = cursor();
    const int slept_before = platform::slept_ms;
    console::print_text(std::string_view(reinterpret_cast<const char*>(&byte), 1), 0);
    const Cells after = cells();
    const Cursor to = cursor();
    check_inside(to);

    const int slept = platform::slept_ms - slept_before;
    if (slept != (byte == Bell ? BellPauseMs : 0))
        fail("a byte paused for the wrong time", from.column, from.row);

    // The cells a printed byte or a tab writes on one row.
    const Cursor at = write_position(from, region);
    int first_written = 0;
    int last_written = -1;
    if (!is_control(byte)) {
        first_written = last_written = at.column;
        const auto word = after[static_cast<std::size_t>(console::cell_index(screen(), at.column, at.row))];
        if (word != console::cell_word(byte, WrittenAttribute))
            fail("a printed byte is not where the cursor stood", at.column, at.row);
        const Cursor expected = at.column < Columns ? Cursor{at.column + 1, at.row, false} : Cursor{Columns, at.row, true};
        if (!(to == expected))
            fail("the cursor is not after the printed byte", to.column, to.row);
    } else if (byte == Tab) {
        first_written = at.column;
        last_written = (at.column + 7) / 8 * 8;
    }

    for (int row = 1; row <= Rows; ++row) {
        const auto row_start = static_cast<std::size_t>((row - 1) * Columns);
        if (region.holds(row)
            || std::memcmp(&before[row_start], &after[row_start], Columns * sizeof(std::uint16_t)) == 0)
            continue;
        for (int column = 1; column <= Columns; ++column) {
            const auto index = static_cast<std::size_t>(console::cell_index(screen(), column, row));
            if (before[index] == after[index])
                continue;
            const bool written = row == at.row && column >= first_written && column <= last_written;
            const bool blanked = byte == FormFeed && row == Rows
                && after[index] == console::cell_word(console::Blank, WrittenAttribute);
            if (!written && !blanked)
                fail("a cell outside the print region changed", column, row);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < SettingBytes)
        return 0;
    Region region;
    region.top = 1 + data[2] % Rows;
    region.bottom = region.top + data[3] % (Rows - region.top + 1);
    Cursor start{1 + data[0] % Columns, 1 + data[1] % Rows, false};
    start.held = start.column == Columns && (data[4] & 1) != 0;
    const std::int32_t line_end = (data[4] & 2) != 0 ? 1 : 0;
    const std::string_view text(reinterpret_cast<const char*>(data + SettingBytes), size - SettingBytes);

    // The bytes printed one call each, then the line end on its own...
    set_up(region, start);
    for (const char byte : text)
        check_byte(static_cast<std::uint8_t>(byte), region);
    console::print_text({}, line_end);
    const Cells split = cells();
    const Cursor split_cursor = cursor();
    check_inside(split_cursor);

    // ...leave the page as the text printed in one call.
    set_up(region, start);
    console::print_text(text, line_end);
    check_inside(cursor());
    if (cells() != split || !(cursor() == split_cursor))
        fail("printing in one call differs from printing byte by byte", split_cursor.column, split_cursor.row);
    return 0;
}
