// The JSON parser on any bytes; what it accepts must write and read back to the same value.
#include "fuzz.h"
#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::text(data, size);
    auto ordered = json::parse(in, json::ParseOptions{.keep_order = true});
    auto v = json::parse(in);
    fuzz::check(v.ok() == ordered.ok(), "both parse modes accept the same texts");
    if (!v) return 0;
    std::string compact = json::write_compact(*v);
    auto back = json::parse(compact);
    fuzz::check(back.ok(), "the compact form parses");
    fuzz::check(*back == *v, "the compact form reads back to the same value");
    auto pretty = json::parse(json::write_pretty(*ordered), json::ParseOptions{.keep_order = true});
    fuzz::check(pretty.ok() && *pretty == *ordered, "the pretty form reads back to the same value");
    return 0;
}
