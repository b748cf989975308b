// tone.h: the tone on a wrong answer, the sound stream beneath it, its feed
// to OpenAL Soft on the housekeeping thread, and the drill's timed pause.
// No window, no text screen, no keys.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace console {

constexpr std::int32_t sample_rate = 44100;
constexpr std::int32_t block_bytes = 16384;
constexpr double ToneFrequencyHz = 783.99;
constexpr double ToneDurationSeconds = 0.2;
constexpr double TonePauseSeconds = 0.25;

// One buffer of frames: left and right signed 16-bit samples, interleaved.
struct ToneSamples {
    std::vector<std::int16_t> samples; // two per frame, whole duration
    std::int32_t byte_count = 0;       // may be less after the cut
};

// Queues the tone without waiting for it to play, then pauses 0.25 s.
void sound_tone();
void queue_tone(double frequency_hz, double duration_s);

// A triangle wave cut back to its last rising zero crossing.
//  - make_tone_wave(783.99, 0.2, 1.0): 8820 frames, byte_count 35104
//  - frames 0, 1, 14 read 0, 2330, 32620 on both channels
ToneSamples make_tone_wave(double frequency_hz, double duration_s, double volume);

// Appends the frames to the tone stream, which the first call makes.
void queue_samples(ToneSamples samples);
std::int32_t open_sound_stream();

// left and right are samples divided by 32768; they reach the stream scaled
// by 32767, truncated: 2330 / 32768 gives 2329, 0 gives 0.
void push_frame(std::int32_t stream, float left, float right);
void sweep_sounds();

// The housekeeping thread's hand-over of complete blocks to the library;
// harmless while there is no stream.
void feed_sound_streams();

// 9 ms slices, each followed by event_check(0); error 5 below 0 or above
// 2147483.647 s.
void wait_seconds(double seconds);

// Ends the process with 111 (no device) or 222 (no context); once only.
void open_audio();
// Closes the device; harmless when open_audio never ran.
void close_audio();

// What tests read of the tone stream; the feed may be turning meanwhile.
constexpr int ToneBufferCount = 4;
struct StreamView {
    std::int32_t handle = 0; // 0 while there is no tone stream
    std::int32_t records = 0; // records in the sound list
    std::int32_t fill = 0;
    std::int32_t read_slot = 0;
    std::int32_t write_slot = 0;
    std::uint32_t source = 0;
    std::array<std::uint32_t, ToneBufferCount> buffers{};
    std::array<std::uint8_t, ToneBufferCount> buffer_state{};
    std::array<std::int32_t, ToneBufferCount> buffer_slot{};
};
StreamView tone_stream_view();

// The samples of the block that a buffer (0 to 3) carries; empty when it
// carries none.
std::vector<std::int16_t> tone_buffer_samples(int buffer);

// Drops every sound record with its source and buffers, and the tone's
// state; for the start of a unit test.
void reset_sounds();

} // namespace console
