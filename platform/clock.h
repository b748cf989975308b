// clock.h: elapsed real time, in place of the C run time's clock, which on
// Linux counts processor time.
#pragma once

#include <cstdint>

namespace platform {

// Whole milliseconds of real time since the process started (monotonic).
std::int64_t ms_clock();

// Tests set the clock; production never calls this. Gives the old source.
using ClockSource = std::int64_t (*)();
ClockSource set_ms_clock_source(ClockSource source);

} // namespace platform
