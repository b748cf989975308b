// picture_builder_test.cpp: the screen picture built from page 0, the slot
// choice (met by the presenter's), the cursor shapes and the VGA font tables.
#include "console/picture_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "console/font_vga.h"
#include "console/presentation.h"
#include "console/text_screen.h"
#include "support.h"

namespace {

using namespace console;

constexpr std::uint32_t Black = 0xFF000000;
constexpr std::uint32_t Blue = 0xFF0000AA;
constexpr std::uint32_t LightGrey = 0xFFAAAAAA;
constexpr std::uint32_t LightRed = 0xFFFF5555;
constexpr std::uint32_t Yellow = 0xFFFFFF55;

text_page& screen() { return *page(0); }

void put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute)
{
    write_cell_at(screen(), cell_index(screen(), column, row), cell_word(character, attribute));
}

// Runs the builder once; true when it left a new ready picture.
bool build()
{
    build_picture();
    for (const auto& slot : software_frames) {
        if (slot.frame_state == FrameReady && slot.sequence == last_built_sequence)
            return true;
    }
    return false;
}

const software_frame& newest_picture()
{
    const software_frame* newest = &software_frames[0];
    for (const auto& slot : software_frames) {
        if (slot.sequence > newest->sequence)
            newest = &slot;
    }
    return *newest;
}

std::uint32_t lines_of(std::initializer_list<int> lines)
{
    std::uint32_t bits = 0;
    for (int line : lines)
        bits |= 1U << line;
    return bits;
}

std::uint32_t line_range(int first, int last)
{
    std::uint32_t bits = 0;
    for (int line = first; line <= last; ++line)
        bits |= 1U << line;
    return bits;
}

// Row `line` of a glyph as the set of font `font` shows it.
std::uint8_t glyph_row(int font, std::uint8_t character, int line)
{
    switch (font) {
    case 8:
    case 9: return glyph_8x8(character)[static_cast<std::size_t>(line)];
    case 14:
    case 15: return glyph_8x16(character)[static_cast<std::size_t>(line) + 1];
    default: return glyph_8x16(character)[static_cast<std::size_t>(line)];
    }
}

struct CellLook {
    std::uint8_t character = ' ';
    std::uint32_t ink = LightGrey;
    std::uint32_t paper = Black;
    std::uint32_t cursor = 0; // lines drawn in cursor_ink instead of the glyph
    std::uint32_t cursor_ink = LightGrey;
    int font = 16;
};

// Empty when the cell (column, row, counted from 1) looks as described.
std::string cell_mismatch(const software_frame& frame, int column, int row, const CellLook& look)
{
    const int scale = look.font % 2 == 1 ? 2 : 1;
    const int height = look.font == 8 || look.font == 9 ? 8 : look.font == 14 || look.font == 15 ? 14 : 16;
    for (int line = 0; line < height; ++line) {
        for (int x = 0; x < 8 * scale; ++x) {
            const bool cursor_line = (look.cursor >> line & 1U) != 0;
            const bool ink = (glyph_row(look.font, look.character, line) >> (7 - x / scale) & 1U) != 0;
            const std::uint32_t expected = cursor_line ? look.cursor_ink : ink ? look.ink : look.paper;
            const int px = (column - 1) * 8 * scale + x;
            const int py = (row - 1) * height + line;
            const std::uint32_t actual = frame.pixels[py * frame.width + px];
            if (actual != expected) {
                std::ostringstream out;
                out << "cell (" << column << ", " << row << ") line " << line << " pixel " << x << ": " << std::hex
                    << actual << " instead of " << expected;
                return out.str();
            }
        }
    }
    return "";
}

class PictureBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the start-up does before it sets up the text mode.
        for (auto& colour : vga_colours)
            colour |= 0xFF000000U;
        test_support::fresh_console();
        copy_glyph_sets();
        reset_software_frames();
        auto_display = 1;
    }
    void TearDown() override
    {
        reset_software_frames();
        auto_display = 1;
    }
};

TEST_F(PictureBuilder, FirstPictureIsBlackInTheHighestFreeSlot)
{
    ASSERT_TRUE(build());

    const software_frame& slot = software_frames[2];
    EXPECT_EQ(slot.frame_state, FrameReady);
    EXPECT_EQ(slot.sequence, 1);
    EXPECT_EQ(software_frames[0].frame_state, FrameFree);
    EXPECT_EQ(software_frames[1].frame_state, FrameFree);
    ASSERT_EQ(slot.width, PictureWidth);
    ASSERT_EQ(slot.height, PictureHeight);
    EXPECT_EQ(slot.pixel_bytes, PictureWidth * PictureHeight * 4);
    int other = 0;
    for (int at = 0; at < PictureWidth * PictureHeight; ++at)
        other += slot.pixels[at] != Black ? 1 : 0;
    EXPECT_EQ(other, 0);
    EXPECT_EQ(next_frame_sequence, 2);
    EXPECT_EQ(last_built_sequence, 1);
}

TEST_F(PictureBuilder, CharacterIsDrawnFromItsGlyphInItsColours)
{
    // Given a first picture of the blank screen
    ASSERT_TRUE(build());
    // When two cells change
    put_cell(3, 2, 'A', 0x1E);
    put_cell(80, 25, 0xDB, 0x4C);
    ASSERT_TRUE(build());
    // Then the new picture holds them, drawn over a copy of the first
    const software_frame& frame = newest_picture();
    EXPECT_EQ(&frame, &software_frames[1]);
    EXPECT_EQ(cell_mismatch(frame, 3, 2, {.character = 'A', .ink = Yellow, .paper = Blue}), "");
    EXPECT_EQ(cell_mismatch(frame, 80, 25, {.character = 0xDB, .ink = LightRed, .paper = 0xFFAA0000}), "");
    EXPECT_EQ(cell_mismatch(frame, 4, 2, {}), "");
    EXPECT_EQ(cell_mismatch(frame, 1, 1, {}), "");
    EXPECT_EQ(cell_mismatch(frame, 79, 25, {}), "");
}

TEST_F(PictureBuilder, GlyphSetFollowsThePageFont)
{
    struct Case {
        int font, width, height;
    };
    const Case cases[] = {{8, 640, 200}, {9, 1280, 200}, {14, 640, 350}, {15, 1280, 350}, {16, 640, 400}, {17, 1280, 400}};
    for (const Case& c : cases) {
        reset_software_frames();
        screen().font = c.font;
        put_cell(2, 3, 'g', 0x0E);
        ASSERT_TRUE(build()) << "font " << c.font;
        const software_frame& frame = newest_picture();
        ASSERT_EQ(frame.width, c.width) << "font " << c.font;
        ASSERT_EQ(frame.height, c.height) << "font " << c.font;
        EXPECT_EQ(cell_mismatch(frame, 2, 3, {.character = 'g', .ink = Yellow, .font = c.font}), "") << "font " << c.font;
        EXPECT_EQ(cell_mismatch(frame, 80, 25, {.font = c.font}), "") << "font " << c.font;
    }
}

TEST_F(PictureBuilder, BlinkingCellShowsOnlyItsBackgroundInPhaseOne)
{
    put_cell(10, 5, 'X', 0x9C);
    const CellLook shown{.character = 'X', .ink = LightRed, .paper = Blue};
    const CellLook hidden{.character = 'X', .ink = Blue, .paper = Blue};

    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 10, 5, shown), "");
    blink_counter = 8;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 10, 5, hidden), "");
    blink_counter = 16;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 10, 5, shown), "");
}

TEST_F(PictureBuilder, CursorIsDrawnInPhaseOneInTheCellForeground)
{
    // Given the default shape 4 to 4 on a blinking cell
    ASSERT_EQ(screen().cursor_start.load(), 4);
    ASSERT_EQ(screen().cursor_stop.load(), 4);
    put_cell(5, 3, 'X', 0x9C);
    screen().cursor_column = 5;
    screen().cursor_row = 3;
    screen().cursor_visible = 1;

    // Phase 1: the character vanishes, the cursor keeps the cell's own foreground
    blink_counter = 8;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 5, 3,
                            {.character = 'X', .ink = Blue, .paper = Blue, .cursor = lines_of({14}), .cursor_ink = LightRed}),
              "");
    // Phase 0: no cursor
    blink_counter = 16;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 5, 3, {.character = 'X', .ink = LightRed, .paper = Blue}), "");
}

TEST_F(PictureBuilder, HeldCursorTwoMovesTheCursorToTheNextRow)
{
    struct Case {
        int column, row, held, drawn_column, drawn_row;
    };
    const Case cases[] = {{80, 3, 2, 1, 4}, {80, 25, 2, 80, 25}, {80, 3, 1, 80, 3}, {7, 3, 0, 7, 3}};
    for (const Case& c : cases) {
        reset_software_frames();
        screen().cursor_column = static_cast<std::int16_t>(c.column);
        screen().cursor_row = static_cast<std::int16_t>(c.row);
        screen().held_cursor = static_cast<std::uint8_t>(c.held);
        screen().cursor_visible = 1;
        blink_counter = 8;
        ASSERT_TRUE(build());
        const std::string where = "cursor (" + std::to_string(c.column) + ", " + std::to_string(c.row) + ") held " +
                                  std::to_string(c.held);
        EXPECT_EQ(cell_mismatch(newest_picture(), c.drawn_column, c.drawn_row, {.cursor = lines_of({14})}), "") << where;
        if (c.drawn_column != c.column || c.drawn_row != c.row) {
            EXPECT_EQ(cell_mismatch(newest_picture(), c.column, c.row, {}), "") << where;
        }
    }
}

TEST(CursorLines, ShapeTable)
{
    struct Case {
        int start, stop, height;
        std::uint32_t lines;
    };
    const Case cases[] = {
        {4, 4, 16, lines_of({14})},       // one line at the bottom, line 15 counted as 14
        {4, 4, 8, lines_of({7})},         // no such shift in an 8-line cell
        {4, 4, 14, lines_of({13})},
        {20, 20, 16, lines_of({14})},
        {0, 0, 16, lines_of({0})},
        {5, 0, 16, 0},
        {17, 0, 16, 0},
        {7, 6, 16, line_range(6, 15)},    // stop below start: stop to the bottom
        {20, 3, 16, line_range(3, 15)},
        {30, 20, 16, 0},                  // first line below the cell
        {3, 3, 16, lines_of({3})},
        {6, 7, 16, lines_of({14, 13})},
        {3, 4, 16, lines_of({14, 13})},
        {6, 7, 14, lines_of({13, 12})},
        {3, 5, 16, lines_of({14, 13, 12})},
        {3, 15, 16, line_range(8, 15)},   // half the cell, upward from line 15
        {3, 20, 8, line_range(4, 7)},
        {0, 3, 16, line_range(0, 3)},
        {1, 2, 16, line_range(1, 2)},
        {0, 7, 16, line_range(0, 15)},    // the whole cell
        {1, 4, 16, line_range(1, 15)},
        {2, 3, 16, line_range(2, 3)},
        {2, 4, 16, lines_of({14, 13, 12})},
        {2, 5, 16, line_range(2, 15)},
        {2, 9, 8, line_range(2, 7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cursor_lines(c.start, c.stop, c.height), c.lines)
            << "shape " << c.start << " to " << c.stop << " in " << c.height << " lines";
}

TEST_F(PictureBuilder, UnchangedScreenMakesAPictureOnlyWhenSomethingVisibleChanges)
{
    ASSERT_TRUE(build());
    struct Step {
        const char* change;
        std::function<void()> make;
        bool picture;
    };
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"blink count 1", [] { blink_counter = 1; }, false},
        {"blink count 7", [] { blink_counter = 7; }, false},
        {"phase 1", [] { blink_counter = 8; }, true},
        {"blink count 15", [] { blink_counter = 15; }, false},
        {"cursor shown", [] { screen().cursor_visible = 1; }, false},
        {"cursor shape", [] { screen().cursor_start = 0; }, false},
        {"cursor moved", [] { screen().cursor_column = 9; }, true},
        {"cell written again unchanged", [] { put_cell(1, 1, ' ', 0x07); }, false},
        {"characters", [] { put_cell(40, 12, '7', 0x07), put_cell(41, 12, '8', 0x07); }, true},
        {"attribute", [] { put_cell(40, 12, '7', 0x0F); }, true},
        {"palette", [] { screen().palette[7] = 0xFF123456; }, true},
        {"nothing", [] {}, false},
        {"phase 0", [] { blink_counter = 16; }, true},
    };
    for (const Step& step : steps) {
        step.make();
        const std::int64_t before = last_built_sequence;
        EXPECT_EQ(build(), step.picture) << step.change;
        EXPECT_EQ(last_built_sequence, before + 1) << step.change;
        EXPECT_EQ(next_frame_sequence, last_built_sequence + 1) << step.change;
        for (const auto& slot : software_frames)
            EXPECT_NE(slot.frame_state, FrameBuilding) << step.change;
    }
    // The palette is taken from the page as the picture used it.
    EXPECT_EQ(cell_mismatch(newest_picture(), 40, 12, {.character = '7', .ink = 0xFFFFFFFF}), "");
    EXPECT_EQ(cell_mismatch(newest_picture(), 41, 12, {.character = '8', .ink = 0xFF123456}), "");
}

TEST_F(PictureBuilder, CursorShowsOnAnUnchangedCellOnlyFromTheNextPhase)
{
    // Given the cursor drawn in column 1
    screen().cursor_visible = 1;
    blink_counter = 8;
    ASSERT_TRUE(build());
    ASSERT_EQ(cell_mismatch(newest_picture(), 1, 1, {.cursor = lines_of({14})}), "");
    // When it moves on within the same phase
    screen().cursor_column = 2;
    ASSERT_TRUE(build());
    // Then the cell it left is redrawn at once and the new cell waits
    EXPECT_EQ(cell_mismatch(newest_picture(), 1, 1, {}), "");
    EXPECT_EQ(cell_mismatch(newest_picture(), 2, 1, {}), "");
    blink_counter = 16;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 2, 1, {}), "");
    blink_counter = 24;
    ASSERT_TRUE(build());
    EXPECT_EQ(cell_mismatch(newest_picture(), 2, 1, {.cursor = lines_of({14})}), "");
}

TEST_F(PictureBuilder, PictureDutyFollowsAutoDisplay)
{
    struct Case {
        std::int32_t auto_display_before;
        int parity;
        bool picture;
        std::int32_t auto_display_after;
        std::uint32_t blink_count;
    };
    const Case cases[] = {
        {1, 1, true, 1, 1}, {0, 1, false, 0, 1}, {-1, 1, true, 0, 1}, {1, 0, false, 1, 0}, {-1, 0, false, -1, 0},
    };
    for (const Case& c : cases) {
        reset_software_frames();
        auto_display = c.auto_display_before;
        picture_duty(c.parity);
        const std::string where = "auto_display " + std::to_string(c.auto_display_before) + " parity " +
                                  std::to_string(c.parity);
        EXPECT_EQ(next_frame_sequence, c.picture ? 2 : 1) << where;
        EXPECT_EQ(software_frames[2].frame_state, c.picture ? FrameReady : FrameFree) << where;
        EXPECT_EQ(auto_display, c.auto_display_after) << where;
        EXPECT_EQ(blink_counter, c.blink_count) << where;
    }
}

TEST_F(PictureBuilder, DisplayLockAskedForIsGrantedAndNoSlotTaken)
{
    display_lock = 1;
    auto_display = -1;
    build_picture();
    EXPECT_EQ(display_lock, 2);
    EXPECT_EQ(next_frame_sequence, 1);
    EXPECT_EQ(auto_display, 0);
}

TEST_F(PictureBuilder, WithNoFreeSlotTheOldestReadyPictureIsReused)
{
    // Given three ready pictures and no presentation
    for (int column = 1; column <= 3; ++column) {
        put_cell(column, 1, static_cast<std::uint8_t>('0' + column), 0x07);
        ASSERT_TRUE(build());
    }
    EXPECT_EQ(software_frames[2].sequence, 1);
    EXPECT_EQ(software_frames[1].sequence, 2);
    EXPECT_EQ(software_frames[0].sequence, 3);
    // When two more are made
    for (int column = 4; column <= 5; ++column) {
        put_cell(column, 1, static_cast<std::uint8_t>('0' + column), 0x07);
        ASSERT_TRUE(build());
    }
    // Then the oldest were dropped, and the newest shows everything
    EXPECT_EQ(software_frames[2].sequence, 4);
    EXPECT_EQ(software_frames[1].sequence, 5);
    EXPECT_EQ(software_frames[0].sequence, 3);
    for (const auto& slot : software_frames)
        EXPECT_EQ(slot.frame_state, FrameReady);
    const software_frame& newest = newest_picture();
    EXPECT_EQ(newest.sequence, last_built_sequence);
    for (int column = 1; column <= 5; ++column)
        EXPECT_EQ(cell_mismatch(newest, column, 1, {.character = static_cast<std::uint8_t>('0' + column)}), "");
}

TEST_F(PictureBuilder, NoSlotForTheBuilderRaisesTheAlertAndSkipsTheRest)
{
    test_support::BoxRecorder boxes;
    software_frames[0].frame_state = FrameShown;
    software_frames[1].frame_state = FrameShown;
    software_frames[2].frame_state = FrameBuilding;
    auto_display = -1;

    build_picture();

    ASSERT_EQ(boxes.boxes().size(), 1U);
    EXPECT_EQ(boxes.boxes()[0].caption, "Alert");
    EXPECT_EQ(boxes.boxes()[0].text, "Software frame buffer: Failed to find available frame");
    EXPECT_EQ(next_frame_sequence, 1);
    EXPECT_EQ(auto_display, -1);
}

TEST_F(PictureBuilder, MissingEarlierPictureRaisesTheAlertAndDrawsWhole)
{
    // Given a first picture, then every slot freed with its pixels spoilt
    ASSERT_TRUE(build());
    for (auto& slot : software_frames) {
        slot.frame_state = FrameFree;
        if (slot.pixels != nullptr)
            std::fill_n(slot.pixels, slot.width * slot.height, 0x12345678U);
    }
    test_support::BoxRecorder boxes;
    put_cell(5, 5, 'Q', 0x07);

    ASSERT_TRUE(build());

    ASSERT_EQ(boxes.boxes().size(), 1U);
    EXPECT_EQ(boxes.boxes()[0].text, "Text Screen Update: Failed to locate previous frame's data for comparison");
    const software_frame& frame = newest_picture();
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) {
            const CellLook look{.character = static_cast<std::uint8_t>(column == 5 && row == 5 ? 'Q' : ' ')};
            ASSERT_EQ(cell_mismatch(frame, column, row, look), "");
        }
    }
}

// The slots' states and sequences, e.g. "slot 0 ready 3, slot 1 free, slot 2 shown 1".
std::string slot_states()
{
    std::ostringstream out;
    for (std::size_t i = 0; i < software_frames.size(); ++i) {
        const std::int32_t state = software_frames[i].frame_state;
        out << (i == 0 ? "" : ", ") << "slot " << i << ' ';
        switch (state) {
        case FrameFree: out << "free"; continue;
        case FrameBuilding: out << "building"; break;
        case FrameReady: out << "ready"; break;
        case FrameShown: out << "shown"; break;
        default: out << "state " << state; break;
        }
        out << ' ' << software_frames[i].sequence;
    }
    return out.str();
}

// One meeting of the two slot choices, driven through frame_choice_seam. The
// paused side stops at its `chosen` step (inside the lock, its choice made and
// no state changed yet) and goes on only when the other side has come to wait
// for frame_choice_lock or has finished its call. With the lock on both sides
// the other side always has to wait, so nothing changes under the paused
// choice; without the lock on either side, the other side walks in.
class ChoiceMeeting {
public:
    ChoiceMeeting()
    {
        active = this;
        frame_choice_seam = [](frame_choice_step step) { active->pass(step); };
    }
    ~ChoiceMeeting()
    {
        frame_choice_seam = nullptr;
        active = nullptr;
    }
    ChoiceMeeting(const ChoiceMeeting&) = delete;
    ChoiceMeeting& operator=(const ChoiceMeeting&) = delete;

    // Runs paused_call on a thread of its own, which stops in the middle of
    // its choice, and meanwhile other_call on this thread.
    void run(const std::function<void()>& paused_call, const std::function<void()>& other_call)
    {
        std::thread paused_side([&] {
            {
                const std::lock_guard lock(m_mutex);
                m_paused_side = std::this_thread::get_id();
            }
            paused_call();
        });
        {
            std::unique_lock lock(m_mutex);
            if (!m_woken.wait_for(lock, Patience, [this] { return m_paused; }))
                m_stuck = true;
        }
        other_call();
        {
            const std::lock_guard lock(m_mutex);
            m_other_done = true;
            m_woken.notify_all();
        }
        paused_side.join();
    }

    // The paused side passed its `chosen` step.
    bool paused() const { return m_paused; }
    // The other side made a choice of its own while the paused one was made.
    bool met() const { return m_met; }
    // A wait of the test itself ran out: something hung.
    bool stuck() const { return m_stuck; }
    // The slots when the paused side stopped, and when it went on.
    const std::string& before() const { return m_before; }
    const std::string& after() const { return m_after; }

private:
    static constexpr std::chrono::seconds Patience{10};
    static inline ChoiceMeeting* active = nullptr;

    void pass(frame_choice_step step)
    {
        std::unique_lock lock(m_mutex);
        const bool paused_side = std::this_thread::get_id() == m_paused_side;
        if (paused_side && step == frame_choice_step::chosen && !m_paused) {
            m_before = slot_states();
            m_paused = true;
            m_woken.notify_all();
            if (!m_woken.wait_for(lock, Patience, [this] { return m_other_waiting || m_other_done; }))
                m_stuck = true;
            m_after = slot_states();
            m_went_on = true;
        } else if (!paused_side && m_paused && !m_went_on) {
            if (step == frame_choice_step::waiting) {
                m_other_waiting = true;
                m_woken.notify_all();
            } else {
                m_met = true;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_woken;
    std::thread::id m_paused_side;
    bool m_paused = false;
    bool m_went_on = false;
    bool m_other_waiting = false;
    bool m_other_done = false;
    bool m_met = false;
    bool m_stuck = false;
    std::string m_before;
    std::string m_after;
};

// Three pictures, the first of them shown: no slot is free, so the builder's
// next choice has to take a ready slot while the presenter's shows one and
// frees the others.
void three_pictures_the_first_shown()
{
    test_support::fresh_console();
    reset_software_frames();
    put_cell(1, 1, 'A', 0x07);
    ASSERT_TRUE(build());
    ASSERT_EQ(choose_picture(), std::make_pair(2, true));
    put_cell(2, 1, 'B', 0x07);
    ASSERT_TRUE(build());
    put_cell(3, 1, 'C', 0x07);
    ASSERT_TRUE(build());
    ASSERT_EQ(slot_states(), "slot 0 ready 3, slot 1 ready 2, slot 2 shown 1");
}

void expect_no_meeting(const ChoiceMeeting& meeting, const char* paused_side, const char* other_side)
{
    EXPECT_FALSE(meeting.stuck()) << "the test's own wait ran out";
    EXPECT_TRUE(meeting.paused()) << "the " << paused_side << "'s choice never passed frame_choice_seam";
    EXPECT_FALSE(meeting.met()) << "the " << other_side << " chose slots in the middle of the " << paused_side
                                << "'s choice";
    EXPECT_EQ(meeting.after(), meeting.before()) << "the slots changed under the " << paused_side << "'s choice";
}

// The presenter and the builder each choose slots and change their states as
// one step with respect to the other: whichever comes second waits, even
// when the first is stopped in the middle of its choice. No slot is free, so
// the builder's choice is among the ready slots the presenter chooses from.
TEST_F(PictureBuilder, PresenterOnAnotherThreadNeverMeetsTheBuilder)
{
    test_support::BoxRecorder boxes;
    {
        SCOPED_TRACE("the presenter stopped in its choice, the builder comes");
        ASSERT_NO_FATAL_FAILURE(three_pictures_the_first_shown());
        std::pair<int, bool> presented{-1, false};
        {
            ChoiceMeeting meeting;
            meeting.run([&] { presented = choose_picture(); },
                        [] {
                            put_cell(4, 1, 'D', 0x07);
                            build_picture();
                        });
            expect_no_meeting(meeting, "presenter", "builder");
        }
        // As if the presenter's choice came wholly first: slot 0 shown, the
        // others freed, and the builder's picture in the highest free slot.
        EXPECT_EQ(presented, std::make_pair(0, true));
        EXPECT_EQ(slot_states(), "slot 0 shown 3, slot 1 free, slot 2 ready 4");
        EXPECT_EQ(last_built_sequence, 4);
    }
    {
        SCOPED_TRACE("the builder stopped in its choice, the presenter comes");
        ASSERT_NO_FATAL_FAILURE(three_pictures_the_first_shown());
        std::pair<int, bool> presented{-1, false};
        {
            ChoiceMeeting meeting;
            meeting.run(
                [] {
                    put_cell(4, 1, 'D', 0x07);
                    build_picture();
                },
                [&] { presented = choose_picture(); });
            expect_no_meeting(meeting, "builder", "presenter");
        }
        // As if the builder's choice came wholly first: it took the older
        // ready slot, 1; the presenter shows the newest ready picture, which
        // is slot 0, or slot 1 when the builder had finished it by then.
        EXPECT_EQ(software_frames[1].sequence, 4);
        EXPECT_EQ(last_built_sequence, 4);
        const std::string states = slot_states();
        if (presented.first == 0) {
            EXPECT_EQ(states, "slot 0 shown 3, slot 1 ready 4, slot 2 free");
        } else {
            EXPECT_EQ(states, "slot 0 free, slot 1 shown 4, slot 2 free");
        }
        EXPECT_TRUE(presented.second);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(FontTable, SpotChecks)
{
    EXPECT_EQ(vga_font_8x16.size(), 256U * 16);
    EXPECT_EQ(vga_font_8x8.size(), 256U * 8);
    for (std::uint8_t row : glyph_8x16(0xDB))
        EXPECT_EQ(row, 0xFF);
    for (std::uint8_t row : glyph_8x8(0xDB))
        EXPECT_EQ(row, 0xFF);
    // The left half block fills the left four pixels: bit 7 is the leftmost.
    EXPECT_EQ(glyph_8x16(0xDD)[0], 0xF0);
    EXPECT_EQ(glyph_8x8(0xDD)[0], 0xF0);
}

TEST(FontTable, OnlyTheBlankCodesHaveBlankGlyphs)
{
    const auto blank = [](std::span<const std::uint8_t> rows) {
        return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0; });
    };
    for (int code = 0; code < 256; ++code) {
        const auto character = static_cast<std::uint8_t>(code);
        const bool blank_code = code == 0x00 || code == 0x20 || code == 0xFF;
        // The 8 x 8 source font has no glyph for these.
        const bool missing_8x8 = code == 0x10 || code == 0x11 || code == 0x9E || code == 0xA9 || code == 0xEC ||
                                 code == 0xEF || code == 0xF0;
        EXPECT_EQ(blank(glyph_8x16(character)), blank_code) << "8 x 16 code " << code;
        EXPECT_EQ(blank(glyph_8x8(character)), blank_code || missing_8x8) << "8 x 8 code " << code;
    }
}

} // namespace
