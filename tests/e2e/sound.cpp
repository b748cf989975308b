/*
 * Turns a WAV file's bytes into a Sound and cuts that sound into bursts of sound with their
 * measures. parse_wav walks the RIFF chunks after the 12-byte header: a format chunk must come
 * before the data chunk, and reading stops at the first data chunk. read_wav loads a whole file
 * and passes its bytes to parse_wav. find_bursts groups non-silent frames into bursts, measure
 * works out each burst's figures, and describe prints them.
 */
#include "sound.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

// Little-endian. The caller must make sure bytes at through at + 3 exist.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Nothing here checks bounds, so callers check the buffer's size first.
bool chunk_is(std::span<const std::uint8_t> bytes, std::size_t at, const char* id)
{
    return bytes[at] == id[0] && bytes[at + 1] == id[1] && bytes[at + 2] == id[2] && bytes[at + 3] == id[3];
}

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

bool is_non_silent(const Sound& sound, std::size_t frame)
{
    for (int channel = 0; channel < sound.channels; ++channel)
        if (sound.sample(frame, channel) != 0)
            return true;
    return false;
}

// Measures frames first up to but not including end. Peak, frequency and crossings come from
// channel 0 only.
Burst measure(const Sound& sound, std::size_t first, std::size_t end)
{
    Burst burst;
    burst.start_seconds = static_cast<double>(first) / sound.rate;
    burst.length_seconds = static_cast<double>(end - first) / sound.rate;
    double sum_of_squares = 0;
    std::optional<double> first_rise;
    double last_rise = 0;
    int rises = 0;
    for (std::size_t frame = first; frame < end; ++frame) {
        const int value = sound.sample(frame, 0);
        burst.peak = std::max(burst.peak, std::abs(value));
        sum_of_squares += static_cast<double>(value) * value;
        for (int channel = 1; channel < sound.channels; ++channel)
            if (sound.sample(frame, channel) != value)
                burst.channels_equal = false;
        // A crossing needs the sample before it to lie inside the burst too.
        if (frame > first) {
            const int before = sound.sample(frame - 1, 0);
            // Example: before -2 and value 6 place the crossing a quarter of the way from frame -
            // 1.
            if (before <= 0 && value > 0) {
                // Where the straight line between the two samples crosses zero.
                const double at = static_cast<double>(frame - 1) + static_cast<double>(-before) / (value - before);
                if (!first_rise)
                    first_rise = at;
                last_rise = at;
                ++rises;
            }
        }
    }
    // There are rises - 1 whole periods between the first rise and the last. Example: at 48000 Hz,
    // rises at 100.0, 200.0 and 300.0 give 2 * 48000 / 200 = 480 Hz. Fewer than two rises leave
    // the frequency at 0.
    if (rises >= 2)
        burst.frequency_hz = (rises - 1) * sound.rate / (last_rise - *first_rise);
    // Channel 0 can be all zeros while another channel sounds. A peak of 0 then leaves the ratio
    // at 0 instead of dividing by zero.
    if (burst.peak > 0)
        burst.rms_over_peak = std::sqrt(sum_of_squares / static_cast<double>(end - first)) / burst.peak;
    return burst;
}

} // namespace

std::optional<Sound> parse_wav(std::span<const std::uint8_t> bytes, std::string& error)
{
    if (bytes.size() < 12 || !chunk_is(bytes, 0, "RIFF") || !chunk_is(bytes, 8, "WAVE")) {
        error = "not a RIFF WAVE file";
        return std::nullopt;
    }
    Sound sound;
    bool have_format = false;
    std::size_t at = 12;
    // Each chunk has a 4-byte id, a 4-byte size and then its body. The loop stops when no full
    // 8-byte header fits.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = read_u32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (chunk_is(bytes, at, "fmt ")) {
            // The bits per sample lie at body offset 14, so a format chunk needs at least 16
            // bytes.
            if (size < 16 || body + size > bytes.size()) {
                error = "short format chunk";
                return std::nullopt;
            }
            std::uint16_t format = read_u16(bytes, body);
            if (format == FormatExtensible && size >= 40)
                format = read_u16(bytes, body + 24); // the sub-format's first two bytes
            const std::uint16_t bits = read_u16(bytes, body + 14);
            if (format != FormatPcm || bits != 16) {
                error = "not 16-bit PCM (format " + std::to_string(format) + ", " + std::to_string(bits) + " bits)";
                return std::nullopt;
            }
            sound.channels = read_u16(bytes, body + 2);
            sound.rate = static_cast<int>(read_u32(bytes, body + 4));
            // Zero channels or a zero rate leave have_format false. A data chunk then fails as
            // "data before format" instead of dividing by a frame size of 0.
            have_format = sound.channels > 0 && sound.rate > 0;
        } else if (chunk_is(bytes, at, "data")) {
            if (!have_format) {
                error = "data before format";
                return std::nullopt;
            }
            std::size_t length = size;
            if (length == 0 || body + length > bytes.size())
                length = bytes.size() - body;
            const std::size_t frame_bytes = 2 * static_cast<std::size_t>(sound.channels);
            // Only whole frames are kept. Example: 2 channels make 4-byte frames, so 10 bytes
            // shrink to 8, which is 4 samples.
            length -= length % frame_bytes;
            sound.samples.resize(length / 2);
            for (std::size_t i = 0; i < sound.samples.size(); ++i)
                sound.samples[i] = static_cast<std::int16_t>(read_u16(bytes, body + 2 * i));
            // Any chunks after the first data chunk are ignored.
            return sound;
        }
        // A chunk with an odd size is followed by one pad byte.
        at = body + size + (size & 1);
    }
    error = have_format ? "no data chunk" : "no format chunk";
    return std::nullopt;
}

std::optional<Sound> read_wav(const std::filesystem::path& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string();
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parse_wav(bytes, error);
}

// Example: the default 0.01 s at 44100 Hz makes min_gap 441 frames. Any silence shorter than that
// stays inside the burst.
std::vector<Burst> find_bursts(const Sound& sound, double min_gap_seconds)
{
    std::vector<Burst> bursts;
    const auto min_gap = static_cast<std::size_t>(min_gap_seconds * sound.rate);
    const std::size_t frames = sound.frames();
    std::size_t frame = 0;
    while (frame < frames) {
        while (frame < frames && !is_non_silent(sound, frame))
            ++frame;
        if (frame == frames)
            break;
        const std::size_t first = frame;
        std::size_t end = frame + 1; // one past the last non-silent frame
        // The scan stops after min_gap silent frames in a row or at the last frame, while end
        // keeps pointing one past the latest non-silent frame. If min_gap is 0, the loop never
        // runs, so each non-silent frame becomes a burst of its own.
        for (std::size_t silent = 0; frame < frames && silent < min_gap; ++frame) {
            if (is_non_silent(sound, frame)) {
                end = frame + 1;
                silent = 0;
            } else {
                ++silent;
            }
        }
        bursts.push_back(measure(sound, first, end));
        // The scan starts again at end, so the outer skip goes back over the trailing silence just
        // scanned.
        frame = end;
    }
    return bursts;
}

std::string describe(const std::vector<Burst>& bursts)
{
    std::ostringstream out;
    out << bursts.size() << " burst(s)";
    for (const Burst& burst : bursts)
        out << "\n  at " << burst.start_seconds << " s: " << burst.length_seconds << " s, " << burst.frequency_hz
            << " Hz, peak " << burst.peak << ", rms/peak " << burst.rms_over_peak
            << (burst.channels_equal ? "" : ", channels differ");
    return out.str();
}

} // namespace e2e
