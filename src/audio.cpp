/*
 * Turns live audio or a WAV file into LTC frames, one decoder per lane, and keeps per-lane meters
 * that the interface reads through atomics. open_device finds a capture device, accepts only the
 * sample formats that Block carries, and hands a Capture to the stream's data callback. That
 * callback converts integer samples to float and calls DecoderBank::process, which slices each
 * lane's channel into a two-level signal for its ltc::Decoder. A latch stops all data once the
 * first stream error arrives. open_wav instead parses a whole file and starts the "ltc-wav"
 * thread, whose WavPlayer feeds the same kind of bank at the file's real-time rate, looping.
 */
#include "audio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "i18n.h"
#include "fsutil.h"
#include "worker.h"

namespace audio {

namespace {

// Levels within ±0.01 of zero keep the previous slicer level, so low noise around zero does not
// make edges.
constexpr float SLICE_THRESHOLD = 0.01f;

}  // namespace

void Meter::raise_peak(float value) {
    // The peak is stored as float bits in a uint32_t atomic and compared as a float after each
    // reload.
    uint32_t seen = peak.load(std::memory_order_relaxed);
    while (value > std::bit_cast<float>(seen)) {
        // On failure compare_exchange_weak reloads seen, so the loop retries until the value is
        // stored or is no longer above another thread's peak. A NaN value never compares larger
        // and is never stored.
        if (peak.compare_exchange_weak(seen, std::bit_cast<uint32_t>(value), std::memory_order_relaxed)) break;
    }
}

float Meter::take_peak() { return std::bit_cast<float>(peak.exchange(std::bit_cast<uint32_t>(0.0f))); }

DecoderBank::DecoderBank(std::vector<Lane> lanes_in, ltc::FrameSink sender_in, double fps)
    : sender(std::move(sender_in)) {
    lanes.reserve(lanes_in.size());
    for (Lane& l : lanes_in) {
        // Every lane gets a meter, because process dereferences it without a check.
        if (!l.meter) l.meter = std::make_shared<Meter>();
        lanes.push_back(LaneDecoder{std::move(l), ltc::Decoder(fps)});
    }
    scratch.reserve(4096);
}

void DecoderBank::process(std::span<const float> samples, size_t channels) {
    // With 0 channels, c is 1 to avoid dividing by zero, yet no lane's channel is below 0, so
    // every lane gets the held level.
    size_t c = std::max<size_t>(channels, 1);
    // Whole frames only: 1031 samples with 2 channels give 515 frames, and the last sample is
    // ignored.
    size_t n = samples.size() / c;
    for (LaneDecoder& ld : lanes) {
        // Sized, not cleared and appended: grows only past the largest block so far.
        scratch.resize(n);
        float* out = scratch.data();
        float block_peak = 0.0f;
        float held = ld.held;
        if (ld.lane.channel < channels) {
            // Indexed, not stepped: a pointer past a short block's end is not allowed to exist.
            const float* x = samples.data();
            const size_t ch = ld.lane.channel;
            for (size_t i = 0; i < n; ++i) {
                float v = x[i * c + ch];
                float a = std::fabs(v);
                if (a > block_peak) block_peak = a;  // NaN compares false
                // held persists across blocks, so a slice keeps its level over a block boundary.
                // For example, 0.005 after 0.3 still gives 1.0.
                if (v > SLICE_THRESHOLD) held = 1.0f;
                else if (v < -SLICE_THRESHOLD) held = -1.0f;
                out[i] = held;
            }
        } else {
            // A lane whose channel the input lacks still feeds n samples of a constant level, so
            // its decoder sees the time pass without edges.
            std::fill(out, out + n, held);
        }
        ld.held = held;
        Meter& meter = *ld.lane.meter;
        meter.raise_peak(block_peak);
        ld.decoder.feed(scratch, ltc::Out{meter, sender, ld.lane.lane});
        // Copied after feeding so that the interface sees the decoder's totals, not per-block
        // counts.
        meter.samples.store(ld.decoder.samples, std::memory_order_relaxed);
        meter.edges.store(ld.decoder.edges, std::memory_order_relaxed);
    }
}

ltc::FrameSink worker_sink(worker::Sender<worker::Cmd> tx) {
    return [tx = std::move(tx)](const ltc::Frame& f) {
        (void)tx.send(worker::Cmd::Frame{static_cast<uint32_t>(f.lane), f.tc, f.drop_frame});
    };
}

// ---- Devices ----

const char* short_name(SampleFormat f) {
    switch (f) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::optional<DeviceInfo> device_info(Backend& backend, DeviceId id) {
    auto name = backend.name(id);
    if (!name) return std::nullopt;
    auto config = backend.default_input_config(id);
    auto* c = std::get_if<InputConfig>(&config);
    if (!c) return std::nullopt;
    return DeviceInfo{std::move(*name), c->channels, c->sample_rate};
}

std::vector<DeviceInfo> list_inputs(Backend& backend) {
    std::optional<std::string> default_name;
    // Looked up by name because the device list is matched by name below.
    if (auto d = backend.default_input()) default_name = backend.name(*d);
    auto ids = backend.devices();
    auto* list = std::get_if<std::vector<DeviceId>>(&ids);
    if (!list) return {};
    std::vector<DeviceInfo> out;
    for (DeviceId id : *list) {
        if (!backend.has_input(id)) continue;
        if (auto info = device_info(backend, id)) out.push_back(std::move(*info));
    }
    if (default_name) {
        auto it = std::find_if(out.begin(), out.end(), [&](const DeviceInfo& d) { return d.name == *default_name; });
        // Moves the first device with the default's name to the front and keeps the rest in order.
        // For example, [A, B, C] with default C gives [C, A, B].
        if (it != out.end()) std::rotate(out.begin(), it, it + 1);
    }
    return out;
}

void PauseThenRelease::operator()(BackendStream* s) const {
    // Pauses before deleting, so the stream stops delivering callbacks before it is released. The
    // pause result is ignored.
    if (!s) return;
    (void)s->pause();
    delete s;
}

void input_callback_f32(Capture& cap, std::span<const float> block) { cap.bank.process(block, cap.channels); }

namespace {

template <class T>
void convert_and_process(Capture& cap, std::span<const T> block, float scale) {
    cap.convert.clear();
    // Clearing keeps the capacity, so the audio thread allocates only when a block is larger than
    // any before.
    if (cap.convert.capacity() < block.size()) cap.convert.reserve(block.size());
    for (T v : block) cap.convert.push_back(static_cast<float>(v) * scale);
    cap.bank.process(cap.convert, cap.channels);
}

}  // namespace

void input_callback_i32(Capture& cap, std::span<const int32_t> block) {
    // 2^-31 maps the int32 range onto [-1, 1): 1073741824 becomes 0.5.
    convert_and_process(cap, block, 0x1p-31f);
}

void input_callback_i16(Capture& cap, std::span<const int16_t> block) {
    // 2^-15 maps the int16 range onto [-1, 1): 16384 becomes 0.5.
    convert_and_process(cap, block, 0x1p-15f);
}

void stream_error(std::string_view text) {
    // One write, so that lines of two streams do not interleave.
    std::string line = "LTC 輸入串流錯誤：";
    line.append(text);
    line.push_back('\n');
    // One fwrite call plus a flush per message. This is the single write the comment above relies
    // on.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

std::optional<DeviceId> find_input(Backend& backend, const std::vector<DeviceId>& ids, const std::string& name) {
    for (DeviceId id : ids) {
        if (!backend.has_input(id)) continue;
        auto n = backend.name(id);
        // The first device with input whose name matches exactly wins.
        if (n && *n == name) return id;
    }
    return std::nullopt;
}

}  // namespace

Result<Source> open_device(const std::string& name, std::vector<Lane> lanes, ltc::FrameSink sender, double fps,
                           Backend& backend) {
    std::optional<DeviceId> id;
    if (name.empty()) {
        id = backend.default_input();
        // An empty name means the system's default input, with no check that it appears in
        // devices().
        if (!id) return std::string(i18n::pick("找不到預設輸入裝置", "No default input device"));
    } else {
        auto ids = backend.devices();
        if (auto* e = std::get_if<std::string>(&ids)) return std::move(*e);
        id = find_input(backend, std::get<std::vector<DeviceId>>(ids), name);
        if (!id) return i18n::msg_input_device_not_found(name);
    }
    std::string shown = backend.name(*id).value_or(i18n::pick("（未知）", "(unknown)"));
    auto config_or = backend.default_input_config(*id);
    if (auto* e = std::get_if<std::string>(&config_or)) return i18n::msg_device_config_unreadable(*e);
    InputConfig config = std::get<InputConfig>(config_or);
    SampleFormat f = config.format;
    // Only these three formats have a callback, matching the three span types of Block.
    if (f != SampleFormat::I16 && f != SampleFormat::I32 && f != SampleFormat::F32) {
        return i18n::msg_unsupported_sample_format(short_name(f));
    }

    auto cap = std::make_shared<Capture>(Capture{DecoderBank(std::move(lanes), std::move(sender), fps),
                                                 config.channels, {}});
    // The first error is latched: the audio system may repeat it without end (a dead server)
    // and go on delivering stale blocks, which must not reach the decoders.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // The callback copies the shared pointer, so the Capture lives as long as the stream keeps its
    // callback.
    DataFn data = [cap, fired](const Block& b) {
        if (fired->load(std::memory_order_relaxed)) return;
        if (auto* x = std::get_if<std::span<const float>>(&b)) input_callback_f32(*cap, *x);
        else if (auto* y = std::get_if<std::span<const int32_t>>(&b)) input_callback_i32(*cap, *y);
        else input_callback_i16(*cap, std::get<std::span<const int16_t>>(b));
    };
    ErrorFn error = [fired](const std::string& e) {
        // exchange makes exactly one error call print. Every later error and every data block
        // after it is dropped.
        if (!fired->exchange(true)) stream_error(e);
    };
    auto built = backend.build_input_stream(*id, config, std::move(data), std::move(error));
    if (auto* e = std::get_if<std::string>(&built)) return i18n::msg_audio_input_open_failed(*e);
    std::unique_ptr<BackendStream> stream = std::move(std::get<std::unique_ptr<BackendStream>>(built));
    cap.reset();  // the stream's callback is now the only owner
    // If play fails, the stream is deleted on return without being paused.
    if (auto e = stream->play()) return i18n::msg_audio_input_start_failed(*e);
    Source src;
    src.name = std::move(shown);
    // Ownership moves to the pausing deleter only once the stream plays.
    src.input.held = Input::Stream{std::unique_ptr<BackendStream, PauseThenRelease>(stream.release())};
    src.channels = config.channels;
    src.sample_rate = config.sample_rate;
    return src;
}

// ---- WAV test source ----

namespace {

// WAV integers are little-endian; these read them byte by byte.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct Format {
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

}  // namespace

Result<WavData> parse_wav(std::span<const uint8_t> b) {
    const uint64_t len = b.size();
    // A file needs at least 12 bytes: "RIFF", a size that is never read, and "WAVE" at offset 8.
    if (len <= 11 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return std::string(i18n::pick("不是 wav 檔", "Not a wav file"));
    }
    std::optional<Format> fmt;
    std::optional<std::pair<uint64_t, uint64_t>> data;  // body offset, length
    // With 20 bytes or more there is room for at least one 8-byte chunk header after the first 12.
    if (len > 19) {
        uint64_t pos = 12;
        while (pos + 8 <= len) {
            const uint8_t* h = b.data() + pos;
            uint64_t size = le32(h + 4);
            uint64_t body = pos + 8;
            uint64_t end = body + size;
            bool is_data = std::memcmp(h, "data", 4) == 0;
            if (end > len) {
                // A data chunk that claims more than the file holds is cut to the bytes present.
                // Any other overlong chunk just ends the walk.
                if (is_data) data = {body, len - body};
                break;
            }
            if (std::memcmp(h, "fmt ", 4) == 0) {
                // Fixed offsets, whatever the chunk's size; fields past the file's end do not count.
                if (body + 16 <= len) {
                    const uint8_t* f = b.data() + body;
                    // These are the format tag, channel count, sample rate and bits per sample, at
                    // offsets 0, 2, 4 and 14 of the chunk body. A later fmt or data chunk replaces
                    // an earlier one.
                    fmt = Format{le16(f), le16(f + 2), le32(f + 4), le16(f + 14)};
                }
            } else if (is_data) {
                data = {body, size};
            }
            // Chunks of odd size are followed by one pad byte.
            pos = end + (size & 1);
        }
    }
    if (!fmt) return std::string(i18n::pick("wav 沒有 fmt 區塊", "wav has no fmt chunk"));
    if (!data) return std::string(i18n::pick("wav 沒有 data 區塊", "wav has no data chunk"));

    size_t width = 0;
    // Tag 1 is integer PCM and tag 3 is IEEE float; only the listed widths are read.
    if (fmt->tag == 1 && (fmt->bits == 16 || fmt->bits == 24 || fmt->bits == 32)) width = fmt->bits / 8;
    if (fmt->tag == 3 && fmt->bits == 32) width = 4;
    if (width == 0) return i18n::msg_unsupported_wav_format(fmt->tag, fmt->bits);

    WavData out;
    const uint8_t* p = b.data() + data->first;
    // A trailing partial sample is dropped. Channels are not checked against count here.
    size_t count = static_cast<size_t>(data->second / width);
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i, p += width) {
        float v;
        if (fmt->tag == 3) {
            uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
        } else if (width == 2) {
            v = static_cast<float>(static_cast<int16_t>(le16(p))) * 0x1p-15f;
        } else if (width == 3) {
            int32_t x = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            // Sign-extends 24 bits: the bytes 00 00 80 give 0x800000, then -8388608, which is
            // -1.0.
            if (x & 0x800000) x -= 0x1000000;
            v = static_cast<float>(x) * 0x1p-23f;
        } else {
            v = static_cast<float>(static_cast<int32_t>(le32(p))) * 0x1p-31f;
        }
        out.samples[i] = v;
    }
    // Checked after decoding, so a data chunk shorter than one sample also counts as empty.
    if (fmt->channels == 0 || out.samples.empty()) return std::string(i18n::pick("wav 是空的", "wav is empty"));
    out.channels = fmt->channels;
    out.sample_rate = fmt->rate;
    return out;
}

Result<WavData> read_wav(const std::filesystem::path& path) {
    auto fail = [&](int err) { return i18n::msg_cannot_read(path.string(), fsutil::os_error_text(err)); };
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(errno);
    std::vector<uint8_t> bytes;
    uint8_t buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    // ferror tells a read error from end of file. EIO stands in when errno was not set.
    int err = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    // Closed on both paths before the error is returned.
    std::fclose(f);
    if (err != 0) return fail(err);
    return parse_wav(bytes);
}

void WavPlayer::feed_due(double elapsed) {
    const uint64_t n = wav.samples.size();
    const uint64_t ch = std::max<size_t>(wav.channels, 1);
    // Below 100 Hz a 10 ms block would be empty: feed one frame at a time instead.
    const uint64_t block = std::max<uint64_t>(wav.sample_rate / 100, 1) * ch;
    double frames = std::floor(static_cast<double>(wav.sample_rate) * std::max(elapsed, 0.0));
    const uint64_t cap = std::numeric_limits<uint64_t>::max() / ch;
    // Saturates instead of overflowing when frames times ch would pass the uint64_t range.
    uint64_t due = frames >= static_cast<double>(cap) ? std::numeric_limits<uint64_t>::max()
                                                      : static_cast<uint64_t>(frames) * ch;
    if (n == 0) return;
    // The sent <= due test keeps due - sent from wrapping. At 48000 Hz stereo and 0.0255 s, due is
    // 2448, so blocks end at 960 and 1920 and the 528 left wait for the next call.
    while (sent <= due && due - sent >= block) {
        uint64_t off = sent % n;
        // A block that reaches the file's end is cut short there, and the next one starts again at
        // offset 0.
        uint64_t end = std::min(off + block, n);
        bank.process(std::span<const float>(wav.samples.data() + off, end - off), wav.channels);
        sent += end - off;
    }
}

void wav_thread(thread::StopToken stop, WavPlayer player) {
    thread::set_name("ltc-wav");
    try {
        auto start = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            // Elapsed time is measured from the start each time, so late wake-ups do not add up to
            // drift; the next call catches up.
            std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            player.feed_due(elapsed.count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (...) {
        // Nothing here is expected to throw; a failure must not take the program down.
    }
}

Result<Source> open_wav(const std::filesystem::path& path, std::vector<Lane> lanes, ltc::FrameSink sender,
                        double fps) {
    auto read = read_wav(path);
    if (auto* e = std::get_if<std::string>(&read)) return std::move(*e);
    WavData& wav = std::get<WavData>(read);
    Source src;
    src.channels = wav.channels;
    src.sample_rate = wav.sample_rate;
    std::string file = path.filename().string();
    // These names say nothing about a file, so the source gets an empty file name instead.
    if (file == "." || file == "..") file.clear();
    src.name = i18n::msg_file_source(file);
    WavPlayer player{DecoderBank(std::move(lanes), std::move(sender), fps), std::move(wav), 0};
    try {
        src.input.held = Input::Wav{thread::StopThread(wav_thread, std::move(player))};
    } catch (const std::system_error& e) {
        // Starting the thread can fail with std::system_error, whose OS error text becomes the
        // result.
        return fsutil::os_error_text(e.code().value());
    }
    return src;
}

}  // namespace audio
