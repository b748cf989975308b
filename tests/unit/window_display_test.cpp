// The display named on the command line, as the window library reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_display.h"

namespace {

struct Case {
    std::vector<std::string> arguments; // after the program's name
    std::optional<std::string> display;
};

// A command line as main is given it, after the program's name.
class CommandLine {
public:
    explicit CommandLine(const std::vector<std::string>& arguments) : m_arguments(arguments)
    {
        m_arguments.insert(m_arguments.begin(), "multiplication-drill");
        for (auto& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_arguments.size()); }
    char** argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
};

std::optional<std::string> display_of(const std::vector<std::string>& arguments)
{
    CommandLine line(arguments);
    return platform::window_display_argument(line.argc(), line.argv());
}

TEST(WindowDisplayArgument, FindsTheNameTheWindowLibraryTakes)
{
    const Case cases[] = {
        {{}, std::nullopt},
        {{"-display", ":5"}, ":5"},
        {{"-iconic", "-display", "host:1.0", "-sync"}, "host:1.0"},
        {{"-display", ":1", "-display", ":2"}, ":2"},
        // A value of -geometry is no option, even when it reads like one.
        {{"-geometry", "-display", ":3"}, std::nullopt},
        {{"-geometry", "640x400", "-display", ":3"}, ":3"},
        {{"-display"}, std::nullopt},
        {{"--display", ":4", "-DISPLAY", ":4", "display", ":4"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += " " + argument;
        EXPECT_EQ(display_of(c.arguments), c.display) << "arguments:" << shown;
    }
}

// The program's name is never an option.
TEST(WindowDisplayArgument, SkipsTheProgramsName)
{
    std::string name = "-display";
    std::string value = ":7";
    char* argv[] = {name.data(), value.data(), nullptr};
    EXPECT_EQ(platform::window_display_argument(2, argv), std::nullopt);
}

// What DISPLAY says afterwards, given it named ":1" before.
std::optional<std::string> display_after(const std::vector<std::string>& arguments)
{
    const char* saved = std::getenv("DISPLAY");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("DISPLAY", ":1", 1);
    CommandLine line(arguments);
    platform::follow_window_display(line.argc(), line.argv());
    const char* after = std::getenv("DISPLAY");
    std::optional<std::string> result = after ? std::optional<std::string>(after) : std::nullopt;
    if (before)
        setenv("DISPLAY", before->c_str(), 1);
    else
        unsetenv("DISPLAY");
    return result;
}

// The key states and the message boxes open their connections by DISPLAY.
TEST(FollowWindowDisplay, PointsDisplayAtTheWindowsServer)
{
    EXPECT_EQ(display_after({"-display", ":9"}), ":9");
    EXPECT_EQ(display_after({}), ":1");
    EXPECT_EQ(display_after({"-display"}), ":1");
}

} // namespace
