// picture_builder.h: the 640 x 400 screen picture built from the displayed
// page into three software frame slots. Plain memory: no window, no OpenGL.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace console {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;
constexpr int PictureWidth = 640;
constexpr int PictureHeight = 400;

enum FrameState : std::int32_t { FrameFree = 1, FrameBuilding = 2, FrameReady = 3, FrameShown = 4 };

// One slot of the software frame buffer. A pixel is 0xAARRGGBB.
struct software_frame {
    std::atomic<std::int32_t> frame_state = FrameFree;
    std::atomic<std::int64_t> sequence = 0;
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixel_bytes = 0;
};

extern std::array<software_frame, 3> software_frames;

// The two moments of a slot choice that frame_choice_seam is told of.
enum class frame_choice_step {
    waiting, // the calling thread found frame_choice_lock taken and is about to wait for it
    chosen,  // inside the lock: the calling thread has made its choice and changed no state yet
};
// A seam that exists only for the unit test proving frame_choice_lock: it
// pauses one side at `chosen` and lets the other run until it has to wait, so
// the two choices are made to meet without relying on timing. Null in
// production, where a step costs one load and one test.
extern std::atomic<void (*)(frame_choice_step)> frame_choice_seam;
inline void pass_frame_choice_step(frame_choice_step step)
{
    if (auto* seam = frame_choice_seam.load(std::memory_order_relaxed))
        seam(step);
}

// A mutex that tells frame_choice_seam when a thread has to wait for it.
class frame_choice_mutex {
public:
    void lock()
    {
        if (m_mutex.try_lock())
            return;
        pass_frame_choice_step(frame_choice_step::waiting);
        m_mutex.lock();
    }
    void unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};
// Held for the few instructions of a slot choice and its state change, by the
// builder and by the presenter, so the two never take the same slot.
extern frame_choice_mutex frame_choice_lock;

extern std::atomic<std::int64_t> next_frame_sequence;
extern std::atomic<std::int64_t> last_built_sequence;
extern std::atomic<std::uint32_t> blink_counter;
extern std::atomic<std::int32_t> display_lock;
extern std::atomic<bool> housekeeping_started;

struct picture_memory_record {
    std::int32_t valid = 0;
    std::vector<std::uint8_t> cells_copy;
    std::int32_t cells_copy_bytes = 1;
    std::array<std::uint32_t, 256> palette_copy{};
    std::int32_t last_blink_phase = 0;
    std::int32_t last_cursor_phase = 0;
    std::int32_t last_cursor_column = -1;
    std::int32_t last_cursor_row = -1;
};
extern picture_memory_record picture_memory;

// Start-up: the slots free with no pixels, the builder's memory forgotten,
// the counters and the display lock at their start values.
void reset_software_frames();

// Start-up: the writable glyph sets, one byte a pixel (0 background, 255
// foreground), expanded from the VGA font tables.
void copy_glyph_sets();

// The housekeeping thread's picture builder.
void build_picture();

// The picture part of a housekeeping turn, given the turn's parity after it
// was flipped: on parity 1, a picture while auto_display is on, then one
// more count of blink_counter.
//  - picture_duty(1) with auto_display 0: no picture, blink_counter + 1
//  - picture_duty(0): nothing
void picture_duty(int parity);

// The cursor lines drawn for shape (start, stop) in a cell of glyph_height
// lines, as a bit set: bit n is line n from the top.
//  - cursor_lines(4, 4, 16) is line 14; cursor_lines(5, 0, 16) is none
std::uint32_t cursor_lines(int start, int stop, int glyph_height) noexcept;

} // namespace console
