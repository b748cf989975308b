#include "console/events.h"

#include <string>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/sleep.h"

namespace console {

std::atomic<std::int32_t> event_flag{0};
std::atomic<std::int32_t> pending_error{0};
std::atomic<std::uint32_t> error_line{0};
std::atomic<std::uint8_t> stop_flag{0};
std::atomic<std::uint8_t> suspend_flag{0};
std::atomic<std::uint8_t> close_request{0};
std::atomic<std::uint32_t> exit_request{0};
std::atomic<std::uint32_t> thread_acks{0};
std::atomic<bool> closing_held{false};

namespace {

constexpr std::int32_t OutOfMemoryFirst = 257;
constexpr std::int32_t OutOfMemoryTableFirst = 502;
constexpr std::int32_t OutOfMemoryTableLast = 518;
constexpr std::int32_t OutOfMemoryNumberBase = 500;
constexpr std::uint32_t FinalReportFirst = 300;
constexpr std::uint32_t FinalReportLast = 313;

constexpr int PauseWaitMs = 10;
constexpr int ParkSleepMs = 16;

// A failure must not end the process as if it had succeeded.
constexpr int FailureStatus = 1;

bool is_final_report(std::uint32_t code) noexcept
{
    return code >= FinalReportFirst && code <= FinalReportLast;
}

[[noreturn]] void show_critical_error(std::int32_t code)
{
    platform::BoxRequest box;
    if (code == DivisionByZero)
        box.caption = "Critical Error";
    else if (code == OutOfMemoryFirst)
        box.caption = "Critical Error #1";
    else
        box.caption = "Critical Error #" + std::to_string(code - OutOfMemoryNumberBase);
    box.text = error_message(code);
    box.buttons = platform::BoxButtons::Ok;
    box.system_modal = true;
    platform::show_message_box(box);
    platform::end_process(FailureStatus);
}

} // namespace

bool is_critical(std::int32_t code) noexcept
{
    return code == DivisionByZero || code == OutOfMemoryFirst ||
           (code >= OutOfMemoryTableFirst && code <= OutOfMemoryTableLast);
}

const char* error_message(std::int32_t code) noexcept
{
    if (code == IllegalFunctionCall)
        return "Illegal function call";
    if (code == DivisionByZero)
        return "Division by zero";
    if (is_critical(code))
        return "Out of memory";
    return "Unprintable error";
}

void raise_error(std::int32_t code)
{
    if (is_critical(code))
        show_critical_error(code);
    if (code < 1)
        code = IllegalFunctionCall;
    // The first error stays until it is reported; later ones are dropped.
    std::int32_t none = 0;
    if (pending_error.compare_exchange_strong(none, code, std::memory_order_acq_rel))
        event_flag.store(1, std::memory_order_release);
}

void event_check(std::uint32_t line)
{
    // Clearing with a read-modify-write orders the clear before the reads of
    // the causes: a cause posted from now on raises the flag again.
    event_flag.exchange(0, std::memory_order_acq_rel);

    while (suspend_flag.load(std::memory_order_acquire) != 0 || stop_flag.load(std::memory_order_acquire) != 0) {
        if (stop_flag.load(std::memory_order_acquire) != 0)
            park_thread();
        platform::sleep_ms(PauseWaitMs);
    }

    if (pending_error.load(std::memory_order_acquire) != 0) {
        error_line.store(line, std::memory_order_relaxed);
        report_error();
        return;
    }
    // No handlers of key or timed events are ever registered, so there is
    // nothing to dispatch.
}

void report_error()
{
    const std::int32_t code = pending_error.load(std::memory_order_acquire);
    const auto unsigned_code = static_cast<std::uint32_t>(code);
    const bool final_report = is_final_report(unsigned_code);

    platform::BoxRequest box;
    box.text = "Line:" + std::to_string(error_line.load(std::memory_order_relaxed)) + "\n" + error_message(code);
    if (!final_report)
        box.text += "\nContinue?";

    if (final_report) {
        box.caption = "Critical Error #" + std::to_string(unsigned_code);
        box.buttons = platform::BoxButtons::Ok;
        box.system_modal = false;
        platform::show_message_box(box);
        platform::end_process(FailureStatus);
    }

    box.caption = "Unhandled Error #" + std::to_string(unsigned_code);
    box.buttons = platform::BoxButtons::YesNo;
    box.system_modal = true;
    if (platform::show_message_box(box) == platform::BoxAnswer::No) {
        close_request.store(1, std::memory_order_release);
        park_thread();
    }
    // Yes, and a box that could not be shown, go on with the next statement.
    pending_error.store(0, std::memory_order_release);
}

void park_thread()
{
    thread_acks.fetch_or(DrillThreadAck, std::memory_order_acq_rel);
    // The housekeeping thread ends the process under this loop.
    for (;;)
        platform::sleep_ms(ParkSleepMs);
}

extern "C" void arithmetic_fault_handler(int /*signal_number*/)
{
    raise_error(DivisionByZero);
}

void reset_flags() noexcept
{
    event_flag.store(0);
    pending_error.store(0);
    error_line.store(0);
    stop_flag.store(0);
    suspend_flag.store(0);
    close_request.store(0);
    exit_request.store(0);
    thread_acks.store(0);
    closing_held.store(false);
}

} // namespace console
