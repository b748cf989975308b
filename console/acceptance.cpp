#include "console/acceptance.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <optional>
#include <string>

namespace console {
namespace {

constexpr std::size_t MaxHexadecimalDigits = 16;
constexpr std::size_t MaxOctalDigits = 22;

// The digit rules below keep a decimal value within single precision before
// any conversion: the first seven digits of the largest finite value and of
// the smallest positive value bound the two ends.
constexpr int MaxLeadingFractionZeros = 43;
constexpr int HighestDecimalPosition = 39;
constexpr int LowestDecimalPosition = -44;
constexpr std::string_view LargestDigits = "3402823";
constexpr std::string_view SmallestDigits = "1401298";
constexpr int MaxFractionPrecision = 8;

// Far beyond every range rule; only keeps an absurdly long exponent from overflowing.
constexpr int ExponentCap = 1000000;

struct DecimalReading {
    bool needs_conversion = true;
    int integer_digits = 0;
    int fraction_digits = 0;
    int leading_fraction_zeros = 0;
    std::string significant_digits;
    int exponent = 0;
    int decimal_position = 0;
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_exponent_letter(char c)
{
    return c == 'E' || c == 'e';
}

int digit_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The exponent after its letter: an optional sign, then digits, of which the
// first may be 0 only when it stands alone.
bool read_exponent(std::string_view field, std::size_t position, DecimalReading& reading)
{
    bool negative = false;
    if (position < field.size() && (field[position] == '-' || field[position] == '+')) {
        negative = field[position] == '-';
        ++position;
    }
    const std::size_t first_digit = position;
    int value = 0;
    for (; position < field.size(); ++position) {
        const char c = field[position];
        if (!is_digit(c) || (position > first_digit && field[first_digit] == '0'))
            return false;
        value = std::min(value * 10 + (c - '0'), ExponentCap);
    }
    reading.exponent = negative ? -value : value;
    return true;
}

std::optional<DecimalReading> read_decimal(std::string_view field)
{
    DecimalReading reading;
    std::size_t position = 0;
    if (field[0] == '-') {
        if (field.size() == 1) {
            reading.needs_conversion = false;
            return reading;
        }
        position = 1;
    }
    if (field[position] == '0') {
        if (position + 1 == field.size()) {
            reading.needs_conversion = false;
            return reading;
        }
        if (field[position + 1] != '.')
            return std::nullopt;
        ++position;
    }

    for (; position < field.size() && field[position] != '.'; ++position) {
        const char c = field[position];
        if (is_digit(c)) {
            ++reading.integer_digits;
            reading.significant_digits += c;
        } else if (is_exponent_letter(c) && reading.integer_digits > 0) {
            return read_exponent(field, position + 1, reading) ? std::optional(reading) : std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (position == field.size())
        return reading;

    bool fraction_nonzero_seen = false;
    for (++position; position < field.size(); ++position) {
        const char c = field[position];
        if (is_digit(c)) {
            ++reading.fraction_digits;
            fraction_nonzero_seen = fraction_nonzero_seen || c != '0';
            if (!fraction_nonzero_seen)
                ++reading.leading_fraction_zeros;
            if (!reading.significant_digits.empty() || c != '0')
                reading.significant_digits += c;
        } else if (is_exponent_letter(c) && !reading.significant_digits.empty() && reading.fraction_digits > 0) {
            return read_exponent(field, position + 1, reading) ? std::optional(reading) : std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return reading;
}

// Compares the significant digits with a bound from the left, over at most
// seven digits and no more than there are: negative when the first differing
// digit is smaller, positive when greater, 0 when none differs.
int compare_leading_digits(std::string_view digits, std::string_view bound)
{
    const std::size_t count = std::min(digits.size(), bound.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (digits[i] != bound[i])
            return digits[i] < bound[i] ? -1 : 1;
    }
    return 0;
}

bool within_range(DecimalReading& reading)
{
    if (reading.fraction_digits == 1 && reading.leading_fraction_zeros == 1) {
        reading.fraction_digits = 0;
        reading.leading_fraction_zeros = 0;
    }
    if (reading.leading_fraction_zeros > MaxLeadingFractionZeros)
        return false;
    if (reading.integer_digits == 0 && reading.fraction_digits == reading.leading_fraction_zeros)
        return true; // A zero.

    reading.decimal_position = reading.integer_digits > 0 ? reading.integer_digits + reading.exponent
                                                          : reading.exponent - reading.leading_fraction_zeros;
    if (reading.decimal_position > HighestDecimalPosition)
        return false;
    if (reading.decimal_position == HighestDecimalPosition
        && compare_leading_digits(reading.significant_digits, LargestDigits) > 0)
        return false;
    if (reading.fraction_digits > 0) {
        const int precision = reading.integer_digits > 0 ? reading.integer_digits + reading.fraction_digits
                                                         : reading.fraction_digits - reading.leading_fraction_zeros;
        if (precision > MaxFractionPrecision)
            return false;
    }
    if (reading.decimal_position < LowestDecimalPosition)
        return false;
    if (reading.decimal_position == LowestDecimalPosition
        && compare_leading_digits(reading.significant_digits, SmallestDigits) < 0)
        return false;
    return true;
}

// Rounds to the nearest single-precision value. An exponent letter without
// digits adds nothing, and a field without digits gives 0.
float convert_decimal(std::string_view field, int decimal_position)
{
    float value = 0.0f;
    const std::errc error = std::from_chars(field.data(), field.data() + field.size(), value).ec;
    if (error == std::errc::result_out_of_range) {
        // The seven-digit comparison lets a sliver above the largest finite
        // value through; it is held at the largest finite value, never infinity.
        const float magnitude = decimal_position > 0 ? FLT_MAX : 0.0f;
        return field[0] == '-' ? -magnitude : magnitude;
    }
    return error == std::errc{} ? value : 0.0f;
}

float prefixed_to_single(std::uint64_t value)
{
    constexpr std::uint64_t Limit = std::uint64_t{1} << 63;
    if (value < Limit)
        return static_cast<float>(value);
    // Such a value arrives in two parts, 2^63 - 1 and the rest, so one more
    // than the value is what gets rounded.
    if (value == UINT64_MAX)
        return 0x1p64f;
    return static_cast<float>(value + 1);
}

} // namespace

Prefixed read_prefixed(std::string_view field)
{
    if (field.empty() || field[0] != '&')
        return {};
    // A lone "&" can still grow into either form.
    if (field.size() == 1)
        return {PrefixedKind::Hexadecimal, 0};

    PrefixedKind kind = PrefixedKind::NotPrefixed;
    std::uint64_t base = 0;
    std::size_t max_digits = 0;
    if (field[1] == 'H' || field[1] == 'h') {
        kind = PrefixedKind::Hexadecimal;
        base = 16;
        max_digits = MaxHexadecimalDigits;
    } else if (field[1] == 'O' || field[1] == 'o') {
        kind = PrefixedKind::Octal;
        base = 8;
        max_digits = MaxOctalDigits;
    } else {
        return {};
    }

    const std::string_view digits = field.substr(2);
    if (digits.size() > max_digits)
        return {};
    // Twenty-two octal digits hold 66 bits; only a leading 0 or 1 fits in 64.
    if (kind == PrefixedKind::Octal && digits.size() == MaxOctalDigits && digits[0] != '0' && digits[0] != '1')
        return {};
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = digit_value(c);
        if (digit < 0 || static_cast<std::uint64_t>(digit) >= base)
            return {};
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return {kind, value};
}

Acceptance accept_field(std::string_view line, float& target)
{
    target = 0.0f;
    std::string_view field = line;
    if (!line.empty() && line.front() == '"') {
        const std::size_t closing = line.find('"', 1);
        if (closing == std::string_view::npos) {
            field = line.substr(1);
        } else {
            if (closing + 1 != line.size())
                return Acceptance::Refused;
            field = line.substr(1, closing - 1);
        }
    } else if (line.find(',') != std::string_view::npos) {
        // A comma would start a second field, and there is only one target.
        return Acceptance::Refused;
    }
    if (field.empty())
        return Acceptance::Accepted;

    const Prefixed prefixed = read_prefixed(field);
    if (prefixed.kind != PrefixedKind::NotPrefixed) {
        target = prefixed_to_single(prefixed.value);
        return Acceptance::Accepted;
    }

    std::optional<DecimalReading> reading = read_decimal(field);
    if (!reading || !within_range(*reading))
        return Acceptance::Refused;
    if (reading->needs_conversion)
        target = convert_decimal(field, reading->decimal_position);
    return Acceptance::Accepted;
}

} // namespace console
