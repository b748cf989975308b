#include "console/text_screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "console/events.h"
#include "platform/sleep.h"

namespace console {

// A cell read as a word has its character in the low byte only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little);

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

std::array<std::uint32_t, 256> vga_colours = initial_vga_colours();

namespace {

constexpr int PaletteEntries = 256;
constexpr int PageColours = static_cast<int>(TextColours.size());
constexpr int DefaultFont = 16;
constexpr int CursorScanLine = 4;
constexpr int BellPauseMs = 250;
constexpr std::size_t TableGrowthSlots = 4096;

// Cells are stored as words so that every access through atomic_ref finds a
// real, aligned 16-bit object behind the page's byte pointer.
constexpr int CellAreaWords = CellAreaBytes / 2;
constexpr int PageStrideWords = PageStrideBytes / 2;
alignas(8) std::array<std::uint16_t, CellAreaWords> cell_area{};

std::array<text_page, ScreenPages> screen_pages{};
std::array<std::array<std::uint32_t, PaletteEntries>, ScreenPages> screen_palettes{};

// A copy owns its cells and palette; a released slot keeps only its place
// in the table.
struct PageCopy {
    text_page record;
    std::unique_ptr<std::uint16_t[]> cells;
    std::unique_ptr<std::uint32_t[]> palette;
    bool in_use = false;
};

// Copies live only on the drill thread; the picture builder reads page 0 alone.
std::vector<std::unique_ptr<PageCopy>> copies;
std::vector<PageHandle> free_slots;

std::atomic<PageHandle> destination_handle{0};
std::atomic<PageHandle> source_handle{0};
std::atomic<PageHandle> displayed_handle{0};

// Refused codes and rows of clear_screen and set_print_region.
constexpr std::int32_t ClearWholePage = 0;
constexpr std::int32_t ClearNoCells = 1;
constexpr std::int32_t ClearPrintRegion = 2;
constexpr std::int32_t MethodGiven = 1;
constexpr std::int32_t ColourGiven = 2;
constexpr std::uint32_t HighestColour = 65535;

constexpr std::int32_t PageTableFull = 502;
constexpr std::int32_t FreeListFull = 503;

std::uint16_t* words_of(const text_page& page) noexcept
{
    return reinterpret_cast<std::uint16_t*>(page.cells);
}

int cell_count(const text_page& page) noexcept
{
    return page.width * page.height;
}

// Grows a table by a fixed step when full; false when memory runs out.
template <class T>
bool make_room(std::vector<T>& table) noexcept
{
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
    const int end = cell_index(page, 1, last_row + 1);
    for (int index = cell_index(page, 1, first_row); index < end; ++index)
        write_cell_at(page, index, word);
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
    write_cell(page, character);
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column + 1);
    if (page.cursor_column <= page.width)
        return false;
    if (more_follows) {
        new_line();
        return true;
    }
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
    if (page.cursor_row >= page.print_bottom && page.cursor_column >= page.width)
        return;
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column + 1);
    if (page.cursor_column > page.width) {
        page.cursor_row = static_cast<std::int16_t>(page.cursor_row + 1);
        page.cursor_column = 1;
    }
}

void cursor_left(text_page& page) noexcept
{
    if (page.cursor_column == 1 && (page.cursor_row == page.print_top || page.cursor_row > page.print_bottom))
        return;
    page.cursor_column = static_cast<std::int16_t>(page.cursor_column - 1);
    if (page.cursor_column == 0) {
        page.cursor_row = static_cast<std::int16_t>(page.cursor_row - 1);
        page.cursor_column = static_cast<std::int16_t>(page.width);
    }
}

void set_up_page(text_page& page, std::uint16_t* cells, std::uint32_t* palette)
{
    page = text_page{};
    page.width = Columns;
    page.height = Rows;
    page.foreground = DefaultAttribute;
    page.background = 0;
    page.font = DefaultFont;
    page.print_top = 1;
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

std::uint16_t read_cell(const text_page& page, int index) noexcept
{
    assert(index >= 0 && index < cell_count(page));
    return std::atomic_ref<std::uint16_t>(words_of(page)[index]).load(std::memory_order_relaxed);
}

void write_cell_at(text_page& page, int index, std::uint16_t word) noexcept
{
    assert(index >= 0 && index < cell_count(page));
    std::atomic_ref<std::uint16_t>(words_of(page)[index]).store(word, std::memory_order_relaxed);
}

text_page* page(PageHandle handle) noexcept
{
    if (handle >= 0 && handle < ScreenPages)
        return &screen_pages[static_cast<std::size_t>(handle)];
    const auto slot = static_cast<std::size_t>(handle - ScreenPages);
    if (handle < ScreenPages || slot >= copies.size() || !copies[slot]->in_use)
        return nullptr;
    return &copies[slot]->record;
}

text_page& destination() noexcept
{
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

    const bool reuse = !free_slots.empty();
    if (!reuse && !make_room(copies)) {
        raise_error(PageTableFull);
        return std::nullopt;
    }

    std::unique_ptr<std::uint16_t[]> cells;
    std::unique_ptr<std::uint32_t[]> palette;
    std::unique_ptr<PageCopy> fresh;
    try {
        cells = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(cell_count(*original)));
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
    copy.record = *original;
    copy.cells = std::move(cells);
    copy.palette = std::move(palette);
    copy.record.cells = reinterpret_cast<std::uint8_t*>(copy.cells.get());
    copy.record.palette = copy.palette.get();
    copy.in_use = true;
    for (int index = 0; index < cell_count(*original); ++index)
        write_cell_at(copy.record, index, read_cell(*original, index));
    std::copy_n(original->palette, PaletteEntries, copy.record.palette);
    return handle;
}

void copy_cells(PageHandle from, PageHandle to) noexcept
{
    if (from == to)
        return;
    const text_page* source = page(from);
    text_page* target = page(to);
    if (source == nullptr || target == nullptr)
        return;
    const int count = std::min(cell_count(*source), cell_count(*target));
    for (int index = 0; index < count; ++index)
        write_cell_at(*target, index, read_cell(*source, index));
}

void free_page(PageHandle copy)
{
    if (copy < ScreenPages || page(copy) == nullptr)
        return;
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
    copies.clear();
    free_slots.clear();
    for (int n = 0; n < ScreenPages; ++n) {
        auto& palette = screen_palettes[static_cast<std::size_t>(n)];
        palette.fill(0);
        std::copy_n(vga_colours.begin(), PageColours, palette.begin());
        set_up_page(screen_pages[static_cast<std::size_t>(n)], &cell_area[static_cast<std::size_t>(n * PageStrideWords)],
                    palette.data());
    }
    const std::uint16_t blank = cell_word(Blank, DefaultAttribute);
    for (auto& word : cell_area)
        std::atomic_ref<std::uint16_t>(word).store(blank, std::memory_order_relaxed);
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
        const bool more_follows = line_end != 0 || position + 1 < text.size();
        switch (byte) {
        case Bell:
            platform::sleep_ms(BellPauseMs);
            break;
        case Tab: {
            int written_column = 0;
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
            clear_screen(0, 0, 0);
            break;
        case CursorRight:
            cursor_right(page);
            break;
        case CursorLeft:
            cursor_left(page);
            break;
        case CursorUp:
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
    if (line_end != 0 && !wrapped)
        new_line();
}

void fit_text(std::string_view text)
{
    const text_page& page = destination();
    if (page.held_cursor == 1 || page.cursor_column == 1)
        return;
    if (page.cursor_column + static_cast<std::ptrdiff_t>(text.size()) - 1 > page.width)
        new_line();
}

void new_line()
{
    text_page& page = destination();
    page.cursor_row = static_cast<std::int16_t>(page.cursor_row + 1);
    page.cursor_column = 1;
    if (page.cursor_row <= page.print_bottom)
        return;
    const int first = cell_index(page, 1, page.print_top);
    const int end = cell_index(page, 1, page.print_bottom);
    for (int index = first; index < end; ++index)
        write_cell_at(page, index, read_cell(page, index + page.width));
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
    if (method_given && method == ClearNoCells)
        return;

    text_page& page = destination();
    const std::uint32_t background = colour_given ? static_cast<std::uint32_t>(colour) : page.background;
    const std::uint16_t blank = blank_word(page, background);
    page.cursor_column = 1;
    page.cursor_row = page.print_top;
    // The cursor has left column 80, so it is no longer held there.
    page.held_cursor = 0;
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
        if (top < 1 || top > rows || bottom < top || bottom > rows) {
            raise_error(IllegalFunctionCall);
            return;
        }
        page.print_top = static_cast<std::int16_t>(top);
        page.print_bottom = static_cast<std::int16_t>(bottom);
    }
    page.cursor_column = 1;
    page.cursor_row = page.print_top;
    page.held_cursor = 0;
}

} // namespace console
