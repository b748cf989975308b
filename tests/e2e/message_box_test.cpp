// message_box_test.cpp: the real SDL box under Xvfb, played as a learner and
// a window manager would: Escape through XTEST, the close button's request,
// then a button chosen with Return or a click.
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

// Before X11's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

constexpr const char* ProbeProgram = MESSAGE_BOX_PROBE;
constexpr const char* BoxCaption = "Box probe";
// SDL's default colour scheme fills its buttons with this, and writes the
// label of the button under the pointer in the other.
constexpr unsigned long ButtonBackground = 0x696663;
constexpr unsigned long PointedLabel = 0xCDCA35;

void pause_for(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

std::string read_log(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Button {
    int x = 0; // centre, in the box's coordinates
    int y = 0;
};

// A connection of the test's own to the probe's server.
class BoxScreen {
public:
    explicit BoxScreen(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
    {
        XSetErrorHandler(&ignore_x_errors);
    }
    ~BoxScreen()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    BoxScreen(const BoxScreen&) = delete;
    BoxScreen& operator=(const BoxScreen&) = delete;
    bool connected() const { return m_display != nullptr; }

    // The viewable box, if one is up.
    std::optional<Window> find_box()
    {
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            char* name = nullptr;
            if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && XFetchName(m_display, children[i], &name) != 0 &&
                name != nullptr && std::string(name) == BoxCaption)
                found = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The box's buttons from left to right, once it is drawn.
    std::vector<Button> buttons(Window box)
    {
        std::vector<Button> found;
        XWindowAttributes attributes{};
        const auto image = picture(box, attributes);
        if (!image)
            return found;
        // Columns holding button background, grouped into runs: one a button.
        int run_start = -1;
        int top = attributes.height;
        int bottom = -1;
        for (int x = 0; x <= attributes.width; ++x) {
            bool column_hit = false;
            for (int y = 0; x < attributes.width && y < attributes.height; ++y) {
                if ((XGetPixel(image.get(), x, y) & 0xFFFFFF) == ButtonBackground) {
                    column_hit = true;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            if (column_hit && run_start < 0)
                run_start = x;
            if (!column_hit && run_start >= 0) {
                found.push_back({(run_start + x - 1) / 2, (top + bottom) / 2});
                run_start = -1;
                top = attributes.height;
                bottom = -1;
            }
        }
        return found;
    }

    // Whether the label of a button under the pointer is drawn.
    bool pointed(Window box)
    {
        XWindowAttributes attributes{};
        const auto image = picture(box, attributes);
        bool found = false;
        for (int y = 0; image && y < attributes.height && !found; ++y)
            for (int x = 0; x < attributes.width && !found; ++x)
                found = (XGetPixel(image.get(), x, y) & 0xFFFFFF) == PointedLabel;
        return found;
    }

    struct ImageDeleter {
        void operator()(XImage* image) const { XDestroyImage(image); }
    };
    // The box's picture as the server holds it, with its size; none once the
    // box is gone.
    std::unique_ptr<XImage, ImageDeleter> picture(Window box, XWindowAttributes& attributes)
    {
        if (XGetWindowAttributes(m_display, box, &attributes) == 0)
            return nullptr;
        return std::unique_ptr<XImage, ImageDeleter>(XGetImage(m_display, box, 0, 0, static_cast<unsigned>(attributes.width),
                                                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    }

    // From now on the box's end is seen (its id may come back with the next
    // box).
    void watch(Window box)
    {
        XSelectInput(m_display, box, StructureNotifyMask);
        XSync(m_display, False);
    }
    bool ended(Window box)
    {
        XEvent event{};
        return XCheckTypedWindowEvent(m_display, box, DestroyNotify, &event) == True;
    }
    bool wait_end(Window box, milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!ended(box)) {
            if (Clock::now() >= deadline)
                return false;
            pause_for(milliseconds{5});
        }
        return true;
    }

    // Waits until the watched box draws a button under the pointer; false
    // at once when the box ends first.
    bool wait_pointed(Window box, milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!pointed(box)) {
            if (ended(box) || Clock::now() >= deadline)
                return false;
            pause_for(milliseconds{5});
        }
        return true;
    }

    // Waits for a drawn box with this many buttons.
    std::optional<Window> wait_for_box(std::size_t button_count, milliseconds limit = StartLimit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (const auto box = find_box(); box && buttons(*box).size() == button_count)
                return box;
            pause_for(milliseconds{20});
        }
        return std::nullopt;
    }

    void press(Window box, KeySymbol symbol)
    {
        XSetInputFocus(m_display, box, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    void point_at(Window box, Button button)
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, box, DefaultRootWindow(m_display), button.x, button.y, &x, &y, &child);
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }

    void click(Window box, Button button)
    {
        point_at(box, button);
        pause_for(milliseconds{50});
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    void request_close(Window box) { send_delete_request(m_display, box); }

private:
    Display* m_display;
};

struct ProbeRun {
    explicit ProbeRun(const char* kind)
        : server(directory.path()),
          probe(std::vector<std::string>{ProbeProgram, kind},
                std::vector<std::string>{"DISPLAY=" + server.display(), "PATH=/usr/bin:/bin"},
                directory.path() / "probe.log"),
          screen(server.display())
    {
    }
    std::string output() const { return read_log(directory.path() / "probe.log"); }

    TempDir directory;
    XServer server;
    ChildProcess probe;
    BoxScreen screen;
};

enum class Choice { ReturnKey, ClickOnNo };

struct YesNoCase {
    const char* name;
    Choice choice;
    const char* answer;
};

void PrintTo(const YesNoCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReportBox : public testing::TestWithParam<YesNoCase> {};

TEST_P(ReportBox, EscapeAndTheCloseButtonChooseNothingUntilAButtonIsChosen)
{
    const YesNoCase& c = GetParam();
    ProbeRun run("yesno");
    ASSERT_TRUE(run.screen.connected());
    auto box = run.screen.wait_for_box(2);
    ASSERT_TRUE(box) << "no Yes/No box appeared: " << run.output();

    // The box reads its events in their order: a button it lights up under
    // the pointer after Escape shows that it stood through the Escape.
    const auto first_buttons = run.screen.buttons(*box);
    ASSERT_EQ(first_buttons.size(), 2U);
    run.screen.watch(*box);
    ASSERT_FALSE(run.screen.pointed(*box)) << "a button lit before the pointer moved";
    run.screen.press(*box, XK_Escape);
    run.screen.point_at(*box, first_buttons.front());
    ASSERT_TRUE(run.screen.wait_pointed(*box, ScreenLimit)) << "the box went on Escape: " << run.output();

    // SDL's box ends on the request, and the console shows it again.
    run.screen.request_close(*box);
    ASSERT_TRUE(run.screen.wait_end(*box, ScreenLimit)) << "the box stayed on the close button";
    box = run.screen.wait_for_box(2, ScreenLimit);
    ASSERT_TRUE(box) << "the box went on the close button: " << run.output();

    if (c.choice == Choice::ReturnKey) {
        run.screen.press(*box, XK_Return);
    } else {
        const auto buttons = run.screen.buttons(*box);
        ASSERT_EQ(buttons.size(), 2U);
        run.screen.click(*box, buttons.back());
    }
    EXPECT_EQ(run.probe.wait(ExitLimit), 0) << run.output();
    EXPECT_EQ(run.output(), std::string("answer ") + c.answer + "\n");
}

INSTANTIATE_TEST_SUITE_P(MessageBox, ReportBox,
                         testing::Values(YesNoCase{"ReturnIsYes", Choice::ReturnKey, "Yes"},
                                         YesNoCase{"ClickOnNo", Choice::ClickOnNo, "No"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An OK box has one answer: its close button gives it, as Escape does.
TEST(MessageBox, OkBoxClosedGivesOk)
{
    ProbeRun run("ok");
    ASSERT_TRUE(run.screen.connected());
    const auto box = run.screen.wait_for_box(1);
    ASSERT_TRUE(box) << "no OK box appeared: " << run.output();
    run.screen.request_close(*box);
    EXPECT_EQ(run.probe.wait(ExitLimit), 0) << run.output();
    EXPECT_EQ(run.output(), "answer Ok\n");
}

} // namespace
} // namespace e2e
