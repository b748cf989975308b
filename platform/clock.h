// clock.h: elapsed real time, in place of the C run time's clock, which on
// Linux counts processor time.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Whole milliseconds of real time since the process started (monotonic).
std::int64_t ms_clock();

// Tests set the clock; production never calls this. Gives the old source.
using ClockSource = std::int64_t (*)();
ClockSource set_ms_clock_source(ClockSource source);

// Whole seconds of the calendar clock, as the C run time's time() gives
// them, or -1 when the clock fails. Read from the precise real-time clock:
// time() reads the coarse one, which shows a new second only at the kernel's
// next tick, milliseconds after it began.
std::time_t calendar_seconds();

// Tests set the calendar clock too; gives the old source.
using CalendarSource = std::time_t (*)();
CalendarSource set_calendar_source(CalendarSource source);

} // namespace platform
