// The drill played through its window: a whole run, the seeding from the
// time of day, the first picture, and the answer entry misused.
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drill_model.h"
#include "harness.h"

namespace {

using namespace e2e;

// Expected pitch of each wrong-answer tone; a burst may be off by up to 1 Hz.
constexpr double ToneFrequencyHz = 783.99;
// About 0.199 s per burst, accepted within 5 ms.
constexpr double ToneSeconds = 8776 / 44100.0;

// Answers in the forms the entry accepts, right ones and wrong ones; each
// gives the characters typed and the value they have (none: empty).
struct AnswerForm {
    const char* name;
    std::function<std::string(int product)> typed;
    std::function<std::optional<double>(int product)> value;
};

std::string exponent_form(int product)
{
    // 35 as 3.5E1, 30 as 3E1, 100 as 1E2, 7 as 7E0.
    const std::string digits = std::to_string(product);
    // The exponent comes from the full digit count, whatever zeros are dropped, so the mantissa
    // always keeps one digit before its point.
    const std::string significant = digits.substr(0, digits.find_last_not_of('0') + 1);
    const std::string mantissa = significant.size() > 1 ? significant.substr(0, 1) + "." + significant.substr(1) : significant;
    return mantissa + "E" + std::to_string(digits.size() - 1);
}

std::string in_base(int value, int base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The do-while turns 0 into "0". Digits are prepended from the least significant end: 42 in
    // base 16 gives "A", then "2A".
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value > 0);
    return text;
}

const std::vector<AnswerForm>& answer_forms()
{
    // Every right form has the product itself as its value.
    auto same = [](int product) { return std::optional<double>(product); };
    // Three of the twelve forms are wrong answers: one too many, negative, and empty. Empty has
    // value 0, which no product of factors of 1 or more can equal.
    static const std::vector<AnswerForm> forms = {
        {"digits", [](int p) { return std::to_string(p); }, same},
        {"with a fraction", [](int p) { return std::to_string(p) + ".0"; }, same},
        {"exponent", exponent_form, same},
        {"hexadecimal", [](int p) { return "&H" + in_base(p, 16, true); }, same},
        {"octal", [](int p) { return "&O" + in_base(p, 8, false); }, same},
        {"quoted", [](int p) { return "\"" + std::to_string(p) + "\""; }, same},
        {"one too many", [](int p) { return std::to_string(p + 1); }, [](int p) { return std::optional<double>(p + 1); }},
        {"lower-case hexadecimal", [](int p) { return "&h" + in_base(p, 16, false); }, same},
        {"empty", [](int) { return std::string(); }, [](int) { return std::optional<double>(0); }},
        {"negative", [](int p) { return "-" + std::to_string(p); }, [](int p) { return std::optional<double>(-p); }},
        {"lower-case exponent", [](int p) { return std::to_string(p * 10) + "e-1"; }, same},
        {"a trailing point", [](int p) { return std::to_string(p) + "."; }, same},
    };
    return forms;
}

void expect_tone_bursts(const DrillRun& run, int count)
{
    std::string error;
    const auto sound = run.sound(error);
    ASSERT_TRUE(sound) << error;
    const auto bursts = find_bursts(*sound);
    EXPECT_EQ(static_cast<int>(bursts.size()), count) << describe(bursts);
    for (const Burst& burst : bursts) {
        EXPECT_NEAR(burst.length_seconds, ToneSeconds, 0.005) << describe(bursts);
        EXPECT_NEAR(burst.frequency_hz, ToneFrequencyHz, 1.0) << describe(bursts);
        // 0.577 is the RMS-over-peak ratio of a triangle wave, 1 over the square root of 3; a sine
        // would give about 0.707.
        EXPECT_NEAR(burst.rms_over_peak, 0.577, 0.02) << "not a triangle wave: " << describe(bursts);
        // Both channels must carry the same signal.
        EXPECT_TRUE(burst.channels_equal) << describe(bursts);
    }
}

TEST(DrillRun, HundredExercisesAnsweredInEveryFormEndAtTheClosingPrompt)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    const auto& forms = answer_forms();
    for (int number = 1; number <= 100; ++number) {
        const auto exercise = play.next_question();
        ASSERT_TRUE(exercise) << "exercise " << number;
        ASSERT_EQ(exercise->number, number);
        if (number == 100) {
            // The hundredth heading is the only one with a three-digit number.
            EXPECT_EQ(heading(100).size(), 76u);
        }
        // The forms take turns by exercise number, so exercises 7, 9 and 10 get wrong forms. Over
        // 100 exercises each wrong form comes up 8 times, which means 24 wrong answers and 24 tone
        // bursts.
        const AnswerForm& form = forms[static_cast<std::size_t>(number - 1) % forms.size()];
        SCOPED_TRACE(std::string("answer ") + form.name);
        play.answer(*exercise, form.typed(exercise->product()), form.value(exercise->product()));
    }
    // Rows 1 to 23 keep the last lines, row 24 is the line after them.
    ASSERT_TRUE(play.wait_closing_prompt());
    // The run must still be going at the closing prompt; any key, here q, then ends it with status
    // 0.
    EXPECT_TRUE(run.running());
    run.send(text("q"));
    EXPECT_EQ(run.wait_exit(), 0);
    // The window must still exist when the program exits.
    EXPECT_FALSE(run.window_closed_before_exit());
    expect_tone_bursts(run, play.wrong_answers());
}

// The first exercises after seeding with the time of day that lies `steps`
// eighteen-point-twos of a second past `seconds` (a time base in whole
// seconds): only to tell a late seeding on a loaded machine from a wrong one.
std::vector<std::pair<int, int>> exercises_seeded_at(int seconds, long steps, int count)
{
    // Whole seconds become ticks of 1/18.2 s, rounded: noon, 43200 s, gives 786240.
    const long base_steps = std::lround(seconds * 18.2);
    // Converts back to seconds through a float, so the time of day has single precision before it
    // is widened to double.
    const double time_of_day = static_cast<float>(static_cast<double>(base_steps + steps) / 18.2);
    std::uint64_t bits = 0;
    // Copies the double's bit pattern; only the upper 32 bits feed the seed.
    std::memcpy(&bits, &time_of_day, sizeof bits);
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    // The two 16-bit halves of the upper word are xored, and the result, shifted left by 8,
    // becomes the starting 24-bit state.
    std::uint32_t state = ((high ^ (high >> 16)) & 0xFFFF) << 8;
    std::vector<std::pair<int, int>> exercises;
    auto factor = [&state] {
        // A linear congruential step kept to 24 bits. The 32-bit multiply wraps, but the mask
        // keeps only the low 24 bits, which the wrap does not change.
        state = (state * 16598013u + 12820163u) & 0xFFFFFF;
        // Scales the 24-bit state to 0..9 and then to 1..10: state 0 gives 1, and state 0xFFFFFF
        // gives 10.
        return static_cast<int>((static_cast<std::uint64_t>(state) * 10) >> 24) + 1;
    };
    while (static_cast<int>(exercises.size()) < count) {
        // The first factor is drawn in its own statement, because each call advances the state and
        // the order in which arguments are evaluated is not fixed.
        const int first = factor();
        exercises.emplace_back(first, factor());
    }
    return exercises;
}

struct SeedCase {
    const char* start;
    int seconds_of_day_seeded; // the full second after the start
    // The factor pairs the model gives for seeding exactly at seconds_of_day_seeded.
    std::vector<std::pair<int, int>> first_exercises;
    friend void PrintTo(const SeedCase& seed, std::ostream* out) { *out << "started at " << seed.start; }
};

class Seeding : public testing::TestWithParam<SeedCase> {};

TEST_P(Seeding, TheTimeOfDayAtStartDecidesTheFirstExercises)
{
    const SeedCase& seed = GetParam();
    const auto count = static_cast<int>(seed.first_exercises.size());
    // The model is checked against the listed pairs before any run, so a later mismatch points at
    // the program.
    ASSERT_EQ(exercises_seeded_at(seed.seconds_of_day_seeded, 0, count), seed.first_exercises) << "the test's own model";
    // The program waits for the next second and seeds within the first
    // 1/18.2 s after it, unless the machine holds its drill thread back
    // longer; such a run is tried again, any other outcome is a fault.
    constexpr int Attempts = 3;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        // Each attempt starts a fresh program with its clock set to the start time.
        DrillRun run(starting_at(seed.start));
        ASSERT_TRUE(run.wait_for_window());
        DrillPlay play(run);
        std::vector<std::pair<int, int>> seen;
        for (int number = 1; number <= count; ++number) {
            const auto exercise = play.next_question();
            ASSERT_TRUE(exercise);
            seen.emplace_back(exercise->first, exercise->second);
            play.answer(*exercise, std::to_string(exercise->product()), exercise->product());
        }
        // The prompt after the last checked exercise must appear, which shows that every one of
        // their answers was taken.
        ASSERT_TRUE(play.next_question());
        if (seen == seed.first_exercises)
            return;
        long late = 1;
        // Searches ticks 1 to 18 of the same second for the pairs actually seen; only a match
        // there counts as a late seeding worth retrying.
        while (late <= 18 && exercises_seeded_at(seed.seconds_of_day_seeded, late, count) != seen)
            ++late;
        // Pairs that match no tick within the second fail at once instead of retrying.
        ASSERT_LE(late, 18) << "the first exercises belong to no time within the second after the start: "
                            << testing::PrintToString(seen);
        std::cout << "attempt " << attempt << " seeded " << late << "/18.2 s late; the machine is busy\n";
    }
    FAIL() << "every attempt seeded late";
}

INSTANTIATE_TEST_SUITE_P(DrillRun, Seeding,
                         testing::Values(SeedCase{"2026-12-15 23:59:59", 0, {{8, 4}, {2, 8}, {1, 6}, {8, 7}, {3, 5}}},
                                         SeedCase{"2026-12-15 11:59:59", 43200, {{6, 6}, {1, 4}, {1, 3}, {3, 1}, {4, 10}}}),
                         [](const auto& info) { return info.index == 0 ? std::string("Midnight") : std::string("Noon"); });

TEST(DrillRun, TheWindowOpensWithTheFirstExerciseDrawnPixelForPixel)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    EXPECT_EQ(run.title(), "Untitled");
    EXPECT_EQ(run.geometry(), (WindowGeometry{640, 400}));

    // The lines were printed before the window existed: the first picture
    // that is not blank already shows them all.
    std::optional<Image> first;
    std::optional<Screen> first_screen;
    const auto deadline = Clock::now() + ScreenLimit;
    // Polls every 5 ms for the first capture that decodes to a screen different from an empty one.
    while (!first && Clock::now() < deadline) {
        const auto image = run.capture();
        const Decoded decoded = image ? decode_screen(*image) : Decoded{};
        if (decoded.screen && !same_cells(*decoded.screen, Screen{})) {
            first = image;
            first_screen = decoded.screen;
        }
        std::this_thread::sleep_for(milliseconds{5});
    }
    ASSERT_TRUE(first) << "no picture with text appeared";
    // Row 3 holds the question, below the blank line and the heading.
    const auto factors = parse_question(first_screen->row(3));
    ASSERT_TRUE(factors) << first_screen->dump();

    Transcript transcript;
    transcript.print_line(" ");
    transcript.print_line(heading(1));
    transcript.print_line(question(factors->first, factors->second));
    transcript.write("? ");
    Screen expected = transcript.screen();
    // Column 3 of row 4, just after "? " on the prompt line.
    expected.cursor = Position{3, 4};
    // Both blink phases are rendered from the model, so the capture must equal one of them pixel
    // for pixel.
    const Image cursor_dark = render_screen(expected, CursorPhase::Hidden);
    const Image cursor_lit = render_screen(expected, CursorPhase::Shown);
    EXPECT_TRUE(*first == cursor_dark || *first == cursor_lit)
        << "the first picture differs from the font and palette:\n" << first_screen->dump();

    // The cursor blinks: both phases are drawn exactly.
    bool seen_dark = false;
    bool seen_lit = false;
    const auto blink_deadline = Clock::now() + ScreenLimit;
    while (!(seen_dark && seen_lit) && Clock::now() < blink_deadline) {
        const auto image = run.capture();
        ASSERT_TRUE(image);
        // Every capture during the wait, not just the last, must equal one of the two rendered
        // pictures.
        ASSERT_TRUE(*image == cursor_dark || *image == cursor_lit) << decode_screen(*image).error;
        seen_dark = seen_dark || *image == cursor_dark;
        seen_lit = seen_lit || *image == cursor_lit;
        std::this_thread::sleep_for(milliseconds{5});
    }
    EXPECT_TRUE(seen_dark && seen_lit) << "the cursor did not blink";
}

// What the answer row reads after some keys: the keys, the line that must
// stand after them, and the value it has.
struct EntryCase {
    const char* what;
    Strokes keys;
    std::string line;
    // The value of the line left standing, which picks praise or correction as a typed answer's
    // value does.
    double value;
};

std::vector<EntryCase> entry_cases()
{
    // None of these keys may put anything on the answer line: typed between 4 and 2, they must
    // leave "42".
    const Strokes extended_keys = {key(XK_Left),   key(XK_Right),       key(XK_Up),     key(XK_Down),
                                   key(XK_Home),   key(XK_End),         key(XK_Prior),  key(XK_Next),
                                   key(XK_Insert), key(XK_Delete),      key(XK_F1),     key(XK_F5, ShiftKey),
                                   key(XK_F10),    key(XK_F11),         key(XK_F12),    key(XK_7, AltKey)};
    return {
        {"letters", text("xqEDd5"), "5", 5},
        {"a leading plus", text("+7"), "7", 7},
        {"spaces and commas", text("1 ,5"), "15", 15},
        {"Tab", text("12") + key(XK_Tab) + text("3"), "123", 123},
        {"Backspace on an empty line", Strokes{key(XK_BackSpace)} + text("9"), "9", 9},
        {"Backspace", text("123") + key(XK_BackSpace), "12", 12},
        {"extended keys", text("4") + extended_keys + text("2"), "42", 42},
        {"a second sign", text("-+5"), "-5", -5},
        {"a zero before digits", text("05.5"), "0.5", 0.5},
        {"a third exponent digit", text("1E05"), "1E0", 1},
        {"after the closing quote", text("\"15\"x5"), "\"15\"", 15},
        {"a wrong hexadecimal digit", text("&HGF"), "&HF", 15},
    };
}

void expect_entry_line(DrillRun& run, int row, const std::string& line, const std::string& what)
{
    // The cursor stands after "? " and the line, so "42" puts it on column 5.
    const Position after{3 + static_cast<int>(line.size()), row};
    EXPECT_TRUE(run.wait_screen(
        [&](const Screen& screen) { return screen.row(row) == "? " + line && screen.cursor == after; },
        what + ": the row reads \"? " + line + "\" with the cursor after it"));
}

TEST(DrillRun, TheAnswerRowAlwaysReadsAsTheAcceptanceRulesAllow)
{
    DrillRun run;
    ASSERT_TRUE(run.wait_for_window());
    DrillPlay play(run);
    for (const EntryCase& entry : entry_cases()) {
        const auto exercise = play.next_question();
        ASSERT_TRUE(exercise) << entry.what;
        // Read before sending: the prompt's row, where the keys are echoed.
        const int row = play.transcript().current_row();
        run.send(entry.keys);
        expect_entry_line(run, row, entry.line, entry.what);
        run.send(key(XK_Return));
        // The transcript records the line as it stands, not the keys that were sent.
        play.transcript().write(entry.line);
        play.transcript().end_line();
        play.expect_feedback(*exercise, entry.value);
    }

    // A long whole number, typed in runs the key ring can hold: a 40th digit
    // would pass the largest single-precision value, and is refused.
    const auto exercise = play.next_question();
    ASSERT_TRUE(exercise);
    const int row = play.transcript().current_row();
    std::string line;
    // Sends nine digits at a time, 45 in all. The expected line grows by 9 each time but stops at
    // 39, so the last send, digits 37 to 45, still shows 39.
    for (int typed = 0; typed < 45; typed += 9) {
        run.send(text("111111111"));
        line = std::string(static_cast<std::size_t>(std::min(typed + 9, 39)), '1');
        expect_entry_line(run, row, line, std::to_string(typed + 9) + " digits typed");
    }
    run.send(key(XK_Return));
    play.transcript().write(line);
    play.transcript().end_line();
    // 1.1e38 is not the product, so the correction line is expected.
    play.expect_feedback(*exercise, 1.1e38);
    ASSERT_TRUE(play.next_question());
}

} // namespace
