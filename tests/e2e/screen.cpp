/*
 * Turns a picture of the console into a grid of character cells and draws such a grid back into a
 * picture. decode_screen first resamples any placed image to the fixed picture size with
 * sample_picture, then match_cell reads each cell as at most two of the text colours and looks its
 * foreground bit pattern up in glyph tables built once from the console's font. A second table
 * holds each glyph with its cursor line filled, so the cursor's cell is found too. render_screen
 * draws from the same font and colours, and Screen's row, put and dump give text views for the
 * tests.
 */
#include "screen.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "console/font_vga.h"

namespace e2e {
namespace {

using GlyphRows = std::array<std::uint8_t, CellHeight>;

// Several glyphs look alike (0, 32 and 255 are all blank): the printable
// ones are read first, then the rest in code order.
std::vector<int> preferred_codes()
{
    // Printable codes 32 to 126 come first, then 0 to 31 and 127 to 255, so each of the 256 codes
    // appears exactly once.
    std::vector<int> codes;
    for (int code = 32; code < 127; ++code)
        codes.push_back(code);
    for (int code = 0; code < 256; ++code)
        if (code < 32 || code >= 127)
            codes.push_back(code);
    return codes;
}

GlyphRows glyph_rows(int code)
{
    GlyphRows rows{};
    // One byte per pixel row, the high bit being the leftmost pixel, which is how match_cell
    // builds its patterns and how render_screen reads them.
    const auto glyph = console::glyph_8x16(static_cast<std::uint8_t>(code));
    std::copy(glyph.begin(), glyph.end(), rows.begin());
    return rows;
}

struct GlyphTables {
    std::map<GlyphRows, std::uint8_t> plain;
    // Keyed by the glyph with its cursor line filled in.
    std::map<GlyphRows, std::uint8_t> under_cursor;
};

const GlyphTables& glyph_tables()
{
    // Built once, on the first call; try_emplace keeps the first code inserted for a pattern, so
    // with preferred_codes' order a blank cell reads as 32 rather than 0 or 255.
    static const GlyphTables tables = [] {
        GlyphTables made;
        for (int code : preferred_codes()) {
            GlyphRows rows = glyph_rows(code);
            made.plain.try_emplace(rows, static_cast<std::uint8_t>(code));
            // The cursor is drawn as a solid row at CursorLine, so the under_cursor key is the
            // glyph with that row set to 0xFF.
            rows[CursorLine] = 0xFF;
            made.under_cursor.try_emplace(rows, static_cast<std::uint8_t>(code));
        }
        return made;
    }();
    return tables;
}

std::optional<int> colour_index(std::uint32_t rgb)
{
    // Only the low 24 bits are compared, so a top byte in the pixel is ignored; the position in
    // TextColours is the colour number.
    const auto found = std::find(TextColours.begin(), TextColours.end(), rgb & 0xFFFFFF);
    if (found == TextColours.end())
        return std::nullopt;
    return static_cast<int>(found - TextColours.begin());
}

std::string hex_colour(std::uint32_t rgb)
{
    std::ostringstream text;
    // Zero-padded to six digits, so 0xABC prints as #000abc.
    text << '#' << std::hex;
    text.width(6);
    text.fill('0');
    text << (rgb & 0xFFFFFF);
    return text.str();
}

std::string cell_name(int column, int row)
{
    return "cell (column " + std::to_string(column) + ", row " + std::to_string(row) + ")";
}

struct CellMatch {
    Cell cell;
    bool cursor = false;
};

// Printable codes rank by their own value and all others after them, so 'A' (65) beats 0xDB (256 +
// 219).
int preference(std::uint8_t code)
{
    return code >= 32 && code < 127 ? code : 256 + code;
}

// One cell of a 640 x 400 picture; empty with error set when it shows no glyph.
std::optional<CellMatch> match_cell(const Image& picture, int column, int row, std::string& error)
{
    // Columns and rows count from 1.
    const int left = (column - 1) * CellWidth;
    const int top = (row - 1) * CellHeight;
    std::array<int, CellWidth * CellHeight> indices{};
    std::vector<int> colours;
    for (int y = 0; y < CellHeight; ++y) {
        for (int x = 0; x < CellWidth; ++x) {
            const std::uint32_t rgb = picture.at(left + x, top + y);
            const auto index = colour_index(rgb);
            if (!index) {
                error = cell_name(column, row) + ": pixel (" + std::to_string(left + x) + ", " + std::to_string(top + y)
                    + ") has " + hex_colour(rgb) + ", none of the 16 colours";
                return std::nullopt;
            }
            indices[static_cast<std::size_t>(y * CellWidth + x)] = *index;
            if (std::find(colours.begin(), colours.end(), *index) == colours.end())
                colours.push_back(*index);
        }
    }
    // A glyph on its background shows two colours at most.
    if (colours.size() > 2) {
        error = cell_name(column, row) + ": " + std::to_string(colours.size()) + " colours in one cell";
        return std::nullopt;
    }
    // A one-colour cell is a space when the colour can be a background (below 8): colour 1 gives '
    // ' with attribute 0x17. A bright colour can only be a foreground, so colour 12 gives 0xDB on
    // black, attribute 0x0C.
    if (colours.size() == 1) {
        const int colour = colours[0];
        if (colour < 8)
            return CellMatch{Cell{' ', static_cast<std::uint8_t>(colour << 4 | 7)}, false};
        return CellMatch{Cell{0xDB, static_cast<std::uint8_t>(colour)}, false};
    }

    const GlyphTables& tables = glyph_tables();
    std::optional<CellMatch> best;
    std::optional<CellMatch> best_under_cursor;
    // Each colour is tried as the foreground in turn; a background of 8 or more is skipped, as
    // render_screen takes backgrounds from three bits only.
    for (int choice = 0; choice < 2; ++choice) {
        const int foreground = colours[static_cast<std::size_t>(choice)];
        const int background = colours[static_cast<std::size_t>(1 - choice)];
        if (background >= 8)
            continue;
        GlyphRows rows{};
        for (int y = 0; y < CellHeight; ++y)
            for (int x = 0; x < CellWidth; ++x)
                if (indices[static_cast<std::size_t>(y * CellWidth + x)] == foreground)
                    rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
        const auto attribute = static_cast<std::uint8_t>(background << 4 | foreground);
        // When both colour choices match some glyph, the one with the better preference is kept.
        if (const auto plain = tables.plain.find(rows); plain != tables.plain.end()) {
            if (!best || preference(plain->second) < preference(best->cell.character))
                best = CellMatch{Cell{plain->second, attribute}, false};
        }
        // Only a cell whose cursor row is entirely foreground can hold the cursor.
        if (rows[CursorLine] == 0xFF) {
            if (const auto covered = tables.under_cursor.find(rows); covered != tables.under_cursor.end()) {
                if (!best_under_cursor || preference(covered->second) < preference(best_under_cursor->cell.character))
                    best_under_cursor = CellMatch{Cell{covered->second, attribute}, true};
            }
        }
    }
    // A plain match wins over a cursor reading, so a glyph whose own row at CursorLine is solid is
    // not taken for the cursor.
    if (best)
        return best;
    if (best_under_cursor)
        return best_under_cursor;
    error = cell_name(column, row) + ": its pixels match no glyph in colours " + std::to_string(colours[0]) + " and "
        + std::to_string(colours[1]);
    return std::nullopt;
}

} // namespace

// Trailing spaces are dropped; for an all-blank row find_last_not_of gives npos, npos + 1 wraps to
// 0, and the row becomes empty.
std::string Screen::row(int row) const
{
    std::string text;
    for (int column = 1; column <= Columns; ++column)
        text += static_cast<char>(at(column, row).character);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Text past the last column is cut off rather than wrapped to the next row.
void Screen::put(int column, int row, std::string_view text, std::uint8_t attribute)
{
    for (char c : text) {
        if (column > Columns)
            break;
        at(column++, row) = Cell{static_cast<std::uint8_t>(c), attribute};
    }
}

// Each row is shown between bars, with ~ for any cell that is not printable or not attribute 0x07;
// those cells are then listed with their codes, after the cursor's position.
std::string Screen::dump() const
{
    std::ostringstream out;
    for (int r = 1; r <= Rows; ++r) {
        out.width(2);
        out << r << " |";
        for (int column = 1; column <= Columns; ++column) {
            const Cell& cell = at(column, r);
            const bool odd = cell.character < 32 || cell.character >= 127 || cell.attribute != 0x07;
            out << (odd ? '~' : static_cast<char>(cell.character));
        }
        out << "|\n";
    }
    if (cursor)
        out << "cursor at column " << cursor->column << ", row " << cursor->row << '\n';
    bool odd_cells = false;
    for (int r = 1; r <= Rows; ++r)
        for (int column = 1; column <= Columns; ++column) {
            const Cell& cell = at(column, r);
            if (cell.character < 32 || cell.character >= 127 || cell.attribute != 0x07) {
                if (!odd_cells)
                    out << "cells shown as ~ (character, attribute):";
                odd_cells = true;
                out << " (" << column << "," << r << ")=" << static_cast<int>(cell.character) << ","
                    << static_cast<int>(cell.attribute);
            }
        }
    if (odd_cells)
        out << '\n';
    return out.str();
}

Image sample_picture(const Image& image, Placement placement)
{
    // A picture already at full size and placed at the origin is returned as it is.
    if (placement.left == 0 && placement.top == 0 && placement.width == PictureWidth && placement.height == PictureHeight
        && image.width == PictureWidth && image.height == PictureHeight)
        return image;
    Image picture{PictureWidth, PictureHeight, std::vector<std::uint32_t>(PictureWidth * PictureHeight)};
    for (int y = 0; y < PictureHeight; ++y) {
        // Each target pixel samples the source at its centre: with a placement 800 high, row 0
        // reads source row 1*800/800 = 1 and row 1 reads 3*800/800 = 3.
        const int source_y = placement.top + (2 * y + 1) * placement.height / (2 * PictureHeight);
        for (int x = 0; x < PictureWidth; ++x) {
            const int source_x = placement.left + (2 * x + 1) * placement.width / (2 * PictureWidth);
            const bool inside = source_x >= 0 && source_y >= 0 && source_x < image.width && source_y < image.height;
            // Outside the image counts as a colour no cell can have.
            picture.pixels[static_cast<std::size_t>(y * PictureWidth + x)] = inside ? image.at(source_x, source_y) : 0x123456;
        }
    }
    return picture;
}

Decoded decode_screen(const Image& image, Placement placement)
{
    const Image picture = sample_picture(image, placement);
    Decoded decoded;
    Screen screen;
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            // match_cell fills decoded.error, and the loop stops at the first bad cell, returning
            // before decoded.screen is assigned.
            const auto match = match_cell(picture, column, row, decoded.error);
            if (!match)
                return decoded;
            screen.at(column, row) = match->cell;
            if (match->cursor) {
                // More than one cell with the cursor line filled is an error, naming both cells.
                if (screen.cursor) {
                    decoded.error = cell_name(column, row) + ": a second cursor (the first at " + cell_name(screen.cursor->column, screen.cursor->row) + ")";
                    return decoded;
                }
                screen.cursor = Position{column, row};
            }
        }
    }
    decoded.screen = screen;
    return decoded;
}

Image render_screen(const Screen& screen, CursorPhase phase)
{
    Image picture{PictureWidth, PictureHeight, std::vector<std::uint32_t>(PictureWidth * PictureHeight)};
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            const Cell& cell = screen.at(column, row);
            const auto glyph = console::glyph_8x16(cell.character);
            // Only the low three bits of the background nibble are used, so attribute bit 7
            // changes nothing in the picture.
            const std::uint32_t foreground = TextColours[cell.attribute & 15];
            const std::uint32_t background = TextColours[(cell.attribute >> 4) & 7];
            // With CursorPhase::Shown the cursor's cell has its CursorLine row drawn fully in the
            // foreground; any other phase draws the plain glyph.
            const bool cursor_here = phase == CursorPhase::Shown && screen.cursor == Position{column, row};
            for (int y = 0; y < CellHeight; ++y) {
                const std::uint8_t bits = cursor_here && y == CursorLine ? 0xFF : glyph[static_cast<std::size_t>(y)];
                for (int x = 0; x < CellWidth; ++x) {
                    const int px = (column - 1) * CellWidth + x;
                    const int py = (row - 1) * CellHeight + y;
                    picture.pixels[static_cast<std::size_t>(py * PictureWidth + px)] = (bits & (0x80 >> x)) ? foreground : background;
                }
            }
        }
    }
    return picture;
}

} // namespace e2e
