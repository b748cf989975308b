// The display named on the command line, as the window library reads it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/window_display.h"

namespace {

struct Case {
    std::vector<std::string> arguments; // after the program's name
    std::optional<std::string> display;
};

std::optional<std::string> display_of(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "multiplication-drill");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return platform::window_display_argument(static_cast<int>(arguments.size()), argv.data());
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

} // namespace
