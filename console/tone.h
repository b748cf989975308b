// tone.h: the tone on a wrong answer, the sound stream beneath it, its feed
// to OpenAL Soft on the housekeeping thread, and the drill's timed pause.
#pragma once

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

void sound_tone();
void queue_tone(double frequency_hz, double duration_s);
ToneSamples make_tone_wave(double frequency_hz, double duration_s, double volume);
void queue_samples(ToneSamples samples);
std::int32_t open_sound_stream();
void push_frame(std::int32_t stream, float left, float right);
void sweep_sounds();
void feed_sound_streams();
void wait_seconds(double seconds);
void open_audio();
void close_audio();

// What tests read of the tone stream.
struct StreamView {
    std::int32_t handle = 0;
    std::int32_t fill = 0;
    std::int32_t read_slot = 0;
    std::int32_t write_slot = 0;
    std::uint8_t buffer_state[4] = {};
    std::int32_t buffer_slot[4] = {};
};
StreamView tone_stream_view();

} // namespace console
