/*
 * Tests the text page model: the eight screen pages over one cell area, how printing and its
 * control codes move the cursor, holding it in column 80, the print region and scrolling,
 * clearing, a pending error that blocks these calls, and page copies. Every call acts on the
 * destination page, which set-up makes page 0. The fixture resets the console before and after
 * each test, because pages, cursors and the pending error are shared by all tests. Cases that loop
 * reset it again between cases.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "console/events.h"
#include "console/text_screen.h"
#include "support.h"

namespace {

using console::destination;
using console::print_text;
using test_support::attribute_at;
using test_support::row_text;

// A space (0x20) in the low byte and attribute 7 in the high byte, the same pair as the bytes 32,
// 7 checked in the cell area.
constexpr std::uint16_t BlankCell = 0x0720;

class TextScreen : public ::testing::Test {
protected:
    void SetUp() override { test_support::fresh_console(); }
    void TearDown() override { test_support::fresh_console(); }

    // Writes the destination page's cursor directly and leaves held_cursor alone, so a held cursor
    // must be cleared by hand, as the tab check does.
    static void place_cursor(int column, int row)
    {
        destination().cursor_column = static_cast<std::int16_t>(column);
        destination().cursor_row = static_cast<std::int16_t>(row);
    }
    static std::pair<int, int> cursor()
    {
        return {destination().cursor_column.load(), destination().cursor_row.load()};
    }
    // Puts a letter of its own into column 1 of every row, 'A' for row 1.
    static void mark_rows()
    {
        // Row 24 gets 'X' and row 25 'Y', so a scroll or clear shows as a letter moved or gone.
        console::text_page& page = *console::page(0);
        for (int row = 1; row <= console::Rows; ++row)
            console::write_cell_at(page, console::cell_index(page, 1, row),
                                   console::cell_word(static_cast<std::uint8_t>('A' + row - 1), 7));
    }
    // Compares whole cells, so a changed attribute on a space also counts as not blank.
    static bool page_is_blank(console::PageHandle handle = 0)
    {
        const console::text_page& page = *console::page(handle);
        for (int index = 0; index < page.width * page.height; ++index)
            if (console::read_cell(page, index) != BlankCell)
                return false;
        return true;
    }
};

TEST_F(TextScreen, SetUpGivesEightBlankPagesOverOneCellArea)
{
    const console::text_page& first = *console::page(0);
    // Cells are 8-byte aligned, and page n starts PageStrideBytes * n after page 0, so all pages
    // share one allocation.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.cells) % 8, 0u);
    for (int n = 0; n < console::ScreenPages; ++n) {
        const console::text_page& page = *console::page(n);
        SCOPED_TRACE("page " + std::to_string(n));
        EXPECT_EQ(page.cells, first.cells + console::PageStrideBytes * n);
        EXPECT_EQ(page.width, 80);
        EXPECT_EQ(page.height, 25);
        EXPECT_EQ(page.foreground, 7);
        EXPECT_EQ(page.background, 0u);
        EXPECT_EQ(page.font, 16);
        EXPECT_EQ(page.print_top, 1);
        EXPECT_EQ(page.print_bottom, 24);
        EXPECT_EQ(page.cursor_column, 1);
        EXPECT_EQ(page.cursor_row, 1);
        EXPECT_EQ(page.cursor_visible, 0);
        EXPECT_EQ(page.cursor_start, 4);
        EXPECT_EQ(page.cursor_stop, 4);
        EXPECT_EQ(page.held_cursor, 0);
        // Only the first 16 palette entries take the colour table; the other 240 start at zero.
        for (int entry = 0; entry < 256; ++entry) {
            EXPECT_EQ(page.palette[entry], entry < 16 ? console::vga_colours[entry] : 0u) << "entry " << entry;
        }
    }
    // The bytes between the pages are blank too: the whole area is set.
    for (int offset = 0; offset < console::CellAreaBytes; offset += 2) {
        ASSERT_EQ(first.cells[offset], 32) << offset;
        ASSERT_EQ(first.cells[offset + 1], 7) << offset;
    }
    EXPECT_EQ(console::destination_page(), 0);
    EXPECT_EQ(console::source_page(), 0);
    EXPECT_EQ(console::displayed_page(), 0);
    EXPECT_EQ(console::auto_display.load(), 1);
}

TEST_F(TextScreen, ColourTableHasTheSixteenColoursWithFullAlpha)
{
    const std::uint32_t expected[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                                        0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                        0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
    // Every one of the 256 entries has alpha 0xFF, not just the 16 named colours.
    for (int entry = 0; entry < 256; ++entry) {
        if (entry < 16) {
            EXPECT_EQ(console::vga_colours[entry], expected[entry]) << entry;
        }
        EXPECT_EQ(console::vga_colours[entry] >> 24, 0xFFu) << entry;
    }
}

TEST_F(TextScreen, PrintMovesTheCursorAsEachCaseSays)
{
    struct Case {
        const char* name;
        int column, row;
        std::string text;
        std::int32_t line_end;
        int end_column, end_row, held;
        bool writes_nothing;
    };
    const std::string eighty(80, 'x');
    // Tab stops fall every 8 columns (1 and 8 go to 9, 9 to 17); from 73 or 80 the next stop is
    // past the row, so the cursor holds at 80. Carriage return and line feed each go to column 1
    // of the next row, so the pair moves from row 3 to row 5. Codes 0x0B and 0x1C to 0x1F only
    // move the cursor. Right and left wrap between rows, but stay put at the ends of the region
    // and below it.
    const Case cases[] = {
        {"two bytes with line end", 1, 3, "ab", 1, 1, 4, 0, false},
        {"81 bytes wrap", 1, 1, eighty + "y", 0, 2, 2, 0, false},
        {"80 bytes hold", 1, 1, eighty, 0, 80, 1, 1, false},
        {"80 bytes with line end", 1, 1, eighty, 1, 1, 2, 0, false},
        {"line feed then line end", 1, 1, "ab\n", 1, 1, 3, 0, false},
        {"carriage return line feed", 5, 3, "\r\n", 0, 1, 5, 0, true},
        {"tab from 1", 1, 2, "\t", 0, 9, 2, 0, false},
        {"tab from 8", 8, 2, "\t", 0, 9, 2, 0, false},
        {"tab from 9", 9, 2, "\t", 0, 17, 2, 0, false},
        {"tab from 73", 73, 2, "\t", 0, 80, 2, 1, false},
        {"tab from 80", 80, 2, "\t", 0, 80, 2, 1, false},
        {"tab from 80 then a byte", 80, 2, "\tz", 0, 2, 3, 0, false},
        {"tab from 80 with line end", 80, 2, "\t", 1, 1, 3, 0, false},
        {"home", 10, 5, "\v", 0, 1, 1, 0, true},
        {"right at region bottom end", 80, 24, "\x1c", 0, 80, 24, 0, true},
        {"right at row end", 80, 10, "\x1c", 0, 1, 11, 0, true},
        {"right", 5, 5, "\x1c", 0, 6, 5, 0, true},
        {"left at region top start", 1, 1, "\x1d", 0, 1, 1, 0, true},
        {"left at row start", 1, 5, "\x1d", 0, 80, 4, 0, true},
        {"left below the region", 1, 25, "\x1d", 0, 1, 25, 0, true},
        {"up on the top row", 3, 1, "\x1e", 0, 3, 1, 0, true},
        {"up", 3, 5, "\x1e", 0, 3, 4, 0, true},
        {"down on the bottom row", 3, 24, "\x1f", 0, 3, 24, 0, true},
        {"down below the region", 3, 25, "\x1f", 0, 3, 25, 0, true},
        {"down", 3, 5, "\x1f", 0, 3, 6, 0, true},
    };
    for (const Case& c : cases) {
        test_support::fresh_console();
        place_cursor(c.column, c.row);
        print_text(c.text, c.line_end);
        EXPECT_EQ(cursor(), std::make_pair(c.end_column, c.end_row)) << c.name;
        EXPECT_EQ(destination().held_cursor, c.held) << c.name;
        // Control codes alone must write no cell.
        if (c.writes_nothing) {
            EXPECT_TRUE(page_is_blank()) << c.name;
        }
    }
}

TEST_F(TextScreen, CursorLeftNeverLeavesThePageAboveALowerRegion)
{
    // Given a print region of rows 5 to 20 and the cursor at column 1 of row 1
    console::set_print_region(5, 20, 1);
    place_cursor(1, 1);
    // When the cursor is moved left and a character printed
    print_text("\x1d" "a", 0);
    // Then the cursor stayed on row 1 and the character went there
    EXPECT_EQ(row_text(1), "a");
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(TextScreen, WrapWritesTheBytesAcrossRowsInTheCurrentAttribute)
{
    place_cursor(1, 3);
    print_text("ab", 1);
    EXPECT_EQ(row_text(3), "ab");
    EXPECT_EQ(attribute_at(1, 3), 7);
    EXPECT_EQ(attribute_at(2, 3), 7);

    place_cursor(1, 5);
    print_text(std::string(80, 'x') + "y", 0);
    EXPECT_EQ(row_text(5), std::string(80, 'x'));
    EXPECT_EQ(row_text(6), "y");

    // A tab writes spaces: seen over a row of dots.
    place_cursor(1, 8);
    // Eighty dots leave the cursor held, which is cleared here so that placing it at column 77
    // starts from there.
    print_text(std::string(80, '.'), 0);
    destination().held_cursor = 0;
    place_cursor(77, 8);
    print_text("a\tb", 0);
    // Columns 78 to 80 are cut off by the trimming in row_text, so the loop below reads them as
    // raw cells.
    EXPECT_EQ(row_text(8), std::string(76, '.') + "a");
    const console::text_page& page = *console::page(0);
    for (int column = 78; column <= 80; ++column)
        EXPECT_EQ(console::read_cell(page, console::cell_index(page, column, 8)), BlankCell) << column;
    EXPECT_EQ(row_text(9), "b");
}

TEST_F(TextScreen, HeldCursorWaitsForTheNextNonEmptyText)
{
    print_text(std::string(80, 'x'), 0);
    // With the cursor held, fit_text and an empty text without a line end move nothing; the wrap
    // waits for the first byte printed.
    console::fit_text("abc");
    print_text("", 0);
    EXPECT_EQ(cursor(), std::make_pair(80, 1));
    EXPECT_EQ(destination().held_cursor, 1);

    print_text("q", 0);
    EXPECT_EQ(row_text(2), "q");
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
    EXPECT_EQ(destination().held_cursor, 0);

    // An empty text with a line end ends the held line once.
    place_cursor(1, 4);
    print_text(std::string(80, 'x'), 0);
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(1, 5));
    EXPECT_EQ(destination().held_cursor, 0);
}

// From column 72, 9 bytes end at column 80 and fit, while 10 would pass it and start a new line. A
// text longer than a row starting at column 1 gains nothing from a new line, so the cursor stays.
TEST_F(TextScreen, FitTextStartsANewLineOnlyWhenTheTextWouldPassColumn80)
{
    struct Case {
        int column;
        std::size_t length;
        std::pair<int, int> end;
    };
    const Case cases[] = {
        {72, 9, {72, 7}},
        {72, 10, {1, 8}},
        {1, 500, {1, 7}},
        {12, 3, {12, 7}},
    };
    for (const Case& c : cases) {
        place_cursor(c.column, 7);
        console::fit_text(std::string(c.length, 'z'));
        EXPECT_EQ(cursor(), c.end) << "column " << c.column << " length " << c.length;
    }
}

TEST_F(TextScreen, HeadingOfExerciseSevenEndsAtColumn75)
{
    // The pieces are 11, 3 and 60 bytes: the cursor goes 1, 12, 15, 75, so the dashes end at
    // column 74 and none needs a new line.
    for (const char* piece : {"Exercitiul ", " 7 ", " -----------------------------------------------------------"}) {
        console::fit_text(piece);
        print_text(piece, 0);
    }
    EXPECT_EQ(cursor(), std::make_pair(75, 1));
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(1, 2));
    EXPECT_EQ(row_text(1), "Exercitiul  7  " + std::string(59, '-'));
}

TEST_F(TextScreen, NewLineBelowTheRegionScrollsItAndLeavesRow25)
{
    mark_rows();
    // Row 23 is inside the region 1 to 24, so the first new line only moves down. The second, on
    // the region's last row, scrolls rows 1 to 24 up by one.
    place_cursor(5, 23);
    console::new_line();
    EXPECT_EQ(cursor(), std::make_pair(1, 24));
    EXPECT_EQ(row_text(1), "A");

    destination().background = 1;
    console::new_line();
    EXPECT_EQ(cursor(), std::make_pair(1, 24));
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(row_text(row), std::string(1, static_cast<char>('A' + row))) << row;
    EXPECT_EQ(row_text(24), "");
    // Background 1 with foreground 7 gives 0x17 for the freed row.
    EXPECT_EQ(attribute_at(1, 24), 0x17) << "the freed row takes the current colours";
    EXPECT_EQ(attribute_at(80, 24), 0x17);
    // Row 25 lies outside the region and keeps its letter.
    EXPECT_EQ(row_text(25), "Y");
}

TEST_F(TextScreen, ClosingPromptUsesRow25Alone)
{
    mark_rows();
    // Setting a region puts the cursor at column 1 of its top row.
    console::set_print_region(25, 25, 1);
    EXPECT_EQ(cursor(), std::make_pair(1, 25));
    // A line end on a one-row region scrolls that row away, which blanks row 25 and leaves the
    // cursor where it was.
    print_text("", 1);
    EXPECT_EQ(cursor(), std::make_pair(1, 25));
    EXPECT_EQ(row_text(25), "");
    print_text("Press any key to continue", 0);
    EXPECT_EQ(cursor(), std::make_pair(26, 25));
    EXPECT_EQ(row_text(25), "Press any key to continue");
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(row_text(row), std::string(1, static_cast<char>('A' + row - 1))) << row;
}

TEST_F(TextScreen, PrintRegionOutOfRangeIsRefusedWithCode5)
{
    // Refused for a top of 0, a top below the bottom, a bottom of 26, and a region on row 26.
    const std::pair<int, int> refused[] = {{0, 5}, {3, 2}, {1, 26}, {26, 26}};
    for (auto [top, bottom] : refused) {
        test_support::fresh_console();
        place_cursor(7, 9);
        console::set_print_region(top, bottom, 1);
        EXPECT_EQ(console::pending_error.load(), 5) << top << "," << bottom;
        EXPECT_EQ(destination().print_top, 1);
        EXPECT_EQ(destination().print_bottom, 24);
        EXPECT_EQ(cursor(), std::make_pair(7, 9));
    }

    test_support::fresh_console();
    print_text(std::string(80, 'x'), 0);
    // With 0 as the last argument the call takes the whole page, rows 1 to 25, homes the cursor,
    // releases the hold and raises no error.
    console::set_print_region(0, 0, 0);
    EXPECT_EQ(console::pending_error.load(), 0);
    EXPECT_EQ(destination().print_top, 1);
    EXPECT_EQ(destination().print_bottom, 25);
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(destination().held_cursor, 0);
}

TEST_F(TextScreen, ClearScreenBlanksRegionAndLastRow)
{
    mark_rows();
    place_cursor(9, 9);
    // The whole page is blanked, row 25 included, and the cursor goes home.
    console::clear_screen(0, 0, 0);
    EXPECT_TRUE(page_is_blank());
    EXPECT_EQ(cursor(), std::make_pair(1, 1));

    // The form feed code clears the same way.
    mark_rows();
    print_text("\f", 0);
    EXPECT_TRUE(page_is_blank());
}

TEST_F(TextScreen, ClearScreenReleasesAHeldCursor)
{
    // Given a cursor held in column 80
    print_text(std::string(80, 'x'), 0);
    ASSERT_EQ(destination().held_cursor, 1);
    // When the screen is cleared and a text printed
    console::clear_screen(0, 0, 0);
    print_text("ab", 0);
    // Then the text starts at the top row, not one row further down
    EXPECT_EQ(row_text(1), "ab");
    EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(TextScreen, ClearScreenWithMethodAndColourGiven)
{
    struct Case {
        std::int32_t method, colour, given;
        const char* row_1;
        const char* row_25;
        std::uint8_t attribute_row_1;
        std::int32_t error;
    };
    // Method 0 clears the whole page in the given colour, method 2 only the print region, and
    // method 1 nothing on a text page. An unknown method or a colour out of range raises 5 and
    // leaves the cells alone.
    const Case cases[] = {
        {0, 1, 3, "", "", 0x17, 0},    // whole page, blue
        {2, 0, 1, "", "Y", 0x07, 0},   // print region only
        {1, 0, 1, "A", "Y", 0x07, 0},  // no cells of a text page
        {3, 0, 1, "A", "Y", 0x07, 5},  // bad method
        {-1, 0, 1, "A", "Y", 0x07, 5}, // bad method
        {0, 65536, 2, "A", "Y", 0x07, 5},
        {0, -1, 2, "A", "Y", 0x07, 5}, // taken as unsigned
    };
    for (const Case& c : cases) {
        test_support::fresh_console();
        mark_rows();
        console::clear_screen(c.method, c.colour, c.given);
        const std::string name = "method " + std::to_string(c.method) + " colour " + std::to_string(c.colour);
        EXPECT_EQ(row_text(1), c.row_1) << name;
        EXPECT_EQ(row_text(25), c.row_25) << name;
        EXPECT_EQ(attribute_at(1, 1), c.attribute_row_1) << name;
        EXPECT_EQ(console::pending_error.load(), c.error) << name;
    }
}

TEST_F(TextScreen, PendingErrorStopsPrintingClearingAndRegions)
{
    mark_rows();
    place_cursor(4, 6);
    // With error 5 pending, printing, clearing and setting a region change neither the cells nor
    // the cursor nor the region.
    console::raise_error(5);
    print_text("abc", 1);
    console::clear_screen(0, 0, 0);
    console::set_print_region(25, 25, 1);
    EXPECT_EQ(cursor(), std::make_pair(4, 6));
    EXPECT_EQ(row_text(6), "F");
    EXPECT_EQ(row_text(1), "A");
    EXPECT_EQ(destination().print_top, 1);
}

TEST_F(TextScreen, BellPausesAndChangesNothing)
{
    place_cursor(3, 3);
    const auto start = std::chrono::steady_clock::now();
    print_text("\a", 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bell is only a wait of at least 250 ms: no cursor move, no cell written.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(cursor(), std::make_pair(3, 3));
    EXPECT_EQ(destination().held_cursor, 0);
    EXPECT_TRUE(page_is_blank());
}

TEST_F(TextScreen, CopiesOwnTheirStorageAndReuseTheLastFreedSlot)
{
    place_cursor(7, 2);
    print_text("hello", 0);
    destination().cursor_visible = 1;

    const auto first = console::copy_page(0);
    const auto second = console::copy_page(0);
    ASSERT_TRUE(first && second);
    // Handles 0 to 7 are the screen pages, so the first copies get 8 and 9.
    EXPECT_EQ(*first, 8);
    EXPECT_EQ(*second, 9);

    const console::text_page& copy = *console::page(*first);
    EXPECT_NE(copy.cells, console::page(0)->cells);
    EXPECT_NE(copy.palette, console::page(0)->palette);
    // The copy takes the cursor as printing left it: 7 + 5 letters gives column 12.
    EXPECT_EQ(copy.cursor_column, 12);
    EXPECT_EQ(copy.cursor_row, 2);
    EXPECT_EQ(copy.cursor_visible, 1);
    EXPECT_EQ(copy.print_bottom, 24);
    EXPECT_EQ(row_text(2, *first), "      hello");
    for (int entry = 0; entry < 256; ++entry)
        EXPECT_EQ(copy.palette[entry], console::page(0)->palette[entry]);

    // Printing on a copy leaves page 0 alone; copy_cells brings it across.
    console::set_destination(*first);
    place_cursor(1, 3);
    print_text("copy", 0);
    console::set_destination(0);
    EXPECT_EQ(row_text(3), "");
    // copy_cells moves the copy's cells onto page 0 but not its cursor. Copying a page onto itself
    // leaves it as it was.
    console::copy_cells(*first, 0);
    EXPECT_EQ(row_text(3), "copy");
    EXPECT_EQ(cursor(), std::make_pair(12, 2)) << "copy_cells moves cells only";
    console::copy_cells(0, 0);
    EXPECT_EQ(row_text(3), "copy");

    console::free_page(*second);
    console::free_page(*first);
    EXPECT_EQ(console::page(*first), nullptr);
    // After freeing 9 and then 8, the next copies get 8 first and then 9, the last freed slot
    // first. Only then is a new handle, 10, given out.
    EXPECT_EQ(console::copy_page(0), first);
    EXPECT_EQ(console::copy_page(0), second);
    EXPECT_EQ(console::copy_page(0), std::optional<console::PageHandle>(10));

    // Screen pages are never released.
    console::free_page(0);
    EXPECT_NE(console::page(0), nullptr);
}

} // namespace
