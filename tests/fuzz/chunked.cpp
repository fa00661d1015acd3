// The chunked transfer coding decoder on any body.
#include "arena_web.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = arena::decode_chunked(fuzz::text(data, size));
    fuzz::check(body.ok() != !body.error.empty(), "a body or an error text");
    if (body.ok()) fuzz::check(body.value->size() <= size, "the decoded body is no larger than the coded one");
    return 0;
}
