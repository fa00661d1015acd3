#pragma once
// Audio inputs that carry LTC: the per-lane meters, the decoder bank behind one input's
// sample callback, capture devices and the WAV test source.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ltc.h"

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

}  // namespace audio
