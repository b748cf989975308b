// time_of_day.h: seconds since local midnight in steps of 1/18.2 s, counted
// from a time base recorded once at start-up.
#pragma once

#include <cstdint>

namespace drill {

struct TimeBase {
    std::uint32_t start_clock_ms = 0;
    std::uint32_t start_ms_of_day = 0;
};
extern TimeBase time_base;

// Start-up: waits for the calendar clock's next second and records it, with
// the elapsed clock read the moment the second is seen to change.
void record_time_base();

double time_of_day(double accuracy, std::int32_t given);

// The arithmetic of time_of_day for a clock reading, without the pending
// error: time_of_day_at(45296789 ms of day) gives 45296.8125.
double time_of_day_at(std::uint32_t clock_ms, const TimeBase& base, double accuracy, std::int32_t given);

} // namespace drill
