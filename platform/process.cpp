#include "platform/process.h"

#include <cstdlib>

namespace platform {

void end_process(int status)
{
    std::exit(status);
}

} // namespace platform
