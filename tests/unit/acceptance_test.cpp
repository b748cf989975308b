/*
 * Unit tests for accept_field and read_prefixed. type_keys replays named keys through accept_field
 * the way the answer entry does: it appends each key and drops it again when the longer line is
 * refused. Each table then compares the line that stands, and its value, with what is expected.
 * The cases cover plain keys, digit limits at the edges of the range, values just above the
 * largest finite single, quotes and commas, prefixed values from 2^63 up, and the kinds
 * read_prefixed reports.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "console/acceptance.h"

namespace {

using console::Acceptance;
using console::accept_field;

// The line as it stands after typing, with the value accept_field last stored for it.
struct Typed {
    std::string line;
    float value = 0.0f;
};

// Keys as the answer entry feeds them: each key is appended and the line
// tested; a refused key is taken away again and the shorter line tested anew.
// Keys are separated by blanks; space, comma and quote name those characters.
Typed type_keys(const std::string& keys)
{
    Typed typed;
    // The empty line must pass before any key is typed, which also sets the starting value.
    EXPECT_EQ(accept_field(typed.line, typed.value), Acceptance::Accepted);
    std::istringstream words(keys);
    std::string word;
    while (words >> word) {
        // The words space, comma and quote stand for those characters; any other word types its
        // first character, and a longer unknown word is flagged by the check below.
        const char key = word == "space" ? ' ' : word == "comma" ? ',' : word == "quote" ? '"' : word.at(0);
        EXPECT_TRUE(word.size() == 1 || key != word[0]) << "unknown key name " << word;
        typed.line += key;
        // A refused key is taken away and the shorter line judged again, so value ends as the
        // result for the line that stands, not for the refused one.
        if (accept_field(typed.line, typed.value) == Acceptance::Refused) {
            typed.line.pop_back();
            EXPECT_EQ(accept_field(typed.line, typed.value), Acceptance::Accepted) << "line=" << typed.line;
        }
    }
    return typed;
}

// Gives the key count times, each with a blank before it: repeated("0", 3) is " 0 0 0", ready to
// append to another key list.
std::string repeated(const std::string& key, int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += " " + key;
    return keys;
}

struct KeysCase {
    std::string keys;
    std::string line;
    float value;
};

TEST(AcceptField, KeysTypedOneByOne)
{
    const float smallest = std::numeric_limits<float>::denorm_min();
    // Several rows end on a line shorter than their keys: "0 5" stays "0" since no digit follows a
    // leading 0, "1 . E 5" drops the E after a bare point, and "3 . 5 E 3 8" drops the 8 because
    // 3.5E38 lies past the largest finite single, leaving 3.5E3, which is 3500.
    const KeysCase cases[] = {
        {"", "", 0.0f},
        {"1 5", "15", 15.0f},
        {"- 7", "-7", -7.0f},
        {"-", "-", 0.0f},
        {"0 5", "0", 0.0f},
        {"0 1 4", "0", 0.0f},
        {"0 . 5", "0.5", 0.5f},
        {". 5", ".5", 0.5f},
        {".", ".", 0.0f},
        {"5 .", "5.", 5.0f},
        {"+ 5", "5", 5.0f},
        {"1 E", "1E", 1.0f},
        {"1 E -", "1E-", 1.0f},
        {"1 E + 2", "1E+2", 100.0f},
        {"1 5 e 0", "15e0", 15.0f},
        {"1 . 5 E 1", "1.5E1", 15.0f},
        {"1 5 0 E - 1", "150E-1", 15.0f},
        {"1 E 0 5", "1E0", 1.0f},
        {"1 . E 5", "1.5", 1.5f},
        {"0 . 0 E 5", "0.05", 0.05f},
        {"1 D 2", "12", 12.0f},
        {"E 5", "5", 5.0f},
        {"1 space 5", "15", 15.0f},
        {"1 comma 5", "15", 15.0f},
        {"quote 1 5 quote", "\"15\"", 15.0f},
        {"quote 1 5 quote x", "\"15\"", 15.0f},
        {"& H F", "&HF", 15.0f},
        {"& o 1 7", "&o17", 15.0f},
        {"& H 7 F F F F F F F", "&H7FFFFFFF", 2147483648.0f},
        {"& O 8", "&O", 0.0f},
        {"& X", "&", 0.0f},
        {"- & H 1", "-1", -1.0f},
        {"1 5 . 0", "15.0", 15.0f},
        {"1 5 . 0 0 0 0 0 0 0 0", "15.000000", 15.0f},
        {"1 2 3 4 5 6 7 8 . 9", "12345678.", 12345678.0f},
        {"1 2 3 4 5 6 7 . 8", "1234567.8", 1234567.75f},
        {"1 2 3 4 5 6 7 8 9", "123456789", 123456792.0f},
        {"0 . 0 0 1 2 3 4 5 6 7 8 9", "0.0012345678", 0.0012345678f},
        {"3 4 0 2 8 2 4" + repeated("0", 32), "3402824" + std::string(31, '0'), 3.402824E37f},
        {"3 . 4 E 3 8", "3.4E38", 3.4E38f},
        {"3 . 5 E 3 8", "3.5E3", 3500.0f},
        {"4 E 3 8", "4E3", 4000.0f},
        {"1 E - 4 5", "1E-45", smallest},
        {"1 E - 4 6", "1E-4", 1E-4f},
        {"1 . 3 E - 4 5", "1.3E-4", 0.00013f},
        {"0 . 1 E - 4 4", "0.1E-44", smallest},
    };
    for (const KeysCase& c : cases) {
        const Typed typed = type_keys(c.keys);
        EXPECT_EQ(typed.line, c.line) << "keys=" << c.keys;
        EXPECT_EQ(typed.value, c.value) << "keys=" << c.keys;
    }
}

TEST(AcceptField, DigitRulesAtTheEdgesOfTheRange)
{
    // The first row's line is 0x1111111111111111, which is 1229782938247303441, shown as a single.
    // An octal digit holds three bits, so the 21 digits after the first take 63 bits. A first
    // digit of 0 or 1 keeps the total within 64 bits, while a first digit of 2 needs 65.
    const KeysCase cases[] = {
        // A 17th hexadecimal digit does not fit.
        {"& H" + repeated("1", 17), "&H" + std::string(16, '1'), 1229782938247303441.0f},
        // Twenty-two octal digits fit only after a leading 0 or 1.
        {"& O 1" + repeated("7", 21), "&O1" + std::string(21, '7'), 0x1p64f},
        {"& O 0" + repeated("7", 21), "&O0" + std::string(21, '7'), 0x1p63f},
        {"& O 2" + repeated("7", 21), "&O2" + std::string(20, '7'), 0x1.8p61f},
        // 43 zeros after the point still read as zero; a 44th is refused.
        {"0 ." + repeated("0", 44), "0." + std::string(43, '0'), 0.0f},
        // A whole number may have 39 digits while its first seven stay within
        // 3402823; a 40th digit is refused.
        {"3 4 0 2 8 2 2" + repeated("9", 33), "3402822" + std::string(32, '9'), 3.402823E38f},
        {"9" + repeated("0", 39), "9" + std::string(37, '0'), 9E37f},
        {"1" + repeated("0", 39), "1" + std::string(38, '0'), 1E38f},
        // The fraction's precision counts from its first non-zero digit.
        {". 0 0 0 1 2 3 4 5 6 7 8 9", ".00012345678", 0.00012345678f},
    };
    for (const KeysCase& c : cases) {
        const Typed typed = type_keys(c.keys);
        EXPECT_EQ(typed.line, c.line) << "keys=" << c.keys;
        EXPECT_EQ(typed.value, c.value) << "keys=" << c.keys;
    }
}

TEST(AcceptField, ValuesJustAboveTheLargestFiniteAreHeldAtIt)
{
    // The seven-digit comparison lets these through; none becomes infinity.
    const std::string lines[] = {"3402823" + std::string(32, '9'), "3.4028239E38", "\"3.4028239E38\""};
    for (const std::string& line : lines) {
        float value = 0.0f;
        ASSERT_EQ(accept_field(line, value), Acceptance::Accepted) << line;
        EXPECT_EQ(value, FLT_MAX) << line;
        float negative = 0.0f;
        // The negative form puts the minus sign after the opening quote, because only a first
        // character is read as a quote.
        ASSERT_EQ(accept_field(line[0] == '"' ? "\"-" + line.substr(1) : "-" + line, negative), Acceptance::Accepted);
        EXPECT_EQ(negative, -FLT_MAX) << line;
    }
}

TEST(AcceptField, QuotesAndCommas)
{
    struct LineCase {
        std::string line;
        Acceptance acceptance;
    };
    const LineCase cases[] = {
        {"\"", Acceptance::Accepted},
        {"\"\"", Acceptance::Accepted},
        {"\"1,", Acceptance::Refused},     // a comma is refused inside quotes
        {"\"15\",", Acceptance::Refused},  // and after them
        {"15\"", Acceptance::Refused},     // a quote later than first is a character of the field
        {"\"&HF\"", Acceptance::Accepted}, // quotes hold a prefixed form too
        {"\"-\"", Acceptance::Accepted},
        {" 15", Acceptance::Refused},
    };
    for (const LineCase& c : cases) {
        // The target starts at 99 so that a refused line clearing it to 0 shows.
        float value = 99.0f;
        EXPECT_EQ(accept_field(c.line, value), c.acceptance) << "line=" << c.line;
        if (c.acceptance == Acceptance::Refused) {
            EXPECT_EQ(value, 0.0f) << "a refused line still clears the target: " << c.line;
        }
    }
    // Typed key by key, the comma inside the quotes is refused and dropped, so the closing quote
    // still follows 15.
    EXPECT_EQ(type_keys("quote 1 comma 5 quote").line, "\"15\"");
}

TEST(AcceptField, PrefixedValuesFromTwoToTheSixtyThreeArriveAsOneMore)
{
    struct PrefixedCase {
        std::string line;
        float value;
    };
    const PrefixedCase cases[] = {
        {"&H8000000000000000", 0x1p63f},
        {"&HFFFFFFFFFFFFFFFF", 0x1p64f},
        // Halfway between two singles: one more than the value tips it upwards.
        {"&H8000008000000000", 0x1.000002p63f},
        // Below 2^63 the same halfway rounds to even.
        {"&H4000004000000000", 0x1p62f},
    };
    for (const PrefixedCase& c : cases) {
        float value = 0.0f;
        ASSERT_EQ(accept_field(c.line, value), Acceptance::Accepted) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(ReadPrefixed, KindsAndValues)
{
    using console::PrefixedKind;
    struct PrefixedCase {
        std::string field;
        PrefixedKind kind;
        std::uint64_t value;
    };
    // A bare & or &h already counts as a prefixed kind with value 0, while a bad digit or a blank
    // after the letter makes the whole field NotPrefixed.
    const PrefixedCase cases[] = {
        {"15", PrefixedKind::NotPrefixed, 0},
        {"&", PrefixedKind::Hexadecimal, 0},
        {"&h", PrefixedKind::Hexadecimal, 0},
        {"&o", PrefixedKind::Octal, 0},
        {"&Z1", PrefixedKind::NotPrefixed, 0},
        {"&HfF", PrefixedKind::Hexadecimal, 255},
        {"&HG", PrefixedKind::NotPrefixed, 0},
        {"&O17", PrefixedKind::Octal, 15},
        {"&O18", PrefixedKind::NotPrefixed, 0},
        {"&H" + std::string(16, 'F'), PrefixedKind::Hexadecimal, UINT64_MAX},
        {"&O1" + std::string(21, '7'), PrefixedKind::Octal, UINT64_MAX},
        {"&H 1", PrefixedKind::NotPrefixed, 0},
    };
    for (const PrefixedCase& c : cases) {
        const console::Prefixed prefixed = console::read_prefixed(c.field);
        EXPECT_EQ(prefixed.kind, c.kind) << c.field;
        // The value is compared only for prefixed kinds; for NotPrefixed the table's 0 is not
        // checked.
        if (c.kind != PrefixedKind::NotPrefixed) {
            EXPECT_EQ(prefixed.value, c.value) << c.field;
        }
    }
}

} // namespace
