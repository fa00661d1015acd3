#pragma once
// LTC test signals made with libltc's encoder, an independent peer of our decoder,
// and a small WAV writer for them. Signals are made at test time and never stored.
#include LIBLTC_HEADER

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tc.h"

namespace ltcsig {

struct Signal {
    std::vector<float> samples;
    std::vector<tc::Tc> frames;  // every frame encoded, in order
    bool drop = false;           // the drop-frame bit as encoded
};

struct Options {
    double rate = 48000.0;
    double fps = 25.0;  // 30000.0 / 1001 for drop-frame
    tc::Tc start{};
    int count = 50;
    float gain = 1.0f;  // libltc's -3 dBFS swing times this
    bool invert = false;
    // Speed for one byte (frame index, byte index); > 1 plays slower. Empty: 1.0.
    std::function<double(int, int)> speed;
    // A level change after the last frame, so that its last bit is complete.
    bool closing_edge = true;
};

inline LTC_TV_STANDARD standard_for(double fps) {
    if (fps < 24.5) return LTC_TV_FILM_24;
    if (fps < 27.0) return LTC_TV_625_50;
    return LTC_TV_525_60;
}

inline Signal encode(const Options& o) {
    Signal s;
    LTCEncoder* e = ltc_encoder_create(o.rate, o.fps, standard_for(o.fps), 0);
    SMPTETimecode st{};
    std::memcpy(st.timezone, "+0000", 6);
    st.hours = static_cast<unsigned char>(o.start.hours);
    st.mins = static_cast<unsigned char>(o.start.minutes);
    st.secs = static_cast<unsigned char>(o.start.seconds);
    st.frame = static_cast<unsigned char>(o.start.frames);
    ltc_encoder_set_timecode(e, &st);
    float sign = o.invert ? -1.0f : 1.0f;
    auto take = [&] {
        ltcsnd_sample_t* buf = nullptr;
        int n = ltc_encoder_get_bufferptr(e, &buf, 1);
        for (int i = 0; i < n; ++i) s.samples.push_back(sign * o.gain * (static_cast<float>(buf[i]) - 128.0f) / 128.0f);
    };
    for (int i = 0; i < o.count; ++i) {
        ltc_encoder_get_timecode(e, &st);
        s.frames.push_back(tc::Tc{st.hours, st.mins, st.secs, st.frame});
        LTCFrame f;
        ltc_encoder_get_frame(e, &f);
        s.drop = f.dfbit != 0;
        if (o.speed) {
            for (int b = 0; b < 10; ++b) {
                ltc_encoder_encode_byte(e, b, o.speed(i, b));
                take();
            }
        } else {
            ltc_encoder_encode_frame(e);
            take();
        }
        ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    if (o.closing_edge && !s.samples.empty()) {
        float last = s.samples.back() > 0.0f ? 1.0f : -1.0f;
        s.samples.insert(s.samples.end(), 8, -last * 0.7f * o.gain);  // the encoder's own swing
    }
    return s;
}

// Arbitrary timecodes back to back, as a tape with edits (or a bad cable) would hold them.
inline std::vector<float> encode_frames(const std::vector<tc::Tc>& seq, double fps = 25.0, double rate = 48000.0) {
    std::vector<float> out;
    LTCEncoder* e = ltc_encoder_create(rate, fps, standard_for(fps), 0);
    for (const tc::Tc& t : seq) {
        LTCFrame f;
        ltc_encoder_get_frame(e, &f);
        f.hours_tens = t.hours / 10;
        f.hours_units = t.hours % 10;
        f.mins_tens = t.minutes / 10;
        f.mins_units = t.minutes % 10;
        f.secs_tens = t.seconds / 10;
        f.secs_units = t.seconds % 10;
        f.frame_tens = t.frames / 10;
        f.frame_units = t.frames % 10;
        ltc_encoder_set_frame(e, &f);
        ltc_encoder_encode_frame(e);
        ltcsnd_sample_t* buf = nullptr;
        int n = ltc_encoder_get_bufferptr(e, &buf, 1);
        for (int i = 0; i < n; ++i) out.push_back((static_cast<float>(buf[i]) - 128.0f) / 128.0f);
    }
    ltc_encoder_free(e);
    if (!out.empty()) {
        float last = out.back() > 0.0f ? 1.0f : -1.0f;
        out.insert(out.end(), 8, -last * 0.5f);
    }
    return out;
}

// Gaussian noise of the given standard deviation, added in place.
inline void add_noise(std::vector<float>& x, float sigma, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> nd(0.0f, sigma);
    for (float& v : x) v += nd(rng);
}

// Two mono signals side by side as one stereo block; the shorter is padded with silence.
inline std::vector<float> interleave(const std::vector<float>& l, const std::vector<float>& r) {
    size_t n = std::max(l.size(), r.size());
    std::vector<float> out(2 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = i < l.size() ? l[i] : 0.0f;
        out[2 * i + 1] = i < r.size() ? r[i] : 0.0f;
    }
    return out;
}

enum class WavFormat { Pcm16, Pcm24, Pcm32, Float32 };

inline void put_le(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The bytes of a canonical WAV file.
inline std::string wav_bytes(const std::vector<float>& samples, uint16_t channels, uint32_t rate, WavFormat f) {
    uint16_t bits = f == WavFormat::Pcm16 ? 16 : f == WavFormat::Pcm24 ? 24 : 32;
    uint16_t tag = f == WavFormat::Float32 ? 3 : 1;
    std::string data;
    for (float v : samples) {
        float c = std::fmax(-1.0f, std::fmin(v, 1.0f));
        switch (f) {
        case WavFormat::Pcm16: put_le(data, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(c * 32767.0f))), 2); break;
        case WavFormat::Pcm24:
            put_le(data, static_cast<uint32_t>(static_cast<int32_t>(std::lrint(c * 8388607.0f))), 3);
            break;
        case WavFormat::Pcm32:
            put_le(data, static_cast<uint32_t>(static_cast<int32_t>(std::llrint(static_cast<double>(c) * 2147483647.0))), 4);
            break;
        case WavFormat::Float32: {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            put_le(data, u, 4);
            break;
        }
        }
    }
    std::string out = "RIFF";
    put_le(out, 36 + data.size(), 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, tag, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, uint64_t{rate} * channels * bits / 8, 4);
    put_le(out, channels * bits / 8, 2);
    put_le(out, bits, 2);
    out += "data";
    put_le(out, data.size(), 4);
    return out + data;
}

inline bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace ltcsig
