// Where the picture goes in the window, and the padding of a picture to
// powers of two.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/presentation.h"

namespace {

using console::placement_record;
using console::place_picture;

struct PlacementCase {
    const char* name;
    int mode, smooth, window_w, window_h;
    placement_record expected;
};

TEST(PlacePicture, PlacesThePictureForEachModeAndWindowSize)
{
    const PlacementCase cases[] = {
        // Square pixels on a wider screen: bars of 96 columns either side.
        {"square 1920x1080", 2, 0, 1920, 1080, {96, 0, 1823, 1079, 2.7F, 2.7F, 0, 1}},
        // 1024 / 1.6f is just below 640: 639 rows, bars above and below.
        {"square 1024x768", 2, 1, 1024, 768, {0, 65, 1023, 703, 1.6F, 639.0F / 400.0F, 1, 2}},
        {"square 1680x1050", 2, 0, 1680, 1050, {0, 0, 1679, 1049, 2.625F, 2.625F, 0, 0}},
        {"stretched 1920x1080", 1, 1, 1920, 1080, {0, 0, 1919, 1079, 3.0F, 2.7F, 1, 0}},
        {"stretched equal size", 1, 1, 640, 400, {0, 0, 639, 399, 1.0F, 1.0F, 0, 0}},
        {"windowed equal size", 0, 1, 640, 400, {0, 0, 639, 399, 1.0F, 1.0F, 0, 0}},
        // Windowed at another size: 1:1 in the top left corner, never smoothed.
        {"windowed 800x600", 0, 1, 800, 600, {0, 0, 639, 399, 1.0F, 1.0F, 0, 0}},
        {"windowed 320x200", 0, 0, 320, 200, {0, 0, 639, 399, 1.0F, 1.0F, 0, 0}},
    };
    for (const auto& c : cases) {
        const placement_record got = place_picture(c.mode, c.smooth, 640, 400, c.window_w, c.window_h);
        EXPECT_EQ(got, c.expected) << c.name << ": (" << got.left << ", " << got.top << ", " << got.right << ", "
                                   << got.bottom << ") scale " << got.scale_x << " x " << got.scale_y << " smooth "
                                   << got.smooth << " bars " << got.bars;
    }
}

std::vector<std::uint32_t> numbered_picture(int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (int i = 0; i < width * height; ++i)
        pixels[static_cast<std::size_t>(i)] = 0xFF000000U + static_cast<std::uint32_t>(i);
    return pixels;
}

TEST(PadToPowerOfTwo, CopiesThePictureAndRepeatsItsEdges)
{
    const auto pixels = numbered_picture(640, 400);
    int width = 640;
    int height = 400;
    const std::uint32_t* padded = console::pad_to_power_of_two(width, height, pixels.data());
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 512);
    for (int y : {0, 1, 199, 399}) {
        for (int x : {0, 1, 320, 639})
            EXPECT_EQ(padded[y * 1024 + x], pixels[static_cast<std::size_t>(y * 640 + x)]) << x << ", " << y;
        EXPECT_EQ(padded[y * 1024 + 640], pixels[static_cast<std::size_t>(y * 640 + 639)]) << "right of row " << y;
    }
    for (int x : {0, 1, 320, 639})
        EXPECT_EQ(padded[400 * 1024 + x], pixels[static_cast<std::size_t>(399 * 640 + x)]) << "below column " << x;
    EXPECT_EQ(padded[400 * 1024 + 640], pixels[static_cast<std::size_t>(399 * 640 + 639)]) << "the corner";
}

TEST(PadToPowerOfTwo, PadsOnlyTheDimensionThatNeedsIt)
{
    // The height pads to one row more: that row repeats the last one and
    // nothing is written past it.
    const auto pixels = numbered_picture(4, 3);
    int width = 4;
    int height = 3;
    const std::uint32_t* padded = console::pad_to_power_of_two(width, height, pixels.data());
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 4);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(padded[x], pixels[static_cast<std::size_t>(x)]);
        EXPECT_EQ(padded[3 * 4 + x], pixels[static_cast<std::size_t>(2 * 4 + x)]) << "below column " << x;
    }

    const auto wide = numbered_picture(3, 2);
    width = 3;
    height = 2;
    padded = console::pad_to_power_of_two(width, height, wide.data());
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    EXPECT_EQ(padded[3], wide[2]);
    EXPECT_EQ(padded[4 + 3], wide[5]);
}

TEST(PadToPowerOfTwo, GivesBackThePixelsOfAPowerOfTwoPicture)
{
    const auto pixels = numbered_picture(512, 256);
    int width = 512;
    int height = 256;
    EXPECT_EQ(console::pad_to_power_of_two(width, height, pixels.data()), pixels.data());
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
}

} // namespace
