/*
 * Keeps the console's text pages: ScreenPages screen pages whose cells sit side by side in one
 * array of 64-bit words, plus copies made on demand in a table whose released slots are reused. A
 * handle below ScreenPages names a screen page and any higher handle names a copy; print_text,
 * new_line, clear_screen and set_print_region all work on the destination page. Each cell is a
 * 16-bit word, and every cell read and write goes through a relaxed atomic_ref on its enclosing
 * word, so the picture builder can read page 0 while the drill thread prints. Pages have no cells
 * until set_up_text_mode lays them out, blanks every cell and resets the handles.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "console/events.h"
#include "platform/sleep.h"

namespace console {

// A cell read as a word has its character in the low byte only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Set back to 1 by set_up_text_mode.
std::atomic<std::int32_t> auto_display{1};

namespace {

// The 16 colours of a text page as 0xAARRGGBB, alpha 255.
constexpr std::array<std::uint32_t, 16> TextColours = {
    /*  0 */ 0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
    /*  4 */ 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    /*  8 */ 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
    /* 12 */ 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// Entries 16 to 255 are never shown by a text page; they keep only their alpha.
constexpr std::array<std::uint32_t, 256> initial_vga_colours()
{
    std::array<std::uint32_t, 256> colours{};
    colours.fill(0xFF000000);
    std::copy(TextColours.begin(), TextColours.end(), colours.begin());
    return colours;
}

} // namespace

// start_console ORs opaque alpha into every entry before set_up_text_mode copies the first
// PageColours entries into each screen palette.
std::array<std::uint32_t, 256> vga_colours = initial_vga_colours();

namespace {

constexpr int PaletteEntries = 256;
constexpr int PageColours = static_cast<int>(TextColours.size());
constexpr int DefaultFont = 16;
constexpr int CursorScanLine = 4;
// print_text sleeps this long on each Bell byte, stalling the thread that prints.
constexpr int BellPauseMs = 250;
// make_room grows a full table's capacity by this many slots at a time.
constexpr std::size_t TableGrowthSlots = 4096;

// Cells are stored as 64-bit words so that every access through atomic_ref
// finds a real, aligned word behind the page's byte pointer.
constexpr int WordBytes = sizeof(std::uint64_t);
constexpr int CellAreaWords = CellAreaBytes / WordBytes;
// Page n's cells start at word n * PageStrideWords of cell_area.
constexpr int PageStrideWords = PageStrideBytes / WordBytes;
// Backing store for the cells of every screen page; 64-bit elements give atomic_ref the alignment
// it needs.
std::array<std::uint64_t, CellAreaWords> cell_area{};

std::array<text_page, ScreenPages> screen_pages{};
std::array<std::array<std::uint32_t, PaletteEntries>, ScreenPages> screen_palettes{};

// A copy owns its cells and palette; a released slot keeps only its place
// in the table.
struct PageCopy {
    // A full copy of the page's fields, with cells and palette pointed at this copy's own arrays.
    text_page record;
    std::unique_ptr<std::uint64_t[]> cells;
    std::unique_ptr<std::uint32_t[]> palette;
    bool in_use = false;
};

// Copies live only on the drill thread; the picture builder reads page 0 alone.
std::vector<std::unique_ptr<PageCopy>> copies;
// Handles, not table indices, of released copies; copy_page takes the most recently freed one
// first.
std::vector<PageHandle> free_slots;

// Relaxed atomics: only the handle value is shared, with no ordering against cell writes.
std::atomic<PageHandle> destination_handle{0};
std::atomic<PageHandle> source_handle{0};
std::atomic<PageHandle> displayed_handle{0};

// Refused codes and rows of clear_screen and set_print_region.
constexpr std::int32_t ClearWholePage = 0;
// clear_screen returns at once for this method, leaving cells and cursor untouched.
constexpr std::int32_t ClearNoCells = 1;
constexpr std::int32_t ClearPrintRegion = 2;
constexpr std::int32_t MethodGiven = 1;
constexpr std::int32_t ColourGiven = 2;
// colour is compared as unsigned, so a negative colour is also refused.
constexpr std::uint32_t HighestColour = 65535;

constexpr std::int32_t PageTableFull = 502;
constexpr std::int32_t FreeListFull = 503;

int cell_count(const text_page& page) noexcept
{
    return page.width * page.height;
}

std::atomic_ref<std::uint64_t> word_of(const text_page& page, int word) noexcept
{
    // Valid only because every page's byte pointer is set to an array of 64-bit words: cell_area
    // or a copy's cells.
    return std::atomic_ref<std::uint64_t>(reinterpret_cast<std::uint64_t*>(page.cells)[word]);
}

// Four copies of a cell, one for each place in a word.
constexpr std::uint64_t repeated(std::uint16_t cell) noexcept
{
    // Places the cell in each 16-bit lane: 0x1234 gives 0x1234123412341234.
    return std::uint64_t{cell} * 0x0001000100010001;
}

// Cells [from_index, from_index + count) of one page onto those from to_index
// of another or the same page, going up, so a move down the same page is
// safe. Whole words when both runs start on a word.
void move_cells(const text_page& from, int from_index, text_page& to, int to_index, int count) noexcept
{
    // The word path needs both runs aligned; if only one is, every cell is moved singly. With four
    // cells to a word, count 10 moves two words (8 cells), then cells 8 and 9 one by one.
    int done = 0;
    if (from_index % CellsPerWord == 0 && to_index % CellsPerWord == 0) {
        const int first_from = from_index / CellsPerWord;
        const int first_to = to_index / CellsPerWord;
        for (int word = 0; word < count / CellsPerWord; ++word)
            word_of(to, first_to + word).store(word_of(from, first_from + word).load(std::memory_order_relaxed),
                                               std::memory_order_relaxed);
        done = count / CellsPerWord * CellsPerWord;
    }
    for (; done < count; ++done)
        write_cell_at(to, to_index + done, read_cell(from, from_index + done));
}

void fill_cells(text_page& page, int first, int end, std::uint16_t cell) noexcept
{
    // Example with four cells to a word: first 2, end 13 writes cells 2 and 3 singly, words for 4
    // to 7 and 8 to 11, then cell 12 singly.
    int index = first;
    for (; index < end && index % CellsPerWord != 0; ++index)
        write_cell_at(page, index, cell);
    for (; index + CellsPerWord <= end; index += CellsPerWord)
        word_of(page, index / CellsPerWord).store(repeated(cell), std::memory_order_relaxed);
    for (; index < end; ++index)
        write_cell_at(page, index, cell);
}

// Grows a table by a fixed step when full; false when memory runs out.
template <class T>
bool make_room(std::vector<T>& table) noexcept
{
    // Room left in capacity means the caller's next push_back cannot reallocate, so it cannot
    // throw after state has changed.
    if (table.size() < table.capacity())
        return true;
    try {
        table.reserve(table.capacity() + TableGrowthSlots);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void fill_rows(text_page& page, int first_row, int last_row, std::uint16_t word) noexcept
{
    // Ends at column 1 of the row after last_row, so whole rows first_row to last_row inclusive
    // are filled.
    fill_cells(page, cell_index(page, 1, first_row), cell_index(page, 1, last_row + 1), word);
}

std::uint16_t blank_word(const text_page& page, std::uint32_t background) noexcept
{
    return cell_word(Blank, cell_attribute(page.foreground, background));
}

void write_cell(text_page& page, std::uint8_t character) noexcept
{
    assert(page.cursor_column >= 1 && page.cursor_column <= page.width);
    assert(page.cursor_row >= 1 && page.cursor_row <= page.height);
    write_cell_at(page, cell_index(page, page.cursor_column, page.cursor_row), cell_word(character, cell_attribute(page)));
}

// Writes one byte at the cursor and moves on. True when the byte went into
// the last column and a new line followed it.
bool print_byte(text_page& page, std::uint8_t character, bool more_follows) noexcept
{
    // The cursor only leaves the page by wrapping here when another byte or a line end follows.
    write_cell(page, character);
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column + 1);
    if (page.cursor_column <= page.width)
        return false;
    if (more_follows) {
        new_line();
        return true;
    }
    // Nothing follows: the cursor stays on the last column and is held, so the next non-empty
    // print_text starts a new line before writing. Example: width 80, cursor at 80, a final byte
    // is written there and the column stays 80.
    page.cursor_column = static_cast<std::int16_t>(page.width);
    page.held_cursor = 1;
    return false;
}

// Codes that move the cursor or act, and write nothing.
constexpr std::uint8_t Bell = 7;
constexpr std::uint8_t Tab = 9;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t Home = 11;
constexpr std::uint8_t FormFeed = 12;
constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t CursorRight = 28;
constexpr std::uint8_t CursorLeft = 29;
constexpr std::uint8_t CursorUp = 30;
constexpr std::uint8_t CursorDown = 31;
constexpr int TabStop = 8;

void cursor_right(text_page& page) noexcept
{
    // On or below the print region's bottom row the last column is a dead end; elsewhere the
    // cursor wraps to column 1 of the next row without scrolling.
    if (page.cursor_row >= page.print_bottom && page.cursor_column >= page.width)
        return;
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column + 1);
    if (page.cursor_column > page.width) {
        page.cursor_row = static_cast<std::int16_t>(page.cursor_row + 1);
        page.cursor_column = 1;
    }
}

// From column 1 of the page's top row there is no row to go back to, even
// when the print region starts lower down.
void cursor_left(text_page& page) noexcept
{
    if (page.cursor_column == 1 &&
        (page.cursor_row == page.print_top || page.cursor_row > page.print_bottom || page.cursor_row == 1))
        return;
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column - 1);
    if (page.cursor_column == 0) {
        page.cursor_row = static_cast<std::int16_t>(page.cursor_row - 1);
        page.cursor_column = static_cast<std::int16_t>(page.width);
    }
}

void set_up_page(text_page& page, std::uint64_t* cells, std::uint32_t* palette)
{
    page = text_page{};
    page.width = Columns;
    page.height = Rows;
    page.foreground = DefaultAttribute;
    page.background = 0;
    page.font = DefaultFont;
    page.print_top = 1;
    // The page's last row starts outside the print region; set_print_region with nothing given
    // instead takes the region to the last row.
    page.print_bottom = Rows - 1;
    page.cursor_column = 1;
    page.cursor_row = 1;
    page.cursor_visible = 0;
    page.cursor_start = CursorScanLine;
    page.cursor_stop = CursorScanLine;
    page.cells = reinterpret_cast<std::uint8_t*>(cells);
    page.palette = palette;
    page.held_cursor = 0;
}

} // namespace

// copy holds each cell as a character byte then an attribute byte. Whole words are compared
// directly, which matches that byte order only on the little-endian machine asserted above.
// Example with four cells to a word: a 10 x 3 page has 30 cells, 60 bytes, 7 whole words and 2
// cells compared singly.
bool cells_equal(const text_page& page, std::span<const std::uint8_t> copy) noexcept
{
    const auto bytes = static_cast<std::size_t>(cell_count(page)) * 2;
    if (copy.size() != bytes)
        return false;
    const std::size_t whole = bytes / WordBytes;
    for (std::size_t word = 0; word < whole; ++word) {
        std::uint64_t copied = 0;
        std::memcpy(&copied, copy.data() + word * WordBytes, WordBytes);
        if (word_of(page, static_cast<int>(word)).load(std::memory_order_relaxed) != copied)
            return false;
    }
    // A last word only partly made of cells.
    for (std::size_t index = whole * CellsPerWord; index < bytes / 2; ++index) {
        const std::uint16_t cell = read_cell(page, static_cast<int>(index));
        if (cell_character(cell) != copy[index * 2] || cell_attribute_of(cell) != copy[index * 2 + 1])
            return false;
    }
    return true;
}

// Same byte layout and word-then-tail split as cells_equal; out must be exactly two bytes per
// cell.
void copy_cells_out(const text_page& page, std::span<std::uint8_t> out) noexcept
{
    const auto bytes = static_cast<std::size_t>(cell_count(page)) * 2;
    assert(out.size() == bytes);
    const std::size_t whole = bytes / WordBytes;
    for (std::size_t word = 0; word < whole; ++word) {
        const std::uint64_t cells = word_of(page, static_cast<int>(word)).load(std::memory_order_relaxed);
        std::memcpy(out.data() + word * WordBytes, &cells, WordBytes);
    }
    for (std::size_t index = whole * CellsPerWord; index < bytes / 2; ++index) {
        const std::uint16_t cell = read_cell(page, static_cast<int>(index));
        out[index * 2] = cell_character(cell);
        out[index * 2 + 1] = cell_attribute_of(cell);
    }
}

text_page* page(PageHandle handle) noexcept
{
    if (handle >= 0 && handle < ScreenPages)
        return &screen_pages[static_cast<std::size_t>(handle)];
    // A negative handle also ends up here, and the handle < ScreenPages test turns it away before
    // the slot is used.
    const auto slot = static_cast<std::size_t>(handle - ScreenPages);
    if (handle < ScreenPages || slot >= copies.size() || !copies[slot]->in_use)
        return nullptr;
    return &copies[slot]->record;
}

text_page& destination() noexcept
{
    // Holds because set_destination stores only live handles and free_page moves the destination
    // to page 0 before its copy could be reused.
    text_page* current = page(destination_page());
    assert(current != nullptr);
    return *current;
}

PageHandle destination_page() noexcept
{
    return destination_handle.load(std::memory_order_relaxed);
}

PageHandle source_page() noexcept
{
    return source_handle.load(std::memory_order_relaxed);
}

PageHandle displayed_page() noexcept
{
    return displayed_handle.load(std::memory_order_relaxed);
}

void set_destination(PageHandle handle) noexcept
{
    // A handle naming no live page is ignored with no error.
    if (page(handle) != nullptr)
        destination_handle.store(handle, std::memory_order_relaxed);
}

void set_source(PageHandle handle) noexcept
{
    if (page(handle) != nullptr)
        source_handle.store(handle, std::memory_order_relaxed);
}

std::optional<PageHandle> copy_page(PageHandle from)
{
    const text_page* original = page(from);
    if (original == nullptr)
        return std::nullopt;

    // A free slot needs no table growth; otherwise the table is grown first so the later push_back
    // cannot throw.
    const bool reuse = !free_slots.empty();
    if (!reuse && !make_room(copies)) {
        raise_error(PageTableFull);
        return std::nullopt;
    }

    std::unique_ptr<std::uint64_t[]> cells;
    std::unique_ptr<std::uint32_t[]> palette;
    std::unique_ptr<PageCopy> fresh;
    // Every allocation happens before a slot is taken, so on bad_alloc the tables are unchanged
    // and nothing is raised, unlike a full table.
    try {
        // Rounded up to whole words: 30 cells at four to a word give 8 words, the last half-used;
        // make_unique zeroes them.
        const int words = (cell_count(*original) + CellsPerWord - 1) / CellsPerWord;
        cells = std::make_unique<std::uint64_t[]>(static_cast<std::size_t>(words));
        palette = std::make_unique<std::uint32_t[]>(PaletteEntries);
        if (!reuse)
            fresh = std::make_unique<PageCopy>();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    PageHandle handle = 0;
    if (reuse) {
        handle = free_slots.back();
        free_slots.pop_back();
    } else {
        handle = static_cast<PageHandle>(copies.size()) + ScreenPages;
        copies.push_back(std::move(fresh)); // room was made above: cannot throw
    }

    PageCopy& copy = *copies[static_cast<std::size_t>(handle - ScreenPages)];
    // Copies cursor, print region and colours too; the two pointers are then redirected to this
    // copy's own arrays.
    copy.record = *original;
    copy.cells = std::move(cells);
    copy.palette = std::move(palette);
    copy.record.cells = reinterpret_cast<std::uint8_t*>(copy.cells.get());
    copy.record.palette = copy.palette.get();
    copy.in_use = true;
    // Both runs start at index 0, so the copy goes a word at a time apart from any tail.
    move_cells(*original, 0, copy.record, 0, cell_count(*original));
    std::copy_n(original->palette, PaletteEntries, copy.record.palette);
    return handle;
}

void copy_cells(PageHandle from, PageHandle to) noexcept
{
    // Same handle is a no-op; otherwise the smaller page's cell count is copied from the start of
    // each page.
    if (from == to)
        return;
    const text_page* source = page(from);
    text_page* target = page(to);
    if (source == nullptr || target == nullptr)
        return;
    move_cells(*source, 0, *target, 0, std::min(cell_count(*source), cell_count(*target)));
}

void free_page(PageHandle copy)
{
    // Screen pages, unknown handles and already freed copies are left alone.
    if (copy < ScreenPages || page(copy) == nullptr)
        return;
    // Room is made first so the push_back below cannot throw after the slot is emptied, which
    // would lose the slot.
    if (!make_room(free_slots)) {
        raise_error(FreeListFull);
        return;
    }
    PageCopy& slot = *copies[static_cast<std::size_t>(copy - ScreenPages)];
    slot.in_use = false;
    slot.cells.reset();
    slot.palette.reset();
    slot.record = text_page{};
    free_slots.push_back(copy);
    if (destination_page() == copy)
        set_destination(0);
    if (source_page() == copy)
        set_source(0);
}

void set_up_text_mode()
{
    // Destroys every copy, so all copy handles stop naming pages.
    copies.clear();
    free_slots.clear();
    for (int n = 0; n < ScreenPages; ++n) {
        auto& palette = screen_palettes[static_cast<std::size_t>(n)];
        // Entries from PageColours on stay zero, alpha included.
        palette.fill(0);
        std::copy_n(vga_colours.begin(), PageColours, palette.begin());
        set_up_page(screen_pages[static_cast<std::size_t>(n)], &cell_area[static_cast<std::size_t>(n * PageStrideWords)],
                    palette.data());
    }
    const std::uint64_t blanks = repeated(cell_word(Blank, DefaultAttribute));
    // Covers the whole area, including any words between pages, through atomic_ref like every
    // other cell write.
    for (auto& word : cell_area)
        std::atomic_ref<std::uint64_t>(word).store(blanks, std::memory_order_relaxed);
    destination_handle.store(0, std::memory_order_relaxed);
    source_handle.store(0, std::memory_order_relaxed);
    displayed_handle.store(0, std::memory_order_relaxed);
    auto_display.store(1, std::memory_order_relaxed);
}

void print_text(std::string_view text, std::int32_t line_end)
{
    if (error_pending())
        return;
    text_page& page = destination();
    // A held cursor means the last column is already written: text moves to a new line first,
    // while an empty print with a line end just drops the hold and lets the line end below supply
    // the new line.
    if (page.held_cursor == 1) {
        if (!text.empty()) {
            page.held_cursor = 0;
            new_line();
        } else if (line_end != 0) {
            page.held_cursor = 0;
        }
    }

    bool wrapped = false;
    for (std::size_t position = 0; position < text.size(); ++position) {
        wrapped = false;
        const auto byte = static_cast<std::uint8_t>(text[position]);
        // A line end counts as something following, so a byte landing in the last column wraps at
        // once.
        const bool more_follows = line_end != 0 || position + 1 < text.size();
        switch (byte) {
        case Bell:
            platform::sleep_ms(BellPauseMs);
            break;
        case Tab: {
            int written_column = 0;
            // Writes blanks until the column just written is a multiple of 8: from column 3 it
            // writes 3 to 8 and leaves the cursor at 9; from column 8 it writes one blank.
            do {
                written_column = page.cursor_column;
                wrapped = print_byte(page, Blank, more_follows);
            } while (written_column % TabStop != 0);
            break;
        }
        case LineFeed:
        case CarriageReturn:
            new_line();
            break;
        case Home:
            page.cursor_column = 1;
            page.cursor_row = page.print_top;
            break;
        case FormFeed:
            // Nothing given: clears the print region and the last row with the page's own
            // background.
            clear_screen(0, 0, 0);
            break;
        case CursorRight:
            cursor_right(page);
            break;
        case CursorLeft:
            cursor_left(page);
            break;
        case CursorUp:
            // Up and down move only inside the print region and never scroll it.
            if (page.print_top < page.cursor_row && page.cursor_row <= page.print_bottom)
                page.cursor_row = static_cast<std::int16_t>(page.cursor_row - 1);
            break;
        case CursorDown:
            if (page.print_top <= page.cursor_row && page.cursor_row < page.print_bottom)
                page.cursor_row = static_cast<std::int16_t>(page.cursor_row + 1);
            break;
        default:
            wrapped = print_byte(page, byte, more_follows);
            break;
        }
    }
    // wrapped is reset for each byte, so only a final byte that wrapped stops this, avoiding a
    // second new line.
    if (line_end != 0 && !wrapped)
        new_line();
}

void fit_text(std::string_view text)
{
    const text_page& page = destination();
    // A held cursor already forces a new line in print_text; at column 1 a new line would gain
    // nothing.
    if (page.held_cursor == 1 || page.cursor_column == 1)
        return;
    // Example: width 80, cursor at 75, 7 bytes would end at column 81, so a new line comes first.
    if (page.cursor_column + static_cast<std::ptrdiff_t>(text.size()) - 1 > page.width)
        new_line();
}

void new_line()
{
    text_page& page = destination();
    page.cursor_row = static_cast<std::int16_t>(page.cursor_row + 1);
    page.cursor_column = 1;
    // A cursor that passes the bottom row, including one that started below the region, scrolls
    // the region up one row and lands on its bottom row.
    if (page.cursor_row <= page.print_bottom)
        return;
    const int first = cell_index(page, 1, page.print_top);
    // Moves (print_bottom - print_top) rows up by one row; the destination is lower in memory,
    // which move_cells' upward order allows.
    move_cells(page, first + page.width, page, first, cell_index(page, 1, page.print_bottom) - first);
    fill_rows(page, page.print_bottom, page.print_bottom, blank_word(page, page.background));
    page.cursor_row = page.print_bottom;
}

void clear_screen(std::int32_t method, std::int32_t colour, std::int32_t given)
{
    if (error_pending())
        return;
    const bool method_given = (given & MethodGiven) != 0;
    const bool colour_given = (given & ColourGiven) != 0;
    if ((method_given && (method < ClearWholePage || method > ClearPrintRegion)) ||
        (colour_given && static_cast<std::uint32_t>(colour) > HighestColour)) {
        raise_error(IllegalFunctionCall);
        return;
    }
    // Method 1 is checked after validation, so a bad colour with it still raises an error.
    if (method_given && method == ClearNoCells)
        return;

    text_page& page = destination();
    const std::uint32_t background = colour_given ? static_cast<std::uint32_t>(colour) : page.background;
    const std::uint16_t blank = blank_word(page, background);
    page.cursor_column = 1;
    page.cursor_row = page.print_top;
    // The cursor has left column 80, so it is no longer held there.
    page.held_cursor = 0;
    // Method 0 blanks every row; method 2 only the print region; no method blanks the region and
    // the last row too.
    if (method_given && method == ClearWholePage) {
        fill_rows(page, 1, page.height, blank);
        return;
    }
    fill_rows(page, page.print_top, page.print_bottom, blank);
    if (!method_given)
        fill_rows(page, page.height, page.height, blank);
}

void set_print_region(std::int32_t top, std::int32_t bottom, std::int32_t given)
{
    if (error_pending())
        return;
    text_page& page = destination();
    const std::int32_t rows = page.height;
    if (given == 0) {
        page.print_top = 1;
        page.print_bottom = static_cast<std::int16_t>(rows);
    } else {
        // A given region must keep 1 <= top <= bottom <= page rows; a refused region leaves region
        // and cursor unchanged.
        if (top < 1 || top > rows || bottom < top || bottom > rows) {
            raise_error(IllegalFunctionCall);
            return;
        }
        page.print_top = static_cast<std::int16_t>(top);
        page.print_bottom = static_cast<std::int16_t>(bottom);
    }
    // Every change of region, including a reset, homes the cursor to column 1 of the new top row
    // and drops any hold.
    page.cursor_column = 1;
    page.cursor_row = page.print_top;
    page.held_cursor = 0;
}

} // namespace console
