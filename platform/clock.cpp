/*
 * Gives elapsed milliseconds from the steady clock and calendar seconds from CLOCK_REALTIME, each
 * through an atomic function pointer a test can swap; a null source restores the default, and each
 * setter returns the source it replaced.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

#include <time.h>

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;
// Set during static initialization, so ms_clock counts from then.
const Steady::time_point process_start = Steady::now();

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - process_start).count();
}

std::atomic<ClockSource> clock_source{&steady_ms};

std::time_t real_time_seconds()
{
    timespec now{};
    // Failure gives -1, the value time() gives on failure.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return static_cast<std::time_t>(-1);
    return now.tv_sec;
}

std::atomic<CalendarSource> calendar_source{&real_time_seconds};

} // namespace

std::int64_t ms_clock()
{
    return clock_source.load(std::memory_order_relaxed)();
}

ClockSource set_ms_clock_source(ClockSource source)
{
    return clock_source.exchange(source ? source : &steady_ms);
}

std::time_t calendar_seconds()
{
    return calendar_source.load(std::memory_order_relaxed)();
}

CalendarSource set_calendar_source(CalendarSource source)
{
    return calendar_source.exchange(source ? source : &real_time_seconds);
}

} // namespace platform
