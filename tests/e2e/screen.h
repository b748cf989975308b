// screen.h: the drill's text screen as the window shows it: the 16 colours,
// the 80 x 25 cells read back from a picture by glyph matching, and the
// picture that given cells should make. No X11 and no processes here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int CellWidth = 8;
constexpr int CellHeight = 16;
constexpr int PictureWidth = Columns * CellWidth;
constexpr int PictureHeight = Rows * CellHeight;
// The text cursor is one line across the cell, in its foreground colour.
constexpr int CursorLine = 14;

// The text colours, 0xRRGGBB, as a VGA shows them.
constexpr std::array<std::uint32_t, 16> TextColours = {
    /* 0 */ 0x000000, /* 1 */ 0x0000AA, /* 2 */ 0x00AA00, /* 3 */ 0x00AAAA,
    /* 4 */ 0xAA0000, /* 5 */ 0xAA00AA, /* 6 */ 0xAA5500, /* 7 */ 0xAAAAAA,
    /* 8 */ 0x555555, /* 9 */ 0x5555FF, /* 10 */ 0x55FF55, /* 11 */ 0x55FFFF,
    /* 12 */ 0xFF5555, /* 13 */ 0xFF55FF, /* 14 */ 0xFFFF55, /* 15 */ 0xFFFFFF,
};

// Pixels row by row from the top, each 0xRRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// Columns and rows counted from 1.
struct Position {
    int column = 0;
    int row = 0;
    bool operator==(const Position&) const = default;
};

struct Screen {
    std::array<Cell, Columns * Rows> cells{};
    // Where the cursor was seen; a hidden cursor, or one in its dark phase,
    // is not seen.
    std::optional<Position> cursor;

    Cell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * Columns + column - 1)]; }
    const Cell& at(int column, int row) const { return cells[static_cast<std::size_t>((row - 1) * Columns + column - 1)]; }
    // The row's characters with trailing blanks trimmed.
    std::string row(int row) const;
    // Writes text from (column, row) on, in the given attribute.
    void put(int column, int row, std::string_view text, std::uint8_t attribute = 0x07);
    // All 25 rows, numbered, for a failure message.
    std::string dump() const;
    // The cells alone, cursor aside.
    bool same_cells(const Screen& other) const { return cells == other.cells; }
};

// Where the 640 x 400 picture lies in an image and how large it is drawn
// there; each picture pixel is read at the centre of its area.
struct Placement {
    int left = 0;
    int top = 0;
    int width = PictureWidth;
    int height = PictureHeight;
};

struct Decoded {
    std::optional<Screen> screen;
    // Why there is none: the first cell that matches no glyph, with its position.
    std::string error;
};

// Reads every cell back: each 8 x 16 area must show one glyph of the VGA
// font in two of the 16 colours (background 0 to 7), or the glyph with the
// cursor line drawn over it. A cell of one colour reads as a blank in that
// background (a blank's foreground cannot be seen; it reads as 7).
Decoded decode_screen(const Image& image, Placement placement = {});

// The 640 x 400 picture of the cells, with the cursor line drawn where the
// screen's cursor stands when cursor_shown.
enum class CursorPhase { Hidden, Shown };
Image render_screen(const Screen& screen, CursorPhase phase);

// The part of an image that a placement covers, scaled back to 640 x 400.
Image sample_picture(const Image& image, Placement placement);

} // namespace e2e
