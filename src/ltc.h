#pragma once
// SMPTE linear timecode from a two-level signal: biphase-mark bits with an adaptive
// bit period, 80-bit frames found by their sync word, and a frame confirmed only when
// it continues the last accepted frame or the pending candidate.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "tc.h"

namespace audio {
struct Meter;
}

namespace ltc {

// One confirmed frame as it leaves the decoder.
struct Frame {
    size_t lane = 0;  // 0 = LTC 1, 1 = LTC 2
    tc::Tc tc;
    bool drop_frame = false;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Where confirmed frames go: the worker's command channel. A failed send is the
// sink's own business; the decoder never hears of it.
using FrameSink = std::function<void(const Frame&)>;

// What a decoder needs to hand a frame on.
struct Out {
    audio::Meter& meter;
    const FrameSink& send;
    size_t lane = 0;
};

struct Decoder {
    double fps = 30.0;
    uint64_t samples = 0;
    uint64_t edges = 0;
    uint8_t bits[80] = {};
    size_t bit_pos = 0;
    size_t bit_count = 0;
    uint64_t since_frame = 0;
    uint64_t edges_at_check = 0;
    double last_time = -1.0;
    int64_t last_secs = -1;
    int64_t last_frame = -1;
    double cand_time = -1.0;
    int64_t cand_secs = -1;
    int64_t cand_frame = -1;
    uint32_t since_edge = 0;
    float period = 20.0f;
    bool level = false;
    bool half = false;
    // The newest 16 bits, newest in bit 0: the sync word test without walking the window.
    uint16_t recent = 0;

    explicit Decoder(double fps) : fps(fps) {}

    // One block of two-level samples (> 0 is high).
    void feed(std::span<const float> block, const Out& out);
    // One decoded bit; checks for a frame once 80 bits are held.
    void push_bit(uint8_t bit, const Out& out);

private:
    void clear_window();
    void on_frame(const Out& out);
};

}  // namespace ltc
