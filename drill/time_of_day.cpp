/*
 * Gives seconds since local midnight from a time base recorded once and the elapsed millisecond
 * clock, so no calendar call is made per reading. record_time_base must run first; time_of_day
 * checks the pending error and its argument, then time_of_day_at does the arithmetic alone.
 */
#include "drill/time_of_day.h"

#include <cmath>
#include <ctime>

#include "console/events.h"
#include "platform/clock.h"

namespace drill {
namespace {

constexpr std::uint32_t MsPerDay = 86400000;
constexpr double MsPerSecond = 1000.0;
constexpr double StepsPerSecond = 18.2;
constexpr std::uint32_t SecondsPerHour = 3600;
constexpr std::uint32_t SecondsPerMinute = 60;
constexpr std::time_t ClockFailure = static_cast<std::time_t>(-1);

// Ties go to the even neighbour, as under the default rounding mode.
double round_half_even(double value)
{
    return std::nearbyint(value);
}

} // namespace

TimeBase time_base;

void record_time_base()
{
    const std::time_t first = platform::calendar_seconds();
    std::time_t kept = 0;
    // A failed first read skips the wait and keeps 0.
    if (first != ClockFailure) {
        // Busy: a sleep could overshoot the start of the second.
        do
            kept = platform::calendar_seconds();
        while (kept == first);
        if (kept == ClockFailure)
            kept = 0;
    }
    // Read straight after the second changes, so start_clock_ms pairs with a whole second of the
    // day.
    time_base.start_clock_ms = static_cast<std::uint32_t>(platform::ms_clock());

    std::tm local{};
    if (localtime_r(&kept, &local) != nullptr) {
        const auto seconds = static_cast<std::uint32_t>(local.tm_hour) * SecondsPerHour
            + static_cast<std::uint32_t>(local.tm_min) * SecondsPerMinute + static_cast<std::uint32_t>(local.tm_sec);
        // At most 86399 seconds, so the product, 86399000, fits 32 bits.
        time_base.start_ms_of_day = seconds * 1000;
    } else {
        time_base.start_ms_of_day = 0;
    }
}

double time_of_day_at(std::uint32_t clock_ms, const TimeBase& base, double accuracy, std::int32_t given)
{
    // Unsigned wrap-around keeps the count right across the clock's 32-bit overflow.
    const std::uint32_t ms_of_day = (clock_ms - base.start_clock_ms + base.start_ms_of_day) % MsPerDay;
    const double seconds = ms_of_day / MsPerSecond;
    if (given == 0) {
        // Example: 1 s gives 18.2 steps, rounded to 18, and 18/18.2 is about 0.989, then narrowed
        // to float.
        const double steps = round_half_even(seconds * StepsPerSecond);
        return static_cast<double>(static_cast<float>(steps / StepsPerSecond));
    }
    if (accuracy <= 0.0)
        return 0.0;
    const double per_second = 1.0 / accuracy;
    // Example: accuracy 0.5 gives 2 per second; 12.3 s gives 24.6, rounded to 25, so 12.5.
    return round_half_even(seconds * per_second) / per_second;
}

double time_of_day(double accuracy, std::int32_t given)
{
    if (console::error_pending())
        return 0.0;
    if (given != 0 && accuracy <= 0.0) {
        console::raise_error(console::IllegalFunctionCall);
        return 0.0;
    }
    return time_of_day_at(static_cast<std::uint32_t>(platform::ms_clock()), time_base, accuracy, given);
}

} // namespace drill
