/*
 * Sleeps whole milliseconds on the calling thread; zero or less only yields.
 */
#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace platform {

void sleep_ms(int ms)
{
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
