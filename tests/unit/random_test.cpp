#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

#include "console/events.h"
#include "drill/random.h"
#include "drill/time_of_day.h"
#include "platform/clock.h"

namespace {

constexpr std::uint32_t StartState = 0x50000;

std::int64_t fake_clock_ms = 0;
std::int64_t fake_clock()
{
    return fake_clock_ms;
}

// Every test starts from the process's starting state and leaves it so.
class Generator : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }

private:
    static void restore()
    {
        console::reset_flags();
        platform::set_ms_clock_source(nullptr);
        drill::random_state = StartState;
        drill::time_base = {};
    }
};

// The drill's factor from the exact value state / 2^24.
int next_factor()
{
    drill::next_random(0.0f, 0);
    return static_cast<int>(((drill::random_state * 10) >> 24) + 1);
}

std::vector<int> six_factors()
{
    std::vector<int> factors;
    for (int i = 0; i < 6; ++i)
        factors.push_back(next_factor());
    return factors;
}

// t x 0.0182 computed exactly in integers, halves to even.
std::int64_t exact_steps(std::uint32_t ms_of_day)
{
    const std::int64_t scaled = std::int64_t{ms_of_day} * 182;
    const std::int64_t whole = scaled / 10000;
    const std::int64_t rest = scaled % 10000;
    if (rest > 5000 || (rest == 5000 && whole % 2 == 1))
        return whole + 1;
    return whole;
}

struct TimeCase {
    std::uint32_t ms_of_day;
    std::int64_t steps;
    float time;
    std::uint32_t seeded_state;
    std::vector<int> first_factors;
};

TEST_F(Generator, TimeOfDaySeedsTheFirstExercises)
{
    const TimeCase cases[] = {
        {0, 0, 0.0f, 0x000000, {8, 4, 2, 8, 1, 6}},
        {27, 0, 0.0f, 0x000000, {8, 4, 2, 8, 1, 6}},
        {54, 1, 0.0549450554f, 0x1E6E00, {7, 2, 9, 8, 8, 3}},
        {2500, 46, 2.5274725f, 0x784700, {3, 5, 7, 10, 10, 1}},
        {7500, 136, 7.4725275f, 0xA3C300, {7, 4, 4, 5, 4, 1}},
        {30600000, 556920, 30600.0f, 0xA2DD00, {6, 9, 10, 4, 3, 2}},
        {43200000, 786240, 43200.0f, 0x58E500, {6, 6, 1, 4, 1, 3}},
        {45296789, 824402, 45296.8125f, 0x5EFC00, {6, 1, 5, 6, 6, 2}},
        {86399972, 1572479, 86399.9453f, 0x570A00, {5, 5, 7, 4, 3, 6}},
        {86399973, 1572480, 86400.0f, 0x58F500, {8, 1, 9, 5, 3, 10}},
    };
    for (const TimeCase& c : cases) {
        // Given a base recorded at the start of the case's second, 5 s after the process started.
        const drill::TimeBase base{5000, c.ms_of_day / 1000 * 1000};
        const double time = drill::time_of_day_at(5000 + c.ms_of_day % 1000, base, 0.0, 0);
        EXPECT_EQ(exact_steps(c.ms_of_day), c.steps) << "t=" << c.ms_of_day;
        EXPECT_EQ(time, static_cast<double>(c.time)) << "t=" << c.ms_of_day;

        drill::random_state = StartState;
        drill::seed_random(time, 1);
        EXPECT_EQ(drill::random_state, c.seeded_state) << "t=" << c.ms_of_day;
        EXPECT_EQ(six_factors(), c.first_factors) << "t=" << c.ms_of_day;
    }
}

TEST_F(Generator, TimeOfDayIsTheExactStepRoundedToSingle)
{
    // Every millisecond of the first two minutes, then a stride through the day.
    std::vector<std::uint32_t> times;
    for (std::uint32_t t = 0; t < 120000; ++t)
        times.push_back(t);
    for (std::uint32_t t = 120000; t < 86400000; t += 997)
        times.push_back(t);
    const drill::TimeBase base{};
    for (const std::uint32_t t : times) {
        const double expected = static_cast<float>(static_cast<double>(exact_steps(t)) / 18.2);
        ASSERT_EQ(drill::time_of_day_at(t, base, 0.0, 0), expected) << "t=" << t;
    }
    // Exact halves go to the even step, never up.
    EXPECT_EQ(exact_steps(2500), 46);
    EXPECT_EQ(exact_steps(7500), 136);
    EXPECT_EQ(drill::time_of_day_at(7500, base, 0.0, 0), static_cast<float>(136 / 18.2));
}

TEST_F(Generator, TimeOfDayWrapsAtMidnightAndWithTheClock)
{
    // Given a base recorded at 23:59:59 and a clock whose low 32 bits wrap soon after.
    const drill::TimeBase base{0xFFFFFF00u, 86399000};
    const auto at = [&](std::uint32_t elapsed_ms) { return drill::time_of_day_at(base.start_clock_ms + elapsed_ms, base, 0.0, 0); };
    EXPECT_EQ(at(972), static_cast<double>(86399.9453f));
    EXPECT_EQ(at(973), 86400.0);
    EXPECT_EQ(at(1000), 0.0);
    EXPECT_EQ(at(1054), static_cast<double>(0.0549450554f));
    EXPECT_EQ(at(1000 + 43200000), 43200.0);
}

TEST_F(Generator, TimeOfDayReadsTheLow32BitsOfTheClock)
{
    fake_clock_ms = (std::int64_t{1} << 32) + 1054;
    platform::set_ms_clock_source(&fake_clock);
    drill::time_base = {1000, 0};
    EXPECT_EQ(drill::time_of_day(0.0, 0), static_cast<double>(0.0549450554f));
}

TEST_F(Generator, TimeOfDayWithAGivenAccuracy)
{
    const drill::TimeBase base{};
    EXPECT_EQ(drill::time_of_day_at(1234, base, 0.5, 1), 1.0);
    EXPECT_EQ(drill::time_of_day_at(1250, base, 0.1, 1), 12.0 / 10.0); // 12.5 steps go to 12
    // Not rounded to single precision.
    EXPECT_EQ(drill::time_of_day_at(45296789, base, 0.001, 1), 45296789 / 1000.0);

    fake_clock_ms = 2000;
    platform::set_ms_clock_source(&fake_clock);
    EXPECT_EQ(drill::time_of_day(0.5, 1), 2.0);
    for (const double accuracy : {0.0, -0.0, -1.0}) {
        console::reset_flags();
        EXPECT_EQ(drill::time_of_day(accuracy, 1), 0.0) << accuracy;
        EXPECT_EQ(console::pending_error.load(), console::IllegalFunctionCall) << accuracy;
    }
}

// One made-up real time behind both clocks: every reading of the calendar
// moves it on by a microsecond, as a busy wait would.
std::int64_t fake_real_ns = 0;
int calendar_reads = 0;
bool calendar_fails = false;
constexpr std::int64_t NsPerSecond = 1000000000;
constexpr std::int64_t ClockOffsetMs = 5000;

std::time_t fake_calendar()
{
    ++calendar_reads;
    if (calendar_fails)
        return static_cast<std::time_t>(-1);
    const std::int64_t now = fake_real_ns;
    fake_real_ns += 1000;
    return static_cast<std::time_t>(now / NsPerSecond);
}

std::int64_t fake_elapsed_ms()
{
    return fake_real_ns / 1000000 - ClockOffsetMs;
}

// Local time is UTC while the object lives.
class UtcZone {
public:
    UtcZone()
    {
        if (const char* zone = std::getenv("TZ"))
            m_old = zone;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST_F(Generator, RecordTimeBaseTakesTheClockAtTheChangeOfSecond)
{
    struct BoundaryCase {
        const char* what;
        std::int64_t start_ns; // real time when the recording begins
        bool fails;
        std::uint32_t ms_of_day;
        std::int64_t clock_ms; // the elapsed clock at the recorded instant
    };
    constexpr std::int64_t Day = 20000; // 2024-10-04, UTC
    const std::int64_t noon = (Day * 86400 + 43200) * NsPerSecond;
    const BoundaryCase cases[] = {
        {"3.5 ms before noon", noon - 3500000, false, 43200000, noon / 1000000 - ClockOffsetMs},
        {"just after a second began", noon + 1000, false, 43201000, noon / 1000000 + 1000 - ClockOffsetMs},
        {"the last second of the day", noon + 43199 * NsPerSecond - 20000, false, 86399000,
         noon / 1000000 + 43199000 - ClockOffsetMs},
        {"midnight", (Day + 1) * 86400 * NsPerSecond - 999999000, false, 0,
         (Day + 1) * 86400000 - ClockOffsetMs},
        {"a failing calendar", noon + 400000000, true, 0, noon / 1000000 + 400 - ClockOffsetMs},
    };
    UtcZone utc;
    platform::set_ms_clock_source(&fake_elapsed_ms);
    platform::set_calendar_source(&fake_calendar);
    for (const auto& c : cases) {
        fake_real_ns = c.start_ns;
        calendar_reads = 0;
        calendar_fails = c.fails;
        drill::record_time_base();
        EXPECT_EQ(drill::time_base.start_ms_of_day, c.ms_of_day) << c.what;
        EXPECT_EQ(drill::time_base.start_clock_ms, static_cast<std::uint32_t>(c.clock_ms)) << c.what;
        if (c.fails) {
            EXPECT_EQ(calendar_reads, 1) << c.what;
        }
    }
    platform::set_calendar_source(nullptr);
}

// The real clocks: the recorded instant is the start of the second to well
// within a millisecond. The coarse clock behind time() sees the change only
// at the next kernel tick (4 ms apart here). The best of three tries, so that
// a preemption at the change does not count.
TEST_F(Generator, RecordTimeBaseSeesTheRealChangeOfSecond)
{
    double best_late_ms = 1e9;
    for (int attempt = 0; attempt < 3 && best_late_ms >= 1.5; ++attempt) {
        drill::record_time_base();
        const std::int64_t elapsed = platform::ms_clock() - drill::time_base.start_clock_ms;
        timespec now{};
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
        std::tm local{};
        ASSERT_NE(localtime_r(&now.tv_sec, &local), nullptr);
        const std::int64_t now_ms = (std::int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1000;
        const std::int64_t whole_ms = (now_ms - drill::time_base.start_ms_of_day + 86400000) % 86400000;
        ASSERT_LT(whole_ms, 2000) << "recorded " << drill::time_base.start_ms_of_day << " now " << now_ms;
        // Since the recorded second began, by the calendar and by the clock.
        const double since_ms = static_cast<double>(whole_ms) + static_cast<double>(now.tv_nsec) / 1e6;
        best_late_ms = std::min(best_late_ms, since_ms - static_cast<double>(elapsed));
    }
    // The whole milliseconds of the elapsed clock leave up to one of slack.
    EXPECT_LT(best_late_ms, 1.5);
    EXPECT_GT(best_late_ms, -1.0);
}

TEST_F(Generator, SequencesFromZeroAndFromTheStartingState)
{
    drill::random_state = 0;
    const std::uint32_t from_zero[] = {0xC39EC3, 0x5B8E7A, 0x1B5B55, 0xB520C4, 0x0C4C77, 0x89555E};
    const float values[] = {0.76414126f, 0.35764277f, 0.10686237f, 0.70753121f, 0.04804176f, 0.53645885f};
    for (std::size_t i = 0; i < std::size(from_zero); ++i) {
        const float value = drill::next_random(0.0f, 0);
        EXPECT_EQ(drill::random_state, from_zero[i]) << "advance " << i;
        EXPECT_EQ(value, static_cast<float>(from_zero[i]) / 16777216.0f) << "advance " << i;
        EXPECT_NEAR(value, values[i], 1e-7f) << "advance " << i;
    }

    drill::random_state = StartState;
    for (const std::uint32_t expected : {0xB49EC3u, 0x888E7Au, 0x945B55u}) {
        drill::next_random(0.0f, 0);
        EXPECT_EQ(drill::random_state, expected);
    }
}

TEST_F(Generator, SeedingMixesTheUpperHalfOfTheDouble)
{
    EXPECT_EQ(std::bit_cast<std::uint64_t>(43200.0) >> 32, 0x40E51800u);
    drill::random_state = 0x1234AB;
    drill::seed_random(43200.0, 1);
    EXPECT_EQ(drill::random_state, 0x58E5ABu) << "mode 1 keeps the low byte";
    drill::seed_random(43200.0, 3);
    EXPECT_EQ(drill::random_state, 0x58E500u) << "mode 3 clears it";
    for (const std::int32_t mode : {0, 2, 4}) {
        drill::seed_random(12345.0, mode);
        EXPECT_EQ(drill::random_state, 0x58E500u) << "mode " << mode;
    }
    // Only the upper half counts: a differing low half gives the same state.
    drill::seed_random(std::bit_cast<double>(std::bit_cast<std::uint64_t>(43200.0) | 0xFFFFFFFFu), 3);
    EXPECT_EQ(drill::random_state, 0x58E500u);
    drill::seed_random(0.0, 3);
    EXPECT_EQ(drill::random_state, 0u);
}

TEST_F(Generator, GivenLimits)
{
    // A limit of 0, of either sign, repeats the last value.
    drill::random_state = 0xC39EC3;
    for (const float zero : {0.0f, -0.0f}) {
        EXPECT_EQ(drill::next_random(zero, 1), static_cast<float>(0xC39EC3) / 16777216.0f);
        EXPECT_EQ(drill::random_state, 0xC39EC3u);
    }
    // A positive limit or a NaN advances as the drill's draw does.
    drill::random_state = 0;
    drill::next_random(5.0f, 1);
    EXPECT_EQ(drill::random_state, 0xC39EC3u);
    drill::next_random(std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_EQ(drill::random_state, 0x5B8E7Au);
    // A negative limit restarts from its own bit pattern: -1 is 0xBF800000.
    const std::uint32_t restarted = (0x8000BFu * 16598013u + 12820163u) & 0xFFFFFF;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(drill::next_random(-1.0f, 1), static_cast<float>(restarted) / 16777216.0f);
        EXPECT_EQ(drill::random_state, restarted);
    }
}

TEST_F(Generator, APendingErrorBlocksEveryOperation)
{
    drill::time_base = {0, 43200000};
    console::pending_error.store(5);
    drill::seed_random(43200.0, 1);
    EXPECT_EQ(drill::random_state, StartState);
    EXPECT_EQ(drill::next_random(0.0f, 0), 0.0f);
    EXPECT_EQ(drill::next_random(0.0f, 1), 0.0f);
    EXPECT_EQ(drill::random_state, StartState);
    EXPECT_EQ(drill::time_of_day(0.0, 0), 0.0);
    EXPECT_EQ(drill::time_of_day(-1.0, 1), 0.0);
    EXPECT_EQ(console::pending_error.load(), 5);
}

} // namespace
