// drill_model.h: what the drill should show, worked out independently of
// the program: its texts, the screen as the lines printed so far leave it,
// and the play of exercises through a DrillRun with every screen checked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// The number text of a whole number with the space printed after it.
std::string number_piece(int value);
std::string heading(int exercise);
std::string question(int first, int second);
// The line for a right answer, showing the value entered.
std::string praise(int first, int second, int value);
// The line for a wrong answer, showing the product.
std::string correction(int first, int second);
constexpr const char* ClosingPrompt = "Press any key to continue";
// The factors of a question row as the screen shows it (" 8 * 4 =").
std::optional<std::pair<int, int>> parse_question(const std::string& row);

// The lines printed since the screen was cleared; the last one is the line
// the cursor stands on. The print region is rows 1 to 24.
class Transcript {
public:
    void write(const std::string& text) { m_current += text; }
    void end_line();
    void print_line(const std::string& line)
    {
        write(line);
        end_line();
    }
    // Row 25, which only the closing prompt writes.
    void set_bottom_row(const std::string& text) { m_bottom_row = text; }
    const std::string& current() const { return m_current; }
    // The row that the current line stands on.
    int current_row() const;
    Screen screen() const;

private:
    std::vector<std::string> m_lines;
    std::string m_current;
    std::string m_bottom_row;
};

// Screens are compared cell by cell, character and attribute.
bool same_cells(const Screen& shown, const Screen& expected);
// The rows that differ, for failure messages.
std::string difference(const Screen& shown, const Screen& expected);

struct Exercise {
    int number = 0;
    int first = 0;
    int second = 0;
    int product() const { return first * second; }
};

// Plays the drill exercise by exercise, checking the whole screen against
// the transcript at every question.
class DrillPlay {
public:
    explicit DrillPlay(DrillRun& run) : m_run(run) {}

    // Waits for the next exercise's prompt; the screen must then read as the
    // transcript says, with the question read from its row.
    std::optional<Exercise> next_question();
    // Types an answer (characters that all stand) and Enter; the value it has
    // decides the feedback line the transcript expects.
    void answer(const Exercise& exercise, const std::string& typed, std::optional<double> value);
    // The feedback line follows the Enter at once, after the tone for a wrong answer.
    void expect_feedback(const Exercise& exercise, std::optional<double> value);
    // Waits until the screen reads as the transcript says.
    bool wait_transcript(const std::string& what, milliseconds limit = ScreenLimit);
    // After exercise 100: rows 1 to 24 as they stand, the prompt on row 25.
    bool wait_closing_prompt();

    Transcript& transcript() { return m_transcript; }
    int exercises_posed() const { return m_exercise; }
    int wrong_answers() const { return m_wrong; }

private:
    DrillRun& m_run;
    Transcript m_transcript;
    int m_exercise = 0;
    int m_wrong = 0;
};

// Plays from the next exercise up to exercise `last` with the right answer
// in plain digits.
bool play_right_answers(DrillPlay& play, int last);

} // namespace e2e
