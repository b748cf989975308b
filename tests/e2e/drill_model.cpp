/*
 * Builds the drill's expected texts and screens and drives the drill through a DrillRun.
 * Transcript keeps the finished lines plus the open line and renders the newest 24 of them into
 * rows 1 to 24, with row 25 set apart. DrillPlay appends the blank line, heading, question and
 * feedback to the transcript in the order the drill prints them. At each prompt it compares the
 * whole captured screen with Transcript::screen. The factors can only be learned from the screen,
 * so next_question first reads them from the row where the model puts the question, and only then
 * checks every other cell.
 */
#include "drill_model.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Rows kept for printed lines; once there are more lines, only the newest 24 are shown, as after
// scrolling.
constexpr int PrintRegionRows = 24;
const std::string Dashes = " -----------------------------------------------------------";
const std::string WrongOpening = "De data asta ai gresit.  Raspunsul corect este: ";

// An empty value is wrong; otherwise the double is compared exactly with the integer product, so
// 42.0 is right and 42.5 or 1.1e38 are not.
bool is_right(const Exercise& exercise, std::optional<double> value)
{
    return value && *value == exercise.product();
}

} // namespace

std::optional<std::pair<int, int>> parse_question(const std::string& row)
{
    // Each factor is 1 to 99 with no leading zero, the same shape question() builds, so " 8 * 4 ="
    // gives {8, 4}.
    static const std::regex Pattern(R"(^ ([1-9][0-9]?) \* ([1-9][0-9]?) =$)");
    std::smatch match;
    if (!std::regex_match(row, match, Pattern))
        return std::nullopt;
    return std::pair{std::stoi(match[1]), std::stoi(match[2])};
}

std::string number_piece(int value)
{
    // A sign slot, the digits, then a space: 7 gives " 7 " and -5 gives "-5 ".
    return (value < 0 ? "-" : " ") + std::to_string(std::abs(value)) + " ";
}

std::string heading(int exercise)
{
    return "Exercitiul " + number_piece(exercise) + Dashes;
}

std::string question(int first, int second)
{
    return number_piece(first) + "*" + number_piece(second) + "=";
}

std::string praise(int first, int second, int value)
{
    return "BRAVO !" + number_piece(first) + "*" + number_piece(second) + "=" + number_piece(value);
}

std::string correction(int first, int second)
{
    return WrongOpening + number_piece(first) + "*" + number_piece(second) + "=" + number_piece(first * second);
}

void Transcript::end_line()
{
    m_lines.push_back(m_current);
    m_current.clear();
}

int Transcript::current_row() const
{
    // The open line sits one row below the finished ones, but never below row 24: 30 finished
    // lines still give 24.
    return std::min(static_cast<int>(m_lines.size()) + 1, PrintRegionRows);
}

Screen Transcript::screen() const
{
    Screen screen;
    std::vector<std::string> all = m_lines;
    all.push_back(m_current);
    // Keeps only the newest lines, with the open one last, so the oldest drop off the top.
    const std::size_t shown = std::min<std::size_t>(all.size(), PrintRegionRows);
    for (std::size_t i = 0; i < shown; ++i)
        screen.put(1, static_cast<int>(i) + 1, all[all.size() - shown + i]);
    // Row 25 is written apart from the scrolled lines and stays blank until set_bottom_row gives
    // it text.
    screen.put(1, 25, m_bottom_row);
    return screen;
}

bool same_cells(const Screen& shown, const Screen& expected)
{
    return shown.same_cells(expected);
}

std::string difference(const Screen& shown, const Screen& expected)
{
    std::ostringstream out;
    for (int row = 1; row <= Rows; ++row) {
        bool same = true;
        // Every cell is compared, attribute included, so a row whose text reads alike can still be
        // listed.
        for (int column = 1; column <= Columns; ++column)
            if (!(shown.at(column, row) == expected.at(column, row)))
                same = false;
        if (!same)
            out << "row " << row << " shows    \"" << shown.row(row) << "\"\n"
                << "row " << row << " expected \"" << expected.row(row) << "\"\n";
    }
    return out.str();
}

std::optional<Exercise> DrillPlay::next_question()
{
    const int number = m_exercise + 1;
    // The blank line and heading go into the transcript before the wait, and they stay there even
    // if the prompt never appears.
    m_transcript.print_line(" ");
    m_transcript.print_line(heading(number));
    // A copy holding a one-line question of any text shows which row the question lands on after
    // any scrolling, before the factors are known.
    Transcript placeholder = m_transcript;
    placeholder.print_line("(the question)");
    placeholder.write("? ");
    // The question's row once the prompt's line has begun below it.
    const int question_row = placeholder.current_row() - 1;
    std::optional<Exercise> seen;
    Screen expected;
    const bool shown = m_run.wait_screen(
        [&](const Screen& screen) {
            const auto factors = parse_question(screen.row(question_row));
            if (!factors)
                return false;
            Transcript then = m_transcript;
            then.print_line(question(factors->first, factors->second));
            then.write("? ");
            expected = then.screen();
            // The rest of the screen must match as well, so a right question above wrong earlier
            // lines keeps the wait going.
            if (!same_cells(screen, expected))
                return false;
            seen = Exercise{number, factors->first, factors->second};
            return true;
        },
        "the prompt of exercise " + std::to_string(number));
    if (!shown) {
        // On a timeout the last capture is compared with the copy holding the dummy line, so the
        // question row always appears among the differences.
        if (m_run.last_screen())
            ADD_FAILURE() << "rows that differ from exercise " << number << "'s prompt screen:\n"
                          << difference(*m_run.last_screen(), placeholder.screen());
        return std::nullopt;
    }
    // Only on success is the question committed and the exercise count advanced.
    m_transcript.print_line(question(seen->first, seen->second));
    m_transcript.write("? ");
    m_exercise = number;
    return seen;
}

void DrillPlay::answer(const Exercise& exercise, const std::string& typed, std::optional<double> value)
{
    // The typed characters and Enter go as one stroke sequence; the transcript then puts the typed
    // text on the prompt line, and Enter closes that line.
    m_run.send(text(typed) + key(XK_Return));
    m_transcript.write(typed);
    m_transcript.end_line();
    expect_feedback(exercise, value);
}

void DrillPlay::expect_feedback(const Exercise& exercise, std::optional<double> value)
{
    if (is_right(exercise, value)) {
        m_transcript.print_line(praise(exercise.first, exercise.second, exercise.product()));
    } else {
        m_transcript.print_line(correction(exercise.first, exercise.second));
        // Counts wrong answers; the run test expects this many tone bursts.
        ++m_wrong;
    }
}

bool DrillPlay::wait_transcript(const std::string& what, milliseconds limit)
{
    const Screen expected = m_transcript.screen();
    const bool shown = m_run.wait_screen([&](const Screen& screen) { return same_cells(screen, expected); }, what, limit);
    if (!shown && m_run.last_screen())
        ADD_FAILURE() << "rows that differ:\n" << difference(*m_run.last_screen(), expected);
    return shown;
}

bool DrillPlay::wait_closing_prompt()
{
    // Row 25 gets the prompt, while rows 1 to 24 stay as the transcript left them.
    m_transcript.set_bottom_row(ClosingPrompt);
    return wait_transcript("the closing prompt");
}

bool play_right_answers(DrillPlay& play, int last)
{
    // Continues from however many exercises are already posed, and returns false at the first
    // prompt that fails to appear.
    while (play.exercises_posed() < last) {
        const auto exercise = play.next_question();
        if (!exercise)
            return false;
        play.answer(*exercise, std::to_string(exercise->product()), exercise->product());
    }
    return true;
}

} // namespace e2e
