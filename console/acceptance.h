// acceptance.h: whether a typed line still reads as a single-precision
// number, and its value. Pure: no screen, no keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

enum class Acceptance { Accepted, Refused };

// Tests the whole line for one single-precision target; the target is set to
// 0 first and holds the line's value when the line is accepted.
//  - "15" and "\"15\"" accepted, 15
//  - "3.5E1" accepted, 35; "&HF" accepted, 15; "-" accepted, 0
//  - "+5", "1 5", "05", "1,5" refused
Acceptance accept_field(std::string_view line, float& target);

enum class PrefixedKind { NotPrefixed, Hexadecimal, Octal };
struct Prefixed {
    PrefixedKind kind = PrefixedKind::NotPrefixed;
    std::uint64_t value = 0;
};

// "&H" and "&O" fields (either case); a wrong or surplus digit makes the
// field not a prefixed form.
Prefixed read_prefixed(std::string_view field);

} // namespace console
