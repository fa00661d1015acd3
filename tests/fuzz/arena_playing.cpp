// The reading of Arena's composition document for the clips that play under SMPTE timecode.
#include "arena_web.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& c : arena::parse_playing_smpte(fuzz::text(data, size)))
        fuzz::check(c.layer >= 1 && c.clip >= 1 && (c.input == 1 || c.input == 2), "positions and inputs in range");
    return 0;
}
