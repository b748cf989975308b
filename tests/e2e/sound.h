// sound.h: what the drill played, read from the 16-bit WAV file that the
// audio library's file backend writes, and the tone bursts found in it.
// No processes and no audio library here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace e2e {

struct Sound {
    int rate = 0;
    int channels = 0;
    // Interleaved samples, whole frames only.
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    std::int16_t sample(std::size_t frame, int channel) const
    {
        return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
};

// 16-bit PCM, plain or extensible. A data chunk whose size the writer has not
// filled in yet (0, or more than the file holds) runs to the end of the file.
std::optional<Sound> parse_wav(std::span<const std::uint8_t> bytes, std::string& error);
std::optional<Sound> read_wav(const std::filesystem::path& path, std::string& error);

struct Burst {
    double start_seconds = 0;
    double length_seconds = 0;
    // From the rising zero crossings of the first channel.
    double frequency_hz = 0;
    int peak = 0;
    // 1 / sqrt(3) for a triangle wave, 1 / sqrt(2) for a sine.
    double rms_over_peak = 0;
    // Every channel carries the same samples.
    bool channels_equal = true;
};

// Runs of frames with a non-zero sample on any channel, split where at
// least min_gap_seconds of silence lie between them.
std::vector<Burst> find_bursts(const Sound& sound, double min_gap_seconds = 0.01);

std::string describe(const std::vector<Burst>& bursts);

} // namespace e2e
