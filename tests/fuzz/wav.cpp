// The WAV reader on any bytes.
#include <span>

#include "audio.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = audio::parse_wav(std::span<const uint8_t>(data, size));
    if (auto* wav = std::get_if<audio::WavData>(&read)) {
        fuzz::check(wav->channels > 0 && !wav->samples.empty(), "a read file has channels and samples");
        // Each sample must account for at least two input bytes, which caps the count at half the
        // input size.
        fuzz::check(wav->samples.size() <= size / 2, "no more samples than the file holds");
    }
    return 0;
}
