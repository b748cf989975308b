// events.h: the shared flags, runtime errors and the event check that the
// drill makes after every statement. No screen, no keys, no window.
#pragma once

#include <atomic>
#include <cstdint>

namespace console {

// Every setter stores its cause before it sets event_flag (release); the
// drill reads event_flag with acquire, so the cause is visible to the check.
extern std::atomic<std::int32_t> event_flag;
extern std::atomic<std::int32_t> pending_error;
extern std::atomic<std::uint32_t> error_line;
extern std::atomic<std::uint8_t> stop_flag;
extern std::atomic<std::uint8_t> suspend_flag;
extern std::atomic<std::uint8_t> close_request;
extern std::atomic<std::uint32_t> exit_request;
extern std::atomic<std::uint32_t> thread_acks;

// Closing may be held off by a program; the drill never takes the hold.
extern std::atomic<bool> closing_held;

constexpr std::uint32_t DrillThreadAck = 1;
constexpr std::uint32_t TimerThreadAck = 2;
constexpr std::int32_t IllegalFunctionCall = 5;
constexpr std::int32_t DivisionByZero = 11;

// True while an error waits to be reported; the console operations that
// print, read or wait then return at once.
inline bool error_pending() noexcept
{
    return pending_error.load(std::memory_order_acquire) != 0;
}

// Records a runtime error; a critical code shows its box and ends the process.
//  - raise_error(5) with nothing pending: pending_error 5, event_flag 1
//  - raise_error(0) with nothing pending: pending_error 5
//  - raise_error(9) while 5 is pending: dropped
//  - raise_error(516): box "Critical Error #16" / "Out of memory", exit
void raise_error(std::int32_t code);

// Called by the drill after a statement while event_flag is set, and by
// wait_seconds after each slice with line 0. Returns only when the drill is
// to go on.
void event_check(std::uint32_t line);

// Shows the pending error's box; returns only after Yes.
void report_error();

// The drill thread's acknowledgement of a stop: never returns.
[[noreturn]] void park_thread();

// Installed for SIGFPE by the drill.
extern "C" void arithmetic_fault_handler(int signal_number);

// True for the codes whose box ends the process at once.
bool is_critical(std::int32_t code) noexcept;

// The message of a code as the report box shows it.
const char* error_message(std::int32_t code) noexcept;

// Sets every flag back to 0; for the start of a unit test.
void reset_flags() noexcept;

} // namespace console
