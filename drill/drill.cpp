#include "drill/drill.h"

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <new>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

#include "console/answer_entry.h"
#include "console/events.h"
#include "console/housekeeping.h"
#include "console/text_screen.h"
#include "console/tone.h"
#include "drill/number_text.h"
#include "drill/random.h"
#include "drill/time_of_day.h"

namespace drill {
namespace {

constexpr int ExerciseCount = 100;
constexpr std::int32_t StringStorageFull = 512;
constexpr float FactorRange = 10.0f;

constexpr std::string_view Space = " ";
constexpr std::string_view HeadingStart = "Exercitiul ";
constexpr std::string_view HeadingDashes = " -----------------------------------------------------------";
constexpr std::string_view Times = "*";
constexpr std::string_view Equals = "=";
constexpr std::string_view Prompt = "? ";
constexpr std::string_view Praise = "BRAVO !";
constexpr std::string_view Correction = "De data asta ai gresit.  Raspunsul corect este: ";

static_assert(HeadingDashes.size() == 60);
static_assert(Correction.size() == 48);

// Statement line numbers, as the error report shows them after "Line:".
enum Line : std::uint32_t {
    ClearLine = 2,
    SeedLine = 3,
    LoopLine = 4,
    OpeningLine = 5,
    HeadingLine = 6,
    FirstFactorLine = 7,
    SecondFactorLine = 8,
    QuestionLine = 10,
    AnswerLine = 11,
    JudgementLine = 12,
};

// After a statement: the check, only while something was posted.
void statement_end(std::uint32_t line)
{
    if (console::event_flag.load(std::memory_order_acquire) != 0)
        console::event_check(line);
}

// Runs one statement; the texts it builds are locals of body and are gone
// before the check. A text that cannot be had means the string storage
// cannot grow: a critical error, which ends the process.
template <class Body>
void statement(std::uint32_t line, Body body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        console::raise_error(StringStorageFull);
    }
    statement_end(line);
}

// One piece of a printed line: a fixed text, or a number, whose text is its
// number text with one space appended.
struct Piece {
    std::string_view text;
    const float* number = nullptr;
};
constexpr Piece text_piece(std::string_view text) { return Piece{text, nullptr}; }
constexpr Piece number_piece(const float& number) { return Piece{{}, &number}; }

// Prints a line piece by piece. A pending error skips the rest of the
// statement, line end included.
void print_line(std::span<const Piece> pieces)
{
    for (const Piece& piece : pieces) {
        const std::string text = piece.number ? number_text(*piece.number) + std::string(Space) : std::string(piece.text);
        if (console::error_pending())
            return;
        console::fit_text(text);
        console::print_text(text, 0);
    }
    console::print_text({}, 1);
}

template <std::size_t N>
void print_line_statement(std::uint32_t line, const std::array<Piece, N>& pieces)
{
    statement(line, [&] { print_line(pieces); });
}

// On x86-64 Linux double and float arithmetic runs in SSE; the products and
// sums that must be formed in extended precision are long double, the x87
// 80-bit format, and the x87 control word has to carry a 64-bit mantissa for
// them, whatever the start-up or a library left there. Only the
// precision-control bits change: the exception masks and the rounding mode
// stay as they are.
void select_extended_precision()
{
    static std::atomic<bool> selected{false};
    if (selected.exchange(true))
        return;
#if defined(__i386__) || defined(__x86_64__)
    fpu_control_t control = 0;
    _FPU_GETCW(control);
    control = static_cast<fpu_control_t>((control & ~_FPU_EXTENDED) | _FPU_EXTENDED);
    _FPU_SETCW(control);
#endif
}

// The whole part of ten times the next value, plus 1. Every value on the
// way is exact, since the generator's values have at most 24 bits.
float draw_factor()
{
    const float value = next_random(0.0f, 0);
    const double scaled = static_cast<double>(static_cast<long double>(value) * static_cast<long double>(FactorRange));
    return static_cast<float>(std::floor(scaled) + 1.0);
}

} // namespace

void run_drill()
{
    select_extended_precision();
    std::signal(SIGFPE, console::arithmetic_fault_handler);

    float exercise = 0.0f;
    float first_factor = 0.0f;
    float second_factor = 0.0f;
    float answer = 0.0f;

    statement(ClearLine, [] { console::clear_screen(0, 0, 0); });
    statement(SeedLine, [] { seed_random(time_of_day(0.0, 0), 1); });

    double loop_value = 1.0;
    const double loop_end = ExerciseCount;
    const double loop_step = 1.0;
    // With an error pending at entry the first test is passed over; the
    // check below reports the error and the first exercise runs with 0.
    bool test_first = !console::error_pending();
    for (;;) {
        if (test_first) {
            exercise = static_cast<float>(loop_value);
            if (loop_value > loop_end)
                break;
        }
        test_first = true;
        statement_end(LoopLine);

        print_line_statement(OpeningLine, std::array{text_piece(Space)});
        print_line_statement(HeadingLine, std::array{text_piece(HeadingStart), number_piece(exercise), text_piece(HeadingDashes)});
        statement(FirstFactorLine, [&] { first_factor = draw_factor(); });
        statement(SecondFactorLine, [&] { second_factor = draw_factor(); });
        print_line_statement(QuestionLine, std::array{number_piece(first_factor), text_piece(Times), number_piece(second_factor), text_piece(Equals)});

        statement(AnswerLine, [&] {
            console::print_text(Prompt, 0);
            console::entry_targets[1] = console::EntryTarget{console::SinglePrecision, &answer};
            console::read_number(1, 1);
            if (console::stop_flag.load(std::memory_order_acquire) != 0)
                console::park_thread();
        });

        const long double product = static_cast<long double>(first_factor) * static_cast<long double>(second_factor);
        const bool right = static_cast<long double>(answer) == product || console::error_pending();
        if (right) {
            statement_end(JudgementLine);
            print_line_statement(JudgementLine, std::array{text_piece(Praise), number_piece(first_factor), text_piece(Times), number_piece(second_factor), text_piece(Equals), number_piece(answer)});
        } else {
            console::sound_tone();
            statement_end(JudgementLine);
            const float correct = static_cast<float>(product);
            print_line_statement(JudgementLine, std::array{text_piece(Correction), number_piece(first_factor), text_piece(Times), number_piece(second_factor), text_piece(Equals), number_piece(correct)});
        }

        loop_value = static_cast<double>(static_cast<long double>(exercise) + static_cast<long double>(loop_step));
    }
    console::end_program();
}

} // namespace drill
