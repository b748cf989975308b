/*
 * Reads the program's path from the /proc/self/exe link, empty on any error, and changes the
 * working directory with chdir.
 */
#include "platform/program_path.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace platform {

std::string program_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string{} : path.string();
}

bool change_directory(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

} // namespace platform
