// Writes a WAV file of SMPTE LTC for trying the program without an audio device:
//     make_ltc_wav OUT.wav [fps] [seconds] [start HH:MM:SS:FF]
// The signal comes from libltc's encoder, the same peer the tests use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ltc_signal.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_ltc_wav OUT.wav [fps] [seconds] [start]\n");
        return 2;
    }
    ltcsig::Options o;
    o.fps = argc > 2 ? std::atof(argv[2]) : 25.0;
    double seconds = argc > 3 ? std::atof(argv[3]) : 30.0;
    auto start = tc::Tc::parse(argc > 4 ? argv[4] : "00:59:58:00");
    if (!start || o.fps < 20.0 || o.fps > 31.0 || seconds <= 0.0 || seconds > 3600.0) {
        std::fprintf(stderr, "make_ltc_wav: bad arguments\n");
        return 2;
    }
    o.start = *start;
    o.count = int(seconds * o.fps);
    auto signal = ltcsig::encode(o);
    auto bytes = ltcsig::wav_bytes(signal.samples, 1, uint32_t(o.rate), ltcsig::WavFormat::Pcm16);
    if (!ltcsig::write_file(argv[1], bytes)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
