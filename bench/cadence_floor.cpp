// cadence_floor.cpp: the floor that the running drill's idle processor time
// and resident set are measured against. It keeps the console's cadence and
// nothing of the drill: a 640 x 400 window whose picture, a texture, is drawn
// as the presentation draws it and swapped at every second 16 ms tick, with a
// new texture at every eighth drawing; the timer-event thread's 1 ms poll;
// the housekeeping turn's 15 ms + 1 ms sleep; the answer entry's 10 ms poll;
// and an open audio device with its context.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <GL/freeglut.h>

namespace {

using namespace std::chrono_literals;

constexpr int WindowDisplayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
constexpr int Width = 640;
constexpr int Height = 400;
constexpr unsigned TickMs = 16;
constexpr int TicksPerDrawing = 2;
constexpr int DrawingsPerPicture = 8;

std::atomic<bool> stopping = false;
// Read by the polling threads, so that their loops are not empty.
std::atomic<int> pictures = 0;

std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
GLuint texture = 0;
int ticks = 0;
int drawings = 0;
bool announced = false;

// Each picture differs from the last, as a blink or an echoed key does.
void next_picture()
{
    const int picture = pictures.fetch_add(1);
    const std::uint32_t ink = (picture & 1) != 0 ? 0xFFAAAAAA : 0xFF000000;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            pixels[static_cast<std::size_t>(y) * Width + x] = ink;
    if (texture != 0)
        glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Window pixels, (0, 0) at the top left corner, y growing downward.
void set_up_2d()
{
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Width, 0, Height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0F, -1.0F, 1.0F);
    glTranslatef(0.0F, -static_cast<GLfloat>(Height), 0.0F);
    glViewport(0, 0, Width, Height);
}

void draw()
{
    if (drawings++ % DrawingsPerPicture == 0)
        next_picture();
    // Two triangles over the whole window, sampled a hundredth of a texel
    // inside the picture's edges.
    static constexpr std::array<GLint, 12> corners{0, 0, Width, 0, 0, Height, 0, Height, Width, 0, Width, Height};
    constexpr GLfloat s1 = 0.01F / Width;
    constexpr GLfloat s2 = (Width - 0.01F) / Width;
    constexpr GLfloat t1 = 0.01F / Height;
    constexpr GLfloat t2 = (Height - 0.01F) / Height;
    static constexpr std::array<GLfloat, 12> coordinates{s1, t1, s2, t1, s1, t2, s1, t2, s2, t1, s2, t2};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glVertexPointer(2, GL_INT, 8, corners.data());
    glTexCoordPointer(2, GL_FLOAT, 8, coordinates.data());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glutSwapBuffers();
    // The bench starts measuring once the window has been drawn.
    if (!announced) {
        announced = true;
        std::puts("drawn");
        std::fflush(stdout);
    }
}

void tick(int)
{
    if (++ticks % TicksPerDrawing == 0)
        glutPostRedisplay();
    glutTimerFunc(TickMs, &tick, 0);
}

// A thread that wakes after each pause and looks at shared state, as the
// console's waiting threads do.
template <class Pause>
std::jthread poller(Pause pause)
{
    return std::jthread([pause] {
        int seen = 0;
        while (!stopping.load()) {
            pause();
            seen = pictures.load();
        }
        static_cast<void>(seen);
    });
}

} // namespace

int main(int argc, char** argv)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return 111;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr)
        return 222;
    alcMakeContextCurrent(context);

    glutInit(&argc, argv);
    glutInitDisplayMode(WindowDisplayMode);
    glutInitWindowSize(Width, Height);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Cadence floor");
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    set_up_2d();
    glutDisplayFunc(&draw);
    glutTimerFunc(TickMs, &tick, 0);

    {
        const auto timer_event = poller([] { std::this_thread::sleep_for(1ms); });
        const auto housekeeping = poller([] {
            std::this_thread::sleep_for(15ms);
            std::this_thread::sleep_for(1ms);
        });
        const auto answer_wait = poller([] { std::this_thread::sleep_for(10ms); });
        glutMainLoop();
        stopping = true;
    }

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return 0;
}
