#include "drill/random.h"

#include <bit>

#include "console/events.h"

namespace drill {
namespace {

constexpr std::uint32_t StartState = 0x50000;
constexpr std::uint32_t Multiplier = 16598013;
constexpr std::uint32_t Increment = 12820163;
constexpr std::uint32_t StateMask = 0xFFFFFF;
constexpr float Divisor = 16777216.0f;
constexpr std::uint32_t LowByteMask = 0xFF;

constexpr std::int32_t SeedKeepsLowByte = 1;
constexpr std::int32_t SeedRestartsSequence = 3;

float advance()
{
    random_state = (random_state * Multiplier + Increment) & StateMask;
    // Exact: the state has at most 24 bits and the divisor is a power of two.
    return static_cast<float>(random_state) / Divisor;
}

} // namespace

std::uint32_t random_state = StartState;

void seed_random(double seed, std::int32_t mode)
{
    if (console::error_pending())
        return;
    if (mode != SeedKeepsLowByte && mode != SeedRestartsSequence)
        return;
    const auto high = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(seed) >> 32);
    const std::uint32_t mixed = (high ^ (high >> 16)) & 0xFFFF;
    const std::uint32_t low_byte = mode == SeedKeepsLowByte ? random_state & LowByteMask : StartState & LowByteMask;
    random_state = (mixed << 8) | low_byte;
}

float next_random(float limit, std::int32_t given)
{
    if (console::error_pending())
        return 0.0f;
    if (given != 0) {
        if (limit == 0.0f)
            return static_cast<float>(random_state) / Divisor;
        if (limit < 0.0f) {
            // The same negative limit always restarts from the same state;
            // the sum is deliberately not reduced before the advance.
            const auto bits = std::bit_cast<std::uint32_t>(limit);
            random_state = (bits & StateMask) + (bits >> 24);
        }
    }
    return advance();
}

} // namespace drill
