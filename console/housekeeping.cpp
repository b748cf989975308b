#include "console/housekeeping.h"

#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/keyboard.h"
#include "console/picture_builder.h"
#include "console/text_screen.h"
#include "console/tone.h"
#include "platform/process.h"
#include "platform/sleep.h"

namespace console {
namespace {

constexpr std::string_view ClosingPrompt = "Press any key to continue";
constexpr int KeyPollMs = 100;
constexpr int TurnSleepMs = 15;
constexpr int TurnTailSleepMs = 1;
constexpr int AckPollMs = 16;
constexpr int TimerPollMs = 1;
constexpr std::uint32_t AllThreadsAcked = DrillThreadAck | TimerThreadAck;
// Nothing in the system changes the status a run ends with.
constexpr int ExitStatus = 0;

// Flipped once per turn, on the housekeeping thread only.
int turn_parity = 0;

} // namespace

void close_all_files()
{
    // The drill opens no file or network handle, so there is nothing to close.
}

void end_program()
{
    close_all_files();
    closing_held.store(false, std::memory_order_release);
    set_destination(displayed_page());
    const std::int32_t last_row = destination().height;
    set_print_region(last_row, last_row, 1);
    print_text({}, 1);
    print_text(ClosingPrompt, 0);

    // Keys typed while the last lines were printed must not end the run.
    while (!take_key().empty())
        platform::sleep_ms(0);
    auto_display.store(1);

    for (;;) {
        platform::sleep_ms(KeyPollMs);
        if (stop_flag.load(std::memory_order_acquire) != 0)
            park_thread();
        if (!take_key().empty())
            break;
    }
    close_request.store(1, std::memory_order_release);
    park_thread();
}

void housekeeping_turn()
{
    if (exit_request.load(std::memory_order_acquire) != 0 && !closing_held.load(std::memory_order_acquire))
        exit_sequence();
    platform::sleep_ms(TurnSleepMs);
    platform::sleep_ms(TurnTailSleepMs);
    if (close_request.load(std::memory_order_acquire) != 0)
        exit_sequence();
    feed_sound_streams();
    turn_parity ^= 1;
    picture_duty(turn_parity);
    if (turn_parity == 0)
        sync_lock_keys();
}

void housekeeping_thread()
{
    for (;;)
        housekeeping_turn();
}

void exit_sequence()
{
    stop_flag.store(1, std::memory_order_release);
    event_flag.store(1, std::memory_order_release);
    // Both threads must be out of the way first: the drill parks, the
    // timer-event thread ends.
    while (thread_acks.load(std::memory_order_acquire) != AllThreadsAcked)
        platform::sleep_ms(AckPollMs);
    close_all_files();
    close_audio();
    platform::end_process(ExitStatus);
}

void timer_event_thread()
{
    for (;;) {
        // No timed event is ever registered, so there is nothing to fire.
        platform::sleep_ms(TimerPollMs);
        if (stop_flag.load(std::memory_order_acquire) != 0) {
            thread_acks.fetch_or(TimerThreadAck, std::memory_order_acq_rel);
            return;
        }
    }
}

} // namespace console
