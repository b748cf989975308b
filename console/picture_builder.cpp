// picture_builder.cpp: the screen picture drawn from the displayed page into
// the three software frame slots, on the housekeeping thread. Plain memory
// only: the window thread uploads the pictures.
#include "console/picture_builder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "console/font_vga.h"
#include "console/alert.h"
#include "console/text_screen.h"
#include "platform/sleep.h"

namespace console {

std::array<software_frame, 3> software_frames;
frame_choice_mutex frame_choice_lock;
std::atomic<void (*)(frame_choice_step)> frame_choice_seam = nullptr;

std::atomic<std::int64_t> next_frame_sequence = 1;
std::atomic<std::int64_t> last_built_sequence = 0;
std::atomic<std::uint32_t> blink_counter = 0;
std::atomic<std::int32_t> display_lock = 0;
std::atomic<bool> housekeeping_started = false;

picture_memory_record picture_memory;

namespace {

constexpr int FontPixelWidth = 8;
constexpr std::uint8_t BlinkBit = 0x80;

// One byte a pixel, as the start-up copies them; a normal-width row is packed
// back into a row byte only to look its masks up.
std::array<std::uint8_t, 256 * 16 * FontPixelWidth> glyphs_8x16{};
std::array<std::uint8_t, 256 * 8 * FontPixelWidth> glyphs_8x8{};

// The housekeeping thread's copy of the displayed cells for one build: the
// drill thread writes them meanwhile, so the change test and the redraw must
// look at the same bytes.
std::vector<std::uint8_t> cells_snapshot;

// A glyph row's 8 pixels as masks, two pixels to a 64-bit word in picture
// order (the left one in the low half): all ones where the row byte has ink.
// A pair is then drawn as paper ^ (mask & (ink ^ paper)), with no branch.
constexpr int PixelsPerPair = 2;
constexpr int PairsPerRow = FontPixelWidth / PixelsPerPair;
using RowMasks = std::array<std::uint64_t, PairsPerRow>;
constexpr std::array<RowMasks, 256> make_row_masks()
{
    std::array<RowMasks, 256> masks{};
    for (std::size_t row = 0; row < masks.size(); ++row) {
        for (std::size_t x = 0; x < FontPixelWidth; ++x) {
            if ((row >> x & 1U) != 0)
                masks[row][x / PixelsPerPair] |= std::uint64_t{0xFFFFFFFF} << (x % PixelsPerPair * 32);
        }
    }
    return masks;
}
alignas(32) constexpr std::array<RowMasks, 256> row_masks = make_row_masks();
static_assert(std::endian::native == std::endian::little, "a stored pair must put its low half on the left");

constexpr std::uint64_t pixel_pair(std::uint32_t colour) noexcept
{
    return std::uint64_t{colour} * 0x100000001;
}

// The 8 pixel bytes of a glyph row packed into a row byte, bit x for pixel
// x: each byte's "not 0" is gathered in its top bit, and the multiplication
// moves the 8 top bits into the highest byte without any two colliding.
std::uint8_t packed_row(const std::uint8_t* pixels) noexcept
{
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t Top = 0x8080808080808080;
    constexpr std::uint64_t Gather = 0x0102040810204080;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, pixels, sizeof bytes);
    const std::uint64_t inked = (bytes | ((bytes & Low7) + Low7)) & Top;
    return static_cast<std::uint8_t>(((inked >> 7) * Gather) >> 56);
}

struct GlyphSet {
    const std::uint8_t* pixels = nullptr; // glyph g's row y starts at ((g * stride) + first_row + y) * 8
    int stride = 0;                       // rows held per glyph
    int first_row = 0;
    int height = 0;
    int scale = 1; // 2 for the double-width sets
    int width() const noexcept { return FontPixelWidth * scale; }
};

// Fonts 32 and above would be loaded from files; this system has none.
std::optional<GlyphSet> glyph_set(std::int32_t font) noexcept
{
    switch (font) {
    case 8: return GlyphSet{glyphs_8x8.data(), 8, 0, 8, 1};
    case 9: return GlyphSet{glyphs_8x8.data(), 8, 0, 8, 2};
    case 14: return GlyphSet{glyphs_8x16.data(), 16, 1, 14, 1};
    case 15: return GlyphSet{glyphs_8x16.data(), 16, 1, 14, 2};
    case 16: return GlyphSet{glyphs_8x16.data(), 16, 0, 16, 1};
    case 17: return GlyphSet{glyphs_8x16.data(), 16, 0, 16, 2};
    default: return std::nullopt;
    }
}

// The handshake with a change of mode on another thread: it asks with 1 and
// waits for 2.
void grant_display_lock()
{
    std::int32_t asked = 1;
    if (display_lock.compare_exchange_strong(asked, 2))
        platform::sleep_ms(0);
}

// A free slot is always preferred (the highest-numbered one); otherwise the
// oldest picture still waiting to be shown is dropped. Slots being built or
// shown are never taken.
software_frame* take_slot()
{
    std::lock_guard lock(frame_choice_lock);
    const std::int64_t next = next_frame_sequence.load();
    software_frame* candidate = nullptr;
    for (auto& slot : software_frames) {
        if (slot.frame_state.load() == FrameReady && slot.sequence.load() < next &&
            (candidate == nullptr || slot.sequence.load() < candidate->sequence.load()))
            candidate = &slot;
    }
    for (auto& slot : software_frames) {
        if (slot.frame_state.load() == FrameFree)
            candidate = &slot;
    }
    pass_frame_choice_step(frame_choice_step::chosen);
    if (candidate != nullptr) {
        candidate->frame_state.store(FrameBuilding);
        candidate->sequence.store(next);
        next_frame_sequence.store(next + 1);
    }
    return candidate;
}

void release_slot(software_frame& slot)
{
    std::lock_guard lock(frame_choice_lock);
    if (slot.frame_state.load() == FrameBuilding) {
        last_built_sequence.store(slot.sequence.load());
        slot.frame_state.store(FrameFree);
    }
}

void finish_slot(software_frame& slot)
{
    std::lock_guard lock(frame_choice_lock);
    slot.frame_state.store(FrameReady);
    last_built_sequence.store(slot.sequence.load());
}

// The newest earlier picture, which a new one starts from.
const software_frame* newest_picture(int width, int height)
{
    const software_frame* newest = nullptr;
    for (const auto& slot : software_frames) {
        const std::int32_t state = slot.frame_state.load();
        if ((state == FrameReady || state == FrameShown) && slot.sequence.load() > 0 &&
            (newest == nullptr || slot.sequence.load() > newest->sequence.load()))
            newest = &slot;
    }
    // A picture of another size cannot be started from.
    if (newest != nullptr && (newest->width != width || newest->height != height || newest->pixels == nullptr))
        return nullptr;
    return newest;
}

bool reserve_pixels(software_frame& slot, int width, int height)
{
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto bytes = static_cast<std::int32_t>(count * sizeof(std::uint32_t));
    if (slot.pixel_bytes < bytes) {
        delete[] slot.pixels;
        slot.pixel_bytes = 0;
        slot.pixels = new (std::nothrow) std::uint32_t[count];
        if (slot.pixels == nullptr)
            return false;
        slot.pixel_bytes = bytes;
    }
    slot.width = width;
    slot.height = height;
    return true;
}

struct CellDrawing {
    std::uint32_t* pixels = nullptr;
    int picture_width = 0;
    GlyphSet glyphs;
    std::span<const std::uint32_t, 256> palette;
};

void draw_cell(const CellDrawing& drawing, int column, int row, std::uint8_t character, std::uint8_t attribute,
               int phase, std::uint32_t cursor)
{
    const GlyphSet& glyphs = drawing.glyphs;
    int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    if ((attribute & BlinkBit) != 0 && phase == 1)
        foreground = background;
    const std::uint32_t ink = drawing.palette[static_cast<std::size_t>(foreground)];
    const std::uint32_t paper = drawing.palette[static_cast<std::size_t>(background)];
    // The cursor keeps the cell's own foreground even while the character blinks away.
    const std::uint32_t cursor_ink = drawing.palette[attribute & 15];

    std::uint32_t* top_left = drawing.pixels + static_cast<std::ptrdiff_t>(row) * glyphs.height * drawing.picture_width +
                              static_cast<std::ptrdiff_t>(column) * glyphs.width();
    const std::uint8_t* glyph =
        glyphs.pixels + (static_cast<std::ptrdiff_t>(character) * glyphs.stride + glyphs.first_row) * FontPixelWidth;
    if (glyphs.scale == 1) {
        const std::uint64_t papers = pixel_pair(paper);
        const std::uint64_t flips = pixel_pair(ink ^ paper);
        for (int line = 0; line < glyphs.height; ++line) {
            const RowMasks& masks = row_masks[packed_row(glyph + line * FontPixelWidth)];
            std::uint32_t* out = top_left + static_cast<std::ptrdiff_t>(line) * drawing.picture_width;
            for (int pair = 0; pair < PairsPerRow; ++pair) {
                const std::uint64_t pixels = papers ^ (masks[static_cast<std::size_t>(pair)] & flips);
                std::memcpy(out + pair * PixelsPerPair, &pixels, sizeof pixels);
            }
        }
    } else {
        for (int line = 0; line < glyphs.height; ++line) {
            const std::uint8_t* pixels = glyph + line * FontPixelWidth;
            std::uint32_t* out = top_left + static_cast<std::ptrdiff_t>(line) * drawing.picture_width;
            for (int x = 0; x < FontPixelWidth; ++x)
                out[2 * x] = out[2 * x + 1] = pixels[x] != 0 ? ink : paper;
        }
    }
    for (int line = 0; cursor != 0 && line < std::min(glyphs.height, 32); ++line) {
        if ((cursor >> line & 1U) != 0)
            std::fill_n(top_left + static_cast<std::ptrdiff_t>(line) * drawing.picture_width, glyphs.width(), cursor_ink);
    }
}

// Steps 7 to 13 of a build: true when the slot now holds a new picture.
bool make_picture(software_frame& slot)
{
    const text_page* shown = page(displayed_page());
    if (shown == nullptr)
        return false;
    const std::optional<GlyphSet> glyphs = glyph_set(shown->font);
    if (!glyphs)
        return false;
    const int columns = shown->width;
    const int rows = shown->height;
    const int width = columns * glyphs->width();
    const int height = rows * glyphs->height;
    picture_memory_record& memory = picture_memory;

    bool same = memory.valid != 0;
    const int cell_bytes = columns * rows * 2;
    if (cell_bytes != memory.cells_copy_bytes) {
        memory.cells_copy.assign(static_cast<std::size_t>(cell_bytes), 0);
        memory.cells_copy_bytes = cell_bytes;
        same = false;
    }

    const std::span<const std::uint32_t, 256> palette(shown->palette, 256);
    if (!same || !std::equal(palette.begin(), palette.end(), memory.palette_copy.begin())) {
        std::copy(palette.begin(), palette.end(), memory.palette_copy.begin());
        same = false;
    }

    // An unchanged page costs one comparison and no copy: the picture is then
    // drawn from cells_copy, which holds the same bytes.
    const bool cells_differ = !same || !cells_equal(*shown, memory.cells_copy);
    std::span<const std::uint8_t> cells = memory.cells_copy;
    if (cells_differ) {
        cells_snapshot.resize(static_cast<std::size_t>(cell_bytes));
        copy_cells_out(*shown, cells_snapshot);
        cells = cells_snapshot;
    }
    bool changed = same && cells_differ;

    const int phase = static_cast<int>(blink_counter.load() >> 3 & 1U);
    int cursor_column = shown->cursor_column - 1;
    int cursor_row = shown->cursor_row - 1;
    if (shown->held_cursor == 2 && cursor_row < rows - 1) {
        cursor_column = 0;
        ++cursor_row;
    }
    const bool cursor_moved = cursor_column != memory.last_cursor_column || cursor_row != memory.last_cursor_row;
    if (same)
        changed = changed || phase != memory.last_blink_phase || phase != memory.last_cursor_phase || cursor_moved;
    else
        changed = true;
    if (!changed)
        return false;

    if (!reserve_pixels(slot, width, height))
        return false;
    if (same) {
        if (const software_frame* earlier = newest_picture(width, height)) {
            std::copy_n(earlier->pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), slot.pixels);
        } else {
            show_alert("Text Screen Update: Failed to locate previous frame's data for comparison");
            same = false;
        }
    }

    const bool cursor_shown = shown->cursor_visible != 0 && phase == 1;
    const std::uint32_t cursor = cursor_lines(shown->cursor_start, shown->cursor_stop, glyphs->height);
    const CellDrawing drawing{slot.pixels, width, *glyphs, memory.palette_copy};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * columns + column) * 2;
            const std::uint8_t character = cells[at];
            const std::uint8_t attribute = cells[at + 1];
            const bool cursor_cell = column == cursor_column && row == cursor_row;
            const bool last_cursor_cell = column == memory.last_cursor_column && row == memory.last_cursor_row;
            const bool keep = same && character == memory.cells_copy[at] && attribute == memory.cells_copy[at + 1] &&
                              ((attribute & BlinkBit) == 0 || phase == memory.last_blink_phase) &&
                              (!cursor_cell || phase == memory.last_cursor_phase) && (!last_cursor_cell || !cursor_moved);
            if (keep)
                continue;
            memory.cells_copy[at] = character;
            memory.cells_copy[at + 1] = attribute;
            draw_cell(drawing, column, row, character, attribute, phase, cursor_shown && cursor_cell ? cursor : 0U);
        }
    }

    memory.last_blink_phase = phase;
    memory.last_cursor_phase = phase;
    memory.last_cursor_column = cursor_column;
    memory.last_cursor_row = cursor_row;
    memory.valid = 1;
    return true;
}

} // namespace

void reset_software_frames()
{
    {
        std::lock_guard lock(frame_choice_lock);
        for (auto& slot : software_frames) {
            delete[] slot.pixels;
            slot.pixels = nullptr;
            slot.frame_state.store(FrameFree);
            slot.sequence.store(0);
            slot.width = 0;
            slot.height = 0;
            slot.pixel_bytes = 0;
        }
    }
    next_frame_sequence.store(1);
    last_built_sequence.store(0);
    blink_counter.store(0);
    display_lock.store(0);
    housekeeping_started.store(false);
    picture_memory = picture_memory_record{};
}

void copy_glyph_sets()
{
    const auto expand = [](std::span<const std::uint8_t> rows, std::span<std::uint8_t> pixels) {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (int x = 0; x < FontPixelWidth; ++x)
                pixels[row * FontPixelWidth + static_cast<std::size_t>(x)] = (rows[row] >> (7 - x) & 1U) != 0 ? 255 : 0;
        }
    };
    expand(vga_font_8x16, glyphs_8x16);
    expand(vga_font_8x8, glyphs_8x8);
}

void build_picture()
{
    grant_display_lock();
    // The window is never hidden in this system, so no build stops for that.
    if (display_lock.load() == 0) {
        software_frame* slot = take_slot();
        if (slot == nullptr) {
            show_alert("Software frame buffer: Failed to find available frame");
            return;
        }
        if (make_picture(*slot))
            finish_slot(*slot);
        else
            release_slot(*slot);
    }
    grant_display_lock();
    std::int32_t one_more = -1;
    auto_display.compare_exchange_strong(one_more, 0);
}

void picture_duty(int parity)
{
    if (parity != 1)
        return;
    if (auto_display.load() != 0)
        build_picture();
    blink_counter.fetch_add(1);
}

std::uint32_t cursor_lines(int start, int stop, int glyph_height) noexcept
{
    const int h = std::min(glyph_height, 32);
    const auto range = [h](int first, int last) {
        std::uint32_t lines = 0;
        for (int line = std::max(first, 0); line <= std::min(last, h - 1); ++line)
            lines |= 1U << line;
        return lines;
    };
    // n lines going upward from the bottom line, which in a 16-line cell is
    // line 14 rather than 15.
    const auto bottom = [h, &range](int count) {
        const int lowest = h - 1 == 15 ? 14 : h - 1;
        return range(lowest - count + 1, lowest);
    };
    const int s = start;
    const int e = stop;
    if (e == 0)
        return s == 0 ? range(0, 0) : 0U;
    if (e < s)
        return range(e, h - 1);
    if (s == e)
        return s <= 3 ? range(s, s) : bottom(1);
    if (s >= 3) {
        if (e == s + 1)
            return bottom(2);
        if (e == s + 2)
            return bottom(3);
        return range(h - h / 2, h - 1);
    }
    if (s <= 1)
        return e <= 3 ? range(s, e) : range(s, h - 1);
    if (e == 3)
        return range(2, 3);
    if (e == 4)
        return bottom(3);
    return range(2, h - 1);
}

} // namespace console
