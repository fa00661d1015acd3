#include "ltc.h"

#include <algorithm>
#include <limits>

#include "audio.h"

namespace ltc {

namespace {

// b64..b79 of a forward frame, b64 in the top bit.
constexpr uint16_t SYNC_WORD = 0x3FFD;
// Samples without an accepted frame before a lane that still sees edges starts over.
constexpr uint64_t SILENCE_SAMPLES = 24000;
constexpr float START_PERIOD = 20.0f;

}  // namespace

void Decoder::clear_window() {
    bit_pos = 0;
    bit_count = 0;
}

void Decoder::feed(std::span<const float> block, const Out& out) {
    samples += block.size();
    since_frame += block.size();
    for (float v : block) {
        // Saturates instead of wrapping, so a day of constant level still reads as a gap.
        since_edge += since_edge != std::numeric_limits<uint32_t>::max();
        bool high = v > 0.0f;
        if (high == level) continue;
        level = high;
        ++edges;
        float c = static_cast<float>(since_edge);
        since_edge = 0;
        float p = period;
        if (c > 4.0f * p) {
            half = false;
            clear_window();
            period = START_PERIOD;
            since_frame = 0;
            last_time = -1.0;
            cand_time = -1.0;
            continue;
        }
        if (c < 0.25f * p) continue;  // a glitch; the next interval counts from here
        if (c > 0.75f * p) {
            push_bit(0, out);
            half = false;
            period = 0.9f * p + 0.1f * c;
        } else if (half) {
            push_bit(1, out);
            half = false;
            period = 0.9f * p + 0.1f * (2.0f * c);
        } else {
            half = true;
        }
        period = std::clamp(period, 6.0f, 400.0f);
    }
    if (since_frame > SILENCE_SAMPLES) {
        if (edges != edges_at_check) {
            period = START_PERIOD;
            since_edge = 0;
            half = false;
            clear_window();
            last_time = -1.0;
            cand_time = -1.0;
        }
        edges_at_check = edges;
        since_frame = 0;
    }
}

void Decoder::push_bit(uint8_t bit, const Out& out) {
    bits[bit_pos] = bit;
    bit_pos = (bit_pos + 1) % 80;
    bit_count = std::min<size_t>(bit_count + 1, 80);
    recent = static_cast<uint16_t>((recent << 1) | bit);
    if (bit_count < 80 || recent != SYNC_WORD) return;
    on_frame(out);
}

void Decoder::on_frame(const Out& out) {
    auto b = [this](size_t k) -> int64_t { return bits[(bit_pos + k) % 80]; };
    int64_t frames = b(0) + 2 * b(1) + 4 * b(2) + 8 * b(3) + 10 * (b(8) + 2 * b(9));
    int64_t seconds = b(16) + 2 * b(17) + 4 * b(18) + 8 * b(19) + 10 * (b(24) + 2 * b(25) + 4 * b(26));
    int64_t minutes = b(32) + 2 * b(33) + 4 * b(34) + 8 * b(35) + 10 * (b(40) + 2 * b(41) + 4 * b(42));
    int64_t hours = b(48) + 2 * b(49) + 4 * b(50) + 8 * b(51) + 10 * (b(56) + 2 * b(57));
    bool drop = b(10) == 1;
    if (hours > 23 || minutes > 59 || seconds > 59 || frames > 29) return;

    int64_t secs = hours * 3600 + minutes * 60 + seconds;
    double r = std::max(fps, 1.0);
    double t = static_cast<double>(secs) + static_cast<double>(frames) / r;
    double tolerance = 2.5 / r;
    // Late frame of one second to an early frame of the next: a real rate other than fps.
    auto late_to_early = [&](int64_t s, int64_t f) { return s >= 0 && frames <= 3 && secs == s + 1 && f > 20; };
    // Only a repeat or a step forward continues a frame, the last accepted one or the candidate:
    // one misread frame that reads back would otherwise move the engines back across a cue that
    // just fired, or (right after a jump) confirm the candidate with a time before it. A real
    // step back becomes the candidate and is taken one frame later, like any jump.
    auto follows = [&](double time, int64_t s, int64_t f) {
        if (time < 0.0) return false;
        const double step = t - time;
        return (step >= 0.0 && step <= tolerance) || late_to_early(s, f);
    };
    if (!follows(last_time, last_secs, last_frame) && !follows(cand_time, cand_secs, cand_frame)) {
        cand_time = t;
        cand_secs = secs;
        cand_frame = frames;
        return;
    }
    cand_time = -1.0;
    last_time = t;
    last_secs = secs;
    last_frame = frames;
    since_frame = 0;
    out.meter.frames.fetch_add(1, std::memory_order_relaxed);
    if (out.send) {
        tc::Tc value{static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes),
                     static_cast<uint32_t>(seconds), static_cast<uint32_t>(frames)};
        out.send(Frame{out.lane, value, drop});
    }
}

}  // namespace ltc
