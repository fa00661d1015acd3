// The operator's typed OSC line: parsed, then encoded and described as the sender does.
#include "fuzz.h"
#include "osc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto msg = osc::parse_line(fuzz::text(data, size));
    if (!msg) return 0;
    fuzz::check(!msg->addr.empty() && msg->addr[0] == '/', "an address starts with '/'");
    auto bytes = msg->encode();
    fuzz::check(bytes.size() % 4 == 0, "a datagram is padded to four bytes");
    (void)msg->describe();
    return 0;
}
