/*
 * Exercises the audio module through a scripted backend, hand-built WAV bytes, a clock-driven WAV
 * player and a private PulseAudio server. FakeBackend numbers its devices by index and hands out
 * FakeStream objects that write play, pause and release into the backend's log. It keeps a raw
 * pointer to the newest stream, so a test can call the data and error callbacks directly, as an
 * audio thread would. The le, chunk, fmt_body and riff helpers build RIFF layouts byte by byte,
 * and chunk can declare a size that differs from its body. Tests that switch to English switch
 * back to ZhHant, because the other expectations are the Chinese messages.
 */
#include "audio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "fixtures.h"
#include "i18n.h"
#include "ltc_signal.h"
#include "worker.h"

// Passed to posix_spawnp in spawn, so children see the PULSE_SERVER and XDG variables that
// Pulse::start sets in this process.
extern char** environ;

// RtAudio's PulseAudio back end leaves some of libpulse's allocations behind; not ours to fix.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:librtaudio.so\n"; }

using namespace std::chrono_literals;
using audio::DeviceId;
using audio::InputConfig;
using audio::SampleFormat;

namespace {

namespace fs = std::filesystem;

// ---- A fake audio system ----

struct FakeDevice {
    // A nameless device: list_inputs leaves it out, and opening it as the default reports a
    // placeholder name.
    std::optional<std::string> name;
    bool input = true;
    // Holds either a config or an error string; the "Broken" device and the "config" case use the
    // error arm.
    audio::Result<InputConfig> config = InputConfig{2, 48000, SampleFormat::F32};
};

struct FakeStream : audio::BackendStream {
    // Points into the backend's log, so each Source holding a stream must be destroyed before its
    // FakeBackend. The tests do this by declaring r after b.
    std::vector<std::string>& log;
    audio::DataFn data;
    audio::ErrorFn error;
    std::optional<std::string> play_error;

    FakeStream(std::vector<std::string>& log, audio::DataFn d, audio::ErrorFn e, std::optional<std::string> pe)
        : log(log), data(std::move(d)), error(std::move(e)), play_error(std::move(pe)) {}
    // "release" marks the moment the stream is dropped, which shows when a Source lets go of it.
    ~FakeStream() override { log.push_back("release"); }
    std::optional<std::string> play() override {
        log.push_back("play");
        // Returning nullopt means play succeeded; a set play_error makes open_device fail at the
        // start step.
        return play_error;
    }
    std::optional<std::string> pause() override {
        log.push_back("pause");
        // Always fails, to show that dropping a source ignores a failed pause.
        return std::string("pause fails too");
    }
};

struct FakeBackend : audio::Backend {
    std::vector<FakeDevice> devs;
    // Index into devs of the default input; nullopt means the system reports no default.
    std::optional<DeviceId> def;
    std::optional<std::string> list_error, build_error, play_error;
    std::vector<std::string> log;
    // Non-owning. The stream belongs to the returned Source and is valid only while that Source
    // lives.
    FakeStream* last = nullptr;
    std::optional<DeviceId> built_id;

    // Ids are just the indices 0..n-1 into devs, which is why the other lookups use devs.at(id).
    audio::Result<std::vector<DeviceId>> devices() override {
        if (list_error) return *list_error;
        std::vector<DeviceId> ids;
        for (DeviceId i = 0; i < devs.size(); ++i) ids.push_back(i);
        return ids;
    }
    std::optional<DeviceId> default_input() override { return def; }
    std::optional<std::string> name(DeviceId id) override { return devs.at(id).name; }
    bool has_input(DeviceId id) override { return devs.at(id).input; }
    audio::Result<InputConfig> default_input_config(DeviceId id) override { return devs.at(id).config; }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(DeviceId id, const InputConfig&,
                                                                            audio::DataFn data,
                                                                            audio::ErrorFn error) override {
        // Fails before built_id is recorded, so built_id only ever shows successful builds.
        if (build_error) return *build_error;
        built_id = id;
        auto s = std::make_unique<FakeStream>(log, std::move(data), std::move(error), play_error);
        last = s.get();
        return std::unique_ptr<audio::BackendStream>(std::move(s));
    }
};

// The sample rate is always 48000 here; tests that need another rate overwrite config afterwards.
FakeDevice dev(const char* name, size_t channels = 2, SampleFormat f = SampleFormat::F32, bool input = true) {
    return FakeDevice{std::string(name), input, InputConfig{channels, 48000, f}};
}

// Collapses both outcomes into one string, so a test can compare either an error or the "(opened)"
// marker.
std::string err(const audio::Result<audio::Source>& r) {
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(opened)";
}

// A scratch folder, removed at the end.
using fixtures::TempDir;

// ---- WAV byte layouts ----

std::string le(uint64_t v, int bytes) {
    // Writes v through ltcsig::put_le into `bytes` bytes; every size and number field in a WAV
    // header is little-endian.
    std::string s;
    ltcsig::put_le(s, v, bytes);
    return s;
}

// Id, 32-bit size, body. A negative declared value uses the real body size; otherwise the size
// field can lie, e.g. chunk("data", five bytes, 1000). No pad byte is added for an odd body;
// callers add it themselves.
std::string chunk(const std::string& id, const std::string& body, int64_t declared = -1) {
    return id + le(declared < 0 ? body.size() : uint64_t(declared), 4) + body;
}

// The 16-byte fmt body. fmt_body(1, 1, 8000, 16) gives a byte rate of 8000·1·16/8 = 16000 and a
// block align of 2. uint64_t keeps rate·channels·bits from overflowing 32 bits.
std::string fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(uint64_t{rate} * channels * bits / 8, 4) +
           le(channels * bits / 8, 2) + le(bits, 2);
}

// The RIFF size counts the 4 bytes of "WAVE" plus every chunk byte.
std::string riff(const std::string& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }

audio::Result<audio::WavData> parse(const std::string& bytes) {
    return audio::parse_wav(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

// ---- Devices ----

TEST(AudioDevices, ListPutsTheFirstDefaultFirst) {
    FakeBackend b;
    b.devs = {dev("A"), dev("Out", 2, SampleFormat::F32, false), dev("Mic", 1), FakeDevice{std::nullopt},
              dev("Mic", 4), FakeDevice{std::string("Broken"), true, std::string("no config")}};
    b.devs[2].config = InputConfig{1, 44100, SampleFormat::I16};
    b.def = 4;  // the second "Mic": the first of that name moves to the front
    auto list = audio::list_inputs(b);
    // Out (no input), the nameless device and Broken (config error) are dropped. The 4-channel
    // default Mic stays in system order after A.
    std::vector<audio::DeviceInfo> want = {{"Mic", 1, 44100}, {"A", 2, 48000}, {"Mic", 4, 48000}};
    EXPECT_EQ(list, want);

    // With no default, system order is kept, so A leads.
    b.def.reset();
    const auto no_default = audio::list_inputs(b);
    ASSERT_FALSE(no_default.empty());
    EXPECT_EQ(no_default.front().name, "A");
    // A listing failure yields an empty list, not an error.
    b.list_error = "system down";
    EXPECT_TRUE(audio::list_inputs(b).empty());
}

TEST(AudioDevices, OpenFailures) {
    struct Case {
        const char* name;
        std::function<void(FakeBackend&)> setup;
        std::string device;
        std::string want;
    } cases[] = {
        {"no default", [](FakeBackend&) {}, "", "找不到預設輸入裝置"},
        {"list fails", [](FakeBackend& b) { b.list_error = "system down"; }, "Mic", "system down"},
        {"no such name", [](FakeBackend&) {}, "Nope", "找不到輸入裝置「Nope」（拔掉了？）"},
        {"case differs", [](FakeBackend&) {}, "mic", "找不到輸入裝置「mic」（拔掉了？）"},
        {"trailing blank", [](FakeBackend&) {}, "Mic ", "找不到輸入裝置「Mic 」（拔掉了？）"},
        {"output only", [](FakeBackend&) {}, "Speaker", "找不到輸入裝置「Speaker」（拔掉了？）"},
        {"config", [](FakeBackend& b) { b.devs[0].config = std::string("busy"); }, "Mic", "讀不到裝置設定：busy"},
        {"8 bit", [](FakeBackend& b) { b.devs[0] = dev("Mic", 2, SampleFormat::I8); }, "Mic", "不支援的取樣格式：I8"},
        {"unsigned", [](FakeBackend& b) { b.devs[0] = dev("Mic", 2, SampleFormat::U8); }, "Mic",
         "不支援的取樣格式：U8"},
        {"64 bit", [](FakeBackend& b) { b.devs[0] = dev("Mic", 2, SampleFormat::F64); }, "Mic",
         "不支援的取樣格式：F64"},
        {"build", [](FakeBackend& b) { b.build_error = "in use"; }, "Mic", "開不了音訊輸入：in use"},
        {"start", [](FakeBackend& b) { b.play_error = "refused"; }, "Mic", "音訊輸入無法開始：refused"},
    };
    for (const auto& c : cases) {
        FakeBackend b;
        // No default is set, so the "no default" case fails on the empty name. Speaker exists but
        // is output-only, so it is "not found" like a missing name.
        b.devs = {dev("Mic"), dev("Speaker", 2, SampleFormat::F32, false)};
        c.setup(b);
        auto meter = std::make_shared<audio::Meter>();
        auto tracker = std::make_shared<int>(0);  // held by the sender
        auto r = audio::open_device(c.device, {audio::Lane{meter, 0, 0}}, [tracker](const ltc::Frame&) {}, 25.0, b);
        // Checked while r is still alive, so the error result itself must not hold the meter or
        // the sender's capture.
        EXPECT_EQ(err(r), c.want) << c.name;
        // Every error path releases the lanes and the sender.
        EXPECT_EQ(meter.use_count(), 1) << c.name;
        EXPECT_EQ(tracker.use_count(), 1) << c.name;
    }
    // Two messages are checked in English. The language is restored afterwards, because later
    // cases expect Chinese.
    i18n::set_lang(i18n::Lang::En);
    FakeBackend b;
    EXPECT_EQ(err(audio::open_device("", {}, nullptr, 25.0, b)), "No default input device");
    b.devs = {dev("Mic")};
    EXPECT_EQ(err(audio::open_device("X", {}, nullptr, 25.0, b)), "Input device \"X\" not found (unplugged?)");
    i18n::set_lang(i18n::Lang::ZhHant);
}

// The first device of the name, in the system's order; the default for the empty name.
TEST(AudioDevices, OpenChoosesAndStops) {
    FakeBackend b;
    // Output-only, nameless, then two input devices both named Mic; the default is the second Mic.
    b.devs = {dev("Out", 2, SampleFormat::F32, false), FakeDevice{std::nullopt}, dev("Mic", 2), dev("Mic", 4)};
    b.def = 3;
    auto meter = std::make_shared<audio::Meter>();
    {
        // Opening by name picks index 2, the first Mic in order, even though index 3 is the
        // default.
        auto r = audio::open_device("Mic", {audio::Lane{meter, 1, 0}}, nullptr, 25.0, b);
        ASSERT_EQ(err(r), "(opened)");
        auto& s = std::get<audio::Source>(r);
        EXPECT_EQ(b.built_id, 2u);
        EXPECT_EQ(s.name, "Mic");
        EXPECT_EQ(s.channels, 2u);
        EXPECT_EQ(s.sample_rate, 48000u);
        // A successful open has already started the stream.
        EXPECT_EQ(b.log, std::vector<std::string>{"play"});
    }
    // Dropping pauses (a failed pause is ignored), then releases the callbacks and the lanes.
    EXPECT_EQ(b.log, (std::vector<std::string>{"play", "pause", "release"}));
    EXPECT_EQ(meter.use_count(), 1);

    // With its name removed, the default is still opened for the empty name, and the Source gets
    // the placeholder name.
    b.devs[3].name.reset();
    auto r = audio::open_device("", {}, nullptr, 25.0, b);
    ASSERT_EQ(err(r), "(opened)");
    EXPECT_EQ(b.built_id, 3u);
    EXPECT_EQ(std::get<audio::Source>(r).name, "（未知）");
}

// A 16-bit block of 512 frames on 2 channels is converted once and each lane reads its
// own channel; 32-bit and float blocks the same.
TEST(AudioDevices, SampleConversion) {
    // Lane m0 reads channel 0 and m1 reads channel 1. The negative full-scale value of each format
    // must peak at 1.0. 8192/32768, (1<<29)/2^31 and 0.25f all give 0.25.
    for (SampleFormat f : {SampleFormat::I16, SampleFormat::I32, SampleFormat::F32}) {
        FakeBackend b;
        b.devs = {dev("Mic", 2, f)};
        auto m0 = std::make_shared<audio::Meter>(), m1 = std::make_shared<audio::Meter>();
        auto r = audio::open_device("Mic", {audio::Lane{m0, 0, 0}, audio::Lane{m1, 1, 1}}, nullptr, 25.0, b);
        ASSERT_EQ(err(r), "(opened)");
        std::vector<int16_t> s16(1024);
        std::vector<int32_t> s32(1024);
        std::vector<float> sf(1024);
        for (size_t i = 0; i < 512; ++i) {
            s16[2 * i] = -32768;  // left: full scale
            s16[2 * i + 1] = 8192;
            s32[2 * i] = std::numeric_limits<int32_t>::min();
            s32[2 * i + 1] = 1 << 29;
            sf[2 * i] = -1.0f;
            sf[2 * i + 1] = 0.25f;
        }
        if (f == SampleFormat::I16) b.last->data(std::span<const int16_t>(s16));
        if (f == SampleFormat::I32) b.last->data(std::span<const int32_t>(s32));
        if (f == SampleFormat::F32) b.last->data(std::span<const float>(sf));
        // 1024 interleaved values on 2 channels are 512 frames, and each lane counts 512 samples.
        EXPECT_EQ(m0->samples.load(), 512u);
        EXPECT_EQ(m1->samples.load(), 512u);
        EXPECT_FLOAT_EQ(m0->take_peak(), 1.0f) << audio::short_name(f);
        EXPECT_FLOAT_EQ(m1->take_peak(), 0.25f) << audio::short_name(f);
    }
}

TEST(AudioDevices, ConversionBufferIsReused) {
    // A Capture built by hand with 2 channels. The lane's null meter is replaced inside the bank,
    // as the last check reads it.
    audio::Capture cap{audio::DecoderBank({audio::Lane{nullptr, 0, 0}}, nullptr, 25.0), 2, {}};
    std::vector<int16_t> block(1024, 100);
    audio::input_callback_i16(cap, block);
    const float* buf = cap.convert.data();
    ASSERT_EQ(cap.convert.size(), 1024u);
    // 16-bit samples are scaled by 1/32768.
    EXPECT_FLOAT_EQ(cap.convert[0], 100.0f / 32768.0f);
    audio::input_callback_i16(cap, std::span<const int16_t>(block).first(200));
    audio::input_callback_i16(cap, block);
    // After a 1024-value block, a 200-value one and a 1024-value one, the buffer keeps its storage
    // and is not reallocated.
    EXPECT_EQ(cap.convert.data(), buf);
    // Frame counts: 1024/2 + 200/2 + 1024/2.
    EXPECT_EQ(cap.bank.lanes[0].lane.meter->samples.load(), 512u + 100u + 512u);
}

// An audio system that repeats its error without end gives one line on standard error,
// and the blocks it delivers afterwards no longer reach the decoders.
TEST(AudioDevices, FirstErrorIsLatched) {
    FakeBackend b;
    b.devs = {dev("Mic", 1)};
    auto meter = std::make_shared<audio::Meter>();
    auto r = audio::open_device("Mic", {audio::Lane{meter, 0, 0}}, nullptr, 25.0, b);
    ASSERT_EQ(err(r), "(opened)");
    std::vector<float> block(480, 0.5f);
    b.last->data(std::span<const float>(block));
    testing::internal::CaptureStderr();
    // Two threads raise errors at once, so the latch must hold across threads: 1000 calls give
    // exactly one line.
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) b.last->error("server died");
    });
    for (int i = 0; i < 500; ++i) b.last->error("server died");
    other.join();
    // This block comes after the error and must not be counted; samples stays at the 480 from
    // before.
    b.last->data(std::span<const float>(block));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "LTC 輸入串流錯誤：server died\n");
    EXPECT_EQ(meter->samples.load(), 480u);
}

// Confirmed frames reach the worker's channel as frame commands; once the worker is
// gone, sends fail quietly.
TEST(AudioDevices, FramesToTheWorker) {
    // Four frames at 29.97 fps go into a bank whose nominal rate is 30. The lane number given to
    // Lane is 1, and the frames must carry it.
    auto [tx, rx] = worker::channel<worker::Cmd>();
    ltcsig::Options o;
    o.fps = 30000.0 / 1001.0;
    o.count = 4;
    auto sig = ltcsig::encode(o);
    audio::DecoderBank bank({audio::Lane{nullptr, 0, 1}}, audio::worker_sink(tx), 30.0);
    bank.process(sig.samples, 1);
    // Frames 1 to 3 arrive in order; the first of the four encoded frames is not delivered.
    for (size_t i = 1; i < 4; ++i) {
        auto got = rx.try_recv();
        ASSERT_TRUE(got.value);
        auto* f = std::get_if<worker::Cmd::Frame>(&got.value->v);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->lane, 1u);
        EXPECT_EQ(f->tc, sig.frames[i]);
        EXPECT_TRUE(f->drop_frame);
    }
    EXPECT_FALSE(rx.try_recv().value);
    { auto gone = std::move(rx); }
    bank.process(sig.samples, 1);
    EXPECT_EQ(bank.lanes[0].lane.meter->frames.load(), 6u);
}

// ---- WAV reader ----

TEST(AudioWav, ReadsEveryFormat) {
    // Six values read as three stereo frames. The 1e-4 tolerance covers 16-bit rounding (1/32768 ≈
    // 3e-5).
    std::vector<float> x = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.999f};
    for (auto f : {ltcsig::WavFormat::Pcm16, ltcsig::WavFormat::Pcm24, ltcsig::WavFormat::Pcm32,
                   ltcsig::WavFormat::Float32}) {
        auto r = parse(ltcsig::wav_bytes(x, 2, 44100, f));
        auto* w = std::get_if<audio::WavData>(&r);
        ASSERT_TRUE(w) << std::get<std::string>(r);
        EXPECT_EQ(w->channels, 2u);
        EXPECT_EQ(w->sample_rate, 44100u);
        ASSERT_EQ(w->samples.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(w->samples[i], x[i], 1e-4) << i;
    }
}

TEST(AudioWav, TwentyFourBitEnds) {
    // Two mono 24-bit samples. The expected -1 and 8388607/8388608 show that values are scaled by
    // 1/2^23.
    auto r = parse(riff(chunk("fmt ", fmt_body(1, 1, 48000, 24)) + chunk("data", std::string("\x00\x00\x80\xff\xff\x7f", 6))));
    auto& w = std::get<audio::WavData>(r);
    ASSERT_EQ(w.samples.size(), 2u);
    EXPECT_EQ(w.samples[0], -1.0f);
    EXPECT_EQ(w.samples[1], 8388607.0f / 8388608.0f);
}

TEST(AudioWav, Layouts) {
    std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 8000, 16));
    std::string two = le(0x4000, 2) + le(0xC000, 2);  // 0.5, -0.5
    struct Case {
        const char* name;
        std::string bytes;
        size_t samples;
        // Most cases use the 8000 Hz fmt16, so this defaults to it.
        uint32_t rate = 8000;
    } cases[] = {
        {"odd chunk before fmt, with its pad byte", riff(chunk("LIST", "abc") + std::string(1, '\0') + fmt16 + chunk("data", two)), 2},
        {"data cut off by the file's end", riff(fmt16 + chunk("data", two + "\x01", 1000)), 2},
        {"fmt after data", riff(chunk("data", two) + fmt16), 2},
        {"later fmt replaces the earlier", riff(chunk("fmt ", fmt_body(1, 1, 9, 8)) + fmt16 + chunk("data", two)), 2},
        {"later data replaces the earlier", riff(fmt16 + chunk("data", two + two) + chunk("data", two)), 2},
        {"fmt past the end is not used", riff(fmt16 + chunk("data", two) + chunk("fmt ", fmt_body(3, 1, 1, 32), 99)), 2},
        {"sample rate 0", riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + chunk("data", two)), 2, 0},
    };
    for (const auto& c : cases) {
        auto r = parse(c.bytes);
        auto* w = std::get_if<audio::WavData>(&r);
        ASSERT_TRUE(w) << c.name << ": " << std::get<std::string>(r);
        ASSERT_EQ(w->samples.size(), c.samples) << c.name;
        EXPECT_EQ(w->samples[0], 0.5f) << c.name;
        EXPECT_EQ(w->sample_rate, c.rate) << c.name;
    }
}

TEST(AudioWav, Refusals) {
    std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 8000, 16));
    std::string two = le(0x4000, 2) + le(0xC000, 2);
    const char* not_wav = "不是 wav 檔";
    const char* no_fmt = "wav 沒有 fmt 區塊";
    const char* no_data = "wav 沒有 data 區塊";
    const char* empty = "wav 是空的";
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"nothing", "", not_wav},
        {"11 bytes", std::string("RIFF\0\0\0\0WAV", 11), not_wav},
        {"RIFX", "RIFX" + le(4, 4) + "WAVE" + fmt16, not_wav},
        {"AVI", "RIFF" + le(4, 4) + "AVI " + fmt16, not_wav},
        {"header only", riff(""), no_fmt},
        {"19 bytes", riff("fmt " + le(16, 3)), no_fmt},
        {"truncated chunk header", riff(fmt16 + chunk("data", two)).substr(0, 12 + 8 + 16 + 5), no_data},
        {"fmt body cut off", riff(fmt16).substr(0, 12 + 8 + 10), no_fmt},
        {"fmt fields past the end", riff(chunk("data", two) + chunk("fmt ", std::string("\x01\x00", 2))), no_fmt},
        {"no data", riff(fmt16), no_data},
        {"no fmt", riff(chunk("data", two)), no_fmt},
        {"odd chunk without its pad byte", riff(chunk("LIST", "abc") + fmt16 + chunk("data", two)), no_fmt},
        {"extensible", riff(chunk("fmt ", fmt_body(65534, 1, 8000, 16)) + chunk("data", two)),
         "不支援的 wav 格式（format 65534，16 bit）"},
        {"8-bit PCM", riff(chunk("fmt ", fmt_body(1, 1, 8000, 8)) + chunk("data", two)),
         "不支援的 wav 格式（format 1，8 bit）"},
        {"64-bit float", riff(chunk("fmt ", fmt_body(3, 1, 8000, 64)) + chunk("data", two + two)),
         "不支援的 wav 格式（format 3，64 bit）"},
        {"A-law", riff(chunk("fmt ", fmt_body(6, 1, 8000, 8)) + chunk("data", two)),
         "不支援的 wav 格式（format 6，8 bit）"},
        {"zero channels", riff(chunk("fmt ", fmt_body(1, 0, 8000, 16)) + chunk("data", two)), empty},
        {"empty data", riff(fmt16 + chunk("data", "")), empty},
        {"less than one sample", riff(fmt16 + chunk("data", "\x01")), empty},
    };
    // Each malformed layout must end in an error string, never a WavData.
    for (const auto& c : cases) {
        auto r = parse(c.bytes);
        auto* e = std::get_if<std::string>(&r);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(*e, c.want) << c.name;
    }
    i18n::set_lang(i18n::Lang::En);
    EXPECT_EQ(std::get<std::string>(parse("")), "Not a wav file");
    EXPECT_EQ(std::get<std::string>(parse(riff(chunk("fmt ", fmt_body(65534, 2, 8000, 24)) + chunk("data", two)))),
              "Unsupported wav format (format 65534, 24 bit)");
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(AudioWav, ReadsFiles) {
    TempDir dir;
    auto missing = audio::read_wav(dir.path / "none.wav");
    // Read errors carry the path and the OS message with its errno: 2 for a missing file, 21 for a
    // directory.
    EXPECT_EQ(std::get<std::string>(missing),
              "讀不到 " + (dir.path / "none.wav").string() + "：No such file or directory (os error 2)");
    auto folder = audio::read_wav(dir.path);
    EXPECT_EQ(std::get<std::string>(folder), "讀不到 " + dir.path.string() + "：Is a directory (os error 21)");
    ASSERT_TRUE(ltcsig::write_file((dir.path / "a.wav").string(),
                                   ltcsig::wav_bytes({0.5f, -0.5f}, 1, 48000, ltcsig::WavFormat::Pcm16)));
    auto ok = audio::read_wav(dir.path / "a.wav");
    ASSERT_TRUE(std::holds_alternative<audio::WavData>(ok));
    EXPECT_EQ(std::get<audio::WavData>(ok).samples.size(), 2u);
}

// Random damage to a valid file: a clear answer every time, never a crash.
TEST(AudioWav, RandomBytesAreSafe) {
    // A fixed seed keeps the 5000 damaged files the same on every run.
    std::mt19937 rng(11);
    std::string good = riff(chunk("LIST", "xyz") + std::string(1, '\0') + chunk("fmt ", fmt_body(1, 2, 8000, 24)) +
                            chunk("data", std::string(60, '\x11')));
    size_t ok = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string b = good;
        int edits = 1 + rng() % 6;
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 4) {
            case 0: b[rng() % b.size()] = static_cast<char>(rng()); break;
            case 1: b.resize(rng() % (b.size() + 1)); break;
            case 2: b.insert(rng() % (b.size() + 1), 1, static_cast<char>(rng())); break;
            // Overwrites 4 bytes with a random value, often a size field, which the reader must
            // bound-check. The start stays between 4 and size−5, so the range fits.
            case 3: if (b.size() > 8) b.replace(4 + rng() % (b.size() - 8), 4, le(rng(), 4)); break;
            }
            // Keeps b non-empty, so rng() % b.size() is never taken modulo zero.
            if (b.empty()) b = "R";
        }
        auto r = parse(b);
        if (auto* w = std::get_if<audio::WavData>(&r)) {
            ++ok;
            EXPECT_GT(w->channels, 0u);
            EXPECT_FALSE(w->samples.empty());
            // Every decoded sample needs bytes from the input, so the sample count cannot exceed
            // the byte count.
            EXPECT_LE(w->samples.size(), b.size());
        } else {
            EXPECT_FALSE(std::get<std::string>(r).empty());
        }
    }
    // At least one damaged file must still parse, so the success path is exercised too.
    EXPECT_GT(ok, 0u);
}

// ---- WAV playback ----

// 10 ms blocks of whole frames; the file's end cuts a block short and the next starts over.
TEST(AudioWavPlay, BlocksAndLoop) {
    auto meter = std::make_shared<audio::Meter>();
    // 2000 values on 2 channels are 1000 frames at 48 kHz, so a 10 ms block is 480 frames. The
    // lane reads channel 1, and the third argument is the starting value of sent.
    audio::WavPlayer p{audio::DecoderBank({audio::Lane{meter, 1, 0}}, nullptr, 25.0),
                       audio::WavData{std::vector<float>(2000, 0.1f), 2, 48000}, 0};
    struct Step {
        double elapsed;
        uint64_t frames;
    } steps[] = {{0.0, 0}, {0.0099, 0}, {0.010, 480}, {0.0199, 480}, {0.030, 1000}, {0.050, 1960}, {0.050, 1960}};
    for (const auto& s : steps) {
        p.feed_due(s.elapsed);
        EXPECT_EQ(meter->samples.load(), s.frames) << s.elapsed;
    }
    // 3920, twice the 1960 frames the meter counted on this two-channel file.
    EXPECT_EQ(p.sent, 2u * 1960u);

    // Below 100 Hz one frame at a time; at 0 Hz nothing, however long it runs.
    auto m2 = std::make_shared<audio::Meter>();
    audio::WavPlayer slow{audio::DecoderBank({audio::Lane{m2, 0, 0}}, nullptr, 25.0),
                          audio::WavData{std::vector<float>(7, 0.1f), 1, 50}, 0};
    slow.feed_due(1.0);
    // At 50 Hz one second feeds 50 single frames, looping over the 7-sample file.
    EXPECT_EQ(m2->samples.load(), 50u);
    // The 0 Hz case reuses the same player, so the count must stay at 50.
    slow.wav.sample_rate = 0;
    slow.feed_due(1e300);
    EXPECT_EQ(m2->samples.load(), 50u);
    // A clock far in the future saturates instead of overflowing.
    audio::WavPlayer fast{audio::DecoderBank({audio::Lane{nullptr, 0, 0}}, nullptr, 25.0),
                          audio::WavData{std::vector<float>(7, 0.1f), 1, 48000}, std::numeric_limits<uint64_t>::max() - 3};
    fast.feed_due(1e300);
    EXPECT_EQ(fast.sent, std::numeric_limits<uint64_t>::max() - 3);
}

// Two lanes on a stereo 24-bit file, each reading its own channel through the player.
TEST(AudioWavPlay, StereoFileTwoLanes) {
    ltcsig::Options o;
    o.rate = 44100.0;
    o.fps = 24.0;
    o.count = 48;
    o.start = tc::Tc{3, 0, 0, 0};
    // Two 48-frame 24 fps signals, the second starting at hour 4 with inverted polarity,
    // interleaved into one stereo 24-bit file.
    auto a = ltcsig::encode(o);
    o.start = tc::Tc{4, 0, 0, 0};
    o.invert = true;
    auto b = ltcsig::encode(o);
    TempDir dir;
    fs::path file = dir.path / "two.wav";
    ASSERT_TRUE(ltcsig::write_file(file.string(), ltcsig::wav_bytes(ltcsig::interleave(a.samples, b.samples), 2, 44100,
                                                                     ltcsig::WavFormat::Pcm24)));
    auto r = audio::read_wav(file);
    ASSERT_TRUE(std::holds_alternative<audio::WavData>(r));
    std::vector<ltc::Frame> got;
    // The sink runs inside feed_due on this thread, so got needs no lock. Lane 0 reads channel 0
    // (a) and lane 1 reads channel 1 (b).
    audio::WavPlayer p{audio::DecoderBank({audio::Lane{nullptr, 0, 0}, audio::Lane{nullptr, 1, 1}},
                                          [&](const ltc::Frame& f) { got.push_back(f); }, 24.0),
                       std::move(std::get<audio::WavData>(r)), 0};
    p.feed_due(double(a.samples.size()) / 44100.0 + 0.01);  // the last, shorter block too
    std::vector<tc::Tc> l1, l2;
    for (const auto& f : got) (f.lane == 0 ? l1 : l2).push_back(f.tc);
    // Each lane yields every frame of its signal except the first.
    EXPECT_EQ(l1, std::vector<tc::Tc>(a.frames.begin() + 1, a.frames.end()));
    EXPECT_EQ(l2, std::vector<tc::Tc>(b.frames.begin() + 1, b.frames.end()));
}

TEST(AudioWavPlay, OpenFailures) {
    TempDir dir;
    // Four bytes, shorter than a RIFF header.
    ASSERT_TRUE(ltcsig::write_file((dir.path / "bad.wav").string(), "RIFF"));
    auto meter = std::make_shared<audio::Meter>();
    auto tracker = std::make_shared<int>(0);
    auto r = audio::open_wav(dir.path / "bad.wav", {audio::Lane{meter, 0, 0}}, [tracker](const ltc::Frame&) {}, 25.0);
    EXPECT_EQ(err(r), "不是 wav 檔");
    // Checked while r holds the error, as with devices: a failed open keeps neither the lanes nor
    // the sender.
    EXPECT_EQ(meter.use_count(), 1);
    EXPECT_EQ(tracker.use_count(), 1);
}

// 3 s of 25 fps LTC played in real time gives 75 frames in 3 s; dropping the source
// stops and joins the thread at once.
TEST(AudioWavPlay, RealTime) {
    TempDir dir;
    ltcsig::Options o;
    o.fps = 25.0;
    // 150 frames at 25 fps is 6 s of signal, so playback is still running at the 4 s mark.
    o.count = 150;
    auto sig = ltcsig::encode(o);
    fs::path file = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(file.string(), ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    auto meter = std::make_shared<audio::Meter>();
    std::atomic<int> frames{0};
    auto start = std::chrono::steady_clock::now();
    auto r = audio::open_wav(file, {audio::Lane{meter, 0, 0}}, [&](const ltc::Frame&) { ++frames; }, 25.0);
    ASSERT_EQ(err(r), "(opened)");
    {
        auto& s = std::get<audio::Source>(r);
        // The name uses the file name only, without its folder.
        EXPECT_EQ(s.name, "檔案：ltc.wav");
        EXPECT_EQ(s.channels, 1u);
        EXPECT_EQ(s.sample_rate, 48000u);
        ASSERT_TRUE(std::holds_alternative<audio::Input::Wav>(s.input.held));
    }
    std::this_thread::sleep_until(start + 1s);
    int at1 = frames.load();
    bool named = false;
    // Linux lists each thread under /proc/self/task with its name in comm; the player thread must
    // be named ltc-wav.
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string n;
        std::getline(comm, n);
        named = named || n == "ltc-wav";
    }
    EXPECT_TRUE(named);

    std::this_thread::sleep_until(start + 4s);
    int at4 = frames.load();
    // Between 1 s and 4 s is 3 s × 25 fps = 75 frames, give or take 2 for timing.
    EXPECT_NEAR(at4 - at1, 75, 2);

    auto t0 = std::chrono::steady_clock::now();
    // Assigning a string destroys the Source, which must stop and join the player thread within
    // 100 ms.
    r = std::string("dropped");
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 100ms);
    EXPECT_EQ(meter.use_count(), 1);
    int after = frames.load();
    std::this_thread::sleep_for(50ms);
    // No frame may arrive after the drop.
    EXPECT_EQ(frames.load(), after);
}

TEST(AudioWavPlay, SourceName) {
    TempDir dir;
    fs::path file = dir.path / "tc 1.wav";
    ASSERT_TRUE(ltcsig::write_file(file.string(), ltcsig::wav_bytes({0.5f}, 1, 0, ltcsig::WavFormat::Float32)));
    i18n::set_lang(i18n::Lang::En);
    // The name is built at open. It stays English after the language is switched back.
    auto r = audio::open_wav(file, {}, nullptr, 25.0);
    i18n::set_lang(i18n::Lang::ZhHant);
    ASSERT_EQ(err(r), "(opened)");
    EXPECT_EQ(std::get<audio::Source>(r).name, "File: tc 1.wav");
    auto t0 = std::chrono::steady_clock::now();
    // The player is idle at 0 Hz, yet its thread must not block the join.
    r = std::string("dropped");  // a 0 Hz file still stops at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
}

// ---- Real capture through PulseAudio ----

namespace {

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The strings must outlive argv, and they do, as args is held by the caller for the whole
    // call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 of the child go to /dev/null, keeping server and player output out of
    // the test log.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Looks argv[0] up on PATH and reports any spawn failure as -1.
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t& pid) {
    // kill with pid 0 or -1 would signal a whole process group or every process, so only positive
    // pids are stopped.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Reaps the child so none is left behind, then marks it stopped so a second stop does nothing.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Runs through the shell with all output discarded; true only for exit status 0.
bool run_ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A private PulseAudio server with a null sink whose monitor is the default input.
struct Pulse {
    // Holds the home and runtime folders and the server's socket, all removed with the object.
    TempDir dir;
    pid_t server = -1;
    pid_t player = -1;

    bool start() {
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "rt");
        fs::permissions(dir.path / "rt", fs::perms::owner_all);
        // HOME, the XDG folders and PULSE_SERVER all point into dir, so pactl, paplay and the
        // library under test reach only this server.
        setenv("HOME", (dir.path / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.path / "rt").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir.path / "home").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + (dir.path / "native").string()).c_str(), 1);
        // Loads a mono 48 kHz null sink named feed, whose monitor becomes the capture source, on
        // an anonymous unix socket inside dir.
        server = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "-L",
                        "module-native-protocol-unix auth-anonymous=1 socket=" + (dir.path / "native").string(), "-L",
                        "module-null-sink sink_name=feed rate=48000 channels=1", "-L", "module-always-sink"});
        if (server <= 0) return false;
        // Polls up to 100 × 100 ms = 10 s for the server to answer, and gives up early if the
        // server process has already exited.
        for (int i = 0; i < 100; ++i) {
            if (run_ok("pactl info")) return run_ok("pactl set-default-source feed.monitor");
            if (waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The player is stopped before the server it plays into.
    ~Pulse() {
        stop(player);
        stop(server);
    }
};

}  // namespace

TEST(AudioCapture, PulseAudioDefaultInput) {
    Pulse pa;
    if (!pa.start()) GTEST_SKIP() << "pulseaudio could not start on this machine";
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    // 250 frames at 25 fps is 10 s of timecode from 01:00:00:00, played into the sink whose
    // monitor is the default input.
    o.count = 250;
    auto sig = ltcsig::encode(o);
    fs::path file = pa.dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(file.string(), ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
    pa.player = spawn({"paplay", "--latency-msec=20", "-d", "feed", file.string()});
    ASSERT_GT(pa.player, 0);
    std::this_thread::sleep_for(1500ms);  // an idle sink starts late

    // The overload without a backend queries the real audio system.
    auto list = audio::list_inputs();
    ASSERT_FALSE(list.empty());
    auto meter = std::make_shared<audio::Meter>();
    std::mutex mu;
    std::vector<ltc::Frame> got;
    // The sink is called on the audio thread while this thread reads got, so both sides take mu.
    auto r = audio::open_device("", {audio::Lane{meter, 0, 0}}, [&](const ltc::Frame& f) {
        std::lock_guard lock(mu);
        got.push_back(f);
    }, 25.0);
    ASSERT_EQ(err(r), "(opened)");
    // The default input is listed first, so the opened default must match the list's front.
    EXPECT_EQ(std::get<audio::Source>(r).name, list.front().name);
    // Waits up to 50 × 100 ms = 5 s for at least 40 frames.
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mu);
        if (got.size() >= 40) break;
    }
    {
        std::lock_guard lock(mu);
        ASSERT_GE(got.size(), 40u);
        // A software sink under load drops a block now and then; the timecode still only moves on.
        size_t steps = 0;
        std::string seq;
        for (size_t i = 0; i < got.size(); ++i) {
            seq += got[i].tc.to_string() + " ";
            EXPECT_EQ(got[i].tc.hours, 1u);
            if (i == 0) continue;
            // Counts exact one-frame steps at 25 fps. At least half must be exact, while every
            // frame must still sort after the one before it.
            steps += got[i].tc == got[i - 1].tc.shift(1, 25, false);
            EXPECT_LT(got[i - 1].tc.to_string(), got[i].tc.to_string());
        }
        EXPECT_GE(2 * steps, got.size()) << seq;
    }

    // The server goes away under an open stream: one line on standard error, and the
    // meter stops counting while the source stays open.
    testing::internal::CaptureStderr();
    stop(pa.player);
    stop(pa.server);
    // After a 300 ms settle, the sample count must not move during the next 300 ms.
    std::this_thread::sleep_for(300ms);
    uint64_t samples = meter->samples.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(meter->samples.load(), samples);
    r = std::string("dropped");
    std::string out = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Counts every occurrence of the error prefix; exactly one must appear, however many errors
    // the lost server causes.
    for (size_t p = out.find("LTC 輸入串流錯誤："); p != std::string::npos; p = out.find("LTC 輸入串流錯誤：", p + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << out;
}
