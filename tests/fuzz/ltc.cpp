// The LTC decoders behind an input's sample callback, fed raw samples.
// Byte 0: bits 0-1 the sample format (8-bit, 16-bit, 32-bit integers, 32-bit float), bit 2 two
// channels (one lane each), bits 3-4 the frame rate. Byte 1: frames per block. Then the samples.
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "audio.h"
#include "fuzz.h"

namespace {

// Copies as many whole values of T as the bytes hold and drops any trailing partial value; for
// example, 7 bytes give three int16_t samples.
template <class T>
std::vector<T> samples_of(const uint8_t* data, size_t size) {
    std::vector<T> out(size / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(T));
    return out;
}

// Hands the samples to deliver in spans of block values, the last one shorter when the count is no
// multiple of block; block must be nonzero or i never advances.
template <class T, class F>
void in_blocks(const std::vector<T>& s, size_t block, F deliver) {
    for (size_t i = 0; i < s.size(); i += block)
        deliver(std::span<const T>(s.data() + i, std::min(block, s.size() - i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t config = data[0];
    const size_t channels = (config & 4) ? 2 : 1;
    const double rates[] = {24.0, 25.0, 30000.0 / 1001.0, 30.0};
    const double fps = rates[(config >> 3) & 3];
    // A block is 1 + 8 × byte 1 frames times the channel count, so stereo blocks never split an
    // interleaved frame; byte 1 = 3 in stereo gives (1 + 24) × 2 = 50 samples.
    const size_t block = (1 + data[1] * 8u) * channels;
    data += 2;
    size -= 2;

    std::vector<audio::Lane> lanes;
    for (size_t c = 0; c < channels; ++c) lanes.push_back(audio::Lane{nullptr, c, c});
    auto frame_ok = [](const ltc::Frame& f) {
        // frames < 30 holds for every rate in the table, so one bound covers all four.
        fuzz::check(f.lane < 2 && f.tc.hours < 24 && f.tc.minutes < 60 && f.tc.seconds < 60 && f.tc.frames < 30,
                    "a frame holds a valid timecode");
    };
    audio::Capture cap{audio::DecoderBank(std::move(lanes), frame_ok, fps), channels, {}};

    switch (config & 3) {
    case 0: {
        std::vector<float> s(size);
        // 8-bit samples are read as signed and scaled by 1/128 into [-1, 1) before going through
        // the float callback; byte 0x80 becomes -1.0.
        for (size_t i = 0; i < size; ++i) s[i] = static_cast<float>(static_cast<int8_t>(data[i])) / 128.0f;
        in_blocks(s, block, [&](std::span<const float> b) { audio::input_callback_f32(cap, b); });
        break;
    }
    case 1:
        in_blocks(samples_of<int16_t>(data, size), block,
                  [&](std::span<const int16_t> b) { audio::input_callback_i16(cap, b); });
        break;
    case 2:
        in_blocks(samples_of<int32_t>(data, size), block,
                  [&](std::span<const int32_t> b) { audio::input_callback_i32(cap, b); });
        break;
    default:
        in_blocks(samples_of<float>(data, size), block,
                  [&](std::span<const float> b) { audio::input_callback_f32(cap, b); });
        break;
    }
    return 0;
}
