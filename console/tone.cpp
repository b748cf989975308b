#include "console/tone.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "console/events.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sleep.h"

namespace console {
namespace {

constexpr std::int32_t FrameBytes = 4;
constexpr std::int32_t BlockFrames = block_bytes / FrameBytes;
constexpr std::int32_t RingCapacity = 65536;
constexpr std::int64_t IdleFlushMs = 20;
constexpr int WaitSliceMs = 9;
constexpr double LongestWaitSeconds = 2147483.647;
constexpr double ToneVolume = 1.0;
constexpr double FullScale = 32767.0;
constexpr float StreamInputScale = 32768.0f;
constexpr std::uint8_t SampleStreamKind = 1;
constexpr std::uint8_t ReleasedState = 2;
constexpr int NoDeviceStatus = 111;
constexpr int NoContextStatus = 222;

constexpr std::uint8_t BufferNeverUsed = 0;
constexpr std::uint8_t BufferQueued = 1;
constexpr std::uint8_t BufferPlayed = 2;

// A block holds left and right samples of 4096 frames, as AL_FORMAT_STEREO16 reads them.
using Block = std::array<std::int16_t, block_bytes / sizeof(std::int16_t)>;
using BlockPtr = std::unique_ptr<Block>;

BlockPtr new_block()
{
    return std::make_unique<Block>(); // value-initialised: silent
}

struct sound_stream {
    std::uint8_t closed = 0;
    std::uint8_t kind = 0;
    std::uint8_t state = 0;
    BlockPtr block;
    // Written under stream_lock; the feed looks at it before it takes the lock.
    std::atomic<std::int32_t> fill{0};
    std::vector<BlockPtr> ring; // capacity + 1 slots; slot 0 unused
    std::int32_t capacity = 0;
    // The writers store a slot before they advance write_slot (release); the
    // feed reads a slot only after it has seen write_slot pass it (acquire).
    std::atomic<std::int32_t> read_slot{0};
    std::atomic<std::int32_t> write_slot{0};
    ALuint source = 0;
    std::array<ALuint, ToneBufferCount> buffers{};
    std::array<std::uint8_t, ToneBufferCount> buffer_state{};
    std::array<std::int32_t, ToneBufferCount> buffer_slot{};
    // The block each buffer carries moves here from its ring slot, so a
    // writer that comes round the ring can never reuse a slot whose block
    // the library has not finished with.
    std::array<BlockPtr, ToneBufferCount> carried{};
};

// A 32-bit flag taken by test-and-set; 0 when free.
class FlagLock {
public:
    explicit FlagLock(std::atomic<std::int32_t>& flag) noexcept : m_flag(flag)
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0)
            platform::sleep_ms(0);
    }
    ~FlagLock() { m_flag.store(0, std::memory_order_release); }
    FlagLock(const FlagLock&) = delete;
    FlagLock& operator=(const FlagLock&) = delete;

private:
    std::atomic<std::int32_t>& m_flag;
};

// Records keep their place (handle - 1); a removed record leaves an empty
// entry so that later handles stay valid. Only the drill thread adds and
// removes; it takes list_lock to do so, and the feed holds it while it walks
// the list, so the table never moves or loses a record under the feed.
std::vector<std::unique_ptr<sound_stream>> sound_list;
std::atomic<std::int32_t> list_lock{0};

std::atomic<std::int32_t> tone_stream{0};
std::atomic<std::int32_t> stream_lock{0};
std::atomic<std::int64_t> last_tone_write{0};
std::atomic<bool> tone_pending{false};
std::atomic<bool> tone_fresh{false};

ALCdevice* audio_device = nullptr;
ALCcontext* audio_context = nullptr;
bool audio_opened = false;

constexpr std::int32_t next_slot(std::int32_t slot) noexcept
{
    return slot + 1 > RingCapacity ? 1 : slot + 1;
}

sound_stream* find_sound(std::int32_t handle) noexcept
{
    if (handle < 1 || handle > static_cast<std::int32_t>(sound_list.size()))
        return nullptr;
    return sound_list[static_cast<std::size_t>(handle - 1)].get();
}

// Truncated toward zero; the tone's values never reach the limits.
std::int16_t to_stream_sample(float value) noexcept
{
    const double scaled = std::clamp(static_cast<double>(value) * FullScale, -32768.0, 32767.0);
    return static_cast<std::int16_t>(scaled);
}

// Called with stream_lock held and the current block complete.
void hand_block_to_ring(sound_stream& stream)
{
    BlockPtr complete = std::move(stream.block);
    stream.block = new_block();
    stream.fill.store(0, std::memory_order_relaxed);
    const std::int32_t write = stream.write_slot.load(std::memory_order_relaxed);
    const std::int32_t next = next_slot(write);
    const std::int32_t read = stream.read_slot.load(std::memory_order_acquire);
    if (next == read)
        return; // The ring is full: the block is dropped.
    stream.ring[static_cast<std::size_t>(write)] = std::move(complete);
    stream.write_slot.store(next, std::memory_order_release);
    // The feed leaves the stream alone until this first change of read_slot.
    if (read == 0)
        stream.read_slot.store(1, std::memory_order_release);
}

void delete_library_names(sound_stream& stream)
{
    if (stream.source != 0)
        alDeleteSources(1, &stream.source);
    if (std::any_of(stream.buffers.begin(), stream.buffers.end(), [](ALuint name) { return name != 0; }))
        alDeleteBuffers(ToneBufferCount, stream.buffers.data());
}

// Completes the tone's last partial block with silence once the tone is
// all on the stream and nothing has been added for a while.
void idle_flush(sound_stream& stream)
{
    if (stream.read_slot.load(std::memory_order_relaxed) != stream.write_slot.load(std::memory_order_acquire))
        return;
    if (stream.fill.load(std::memory_order_relaxed) <= 0)
        return;
    if (platform::ms_clock() <= last_tone_write.load(std::memory_order_relaxed) + IdleFlushMs)
        return;
    // The drill thread may hold the lock; the flush is then left for a later turn.
    if (stream_lock.exchange(1, std::memory_order_acquire) != 0)
        return;
    if (tone_pending.exchange(false, std::memory_order_acq_rel)) {
        const std::int32_t fill = stream.fill.load(std::memory_order_relaxed);
        std::fill(stream.block->begin() + fill / 2, stream.block->end(), std::int16_t{0});
        hand_block_to_ring(stream);
        tone_fresh.store(true, std::memory_order_release);
    }
    stream_lock.store(0, std::memory_order_release);
}

int buffer_index(const sound_stream& stream, ALuint name) noexcept
{
    for (int index = 0; index < ToneBufferCount; ++index)
        if (stream.buffers[static_cast<std::size_t>(index)] == name)
            return index;
    return -1;
}

int choose_buffer(const sound_stream& stream) noexcept
{
    for (std::uint8_t wanted : {BufferNeverUsed, BufferPlayed})
        for (int index = 0; index < ToneBufferCount; ++index)
            if (stream.buffer_state[static_cast<std::size_t>(index)] == wanted)
                return index;
    return -1;
}

void serve_stream(std::int32_t handle, sound_stream& stream)
{
    for (;;) {
        if (handle == tone_stream.load(std::memory_order_relaxed))
            idle_flush(stream);
        const std::int32_t read = stream.read_slot.load(std::memory_order_relaxed);
        if (read == stream.write_slot.load(std::memory_order_acquire))
            return;

        ALint processed = 0;
        alGetSourcei(stream.source, AL_BUFFERS_PROCESSED, &processed);
        if (processed != 0) {
            const ALsizei count = std::clamp<ALint>(processed, 0, ToneBufferCount);
            std::array<ALuint, ToneBufferCount> returned{};
            alSourceUnqueueBuffers(stream.source, count, returned.data());
            for (ALsizei done = 0; done < count; ++done) {
                const int index = buffer_index(stream, returned[static_cast<std::size_t>(done)]);
                if (index < 0)
                    continue;
                stream.carried[static_cast<std::size_t>(index)].reset();
                stream.buffer_state[static_cast<std::size_t>(index)] = BufferPlayed;
            }
        }

        const int chosen = choose_buffer(stream);
        if (chosen < 0)
            return; // Every buffer is queued; the blocks wait in the ring.
        const auto index = static_cast<std::size_t>(chosen);
        stream.buffer_state[index] = BufferQueued;
        stream.buffer_slot[index] = read;
        stream.carried[index] = std::move(stream.ring[static_cast<std::size_t>(read)]);
        alBufferData(stream.buffers[index], AL_FORMAT_STEREO16, stream.carried[index]->data(), block_bytes, sample_rate);
        alSourceQueueBuffers(stream.source, 1, &stream.buffers[index]);
        ALint source_state = 0;
        alGetSourcei(stream.source, AL_SOURCE_STATE, &source_state);
        if (source_state != AL_PLAYING)
            alSourcePlay(stream.source);
        stream.read_slot.store(next_slot(read), std::memory_order_release);
    }
}

} // namespace

void sound_tone()
{
    sweep_sounds();
    queue_tone(ToneFrequencyHz, ToneDurationSeconds);
    wait_seconds(TonePauseSeconds);
}

void queue_tone(double frequency_hz, double duration_s)
{
    sweep_sounds();
    queue_samples(make_tone_wave(frequency_hz, duration_s, ToneVolume));
}

ToneSamples make_tone_wave(double frequency_hz, double duration_s, double volume)
{
    sweep_sounds();
    const double n = sample_rate * duration_s;
    auto frames = static_cast<std::int32_t>(n);
    // A duration too short for one frame still gives one; a negative one too.
    if (frames < 1)
        frames = 1;
    ToneSamples tone;
    tone.samples.resize(static_cast<std::size_t>(frames) * 2);
    tone.byte_count = frames * FrameBytes;

    const double amplitude = volume * FullScale;
    // The phase travels 4 units per period: 0 up to 1, down to -1, back to 0.
    const double step = n == 0.0 ? 0.0 : frequency_hz * 4.0 * duration_s / n;
    double phase = 0.0;
    bool rising = true;
    std::int16_t previous = 1;
    std::int32_t last_rise = 0;
    for (std::int32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(phase * amplitude);
        tone.samples[static_cast<std::size_t>(i) * 2] = s;
        tone.samples[static_cast<std::size_t>(i) * 2 + 1] = s;
        if (s > 0 && previous <= 0)
            last_rise = i;
        previous = s;
        if (rising) {
            phase += step;
            if (phase >= 1.0) {
                rising = false;
                phase = 2.0 - phase;
            }
        } else {
            phase -= step;
            if (phase <= -1.0) {
                rising = true;
                phase = -2.0 - phase;
            }
        }
    }
    // The cut ends the tone on a whole period, before its last rise.
    if (last_rise != 0)
        tone.byte_count = last_rise * FrameBytes;
    return tone;
}

void queue_samples(ToneSamples samples)
{
    sweep_sounds();
    if (tone_stream.load(std::memory_order_relaxed) == 0) {
        tone_stream.store(open_sound_stream(), std::memory_order_relaxed);
        tone_fresh.store(true, std::memory_order_release);
    }
    const std::int32_t stream = tone_stream.load(std::memory_order_relaxed);
    const std::int32_t frames = samples.byte_count / FrameBytes;
    // A short sound on a fresh stream is led in with silence so that it ends
    // exactly at the end of a block.
    if (tone_fresh.exchange(false, std::memory_order_acq_rel) && frames < BlockFrames)
        for (std::int32_t i = frames; i < BlockFrames; ++i)
            push_frame(stream, 0.0f, 0.0f);
    for (std::int32_t i = 0; i < frames; ++i) {
        const float left = static_cast<float>(samples.samples[static_cast<std::size_t>(i) * 2]) / StreamInputScale;
        const float right = static_cast<float>(samples.samples[static_cast<std::size_t>(i) * 2 + 1]) / StreamInputScale;
        push_frame(stream, left, right);
    }
    tone_pending.store(true, std::memory_order_release);
}

std::int32_t open_sound_stream()
{
    auto stream = std::make_unique<sound_stream>();
    stream->closed = 0;
    stream->kind = SampleStreamKind;
    stream->block = new_block();
    stream->capacity = RingCapacity;
    stream->ring.resize(static_cast<std::size_t>(RingCapacity) + 1);
    stream->read_slot.store(0, std::memory_order_relaxed);
    stream->write_slot.store(1, std::memory_order_relaxed);
    alGenSources(1, &stream->source);
    alGenBuffers(ToneBufferCount, stream->buffers.data());

    FlagLock hold(list_lock);
    sound_list.push_back(std::move(stream));
    return static_cast<std::int32_t>(sound_list.size());
}

void push_frame(std::int32_t stream, float left, float right)
{
    sound_stream* record = find_sound(stream);
    if (record == nullptr || record->closed != 0 || record->kind != SampleStreamKind) {
        raise_error(IllegalFunctionCall);
        return;
    }
    FlagLock hold(stream_lock);
    if (stream == tone_stream.load(std::memory_order_relaxed))
        last_tone_write.store(platform::ms_clock(), std::memory_order_relaxed);
    const std::int16_t l = to_stream_sample(left);
    const std::int16_t r = to_stream_sample(right);
    std::int32_t fill = record->fill.load(std::memory_order_relaxed);
    if (fill < block_bytes) {
        (*record->block)[static_cast<std::size_t>(fill / 2)] = l;
        (*record->block)[static_cast<std::size_t>(fill / 2) + 1] = r;
        fill += FrameBytes;
        record->fill.store(fill, std::memory_order_relaxed);
    }
    if (fill == block_bytes)
        hand_block_to_ring(*record);
}

void sweep_sounds()
{
    // Nothing is ever released on the drill's road; test before locking.
    const bool any_released = std::any_of(sound_list.begin(), sound_list.end(), [](const auto& record) {
        return record && record->state == ReleasedState;
    });
    if (!any_released)
        return;
    FlagLock hold(list_lock);
    for (auto& record : sound_list) {
        if (record && record->state == ReleasedState) {
            delete_library_names(*record);
            record.reset();
        }
    }
}

void feed_sound_streams()
{
    FlagLock hold(list_lock);
    const auto highest = static_cast<std::int32_t>(sound_list.size());
    for (std::int32_t handle = 1; handle <= highest; ++handle) {
        sound_stream* stream = find_sound(handle);
        if (stream == nullptr || stream->kind != SampleStreamKind || stream->state == ReleasedState)
            continue;
        if (stream->read_slot.load(std::memory_order_acquire) == 0)
            continue;
        serve_stream(handle, *stream);
    }
}

void wait_seconds(double seconds)
{
    std::int64_t start = platform::ms_clock();
    if (error_pending())
        return;
    // Written so that a NaN is refused as well.
    if (!(seconds >= 0.0 && seconds <= LongestWaitSeconds)) {
        raise_error(IllegalFunctionCall);
        return;
    }
    const double target = seconds * 1000.0;
    std::int64_t previous = start;
    for (;;) {
        const std::int64_t now = platform::ms_clock();
        std::int64_t elapsed = now - start;
        if (elapsed < 0) {
            // The clock stepped back: go on from the time counted so far.
            start = now - (previous - start);
            elapsed = now - start;
        }
        if (static_cast<double>(elapsed) >= target)
            return;
        auto remaining = static_cast<std::int64_t>(target - static_cast<double>(elapsed));
        remaining = std::max<std::int64_t>(remaining, 1);
        if (remaining <= WaitSliceMs) {
            platform::sleep_ms(static_cast<int>(remaining));
            return;
        }
        platform::sleep_ms(WaitSliceMs);
        event_check(0);
        previous = now;
    }
}

void open_audio()
{
    if (audio_opened)
        return;
    audio_opened = true;
    audio_device = alcOpenDevice(nullptr);
    if (audio_device == nullptr)
        platform::end_process(NoDeviceStatus);
    audio_context = alcCreateContext(audio_device, nullptr);
    // Made current even when null, as the library's own state then says.
    alcMakeContextCurrent(audio_context);
    if (audio_context == nullptr)
        platform::end_process(NoContextStatus);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
}

void close_audio()
{
    // The device takes its context, sources and buffers with it.
    if (audio_device != nullptr)
        alcCloseDevice(audio_device);
    audio_device = nullptr;
}

StreamView tone_stream_view()
{
    FlagLock hold(list_lock);
    StreamView view;
    view.records = static_cast<std::int32_t>(
        std::count_if(sound_list.begin(), sound_list.end(), [](const auto& record) { return record != nullptr; }));
    view.handle = tone_stream.load(std::memory_order_relaxed);
    const sound_stream* stream = find_sound(view.handle);
    if (stream == nullptr)
        return view;
    view.fill = stream->fill.load(std::memory_order_relaxed);
    view.read_slot = stream->read_slot.load(std::memory_order_acquire);
    view.write_slot = stream->write_slot.load(std::memory_order_acquire);
    view.source = stream->source;
    view.buffers = stream->buffers;
    view.buffer_state = stream->buffer_state;
    view.buffer_slot = stream->buffer_slot;
    return view;
}

std::vector<std::int16_t> tone_buffer_samples(int buffer)
{
    FlagLock hold(list_lock);
    const sound_stream* stream = find_sound(tone_stream.load(std::memory_order_relaxed));
    if (stream == nullptr || buffer < 0 || buffer >= ToneBufferCount)
        return {};
    const BlockPtr& block = stream->carried[static_cast<std::size_t>(buffer)];
    if (!block)
        return {};
    return {block->begin(), block->end()};
}

void reset_sounds()
{
    FlagLock hold(list_lock);
    for (auto& record : sound_list)
        if (record)
            delete_library_names(*record);
    sound_list.clear();
    tone_stream.store(0);
    stream_lock.store(0);
    last_tone_write.store(0);
    tone_pending.store(false);
    tone_fresh.store(false);
}

} // namespace console
