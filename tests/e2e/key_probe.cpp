// key_probe.cpp: the console running a program that only takes keys. Each
// key taken from the ring is printed as its slot's two bytes in hex, so a
// test can see what real X key events put there; each start and end of a
// pause is printed as "paused" or "running", and each change of the keys
// held as "held" and their codes.
#include <cstdio>
#include <optional>
#include <vector>

#include "console/events.h"
#include "console/key_ring.h"
#include "console/keyboard.h"
#include "console/startup.h"
#include "platform/sleep.h"

namespace {

void print_keys()
{
    bool paused = false;
    std::optional<std::vector<std::uint32_t>> held;
    for (;;) {
        if (auto now = console::held_keys_snapshot(); now != held) {
            held = std::move(now);
            std::printf("held");
            for (const std::uint32_t code : *held)
                std::printf(" %u", static_cast<unsigned>(code));
            std::printf("\n");
            std::fflush(stdout);
        }
        if (const bool now = (console::suspend_flag.load() & 1) != 0; now != paused) {
            paused = now;
            std::puts(paused ? "paused" : "running");
            std::fflush(stdout);
        }
        const std::uint8_t head = console::ring_head();
        if (head == console::ring_tail()) {
            platform::sleep_ms(1);
            continue;
        }
        // The tail's acquire above makes the slot's bytes visible.
        const unsigned character = console::low_memory[console::RingBase + head];
        const unsigned second = console::low_memory[console::RingBase + head + 1];
        if (console::take_key().empty())
            continue;
        std::printf("%02x %02x\n", character, second);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    console::start_console(argc, argv, console::Program{[] {}, &print_keys});
}
