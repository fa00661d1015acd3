// The reader of Arena's OSC replies (messages and nested bundles) on any datagram.
#include <span>

#include "fuzz.h"
#include "json.h"
#include "osc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto numbers = osc::decode_numbers(std::span<const uint8_t>(data, size));
    for (const auto& [addr, value] : numbers) fuzz::check(json::valid_utf8(addr), "addresses come out as UTF-8");
    return 0;
}
