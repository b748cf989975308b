// The tone's samples, its stream, the feed to OpenAL Soft and the timed pause.
// The library runs on its own null backend with the device paused, so the
// tests decide what has been played; the exits and the wave file run in
// child processes.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/events.h"
#include "console/tone.h"
#include "platform/clock.h"
#include "platform/sleep.h"

namespace {

using console::StreamView;

constexpr int ToneFrames = 8776;
constexpr int BlockFrames = 4096;

// The drill's tone as make_tone_wave gives it, left channel per frame.
std::vector<std::int16_t> tone_wave_left()
{
    const console::ToneSamples tone = console::make_tone_wave(console::ToneFrequencyHz, console::ToneDurationSeconds, 1.0);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < tone.samples.size(); i += 2)
        left.push_back(tone.samples[i]);
    return left;
}

// Every non-zero sample reaches the stream one step nearer to zero.
std::int16_t on_stream(std::int16_t sample)
{
    return static_cast<std::int16_t>(sample - (sample > 0) + (sample < 0));
}

TEST(ToneWave, DrillsToneHasItsNumbers)
{
    const console::ToneSamples tone = console::make_tone_wave(console::ToneFrequencyHz, console::ToneDurationSeconds, 1.0);
    ASSERT_EQ(tone.samples.size(), 8820u * 2);
    EXPECT_EQ(tone.byte_count, 35104);

    const std::int16_t first[] = {0,     2330,  4660,  6990,  9320,  11650, 13980, 16310, 18640,
                                  20970, 23300, 25630, 27960, 30290, 32620, 30582, 28252};
    for (std::size_t frame = 0; frame < std::size(first); ++frame) {
        EXPECT_EQ(tone.samples[frame * 2], first[frame]) << "frame " << frame;
        EXPECT_EQ(tone.samples[frame * 2 + 1], first[frame]) << "frame " << frame;
    }
    for (std::size_t i = 0; i < tone.samples.size(); i += 2)
        ASSERT_EQ(tone.samples[i], tone.samples[i + 1]) << "frame " << i / 2;

    const auto kept_end = tone.samples.begin() + ToneFrames * 2;
    EXPECT_EQ(*std::max_element(tone.samples.begin(), kept_end), 32620);
    EXPECT_EQ(*std::min_element(tone.samples.begin(), kept_end), -32765);
    // The last kept frame, then the first positive one of the last rise.
    EXPECT_EQ(tone.samples[(ToneFrames - 1) * 2], -260);
    EXPECT_EQ(tone.samples[ToneFrames * 2], 2069);
}

TEST(ToneWave, CutFollowsTheLastRisingZeroCrossing)
{
    struct Case {
        double duration_s;
        double volume;
        std::size_t frames;
        std::int32_t byte_count;
    };
    const Case cases[] = {
        {0.2, 0.0, 8820, 35280}, // silent: it never rises, all frames stay
        {0.0, 1.0, 1, 4},        // too short for one frame: one is made
        {0.0001, 1.0, 4, 4},     // 0, 2330, ...: the rise from frame 0 to 1 cuts after frame 0
    };
    for (const Case& c : cases) {
        const console::ToneSamples tone = console::make_tone_wave(console::ToneFrequencyHz, c.duration_s, c.volume);
        EXPECT_EQ(tone.samples.size(), c.frames * 2) << "duration " << c.duration_s;
        EXPECT_EQ(tone.byte_count, c.byte_count) << "duration " << c.duration_s;
    }
}

std::atomic<std::int64_t> fake_now{0};
std::int64_t fake_clock()
{
    return fake_now.load();
}

// A fresh console, the null device paused and the clock in the test's hand.
class ToneStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        console::reset_flags();
        setenv("ALSOFT_DRIVERS", "null", 1);
        console::open_audio();
        console::reset_sounds();
        m_previous_clock = platform::set_ms_clock_source(&fake_clock);
        fake_now = 1000;
        m_device = alcGetContextsDevice(alcGetCurrentContext());
        ASSERT_NE(m_device, nullptr);
        m_pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(m_device, "alcDevicePauseSOFT"));
        m_resume = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(m_device, "alcDeviceResumeSOFT"));
        ASSERT_NE(m_pause, nullptr);
        ASSERT_NE(m_resume, nullptr);
        m_pause(m_device);
    }
    void TearDown() override
    {
        if (m_resume != nullptr)
            m_resume(m_device);
        console::reset_sounds();
        platform::set_ms_clock_source(m_previous_clock);
        console::reset_flags();
    }

    static void feed_at(std::int64_t ms)
    {
        fake_now = ms;
        console::feed_sound_streams();
    }

    // One tone queued at 1000 ms, its two full blocks fed, its last block
    // flushed at the first turn more than 20 ms later.
    static void play_first_tone()
    {
        fake_now = 1000;
        console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
        feed_at(1000);
        feed_at(1021);
    }

    static ALint source_value(ALenum what)
    {
        ALint value = -1;
        alGetSourcei(console::tone_stream_view().source, what, &value);
        return value;
    }

    void resume_device() { m_resume(m_device); }

    void play_until_stopped()
    {
        m_resume(m_device);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (source_value(AL_SOURCE_STATE) == AL_PLAYING && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_pause(m_device);
        ASSERT_EQ(source_value(AL_SOURCE_STATE), AL_STOPPED);
    }

    using States = std::array<std::uint8_t, console::ToneBufferCount>;
    using Slots = std::array<std::int32_t, console::ToneBufferCount>;

private:
    platform::ClockSource m_previous_clock = nullptr;
    ALCdevice* m_device = nullptr;
    LPALCDEVICEPAUSESOFT m_pause = nullptr;
    LPALCDEVICERESUMESOFT m_resume = nullptr;
};

TEST_F(ToneStream, OneToneBecomesThreeBlocksOfScaledFrames)
{
    // Given no tone yet: no stream, no source.
    EXPECT_EQ(console::tone_stream_view().handle, 0);
    EXPECT_EQ(console::tone_stream_view().records, 0);

    // When the tone is queued: two complete blocks wait, 584 frames are in the third.
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    StreamView view = console::tone_stream_view();
    EXPECT_EQ(view.handle, 1);
    EXPECT_EQ(view.read_slot, 1);
    EXPECT_EQ(view.write_slot, 3);
    EXPECT_EQ(view.fill, 584 * 4);

    // The next turn hands both blocks over and starts the source.
    feed_at(1000);
    view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 1, 0, 0}));
    EXPECT_EQ(view.read_slot, 3);
    EXPECT_EQ(source_value(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source_value(AL_BUFFERS_QUEUED), 2);

    // 20 ms after the last frame is not yet idle; 21 ms is.
    feed_at(1020);
    EXPECT_EQ(console::tone_stream_view().buffer_state, (States{1, 1, 0, 0}));
    EXPECT_EQ(console::tone_stream_view().fill, 584 * 4);
    feed_at(1021);
    view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 1, 1, 0}));
    EXPECT_EQ(view.buffer_slot[2], 3);
    EXPECT_EQ(view.fill, 0);
    EXPECT_EQ(view.read_slot, 4);
    EXPECT_EQ(view.write_slot, 4);
    EXPECT_EQ(source_value(AL_BUFFERS_QUEUED), 3);

    // A later turn finds nothing more: the flush happens once per tone.
    feed_at(5000);
    EXPECT_EQ(console::tone_stream_view().write_slot, 4);

    // Then the three blocks hold the tone, one step nearer to zero, and silence.
    std::vector<std::int16_t> stream;
    for (int buffer = 0; buffer < 3; ++buffer) {
        const std::vector<std::int16_t> block = console::tone_buffer_samples(buffer);
        ASSERT_EQ(block.size(), static_cast<std::size_t>(BlockFrames) * 2) << "buffer " << buffer;
        stream.insert(stream.end(), block.begin(), block.end());
    }
    const std::vector<std::int16_t> wave = tone_wave_left();
    for (int frame = 0; frame < 3 * BlockFrames; ++frame) {
        const std::int16_t expected = frame < ToneFrames ? on_stream(wave[static_cast<std::size_t>(frame)]) : 0;
        ASSERT_EQ(stream[static_cast<std::size_t>(frame) * 2], expected) << "frame " << frame;
        ASSERT_EQ(stream[static_cast<std::size_t>(frame) * 2 + 1], expected) << "frame " << frame;
    }
    EXPECT_EQ(stream[1 * 2], 2329);
    EXPECT_EQ(stream[14 * 2], 32619);
    EXPECT_EQ(stream[16 * 2], 28251);
    EXPECT_EQ(stream[(ToneFrames - 1) * 2], -259);
    EXPECT_EQ(*std::max_element(stream.begin(), stream.end()), 32619);
    EXPECT_EQ(*std::min_element(stream.begin(), stream.end()), -32764);
}

TEST_F(ToneStream, LaterToneReusesTheStreamAndRefillsPlayedBuffersLowestFirst)
{
    // Given the first tone played to its end.
    play_first_tone();
    const StreamView first = console::tone_stream_view();
    EXPECT_EQ(alIsSource(first.source), AL_TRUE);
    for (std::uint32_t buffer : first.buffers)
        EXPECT_EQ(alIsBuffer(buffer), AL_TRUE);
    play_until_stopped();

    // Nothing is fed while there is nothing to play: the played buffers stay queued.
    feed_at(2000);
    EXPECT_EQ(console::tone_stream_view().buffer_state, (States{1, 1, 1, 0}));
    EXPECT_EQ(source_value(AL_BUFFERS_PROCESSED), 3);

    // When the second tone is queued and fed.
    fake_now = 3000;
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    feed_at(3000);

    // Then its first block takes the untouched fourth buffer, its second the
    // lowest played one, and the source plays again.
    StreamView view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 2, 2, 1}));
    EXPECT_EQ(view.buffer_slot[3], 4);
    EXPECT_EQ(view.buffer_slot[0], 5);
    EXPECT_EQ(source_value(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source_value(AL_BUFFERS_QUEUED), 2);
    // The new tone starts a block of its own, with no silence before it.
    const std::vector<std::int16_t> fourth = console::tone_buffer_samples(3);
    ASSERT_EQ(fourth.size(), static_cast<std::size_t>(BlockFrames) * 2);
    EXPECT_EQ(fourth[1 * 2], 2329);

    feed_at(3021);
    view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 1, 2, 1}));
    EXPECT_EQ(view.buffer_slot, (Slots{5, 6, 3, 4}));

    // The same stream, source and buffers serve both tones.
    EXPECT_EQ(view.handle, 1);
    EXPECT_EQ(view.records, 1);
    EXPECT_EQ(view.source, first.source);
    EXPECT_EQ(view.buffers, first.buffers);
}

TEST_F(ToneStream, ToneDuringThePreviousSilenceFollowsWithoutRestart)
{
    // Given the first tone's three blocks queued and the source playing in
    // the silence of the third (frame 9000 of 12288).
    play_first_tone();
    const StreamView first = console::tone_stream_view();
    alSourcei(first.source, AL_SAMPLE_OFFSET, 9000);
    ASSERT_EQ(source_value(AL_SAMPLE_OFFSET), 9000);
    ASSERT_EQ(source_value(AL_BUFFERS_PROCESSED), 2);

    // When the next tone is queued and fed.
    fake_now = 2000;
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    feed_at(2000);

    // Then the two played buffers leave the queue, the new blocks queue behind
    // the silence, and the source goes on where it was: a restart would begin
    // the queue again at 0.
    const StreamView view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 2, 1, 1}));
    EXPECT_EQ(view.buffer_slot[3], 4);
    EXPECT_EQ(view.buffer_slot[0], 5);
    EXPECT_EQ(source_value(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source_value(AL_BUFFERS_QUEUED), 3);
    EXPECT_EQ(source_value(AL_SAMPLE_OFFSET), 9000 - 2 * BlockFrames);
}

TEST_F(ToneStream, SoundEndingOnABlockBoundaryGetsNoSilentBlock)
{
    // Given a sound of exactly two blocks, fed.
    console::ToneSamples sound;
    sound.samples.assign(static_cast<std::size_t>(2 * BlockFrames) * 2, 1000);
    sound.byte_count = 2 * console::block_bytes;
    console::queue_samples(std::move(sound));
    feed_at(1000);

    // When the stream has long been idle, nothing is left to flush.
    feed_at(2000);
    const StreamView view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 1, 0, 0}));
    EXPECT_EQ(view.write_slot, 3);
    EXPECT_EQ(view.fill, 0);
}

TEST_F(ToneStream, OnlyAWholeSoundIsFlushed)
{
    // Given the first tone flushed, then frames that belong to no whole sound.
    play_first_tone();
    for (int frame = 0; frame < 10; ++frame)
        console::push_frame(1, 0.5f, 0.5f);

    // When the stream is idle, their block is left as it is.
    feed_at(5000);
    EXPECT_EQ(console::tone_stream_view().fill, 10 * 4);
    EXPECT_EQ(console::tone_stream_view().write_slot, 4);
}

TEST_F(ToneStream, ToneQueuedBeforeTheFlushContinuesTheLastBlock)
{
    // Given two tones queued before any turn.
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    feed_at(1000);

    // Then the third block holds the first tone's last 584 frames and, with no
    // silence between, the second tone's first frames (0, then 2329).
    const StreamView view = console::tone_stream_view();
    EXPECT_EQ(view.buffer_state, (States{1, 1, 1, 1}));
    EXPECT_EQ(view.fill, (2 * ToneFrames - 4 * BlockFrames) * 4);
    const std::vector<std::int16_t> third = console::tone_buffer_samples(2);
    ASSERT_EQ(third.size(), static_cast<std::size_t>(BlockFrames) * 2);
    EXPECT_EQ(third[583 * 2], -259);
    EXPECT_EQ(third[584 * 2], 0);
    EXPECT_EQ(third[585 * 2], 2329);
}

TEST_F(ToneStream, FeedOnItsOwnThreadHandsEveryBlockOver)
{
    // Given the device playing and a feed turning on a thread of its own,
    // which notes when the stream has nothing left to hand over.
    resume_device();
    std::atomic<bool> stop{false};
    std::atomic<bool> all_handed{false};
    std::thread feed([&] {
        while (!stop.load()) {
            console::feed_sound_streams();
            const StreamView view = console::tone_stream_view();
            if (view.write_slot == 6 && view.read_slot == 6 && view.fill == 0)
                all_handed = true;
            platform::sleep_ms(1);
        }
    });

    // When two tones are queued while it turns, then the stream goes idle.
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    fake_now = 2000;

    // Then all five blocks reach the library, four buffers taking turns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!all_handed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    feed.join();
    EXPECT_TRUE(all_handed.load());
}

TEST_F(ToneStream, SecondOpenOfTheAudioChangesNothing)
{
    ALCcontext* context = alcGetCurrentContext();
    console::open_audio();
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetContextsDevice(alcGetCurrentContext()), alcGetContextsDevice(context));
}

TEST_F(ToneStream, FrameForNoSampleStreamRaisesFive)
{
    for (std::int32_t handle : {0, 1, 2, -1}) {
        console::reset_flags();
        console::push_frame(handle, 0.5f, 0.5f);
        EXPECT_EQ(console::pending_error.load(), console::IllegalFunctionCall) << "handle " << handle;
    }

    // With the tone stream made, a frame for another handle leaves it alone.
    console::reset_flags();
    console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
    const StreamView before = console::tone_stream_view();
    console::push_frame(2, 0.5f, 0.5f);
    EXPECT_EQ(console::pending_error.load(), console::IllegalFunctionCall);
    EXPECT_EQ(console::tone_stream_view().fill, before.fill);
    EXPECT_EQ(console::tone_stream_view().write_slot, before.write_slot);
}

// A clock that follows a script, then advances 9 ms per reading. Each
// reading raises event_flag; a reading that finds it cleared counts one
// event check made since the previous reading.
struct ClockScript {
    std::vector<std::int64_t> readings;
    std::size_t taken = 0;
    int checks = 0;
};
ClockScript script;

std::int64_t scripted_clock()
{
    if (script.taken > 0 && console::event_flag.load() == 0)
        ++script.checks;
    console::event_flag.store(1);
    std::int64_t value = 0;
    if (script.taken < script.readings.size())
        value = script.readings[script.taken];
    else
        value = script.readings.back() + 9 * static_cast<std::int64_t>(script.taken - script.readings.size() + 1);
    ++script.taken;
    return value;
}

TEST(WaitSeconds, SlicesChecksAndErrors)
{
    struct Case {
        const char* name;
        double seconds;
        bool error_before;
        std::vector<std::int64_t> readings;
        std::size_t readings_taken;
        int checks;
        std::int32_t error_after;
        int least_real_ms;
    };
    const Case cases[] = {
        {"zero returns at once", 0.0, false, {100}, 2, 0, 0, 0},
        {"short wait sleeps once, no check", 0.005, false, {100, 100}, 2, 0, 0, 5},
        {"nine ms is still the last sleep", 0.009, false, {100, 100}, 2, 0, 0, 9},
        {"tone pause, 9 ms per slice", 0.25, false, {0}, 28, 26, 0, 0},
        {"clock steps back", 0.05, false, {1000, 1009, 1018, 500}, 7, 5, 0, 0},
        {"longest wait allowed", 2147483.647, false, {0, 2147483647}, 2, 0, 0, 0},
        {"negative", -0.001, false, {0}, 1, 0, console::IllegalFunctionCall, 0},
        {"too long", 2147483.648, false, {0}, 1, 0, console::IllegalFunctionCall, 0},
        {"error pending", 10.0, true, {0}, 1, 0, 7, 0},
    };
    for (const Case& c : cases) {
        console::reset_flags();
        if (c.error_before)
            console::raise_error(7);
        script = ClockScript{c.readings};
        const platform::ClockSource previous = platform::set_ms_clock_source(&scripted_clock);
        const auto began = std::chrono::steady_clock::now();
        console::wait_seconds(c.seconds);
        const auto real_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        platform::set_ms_clock_source(previous);
        const int checks = script.checks + (script.taken > 0 && console::event_flag.load() == 0 ? 1 : 0);

        EXPECT_EQ(script.taken, c.readings_taken) << c.name;
        EXPECT_EQ(checks, c.checks) << c.name;
        EXPECT_EQ(console::pending_error.load(), c.error_after) << c.name;
        EXPECT_GE(real_ms, c.least_real_ms) << c.name;
    }
    console::reset_flags();
}

// The exits and the library's own output, each in a process of its own
// where the audio has not been opened yet.
class ToneAudioDeathTest : public ::testing::Test {
protected:
    static std::string write_file(const std::string& name, const std::string& text)
    {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(ToneAudioDeathTest, NoDeviceEndsWith111)
{
    EXPECT_EXIT(
        {
            unsetenv("ALSOFT_CONF");
            setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
            console::open_audio();
        },
        ::testing::ExitedWithCode(111), "");
}

TEST_F(ToneAudioDeathTest, NoContextEndsWith222)
{
    // An OSS device that opens but takes none of the settings.
    const std::string conf = write_file("tone_oss.conf", "[general]\ndrivers=oss\n[oss]\ndevice=/dev/null\n");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", conf.c_str(), 1);
            setenv("ALSOFT_DRIVERS", "oss", 1);
            console::open_audio();
        },
        ::testing::ExitedWithCode(222), "");
    std::remove(conf.c_str());
}

TEST_F(ToneAudioDeathTest, CloseAndFeedWithoutAudioAreHarmless)
{
    EXPECT_EXIT(
        {
            console::feed_sound_streams();
            console::close_audio();
            console::close_audio();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

TEST_F(ToneAudioDeathTest, WaveBackendRecordsTheToneExactly)
{
    // Given the library writing 16-bit frames, undithered and unlimited, to a file.
    const std::string wav = ::testing::TempDir() + "tone_test.wav";
    const std::string conf = write_file("tone_wave.conf",
                                        "[general]\ndrivers=wave\nsample-type=int16\ndither=false\n"
                                        "output-limiter=false\n[wave]\nfile=" + wav + "\n");
    // When one tone is queued and fed, turn by turn, until it has played.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", conf.c_str(), 1);
            unsetenv("ALSOFT_DRIVERS");
            console::open_audio();
            console::queue_tone(console::ToneFrequencyHz, console::ToneDurationSeconds);
            for (int turn = 0; turn < 2000; ++turn) {
                console::feed_sound_streams();
                platform::sleep_ms(16);
                const StreamView view = console::tone_stream_view();
                ALint state = 0;
                alGetSourcei(view.source, AL_SOURCE_STATE, &state);
                if (view.buffer_state[2] == 1 && state == AL_STOPPED)
                    break;
            }
            console::close_audio();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // Then the file holds silence, the tone's 8776 frames, and silence.
    std::ifstream file(wav, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 12u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    std::size_t at = 12;
    std::size_t data = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = little_endian(bytes, at + 4, 4);
        if (id == "fmt ") {
            EXPECT_EQ(little_endian(bytes, at + 10, 2), 2u);     // channels
            EXPECT_EQ(little_endian(bytes, at + 12, 4), 44100u); // frames per second
            EXPECT_EQ(little_endian(bytes, at + 22, 2), 16u);    // bits per sample
        }
        if (id == "data") {
            data = at + 8;
            break;
        }
        at += 8 + size;
    }
    ASSERT_NE(data, 0u);
    std::vector<std::int16_t> left;
    for (std::size_t i = data; i + 4 <= bytes.size(); i += 4) {
        left.push_back(static_cast<std::int16_t>(little_endian(bytes, i, 2)));
        ASSERT_EQ(little_endian(bytes, i, 2), little_endian(bytes, i + 2, 2)) << "frame " << (i - data) / 4;
    }
    const auto first_sound = std::find_if(left.begin(), left.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(first_sound, left.end());
    const auto tone_start = static_cast<std::size_t>(first_sound - left.begin()) - 1; // frame 0 is 0
    const std::vector<std::int16_t> wave = tone_wave_left();
    ASSERT_GE(left.size(), tone_start + ToneFrames);
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(ToneFrames); ++frame)
        ASSERT_EQ(left[tone_start + frame], on_stream(wave[frame])) << "frame " << frame;
    EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(tone_start + ToneFrames), left.end(),
                            [](std::int16_t s) { return s == 0; }));
    std::remove(conf.c_str());
    std::remove(wav.c_str());
}

} // namespace
