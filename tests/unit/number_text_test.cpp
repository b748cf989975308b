/*
 * Checks drill::number_text against exact expected strings. The table shows the format: a sign
 * column that is a space for non-negative values and for -0, no zero before the point, at most
 * seven significant digits, and E notation with a signed two-digit exponent for values the table
 * marks as too large or small. A second test requires each whole number from 1 to 100 to print as
 * a space followed by its digits.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "drill/number_text.h"

namespace {

// Pairs a float input with the exact text number_text must return for it.
struct NumberCase {
    float value;
    const char* text;
};

// Each value is the nearest single-precision value to the literal.
const NumberCase worked_values[] = {
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {7.0f, " 7"},
    {15.0f, " 15"},
    {100.0f, " 100"},
    {-3.0f, "-3"},
    {0.5f, " .5"},
    {-0.25f, "-.25"},
    {12.5f, " 12.5"},
    {-1234.5f, "-1234.5"},
    {0.1f, " .1"},
    {1.1f, " 1.1"},
    {3.14159265f, " 3.141593"},
    {2.0f / 3.0f, " .6666667"},
    {123456.7f, " 123456.7"},
    {999999.9375f, " 999999.9"},
    {1234567.0f, " 1234567"},
    {9999999.0f, " 9999999"},
    {10000000.0f, " 1E+07"},
    {12345678.0f, " 1.234568E+07"},
    {16777216.0f, " 1.677722E+07"},
    {1.5E+10f, " 1.5E+10"},
    {FLT_MAX, " 3.402823E+38"},
    {0.001f, " .001"},
    {0.0125f, " .0125"},
    {0.1234567f, " .1234567"},
    {0.01234567f, " 1.234567E-02"},
    {1.0f / 30.0f, " 3.333334E-02"},
    {1E-07f, " .0000001"},
    {9E-08f, " 9E-08"},
    {1.5E-07f, " 1.5E-07"},
    {1E-08f, " 1E-08"},
    {-2.5E-20f, "-2.5E-20"},
    {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
    // Rounding to seven digits carries into a new leading digit.
    {std::nextafter(1E-32f, 0.0f), " 1E-32"},
    {-std::nextafter(1E-16f, 0.0f), "-1E-16"},
};

TEST(NumberText, WorkedValues)
{
    for (const NumberCase& c : worked_values)
        EXPECT_EQ(drill::number_text(c.value), c.text) << "value=" << static_cast<double>(c.value);
}

TEST(NumberText, EveryDrillNumberIsASpaceAndItsDigits)
{
    // Every integer up to 100 converts to float exactly, so std::to_string(n) gives the expected
    // digits.
    for (int n = 1; n <= 100; ++n)
        EXPECT_EQ(drill::number_text(static_cast<float>(n)), " " + std::to_string(n));
}

} // namespace
