// console_bench.cpp: the console's hot paths timed against plain floors: the
// picture builder against a copy of one picture, the acceptance test, number
// text and a scrolling print. Prints every figure with its ratio and goal.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/acceptance.h"
#include "console/events.h"
#include "console/picture_builder.h"
#include "console/text_screen.h"
#include "drill/number_text.h"

namespace {

using namespace console;

constexpr std::size_t PicturePixels = static_cast<std::size_t>(PictureWidth) * PictureHeight;

// A screen as the drill leaves it: every row of the print region holds text.
void drill_screen()
{
    reset_flags();
    set_up_text_mode();
    reset_software_frames();
    copy_glyph_sets();
    for (int exercise = 1; exercise <= 6; ++exercise) {
        print_text(" ", 1);
        print_text("Exercitiul " + drill::number_text(static_cast<float>(exercise)) + "  -----------------------------------------------------------", 1);
        print_text(" 7 * 8 =", 1);
        print_text("? 56", 1);
        print_text("BRAVO ! 7 * 8 = 56 ", 1);
    }
}

// The floor: one picture copied as a block.
void picture_copy(benchmark::State& state)
{
    std::vector<std::uint32_t> from(PicturePixels, 0xFF0000AA);
    std::vector<std::uint32_t> to(PicturePixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), PicturePixels * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// A copy between three picture-sized blocks in turn, as the builder's three
// slots are used: the blocks no longer all fit in a core's own cache.
void picture_copy_three_slots(benchmark::State& state)
{
    std::array<std::vector<std::uint32_t>, 3> slots;
    for (auto& slot : slots)
        slot.assign(PicturePixels, 0xFF0000AA);
    std::size_t turn = 0;
    for (auto _ : state) {
        std::memcpy(slots[turn % 3].data(), slots[(turn + 2) % 3].data(), PicturePixels * sizeof(std::uint32_t));
        ++turn;
        benchmark::DoNotOptimize(slots[turn % 3].data());
        benchmark::ClobberMemory();
    }
}

// Forgetting the last picture is what makes the builder draw all 2000 cells.
void build_picture_full(benchmark::State& state)
{
    drill_screen();
    for (auto _ : state) {
        picture_memory.valid = 0;
        build_picture();
        benchmark::ClobberMemory();
    }
}

void build_picture_one_cell(benchmark::State& state)
{
    drill_screen();
    build_picture();
    const int index = cell_index(*page(0), 40, 12);
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        write_cell_at(*page(0), index, cell_word(odd ? 'A' : 'B', DefaultAttribute));
        build_picture();
        benchmark::ClobberMemory();
    }
}

void build_picture_unchanged(benchmark::State& state)
{
    drill_screen();
    build_picture();
    const std::int64_t before = next_frame_sequence.load();
    for (auto _ : state) {
        build_picture();
        benchmark::ClobberMemory();
    }
    // Every call must have taken and given back a slot, and made no picture.
    if (next_frame_sequence.load() - before != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the builder took no slot");
}

// Lines that the entry tests after a key: the longest is as long as a line
// can grow under the rules.
const std::string OneCharacter = "7";
const std::string TwentyCharacters = "-0.00000012345678E+5";
const std::string FiftyEightCharacters = "-0." + std::string(43, '0') + "12345678E+82";

void accept_line(benchmark::State& state, const std::string& line)
{
    float target = 0;
    if (accept_field(line, target) != Acceptance::Accepted) {
        state.SkipWithError("the line is refused");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(accept_field(line, target));
        benchmark::DoNotOptimize(target);
    }
}

// The floor of a test: the C library's scan of the same line.
void scan_line(benchmark::State& state, const std::string& line)
{
    for (auto _ : state) {
        float value = std::strtof(line.c_str(), nullptr);
        benchmark::DoNotOptimize(value);
    }
}

void accept_field_1(benchmark::State& state) { accept_line(state, OneCharacter); }
void accept_field_20(benchmark::State& state) { accept_line(state, TwentyCharacters); }
void accept_field_58(benchmark::State& state) { accept_line(state, FiftyEightCharacters); }
void strtof_1(benchmark::State& state) { scan_line(state, OneCharacter); }
void strtof_20(benchmark::State& state) { scan_line(state, TwentyCharacters); }
void strtof_58(benchmark::State& state) { scan_line(state, FiftyEightCharacters); }

// The drill prints the numbers 1 to 100: exercises, factors and products.
void number_text_drill(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        value = value % 100 + 1;
        benchmark::DoNotOptimize(drill::number_text(static_cast<float>(value)));
    }
}

// The floor: one formatted print of the same numbers.
void snprintf_drill(benchmark::State& state)
{
    char buffer[32];
    int value = 0;
    for (auto _ : state) {
        value = value % 100 + 1;
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "% g", static_cast<double>(value)));
        benchmark::ClobberMemory();
    }
}

const std::string HeadingLine = "Exercitiul  7  -----------------------------------------------------------";

// The print region is full, so every line ends with a scroll.
void print_text_scroll(benchmark::State& state)
{
    drill_screen();
    for (int row = 0; row < Rows; ++row)
        print_text(HeadingLine, 1);
    for (auto _ : state) {
        print_text(HeadingLine, 1);
        benchmark::ClobberMemory();
    }
    if (page(0)->cursor_row != 24)
        state.SkipWithError("the print did not scroll");
}

// The floor: the scroll's move of 23 rows of cells as one block.
void cells_move(benchmark::State& state)
{
    std::vector<std::uint16_t> cells(static_cast<std::size_t>(Columns) * Rows, cell_word(Blank, DefaultAttribute));
    for (auto _ : state) {
        std::memmove(cells.data(), cells.data() + Columns, static_cast<std::size_t>(Columns) * 23 * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(picture_copy);
BENCHMARK(picture_copy_three_slots);
BENCHMARK(build_picture_full);
BENCHMARK(build_picture_one_cell);
BENCHMARK(build_picture_unchanged);
BENCHMARK(strtof_1);
BENCHMARK(accept_field_1);
BENCHMARK(strtof_20);
BENCHMARK(accept_field_20);
BENCHMARK(strtof_58);
BENCHMARK(accept_field_58);
BENCHMARK(snprintf_drill);
BENCHMARK(number_text_drill);
BENCHMARK(cells_move);
BENCHMARK(print_text_scroll);

// Keeps the median of each benchmark's repetitions, in nanoseconds.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed.push_back(run.run_name.str());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> nanoseconds;
    std::vector<std::string> failed;
};

struct Figure {
    const char* name;
    const char* floor;
    std::optional<double> goal; // the highest ratio to the floor that meets it
};

constexpr Figure Figures[] = {
    {"build_picture_full", "picture_copy", 3.0},
    {"build_picture_one_cell", "picture_copy", 1.5},
    {"build_picture_unchanged", "picture_copy", 0.01},
    {"build_picture_one_cell", "picture_copy_three_slots", std::nullopt},
    {"accept_field_1", "strtof_1", std::nullopt},
    {"accept_field_20", "strtof_20", std::nullopt},
    {"accept_field_58", "strtof_58", std::nullopt},
    {"number_text_drill", "snprintf_drill", std::nullopt},
    {"print_text_scroll", "cells_move", std::nullopt},
};

// One table row per figure; false when a goal is missed or a figure is missing.
bool print_table(const Collector& collected)
{
    bool all_met = true;
    std::printf("\n| figure | time | floor | floor time | ratio | goal | |\n|---|---:|---|---:|---:|---:|---|\n");
    for (const Figure& figure : Figures) {
        const auto time = collected.nanoseconds.find(figure.name);
        const auto floor = collected.nanoseconds.find(figure.floor);
        if (time == collected.nanoseconds.end() || floor == collected.nanoseconds.end()) {
            std::printf("| %s | not measured | %s | | | | |\n", figure.name, figure.floor);
            all_met = false;
            continue;
        }
        const double ratio = time->second / floor->second;
        std::string goal = "-";
        std::string verdict;
        if (figure.goal) {
            char text[32];
            std::snprintf(text, sizeof text, "<= %.2f", *figure.goal);
            goal = text;
            verdict = ratio <= *figure.goal ? "met" : "MISSED";
            all_met = all_met && ratio <= *figure.goal;
        }
        std::printf("| %s | %.1f ns | %s | %.1f ns | %.4f | %s | %s |\n", figure.name, time->second, figure.floor,
                    floor->second, ratio, goal.c_str(), verdict.c_str());
    }
    return all_met && collected.failed.empty();
}

} // namespace

int main(int argc, char** argv)
{
    // Medians of a few repetitions stand up better to a busy machine.
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        arguments.push_back(repetitions.data());
        arguments.push_back(aggregates.data());
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    for (const std::string& name : collector.failed)
        std::printf("%s could not be measured\n", name.c_str());
    // A missed goal is a finding to report, not a failure of the run.
    print_table(collector);
    return collector.failed.empty() ? 0 : 1;
}
