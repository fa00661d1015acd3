#include "audio.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace audio {

namespace {

constexpr float SLICE_THRESHOLD = 0.01f;

}  // namespace

void Meter::raise_peak(float value) {
    uint32_t seen = peak.load(std::memory_order_relaxed);
    while (value > std::bit_cast<float>(seen)) {
        if (peak.compare_exchange_weak(seen, std::bit_cast<uint32_t>(value), std::memory_order_relaxed)) break;
    }
}

float Meter::take_peak() { return std::bit_cast<float>(peak.exchange(std::bit_cast<uint32_t>(0.0f))); }

DecoderBank::DecoderBank(std::vector<Lane> lanes_in, ltc::FrameSink sender_in, double fps)
    : sender(std::move(sender_in)) {
    lanes.reserve(lanes_in.size());
    for (Lane& l : lanes_in) {
        if (!l.meter) l.meter = std::make_shared<Meter>();
        lanes.push_back(LaneDecoder{std::move(l), ltc::Decoder(fps)});
    }
    scratch.reserve(4096);
}

void DecoderBank::process(std::span<const float> samples, size_t channels) {
    size_t c = std::max<size_t>(channels, 1);
    size_t n = samples.size() / c;
    for (LaneDecoder& ld : lanes) {
        // Sized, not cleared and appended: grows only past the largest block so far.
        scratch.resize(n);
        float* out = scratch.data();
        float block_peak = 0.0f;
        float held = ld.held;
        if (ld.lane.channel < channels) {
            const float* x = samples.data() + ld.lane.channel;
            for (size_t i = 0; i < n; ++i, x += c) {
                float v = *x;
                float a = std::fabs(v);
                if (a > block_peak) block_peak = a;  // NaN compares false
                if (v > SLICE_THRESHOLD) held = 1.0f;
                else if (v < -SLICE_THRESHOLD) held = -1.0f;
                out[i] = held;
            }
        } else {
            std::fill(out, out + n, held);
        }
        ld.held = held;
        Meter& meter = *ld.lane.meter;
        meter.raise_peak(block_peak);
        ld.decoder.feed(scratch, ltc::Out{meter, sender, ld.lane.lane});
        meter.samples.store(ld.decoder.samples, std::memory_order_relaxed);
        meter.edges.store(ld.decoder.edges, std::memory_order_relaxed);
    }
}

}  // namespace audio
