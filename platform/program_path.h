// program_path.h: in place of GetModuleFileNameA and _chdir.
#pragma once

#include <string>

namespace platform {

// The full path of the program's own file; empty when it cannot be read.
std::string program_path();

// Changes the working directory; the outcome is the caller's to ignore.
bool change_directory(const std::string& path);

} // namespace platform
