// random.h: the 24-bit generator that draws the factors, and its seeding.
#pragma once

#include <cstdint>

namespace drill {

extern std::uint32_t random_state; // 0x50000 at process start

void seed_random(double seed, std::int32_t mode);
float next_random(float limit, std::int32_t given);

} // namespace drill
