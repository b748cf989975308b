#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;
const Steady::time_point process_start = Steady::now();

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - process_start).count();
}

std::atomic<ClockSource> clock_source{&steady_ms};

} // namespace

std::int64_t ms_clock()
{
    return clock_source.load(std::memory_order_relaxed)();
}

ClockSource set_ms_clock_source(ClockSource source)
{
    return clock_source.exchange(source ? source : &steady_ms);
}

} // namespace platform
