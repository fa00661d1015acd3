#pragma once
// Audio inputs that carry LTC: the per-lane meters, the decoder bank behind one input's
// sample callback, capture devices and the WAV test source.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "ltc.h"
#include "thread.h"

namespace worker {
struct Cmd;
template <class T>
class Sender;
}  // namespace worker

namespace audio {

// Counters of one LTC lane, written by the sample thread and read by the interface.
struct Meter {
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> edges{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> peak{0};  // bits of a float

    // Raises the peak to `value` when larger.
    void raise_peak(float value);
    // The peak since the last take; resets it to 0.0.
    float take_peak();
};

// One LTC lane to read from an input.
struct Lane {
    std::shared_ptr<Meter> meter;
    size_t channel = 0;  // 0-based input channel
    size_t lane = 0;     // 0 = LTC 1, 1 = LTC 2
};

struct LaneDecoder {
    Lane lane;
    ltc::Decoder decoder;
    float held = -1.0f;  // the slicer's last level
};

// The state behind one input's sample callback; owned by the thread that delivers samples.
struct DecoderBank {
    ltc::FrameSink sender;
    std::vector<LaneDecoder> lanes;
    std::vector<float> scratch;

    DecoderBank(std::vector<Lane> lanes, ltc::FrameSink sender, double fps);

    // One block of interleaved samples; a trailing partial frame is ignored.
    void process(std::span<const float> samples, size_t channels);
};

// The worker's command channel as a frame sink: each frame goes as `worker::Cmd::Frame`;
// a send to a worker that has ended is dropped.
ltc::FrameSink worker_sink(worker::Sender<worker::Cmd> tx);

// A value, or an error text already in the current language.
template <class T>
using Result = std::variant<T, std::string>;

// ---- The audio system ----

enum class SampleFormat : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
// "I16", "F32", ...
const char* short_name(SampleFormat f);

struct InputConfig {
    size_t channels = 0;
    uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// One interleaved block in the stream's sample format.
using Block = std::variant<std::span<const int16_t>, std::span<const int32_t>, std::span<const float>>;
using DataFn = std::function<void(const Block&)>;
using ErrorFn = std::function<void(const std::string&)>;

// An input stream of the audio system. Releasing it stops its callbacks and drops them.
class BackendStream {
public:
    virtual ~BackendStream() = default;
    // An error text, or none on success.
    virtual std::optional<std::string> play() = 0;
    virtual std::optional<std::string> pause() = 0;
};

using DeviceId = uint32_t;

// What capture needs of the audio system. The process's own is `system_backend()`;
// tests bring a fake.
class Backend {
public:
    virtual ~Backend() = default;
    // Every device in the system's order, or the system's error text.
    virtual Result<std::vector<DeviceId>> devices() = 0;
    virtual std::optional<DeviceId> default_input() = 0;
    virtual std::optional<std::string> name(DeviceId id) = 0;
    virtual bool has_input(DeviceId id) = 0;
    virtual Result<InputConfig> default_input_config(DeviceId id) = 0;
    // Callbacks run on the audio system's threads; the error callback may repeat.
    virtual Result<std::unique_ptr<BackendStream>> build_input_stream(DeviceId id, const InputConfig& config,
                                                                      DataFn data, ErrorFn error) = 0;
};

// RtAudio (PulseAudio on Linux, Core Audio on macOS).
Backend& system_backend();

// ---- Devices ----

struct DeviceInfo {
    std::string name;
    size_t channels = 0;
    uint32_t sample_rate = 0;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// Input devices, the default one first. Empty when the system cannot list them.
std::vector<DeviceInfo> list_inputs(Backend& backend = system_backend());
// None when the device's name or default input configuration cannot be read.
std::optional<DeviceInfo> device_info(Backend& backend, DeviceId id);

// ---- Open inputs ----

// Pauses a capture stream before releasing it; a failed pause is ignored.
struct PauseThenRelease {
    void operator()(BackendStream* s) const;
};

struct Input {
    struct Stream {
        std::unique_ptr<BackendStream, PauseThenRelease> stream;
    };
    // The "ltc-wav" thread. Dropping it stops and joins.
    struct Wav {
        thread::StopThread thread;
    };
    std::variant<Stream, Wav> held;
};

// An open LTC input; dropping it stops the input.
struct Source {
    std::string name;
    Input input;
    size_t channels = 0;
    uint32_t sample_rate = 0;
};

// Opens a device by exact name ("" = the default input) with its default configuration.
// On failure the lanes and the sender are released.
Result<Source> open_device(const std::string& name, std::vector<Lane> lanes, ltc::FrameSink sender, double fps,
                           Backend& backend = system_backend());

// What a capture callback owns.
struct Capture {
    DecoderBank bank;
    size_t channels = 0;
    std::vector<float> convert;  // integer formats only; reused for every block
};

void input_callback_f32(Capture& cap, std::span<const float> block);
void input_callback_i32(Capture& cap, std::span<const int32_t> block);
void input_callback_i16(Capture& cap, std::span<const int16_t> block);

// Writes "LTC 輸入串流錯誤：<text>" to standard error.
void stream_error(std::string_view text);

// ---- WAV test source ----

struct WavData {
    std::vector<float> samples;  // interleaved, about -1.0 to 1.0
    size_t channels = 0;
    uint32_t sample_rate = 0;
};

// PCM 16, 24 and 32 bit and 32-bit float; anything else is refused.
Result<WavData> read_wav(const std::filesystem::path& path);
// The same from bytes already read.
Result<WavData> parse_wav(std::span<const uint8_t> bytes);

// Plays a WAV file in real time, looped, into a decoder bank on the "ltc-wav" thread.
Result<Source> open_wav(const std::filesystem::path& path, std::vector<Lane> lanes, ltc::FrameSink sender,
                        double fps);

// The playing state of the "ltc-wav" thread.
struct WavPlayer {
    DecoderBank bank;
    WavData wav;
    uint64_t sent = 0;  // interleaved samples fed so far

    // Feeds every 10 ms block due `elapsed` seconds after the start, looping over the file.
    void feed_due(double elapsed);
};

// Body of the "ltc-wav" thread: feeds what is due every 5 ms until stopped.
void wav_thread(thread::StopToken stop, WavPlayer player);

}  // namespace audio
