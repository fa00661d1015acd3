#pragma once
// One clip of an Arena composition that plays on the timecode clock, as a saved composition file
// and Arena's live state both give it.
#include <cstdint>
#include <string>

namespace avc {

struct SmpteClip {
    std::string name;
    double start_ms = 0;  // timecode position at which the clip starts (its SMPTE offset)
    double end_ms = 0;    // start_ms plus the clip's length
    uint32_t deck = 0;    // 1-based
    uint32_t layer = 0;   // 1-based
    uint32_t column = 0;  // 1-based clip slot
    uint8_t input = 0;    // 1 for "SMPTE 1", 2 for "SMPTE 2": the LTC lane that plays it

    friend bool operator==(const SmpteClip&, const SmpteClip&) = default;
};

}  // namespace avc
