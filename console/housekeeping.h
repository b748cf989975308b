// housekeeping.h: the closing prompt, the housekeeping turn, the exit
// sequence and the timer-event thread.
#pragma once

namespace console {

// The closing prompt on row 25, one key, then the close request; never returns.
[[noreturn]] void end_program();

// Closes every open file and network handle; the drill opens none.
void close_all_files();

// One housekeeping turn (the thread's loop body); runs the exit sequence
// when a close was asked for.
void housekeeping_turn();

// The thread bodies that start-up starts.
[[noreturn]] void housekeeping_thread();
void timer_event_thread();

// Stop flag, acknowledgements, audio closed, exit status 0.
[[noreturn]] void exit_sequence();

} // namespace console
