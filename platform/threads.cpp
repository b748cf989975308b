/*
 * Starts each body on a detached thread that nothing joins.
 */
#include "platform/threads.h"

#include <thread>

namespace platform {

void start_thread(void (*body)())
{
    std::thread(body).detach();
}

} // namespace platform
