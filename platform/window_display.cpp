/*
 * Finds the display the window library will open from the command line and exports it as DISPLAY,
 * overwriting any value, so the process's other X connections open on the same screen.
 */
#include "platform/window_display.h"

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> window_display_argument(int argc, char** argv)
{
    std::optional<std::string> name;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-geometry") {
            // Skips the value, so a "-display" there is no option.
            ++i;
        } else if (argument == "-display") {
            // Without a name the window library ends the run itself.
            if (++i >= argc)
                return std::nullopt;
            name = argv[i];
        }
    }
    return name;
}

void follow_window_display(int argc, char** argv)
{
    if (const auto name = window_display_argument(argc, argv))
        setenv("DISPLAY", name->c_str(), 1);
}

} // namespace platform
