#include "drill/number_text.h"

#include <array>
#include <cstdio>

namespace drill {
namespace {

// Layout of the scientific working text " d.ddddddE+xxx" (positions from 0).
constexpr std::size_t SignPosition = 0;
constexpr std::size_t FirstDigitPosition = 1;
constexpr std::size_t LastMantissaPosition = 8;
constexpr std::size_t ExponentSignPosition = 10;
constexpr std::size_t ExponentDigitsPosition = 11;
constexpr std::size_t WorkingLength = 14;
constexpr int MaxDigits = 7;

// The fixed form is used only below 10^7 and with at most 7 digits after the point.
constexpr int FirstExponentFormPower = 7;
constexpr int LowestFixedExcess = -8;

std::string scientific_text(double value)
{
    std::array<char, 32> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "% .6E", value);
    std::string text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    // The C library writes at least two exponent digits; the layout needs three.
    if (text.size() == WorkingLength - 1)
        text.insert(ExponentDigitsPosition, 1, '0');
    return text;
}

} // namespace

std::string number_text(float value)
{
    const double wide = value;
    const std::string working = scientific_text(wide);
    if (working.size() != WorkingLength)
        return working; // Infinities and NaN have no digits to shape.

    int digits = MaxDigits;
    for (std::size_t position = LastMantissaPosition; position >= FirstDigitPosition; --position) {
        if (working[position] == '.')
            continue;
        if (working[position] != '0')
            break;
        --digits;
    }
    if (digits == 0)
        return " 0"; // Negative zero too: never "-0".

    int exponent = 0;
    for (std::size_t position = ExponentDigitsPosition; position < WorkingLength; ++position)
        exponent = exponent * 10 + (working[position] - '0');
    if (working[ExponentSignPosition] == '-')
        exponent = -exponent;

    if (exponent >= FirstExponentFormPower || exponent - digits < LowestFixedExcess) {
        std::string text;
        text += working[SignPosition];
        text += working[FirstDigitPosition];
        if (digits >= 2)
            text.append(working, FirstDigitPosition + 1, static_cast<std::size_t>(digits));
        text += 'E';
        text += working[ExponentSignPosition];
        // Single-precision exponents have two digits; the leading 0 is dropped.
        text.append(working, ExponentDigitsPosition + 1, 2);
        return text;
    }

    const int decimals = digits - exponent - 1 > 0 ? digits - exponent - 1 : 0;
    std::array<char, 64> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "% .*f", decimals, wide);
    std::string text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    if (text.size() > 1 && text[1] == '0')
        text.erase(1, 1);
    return text;
}

} // namespace drill
