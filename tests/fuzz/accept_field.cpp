// accept_field.cpp: fuzzes the answer acceptance rules with any line, and
// with any keys typed the way the answer entry feeds them. No screen and no
// key ring: only the rules and the value they store.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/acceptance.h"

namespace {

using console::Acceptance;
using console::accept_field;

constexpr std::size_t LongestLine = 58;
constexpr std::size_t LongestQuotedLine = 60;
// A beginning that stands so far left of the point that only a negative
// exponent typed after it brings the line back into range.
constexpr std::size_t RangeBreakingWholeDigits = 39;

constexpr char Backspace = 8;
constexpr char Tab = 9;
constexpr std::string_view IgnoredKeys = "\x07\x0A\x0B\x0C\x1C\x1D\x1E\x1F";

[[noreturn]] void fail(const char* what, std::string_view line)
{
    std::fprintf(stderr, "%s: line of %zu bytes \"", what, line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && c != '"' && c != '\\')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02X", byte);
    }
    std::fputs("\"\n", stderr);
    std::abort();
}

bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The field of a line: without an opening double quote and the quote that
// closes it. Only called for lines that were accepted.
std::string_view field_of(std::string_view line)
{
    if (line.empty() || line.front() != '"')
        return line;
    const std::size_t closing = line.find('"', 1);
    return line.substr(1, closing == std::string_view::npos ? std::string_view::npos : closing - 1);
}

bool has_negative_exponent(std::string_view field)
{
    const std::size_t letter = field.find_first_of("Ee");
    return letter != std::string_view::npos && letter + 1 < field.size() && field[letter + 1] == '-';
}

std::size_t leading_whole_digits(std::string_view field)
{
    if (!field.empty() && field.front() == '-')
        field.remove_prefix(1);
    std::size_t count = 0;
    while (count < field.size() && field[count] >= '0' && field[count] <= '9')
        ++count;
    return count;
}

// What the C run time's scan makes of a decimal field, rounded to single
// precision; a value above the largest finite one is held there.
float scanned_value(std::string_view field)
{
    if (field.empty() || field == "-" || field == "0" || field == "-0")
        return 0.0f;
    const std::string text(field);
    const float value = std::strtof(text.c_str(), nullptr);
    if (std::isinf(value))
        return std::copysign(FLT_MAX, value);
    return value;
}

// A hexadecimal or octal field's value as its digits give it: below 2^63
// rounded to single precision, from there on one more than the value.
float prefixed_value(std::string_view field)
{
    if (field.size() <= 2)
        return 0.0f;
    const int base = (field[1] == 'H' || field[1] == 'h') ? 16 : 8;
    const std::string digits(field.substr(2));
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
    constexpr unsigned long long Limit = 1ULL << 63;
    if (value < Limit)
        return static_cast<float>(value);
    return static_cast<float>(static_cast<long double>(value) + 1.0L);
}

// Any line: an accepted one holds the value its digits give, and its
// beginnings pass too, save those the range rules refuse for standing at 39
// or more whole digits when the line's negative exponent brings it back
// (such a line cannot be typed key by key, so the entry never meets it).
void check_line(std::string_view line)
{
    float value = -1.0f;
    if (accept_field(line, value) == Acceptance::Refused) {
        if (value != 0.0f)
            fail("a refused line left a value other than 0", line);
        return;
    }
    float again = -1.0f;
    if (accept_field(line, again) != Acceptance::Accepted || !same_bits(value, again))
        fail("the same line was judged twice differently", line);

    const std::string_view field = field_of(line);
    if (!field.empty() && field.front() == '&') {
        if (!same_bits(value, prefixed_value(field)))
            fail("a prefixed field's value differs from its digits", line);
    } else if (!(value == scanned_value(field)) || std::isnan(value)) {
        fail("a decimal field's value differs from the run time's conversion", line);
    }

    for (std::size_t length = 0; length < line.size(); ++length) {
        const std::string_view beginning = line.substr(0, length);
        float ignored = 0.0f;
        if (accept_field(beginning, ignored) == Acceptance::Accepted)
            continue;
        if (!has_negative_exponent(field) || leading_whole_digits(field_of(beginning)) < RangeBreakingWholeDigits)
            fail("an accepted line has a beginning that is refused", line);
    }
}

// The keys of the input typed one after another as the answer entry feeds
// them: a refused key is taken away again, and the line that stood must pass
// once more with the very value it had; Backspace shortens to a beginning
// that must pass as well.
void check_typing(std::string_view keys)
{
    std::string line;
    float value = -1.0f;
    if (accept_field(line, value) != Acceptance::Accepted || !same_bits(value, 0.0f))
        fail("the empty line is not 0", line);
    for (const char key : keys) {
        if (key == Backspace) {
            if (line.empty())
                continue;
            line.pop_back();
            if (accept_field(line, value) != Acceptance::Accepted)
                fail("a beginning of a typed line is refused", line);
            continue;
        }
        if (key == '\r' || IgnoredKeys.find(key) != std::string_view::npos)
            continue;
        // Tab feeds spaces, which a number never takes.
        const char typed = key == Tab ? ' ' : key;
        const float stood = value;
        line += typed;
        if (accept_field(line, value) == Acceptance::Accepted)
            continue;
        line.pop_back();
        if (accept_field(line, value) != Acceptance::Accepted)
            fail("the line that stood is refused after a refused key", line);
        if (!same_bits(value, stood))
            fail("a refused key changed the value that stood", line);
    }
    const bool quoted = !line.empty() && line.front() == '"';
    if (line.size() > (quoted ? LongestQuotedLine : LongestLine))
        fail("a typed line grew past the longest a number allows", line);
    float final_value = -1.0f;
    if (accept_field(line, final_value) != Acceptance::Accepted || !same_bits(final_value, value))
        fail("the typed line no longer holds its value", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_line(input);
    check_typing(input);
    return 0;
}
