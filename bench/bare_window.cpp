// bare_window.cpp: the floor of the drill's resident set: a process that only
// opens the audio device with its context and a 640 x 400 window of the same
// kind as the drill's, draws it, and waits to be ended.
#include <cstdio>
#include <cstdlib>

#include <AL/al.h>
#include <AL/alc.h>
#include <GL/freeglut.h>

namespace {

constexpr int WindowDisplayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
constexpr unsigned RedrawMs = 16;
bool announced = false;

void draw()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
    // The bench reads the resident set once the window has been drawn.
    if (!announced) {
        announced = true;
        std::puts("drawn");
        std::fflush(stdout);
    }
}

void tick(int)
{
    glutPostRedisplay();
    glutTimerFunc(RedrawMs, &tick, 0);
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
    glutInitWindowSize(640, 400);
    glutCreateWindow("Bare");
    glutDisplayFunc(&draw);
    glutTimerFunc(RedrawMs, &tick, 0);
    glutMainLoop();
    return 0;
}
