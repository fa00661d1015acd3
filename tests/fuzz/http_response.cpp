// Arena's web server's raw HTTP response: status line, headers, plain or chunked body.
#include "arena_web.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = arena::parse_response(fuzz::text(data, size));
    fuzz::check(body.ok() != !body.error.empty(), "a response gives a body or an error text");
    if (body.ok()) fuzz::check(body.value->size() <= size, "the body is no larger than the response");
    return 0;
}
