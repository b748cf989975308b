// presentation.cpp: the window thread's display callback, the placement of
// the picture, the batched 2D drawing and the hardware images (textures).
#include "console/presentation.h"

#include <GL/glew.h>

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "console/alert.h"
#include "console/events.h"
#include "console/picture_builder.h"
#include "console/window_state.h"
#include "platform/window_frame.h"

namespace console {

// The current mapping of picture pixels into the window, remade by place_picture() at each
// presentation; draw_image() scales and offsets by it, and draw_bars() fills the window outside
// its left to right and top to bottom span.
placement_record placement;
// Holds the builder's last_built_sequence as it was at the last presentation, so present_picture()
// can tell whether any build has finished since.
std::int64_t last_presented_sequence = 0;

namespace {

// image_kind: how the texture of an image was made.
constexpr std::int32_t OwnSize = 0;
// Padded images are drawn with texture coordinates over texture_width by texture_height, so only
// the picture's part of the larger texture is sampled.
constexpr std::int32_t PaddedToPowerOfTwo = 1;
// A mipmapped image is always drawn with linear filtering, whatever the smooth argument says.
constexpr std::int32_t Mipmapped = 2;

constexpr int RenderNone = 0;
constexpr int Render2D = 1;
// The target starts unknown, so the first make_window_the_target() always binds the window and
// resets the render mode.
constexpr int NoTarget = -1;
constexpr int WindowTarget = 0;

// An image's bookkeeping; width and height are the picture's own size, while texture_width and
// texture_height stay 0 for OwnSize images and hold the padded size otherwise. A filter of 0 never
// matches GL_LINEAR or GL_NEAREST, so the first draw always sets both filters.
struct hardware_image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    GLuint texture = 0;
    std::int32_t image_kind = OwnSize;
    std::int32_t texture_width = 0;
    std::int32_t texture_height = 0;
    GLint min_filter = 0; // 0: none set yet
    GLint mag_filter = 0;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    std::vector<std::uint32_t> pixel_copy;
};

// Handle n names slot n - 1; a released slot is handed out again.
std::mutex hardware_images_lock;
// A released entry is an empty optional, and new_hardware_img() fills the first one before growing
// the vector, so handles stay small and are reused.
std::vector<std::optional<hardware_image>> hardware_images;

// The handle of the texture that holds the last presented picture; 0 means none yet, and present()
// then makes one even when no new picture arrived.
std::int32_t software_screen_hardware_frame = 0;
std::int32_t bars_image = 0;
// Set for the length of present_picture() to refuse a nested call.
std::int32_t presenting = 0;
int picture_width = 0;
int picture_height = 0;

// The drawing set-up as last made, so that it is made again only on change.
int current_render_mode = RenderNone;
int current_target = NoTarget;
// Zero after any call that binds a texture behind this cache's back, so the next draw binds again.
GLuint bound_texture = 0;
int current_blend = -1;

// The triangles waiting to be drawn, and what they are drawn with.
std::vector<GLint> batch_corners;
std::vector<GLfloat> batch_texture_coordinates;
// Counts corners, not triangles: each drawn rectangle adds six, and the vectors grow but never
// shrink.
std::size_t batch_count = 0;

std::vector<std::uint32_t> padding_buffer;

// Returns a copy made under the lock, so GL calls can follow without holding it; a handle of 0,
// past the end, or already released gives nullopt.
std::optional<hardware_image> image_copy(std::int32_t handle)
{
    std::lock_guard lock(hardware_images_lock);
    if (handle < 1 || static_cast<std::size_t>(handle) > hardware_images.size())
        return std::nullopt;
    return hardware_images[static_cast<std::size_t>(handle - 1)];
}

// A released or out-of-range handle is ignored, so writing back after the image was freed does
// nothing.
template <class Change>
void change_image(std::int32_t handle, Change change)
{
    std::lock_guard lock(hardware_images_lock);
    if (handle >= 1 && static_cast<std::size_t>(handle) <= hardware_images.size()) {
        if (auto& entry = hardware_images[static_cast<std::size_t>(handle - 1)])
            change(*entry);
    }
}

// The pointers are given again at each draw because append_corner() may have moved the vectors; a
// stride of 8 bytes is one pair of GLint or GLfloat.
void draw_batch()
{
    if (batch_count == 0)
        return;
    glVertexPointer(2, GL_INT, 8, batch_corners.data());
    glTexCoordPointer(2, GL_FLOAT, 8, batch_texture_coordinates.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_count));
    batch_count = 0;
}

void append_corner(GLint x, GLint y, GLfloat s, GLfloat t)
{
    const std::size_t at = batch_count * 2;
    if (batch_corners.size() < at + 2) {
        batch_corners.resize(at + 2);
        batch_texture_coordinates.resize(at + 2);
    }
    batch_corners[at] = x;
    batch_corners[at + 1] = y;
    batch_texture_coordinates[at] = s;
    batch_texture_coordinates[at + 1] = t;
    ++batch_count;
}

// Pending triangles belong to the old target, so they are drawn first; the render mode is
// forgotten so the next set_render_mode() rebuilds the 2D set-up.
void make_window_the_target()
{
    if (current_target == WindowTarget)
        return;
    draw_batch();
    current_render_mode = RenderNone;
    if (have_framebuffer_objects != 0)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    current_target = WindowTarget;
}

// Texture coordinates that stay a hundredth of a texel inside the source,
// so that neighbouring texels (padding included) are never sampled.
std::pair<GLfloat, GLfloat> texture_span(int from, int to, int size)
{
    // For example, texels 0 to 639 of a 640-wide image give 0.01/640 to 639.99/640; a reversed
    // span gives the same ends swapped, which mirrors the image.
    const double extent = size;
    if (from <= to)
        return {static_cast<GLfloat>((from + 0.01) / extent), static_cast<GLfloat>((to + 0.99) / extent)};
    return {static_cast<GLfloat>((from + 0.99) / extent), static_cast<GLfloat>((to + 0.01) / extent)};
}

// Two triangles in window pixels (inclusive corners) with the image's
// source rectangle; images as drawing targets are not part of this system.
// The filters set are recorded in `image`, a copy the caller writes back.
void draw_in_window(int x1, int y1, int x2, int y2, hardware_image& image, int source_x1, int source_y1,
                    int source_x2, int source_y2, int blend, int smooth)
{
    make_window_the_target();
    set_render_mode(Render2D);

    // Every state change below first draws the waiting triangles, since they are drawn with
    // whatever state holds at draw time.
    const GLint filter = (smooth == 1 || image.image_kind == Mipmapped) ? GL_LINEAR : GL_NEAREST;
    if (bound_texture != image.texture) {
        draw_batch();
        glBindTexture(GL_TEXTURE_2D, image.texture);
        bound_texture = image.texture;
    }
    if (image.min_filter != filter || image.mag_filter != filter) {
        draw_batch();
        // Set after the bind above, so the filters land on this image's texture.
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(filter));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(filter));
        image.min_filter = filter;
        image.mag_filter = filter;
    }
    if (current_blend != blend) {
        draw_batch();
        if (blend != 0) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        current_blend = blend;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Right and bottom edges are exclusive from here on.
    ++x2;
    ++y2;
    const bool own_size = image.image_kind == OwnSize;
    // OwnSize images keep texture_width at 0, so their own size is the texture size.
    const int tw = own_size ? image.width : image.texture_width;
    const int th = own_size ? image.height : image.texture_height;
    const auto [s1, s2] = texture_span(source_x1, source_x2, tw);
    const auto [t1, t2] = texture_span(source_y1, source_y2, th);
    // Two triangles sharing the diagonal from bottom-left to top-right cover the rectangle.
    append_corner(x1, y1, s1, t1);
    append_corner(x2, y1, s2, t1);
    append_corner(x1, y2, s1, t2);
    append_corner(x1, y2, s1, t2);
    append_corner(x2, y1, s2, t1);
    append_corner(x2, y2, s2, t2);
}

// draw_in_window() recorded the filters on a copy; this writes them back so the same filters are
// not set again on the next draw.
void record_filters(std::int32_t handle, const hardware_image& drawn)
{
    change_image(handle, [&drawn](hardware_image& image) {
        image.min_filter = drawn.min_filter;
        image.mag_filter = drawn.mag_filter;
    });
}

// Destination in picture pixels, mapped into the window through the
// placement; a reversed rectangle mirrors the image.
void draw_image(int x1, int y1, int x2, int y2, std::int32_t handle, int source_x1, int source_y1, int source_x2,
                int source_y2, int blend, int smooth)
{
    auto image = image_copy(handle);
    if (!image)
        return;
    // Swapping destination and source together keeps the destination ordered while the source runs
    // backward, and texture_span() then mirrors it.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(source_x1, source_x2);
    }
    if (y2 < y1) {
        std::swap(y1, y2);
        std::swap(source_y1, source_y2);
    }
    // Corners are rounded to the nearest window pixel; sizes are rounded up from any fraction
    // above 0.01, e.g. one pixel at scale 1.6 gives 2.59 and so 2 pixels.
    const int left = placement.left + static_cast<int>(std::nearbyint(static_cast<float>(x1) * placement.scale_x));
    const int top = placement.top + static_cast<int>(std::nearbyint(static_cast<float>(y1) * placement.scale_y));
    const int width = static_cast<int>(static_cast<float>(x2 - x1 + 1) * placement.scale_x + 0.99);
    const int height = static_cast<int>(static_cast<float>(y2 - y1 + 1) * placement.scale_y + 0.99);
    draw_in_window(left, top, left + width - 1, top + height - 1, *image, source_x1, source_y1, source_x2, source_y2,
                   blend, smooth);
    record_filters(handle, *image);
}

// The window outside the placement: black, from a 1 x 1 image of pixel 0.
void draw_bars(int window_w, int window_h)
{
    // Made once on first use and kept for later presentations; blending is off for the bars, so
    // the pixel's alpha of 0 does not matter.
    if (bars_image == 0) {
        static constexpr std::uint32_t black = 0;
        bars_image = new_hardware_img(1, 1, &black, 0);
    }
    auto image = image_copy(bars_image);
    if (!image)
        return;
    const auto bar = [&](int x1, int y1, int x2, int y2) {
        if (x2 >= x1 && y2 >= y1)
            draw_in_window(x1, y1, x2, y2, *image, 0, 0, 0, 0, 0, 0);
    };
    // Bars 1 means the picture is narrower than the window (left and right bars); any other
    // non-zero value gives top and bottom bars. A bar of no width, as when left is 0, is skipped.
    if (placement.bars == 1) {
        bar(0, 0, placement.left - 1, window_h - 1);
        bar(placement.right + 1, 0, window_w - 1, window_h - 1);
    } else {
        bar(0, 0, window_w - 1, placement.top - 1);
        bar(0, placement.bottom + 1, window_w - 1, window_h - 1);
    }
    record_filters(bars_image, *image);
    draw_batch();
}

void set_up_2d(int window_w, int window_h)
{
    // White vertex colour, so the texture's colours reach the window unchanged.
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glCullFace(GL_BACK);
    // Window pixels, (0, 0) at the top left corner, y growing downward.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, window_w, 0, window_h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the flip and shift a window y becomes window_h - y, so y 0 lands on the ortho top edge
    // and y window_h on its bottom edge.
    glScalef(1.0F, -1.0F, 1.0F);
    glTranslatef(0.0F, static_cast<GLfloat>(-window_h), 0.0F);
    glViewport(0, 0, window_w, window_h);
}

} // namespace

// Picks the slot to present under frame_choice_lock, the same lock take_slot() holds, so builder
// and presenter never claim one slot. Only a Ready slot newer than the Shown one counts; then
// every older Ready or Shown slot is freed, e.g. slots at 4 (Shown), 5 and 6 (Ready) leave 6 Shown
// and 4 and 5 Free. Without a newer one it returns the Shown slot (or -1) and false.
std::pair<int, bool> choose_picture()
{
    std::lock_guard lock(frame_choice_lock);
    int shown = -1;
    for (int i = 0; i < static_cast<int>(software_frames.size()); ++i) {
        if (software_frames[static_cast<std::size_t>(i)].frame_state.load() == FrameShown)
            shown = i;
    }
    std::int64_t newest_sequence = shown >= 0 ? software_frames[static_cast<std::size_t>(shown)].sequence.load() : 0;
    int newest = -1;
    for (int i = 0; i < static_cast<int>(software_frames.size()); ++i) {
        const auto& slot = software_frames[static_cast<std::size_t>(i)];
        if (slot.frame_state.load() == FrameReady && slot.sequence.load() > newest_sequence) {
            newest = i;
            newest_sequence = slot.sequence.load();
        }
    }
    // Reported after the choice and before any state change, which is where the lock test pauses
    // this side.
    pass_frame_choice_step(frame_choice_step::chosen);
    if (newest == -1)
        return {shown, false};
    for (auto& slot : software_frames) {
        const auto state = slot.frame_state.load();
        if ((state == FrameReady || state == FrameShown) && slot.sequence.load() < newest_sequence)
            slot.frame_state.store(FrameFree);
    }
    software_frames[static_cast<std::size_t>(newest)].frame_state.store(FrameShown);
    return {newest, true};
}

namespace {

void apply_display_mode_request()
{
    // A request of 0 returns to a window fixed at the picture's size; a non-zero request goes full
    // screen and its value becomes the placement mode; -1 means no request.
    if (full_screen_request == 0) {
        if (full_screen_mode != 0) {
            reshape_pending = 1;
            glutReshapeWindow(picture_width, picture_height);
            glutPostRedisplay();
            platform::set_window_fixed_size(picture_width, picture_height);
        }
        full_screen_mode = 0;
    } else {
        if (full_screen_mode == 0) {
            platform::clear_window_fixed_size();
            glutFullScreen();
        }
        full_screen_mode = full_screen_request;
    }
    full_screen_request = -1;
}

void present(int slot, bool new_picture)
{
    const software_frame& newest = software_frames[static_cast<std::size_t>(slot)];
    picture_width = newest.width;
    picture_height = newest.height;
    // The texture below is rebuilt only for a new picture; a forced or mode-driven presentation
    // redraws the texture it already has.
    force_present = 0;

    // Windowed, the window is always set back to the picture's size.
    if (full_screen_mode == 0 && full_screen_request == -1 &&
        (window_width != picture_width || window_height != picture_height)) {
        glutReshapeWindow(picture_width, picture_height);
        glutPostRedisplay();
        reshape_pending = 1;
    }
    // A display-mode request waits until the last size asked for is reported.
    if (reshape_pending == 0 && full_screen_request != -1)
        apply_display_mode_request();

    place_picture();
    make_window_the_target();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The old picture's texture is released before the new one is made, so the new texture may
    // reuse the same handle.
    if (new_picture && software_screen_hardware_frame != 0)
        free_hardware_img(software_screen_hardware_frame);
    if (new_picture || software_screen_hardware_frame == 0)
        software_screen_hardware_frame = new_hardware_img(picture_width, picture_height, newest.pixels, 0);
    if (software_screen_hardware_frame == 0) {
        show_alert("Invalid software_screen_hardware_frame!!");
    } else if (const auto image = image_copy(software_screen_hardware_frame); !image) {
        show_alert("Invalid software_screen_hardware_frame!");
    } else {
        draw_image(0, 0, picture_width - 1, picture_height - 1, software_screen_hardware_frame, 0, 0, image->width - 1,
                   image->height - 1, 0, placement.smooth);
        draw_batch();
    }

    if (placement.bars != 0)
        draw_bars(window_width, window_height);

    // Taken from the builder's counter, not the slot, so a build that finished without a picture
    // also counts as presented.
    last_presented_sequence = last_built_sequence.load();
    // While suspended the frame is drawn but not swapped to the screen.
    if (suspend_flag.load() == 0)
        glutSwapBuffers();
}

} // namespace

void present_picture()
{
    // An alert shown during a presentation could bring the display callback
    // back before this one has finished.
    if (presenting != 0)
        return;
    presenting = 1;
    const auto [slot, new_picture] = choose_picture();
    // Nothing changed when no build finished, no newer slot was claimed, and no mode request or
    // forced presentation waits; a slot of -1 means no picture was ever built.
    const bool nothing_to_do = last_built_sequence.load() == last_presented_sequence && !new_picture &&
                               full_screen_request == -1 && force_present == 0;
    if (slot >= 0 && !nothing_to_do)
        present(slot, new_picture);
    presenting = 0;
}

// Same-size pictures keep the record's defaults apart from right and bottom. Mode 0 keeps the
// picture at its own size, mode 2 keeps its ratio with bars, any other positive mode fills the
// window. E.g. 640 x 400 in 1920 x 1080: width 1728, left 96, right 1823, bars 1, both scales 2.7.
placement_record place_picture(int mode, int smooth, int w, int h, int W, int H)
{
    const bool stretch = mode > 0;
    const bool square = mode == 2;
    placement_record result;
    if (w == W && h == H) {
        result.right = w - 1;
        result.bottom = h - 1;
        return result;
    }
    // Both ratios are held in single precision; the products and quotients
    // below are worked in double, as 1024 / 1.6f must stay below 640.
    const float window_ratio = static_cast<float>(static_cast<double>(W) / H);
    const float picture_ratio = static_cast<float>(static_cast<double>(w) / h);
    if (!stretch) {
        result.right = w - 1;
        result.bottom = h - 1;
    } else if (!square || window_ratio == picture_ratio) {
        result.right = W - 1;
        result.bottom = H - 1;
    } else if (window_ratio > picture_ratio) {
        const int width = static_cast<int>(H * static_cast<double>(picture_ratio));
        result.left = W / 2 - width / 2;
        result.right = result.left + width - 1;
        result.bottom = H - 1;
        result.bars = 1;
    } else {
        // E.g. 640 x 400 in 1024 x 768: 1024 / 1.6f is just below 640, so height 639, top 65,
        // bottom 703.
        const int height = static_cast<int>(W / static_cast<double>(picture_ratio));
        result.top = H / 2 - height / 2;
        result.bottom = result.top + height - 1;
        result.right = W - 1;
        result.bars = 2;
    }
    result.scale_x = static_cast<float>(static_cast<double>(result.right - result.left + 1) / w);
    result.scale_y = static_cast<float>(static_cast<double>(result.bottom - result.top + 1) / h);
    // Smoothing only applies when the picture is stretched.
    result.smooth = stretch ? smooth : 0;
    return result;
}

void place_picture()
{
    placement =
        place_picture(full_screen_mode, full_screen_smooth, picture_width, picture_height, window_width, window_height);
}

void set_render_mode(int mode)
{
    // Waiting triangles were made under the old mode, so they are drawn before switching; only
    // Render2D has any set-up.
    if (mode == current_render_mode)
        return;
    draw_batch();
    if (mode == Render2D)
        set_up_2d(window_width, window_height);
    current_render_mode = mode;
}

// Widens width and height in place to the next powers of two, e.g. 640 x 400 to 1024 x 512, and
// returns the original pointer when they already are. The returned buffer is reused and stays
// valid only until the next call.
const std::uint32_t* pad_to_power_of_two(int& width, int& height, const std::uint32_t* pixels)
{
    const int w = width;
    const int h = height;
    const int padded_w = static_cast<int>(std::bit_ceil(static_cast<unsigned>(w)));
    const int padded_h = static_cast<int>(std::bit_ceil(static_cast<unsigned>(h)));
    if (padded_w == w && padded_h == h)
        return pixels;
    const auto needed = static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(padded_h);
    if (padding_buffer.size() < needed)
        padding_buffer.resize(needed);
    const auto at = [padded_w](int x, int y) { return static_cast<std::size_t>(y) * padded_w + x; };
    for (int y = 0; y < h; ++y) {
        std::copy_n(pixels + static_cast<std::size_t>(y) * w, w, padding_buffer.begin() + static_cast<std::ptrdiff_t>(at(0, y)));
        // One extra column and one extra row copy the picture's edge, so linear filtering just
        // past the last texel finds the edge colour.
        if (padded_w > w)
            padding_buffer[at(w, y)] = pixels[static_cast<std::size_t>(y) * w + w - 1];
    }
    // Row h repeats row h - 1, the column right of the picture included
    // when there is one; nothing is written past the end of row h.
    if (padded_h > h) {
        const int count = padded_w > w ? w + 1 : w;
        std::copy_n(padding_buffer.begin() + static_cast<std::ptrdiff_t>(at(0, h - 1)), count,
                    padding_buffer.begin() + static_cast<std::ptrdiff_t>(at(0, h)));
    }
    width = padded_w;
    height = padded_h;
    return padding_buffer.data();
}

std::int32_t new_hardware_img(int width, int height, const std::uint32_t* pixels, int)
{
    std::int32_t handle = 0;
    {
        // The handle is reserved under the lock first, so the texture calls below run without
        // holding it.
        std::lock_guard lock(hardware_images_lock);
        auto free_slot = std::find_if(hardware_images.begin(), hardware_images.end(),
                                      [](const auto& entry) { return !entry.has_value(); });
        if (free_slot == hardware_images.end())
            free_slot = hardware_images.insert(hardware_images.end(), std::nullopt);
        hardware_image& image = free_slot->emplace();
        image.width = width;
        image.height = height;
        handle = static_cast<std::int32_t>(free_slot - hardware_images.begin()) + 1;
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Clears any earlier pending error, so the check after glTexImage2D sees only that call's
    // result.
    glGetError();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    std::int32_t kind = OwnSize;
    int texture_width = 0;
    int texture_height = 0;
    // Tries the picture at its own size, then padded to powers of two, then mipmaps built at its
    // own size.
    if (glGetError() != GL_NO_ERROR) {
        texture_width = width;
        texture_height = height;
        const std::uint32_t* padded = pad_to_power_of_two(texture_width, texture_height, pixels);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture_width, texture_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, padded);
        kind = PaddedToPowerOfTwo;
        if (glGetError() != GL_NO_ERROR) {
            gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
                show_alert("gluBuild2DMipmaps failed");
                show_alert(std::to_string(error));
            }
            kind = Mipmapped;
            texture_width = width;
            texture_height = height;
        }
    }
    change_image(handle, [&](hardware_image& image) {
        image.texture = texture;
        image.image_kind = kind;
        image.texture_width = texture_width;
        image.texture_height = texture_height;
    });
    // Texture creation left the new texture bound, so the cache is marked unknown.
    bound_texture = 0;
    return handle;
}

void free_hardware_img(std::int32_t handle)
{
    const auto image = image_copy(handle);
    if (!image) {
        show_alert("free_hardware_img: image does not exist");
        return;
    }
    // Triangles waiting to be drawn may still use this texture, so they are drawn before it is
    // deleted.
    draw_batch();
    if (image->framebuffer != 0)
        glDeleteFramebuffersEXT(1, &image->framebuffer);
    if (image->renderbuffer != 0)
        glDeleteRenderbuffersEXT(1, &image->renderbuffer);
    glDeleteTextures(1, &image->texture);
    if (bound_texture == image->texture)
        bound_texture = 0;
    std::lock_guard lock(hardware_images_lock);
    // Emptying the entry lets new_hardware_img() hand this handle out again.
    hardware_images[static_cast<std::size_t>(handle - 1)].reset();
}

// Marks the cached drawing state unknown, so the next draw sets target, mode, texture and blending
// again; images and waiting triangles are untouched.
void reset_presentation()
{
    current_render_mode = RenderNone;
    current_target = NoTarget;
    bound_texture = 0;
    current_blend = -1;
}

} // namespace console
