// presentation.h: the newest screen picture shown in the window as a texture
// on two triangles, with the size rule and the display modes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace console {

struct placement_record {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    float scale_x = 1.0F, scale_y = 1.0F;
    std::int32_t smooth = 0;
    std::int32_t bars = 0; // 1 left and right, 2 top and bottom
    bool operator==(const placement_record&) const = default;
};
extern placement_record placement;

void present_picture();

// Steps 2 and 3 of a presentation: the shown slot and the newest ready one,
// and their state changes, indivisible with the builder's slot choice.
// Gives the slot to draw from (-1: none) and whether it is a new picture.
std::pair<int, bool> choose_picture();

// The placement for a picture of w x h in a drawing of W x H.
placement_record place_picture(int mode, int smooth, int w, int h, int W, int H);
void place_picture();

void set_render_mode(int mode);

// Gives the pixels to upload, padded to powers of two when needed; width and
// height are replaced by the padded size.
const std::uint32_t* pad_to_power_of_two(int& width, int& height, const std::uint32_t* pixels);

std::int32_t new_hardware_img(int width, int height, const std::uint32_t* pixels, int flags);
void free_hardware_img(std::int32_t handle);

// Forgets the cached drawing set-up: start-up step 1.
void reset_presentation();

extern std::int64_t last_presented_sequence;

} // namespace console
