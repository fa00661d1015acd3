/*
 * Puts the audio backend interface on RtAudio: device queries share one RtAudio kept behind a
 * mutex, and each input stream owns a fresh RtAudio wrapped in RtStream. The data callback gets a
 * user pointer, so on_data finds its RtStream directly; the error callback has none, so each
 * stream takes one of sixteen global slots whose fixed trampoline forwards to that stream's
 * handler. RtStream keeps errors raised while play is starting as play's result, and treats later
 * ones as a failure that stops data and reaches the caller's ErrorFn.
 */
#include "platform/audio_rtaudio.h"

#include <RtAudio.h>

#include <array>
#include <atomic>
#include <mutex>

namespace audio {

namespace {

// RtAudio's error callback is a bare function without user data, so each open stream
// takes one of a fixed set of slots, each with a trampoline of its own.
constexpr size_t SLOTS = 16;

struct ErrorSlot {
    std::atomic<bool> taken{false};
    ErrorFn fn;  // set before the stream opens, cleared after it is closed
};

std::array<ErrorSlot, SLOTS> g_slots;

template <size_t I>
void on_error(RtAudioError::Type type, const std::string& text) {
    // Debug warnings are not errors and are never forwarded.
    if (type == RtAudioError::DEBUG_WARNING) return;
    if (g_slots[I].fn) g_slots[I].fn(text);
}

template <size_t... I>
constexpr std::array<RtAudioErrorCallback, SLOTS> make_trampolines(std::index_sequence<I...>) {
    // One distinct function per slot index, so a callback without user data still knows which slot
    // it serves.
    return {&on_error<I>...};
}

constexpr auto TRAMPOLINES = make_trampolines(std::make_index_sequence<SLOTS>{});

std::optional<size_t> take_slot() {
    for (size_t i = 0; i < SLOTS; ++i) {
        bool expected = false;
        // Only one caller can flip a slot from free to taken, so two streams cannot share a slot.
        if (g_slots[i].taken.compare_exchange_strong(expected, true)) return i;
    }
    return std::nullopt;
}

void free_slot(size_t i) {
    // The handler is cleared before the slot is offered again, so the next owner starts with an
    // empty handler.
    g_slots[i].fn = nullptr;
    g_slots[i].taken.store(false);
}

std::unique_ptr<RtAudio> make_rtaudio() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    // Core Audio is preferred, then PulseAudio; with neither compiled in, UNSPECIFIED leaves the
    // choice to RtAudio.
    for (RtAudio::Api want : {RtAudio::MACOSX_CORE, RtAudio::LINUX_PULSE}) {
        if (std::find(apis.begin(), apis.end(), want) != apis.end()) {
            api = want;
            break;
        }
    }
    try {
        auto rt = std::make_unique<RtAudio>(api);
        // Keeps RtAudio from printing its warnings itself.
        rt->showWarnings(false);
        return rt;
    } catch (const RtAudioError&) {
        // A failing constructor becomes null, which probe and the backend methods treat as having
        // no audio system or device.
        return nullptr;
    }
}

std::optional<RtAudio::DeviceInfo> probe(RtAudio* rt, DeviceId id) {
    if (!rt) return std::nullopt;
    try {
        // Ids are indexes below getDeviceCount; anything at or above it is no device.
        if (id >= rt->getDeviceCount()) return std::nullopt;
        RtAudio::DeviceInfo info = rt->getDeviceInfo(id);
        // A device that RtAudio could not probe is treated as absent.
        if (!info.probed) return std::nullopt;
        return info;
    } catch (const RtAudioError&) {
        return std::nullopt;
    }
}

RtAudioFormat rt_format(SampleFormat f) {
    switch (f) {
    case SampleFormat::I16: return RTAUDIO_SINT16;
    case SampleFormat::I32: return RTAUDIO_SINT32;
    // Every other format, F32 among them, maps to 32-bit float.
    default: return RTAUDIO_FLOAT32;
    }
}

class RtStream final : public BackendStream {
public:
    RtStream(std::unique_ptr<RtAudio> rt, size_t slot, size_t channels, SampleFormat format, DataFn data,
             ErrorFn error)
        : rt_(std::move(rt)),
          slot_(slot),
          channels_(channels),
          format_(format),
          data_(std::move(data)),
          error_(std::move(error)) {
        // The slot's handler points into this object, so the slot has to stay taken until the
        // destructor has stopped every callback.
        g_slots[slot_].fn = [this](const std::string& text) { on_error(text); };
    }

    ~RtStream() override {
        try {
            // Errors while closing are swallowed, since a destructor must not throw.
            if (rt_->isStreamOpen()) rt_->closeStream();
        } catch (const RtAudioError&) {
        }
        rt_.reset();  // no callback runs after this
        // The slot is freed only after rt_ is gone, so no trampoline can reach a destroyed stream.
        free_slot(slot_);
    }

    std::optional<std::string> play() override {
        // Once a stream is open, RtAudio reports a failed start through the error callback.
        starting_ = true;
        try {
            rt_->startStream();
        } catch (const RtAudioError& e) {
            std::lock_guard lock(start_mu_);
            start_error_ = e.getMessage();
        }
        starting_ = false;
        std::lock_guard lock(start_mu_);
        // No error but a stream that is not running still counts as a failed start.
        if (start_error_.empty() && !rt_->isStreamRunning()) start_error_ = "RtAudio: the stream did not start";
        if (!start_error_.empty()) return start_error_;
        return std::nullopt;
    }

    std::optional<std::string> pause() override {
        try {
            // abortStream stops at once, without draining the buffers.
            if (rt_->isStreamRunning()) rt_->abortStream();
            return std::nullopt;
        } catch (const RtAudioError& e) {
            return e.getMessage();
        }
    }

    static int on_data(void*, void* input, unsigned int frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<RtStream*>(user);
        // After an error RtAudio keeps calling with stale buffers as fast as it can
        // (a dead PulseAudio server): stop the stream as the other systems do.
        if (self->failed_.load(std::memory_order_relaxed)) return 2;
        if (!input) return 0;
        // Samples are interleaved, one value per channel in each frame: 480 frames of 2 channels
        // give 960 values.
        size_t n = size_t{frames} * self->channels_;
        switch (self->format_) {
        case SampleFormat::I16: self->data_(std::span<const int16_t>(static_cast<const int16_t*>(input), n)); break;
        case SampleFormat::I32: self->data_(std::span<const int32_t>(static_cast<const int32_t*>(input), n)); break;
        default: self->data_(std::span<const float>(static_cast<const float*>(input), n)); break;
        }
        return 0;
    }

    RtAudio& rt() { return *rt_; }

private:
    void on_error(const std::string& text) {
        // While play is starting, the error becomes play's result; only the first message is kept.
        if (starting_) {
            std::lock_guard lock(start_mu_);
            if (start_error_.empty()) start_error_ = text;
            return;
        }
        // After the start, an error marks the stream failed, which on_data turns into an abort,
        // and then reaches the caller.
        failed_.store(true, std::memory_order_relaxed);
        if (error_) error_(text);
    }

    std::unique_ptr<RtAudio> rt_;
    size_t slot_;
    size_t channels_;
    SampleFormat format_;
    DataFn data_;
    ErrorFn error_;
    std::atomic<bool> starting_{false};
    std::atomic<bool> failed_{false};
    std::mutex start_mu_;
    std::string start_error_;
};

}  // namespace

RtAudioBackend::RtAudioBackend() = default;
RtAudioBackend::~RtAudioBackend() = default;

RtAudio* RtAudioBackend::query() {
    // Created on first use and tried again on each call for as long as creation fails; callers
    // hold mu_.
    if (!query_) query_ = make_rtaudio();
    return query_.get();
}

Result<std::vector<DeviceId>> RtAudioBackend::devices() {
    std::lock_guard lock(mu_);
    RtAudio* rt = query();
    if (!rt) return std::string("RtAudio: no audio system");
    // Device ids are simply the positions 0 to count-1.
    std::vector<DeviceId> ids(rt->getDeviceCount());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<DeviceId>(i);
    return ids;
}

std::optional<DeviceId> RtAudioBackend::default_input() {
    std::lock_guard lock(mu_);
    RtAudio* rt = query();
    if (!rt) return std::nullopt;
    unsigned count = rt->getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        auto info = probe(rt, i);
        // The first probed device that is flagged as default input and has input channels wins.
        if (info && info->isDefaultInput && info->inputChannels > 0) return i;
    }
    return std::nullopt;
}

std::optional<std::string> RtAudioBackend::name(DeviceId id) {
    std::lock_guard lock(mu_);
    auto info = probe(query(), id);
    if (!info) return std::nullopt;
    return info->name;
}

bool RtAudioBackend::has_input(DeviceId id) {
    std::lock_guard lock(mu_);
    auto info = probe(query(), id);
    return info && info->inputChannels > 0;
}

Result<InputConfig> RtAudioBackend::default_input_config(DeviceId id) {
    std::lock_guard lock(mu_);
    auto info = probe(query(), id);
    if (!info) return std::string("RtAudio: cannot probe device " + std::to_string(id));
    if (info->inputChannels == 0) return std::string("RtAudio: device has no input channels");
    InputConfig c;
    c.channels = info->inputChannels;
    c.sample_rate = info->preferredSampleRate;
    // Fallbacks in order: the preferred rate, then the last listed rate, then 48000.
    if (c.sample_rate == 0 && !info->sampleRates.empty()) c.sample_rate = info->sampleRates.back();
    if (c.sample_rate == 0) c.sample_rate = 48000;
    // RtAudio converts any format; take the device's own when it is one we read.
    if (info->nativeFormats & RTAUDIO_FLOAT32) c.format = SampleFormat::F32;
    else if (info->nativeFormats & RTAUDIO_SINT32) c.format = SampleFormat::I32;
    else if (info->nativeFormats & RTAUDIO_SINT16) c.format = SampleFormat::I16;
    else c.format = SampleFormat::F32;
    return c;
}

Result<std::unique_ptr<BackendStream>> RtAudioBackend::build_input_stream(DeviceId id, const InputConfig& config,
                                                                          DataFn data, ErrorFn error) {
    // Each stream gets its own RtAudio and touches neither query_ nor mu_.
    auto rt = make_rtaudio();
    if (!rt) return std::string("RtAudio: no audio system");
    auto slot = take_slot();
    if (!slot) return std::string("RtAudio: too many open streams");
    // The slot is bound before opening; if openStream throws, destroying stream frees the slot
    // again.
    auto stream = std::make_unique<RtStream>(std::move(rt), *slot, config.channels, config.format, std::move(data),
                                             std::move(error));
    RtAudio::StreamParameters params;
    params.deviceId = id;
    params.nChannels = static_cast<unsigned>(config.channels);
    params.firstChannel = 0;
    // About 10 ms: with 0 (the system's choice) PulseAudio delivered nothing.
    unsigned frames = std::max(config.sample_rate / 100, 64u);
    RtAudio::StreamOptions options;
    options.streamName = "BRELLOX LTC";
    try {
        // Input only: the null output parameters leave playback off. stream.get() comes back to
        // on_data as its user pointer.
        stream->rt().openStream(nullptr, &params, rt_format(config.format), config.sample_rate, &frames,
                                &RtStream::on_data, stream.get(), &options, TRAMPOLINES[*slot]);
    } catch (const RtAudioError& e) {
        return e.getMessage();
    }
    return std::unique_ptr<BackendStream>(std::move(stream));
}

Backend& system_backend() {
    // One backend for the whole process, built on the first call.
    static RtAudioBackend backend;
    return backend;
}

}  // namespace audio
