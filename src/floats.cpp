#include "floats.h"

#include <cmath>

#include <fast_float/fast_float.h>

namespace floats {

namespace {

// fast_float saturates to infinity or zero where std::from_chars reports the range error.
template <class F>
std::from_chars_result parse(const char* first, const char* last, F& out) {
    F v{};
    auto r = fast_float::from_chars(first, last, v);
    if (r.ec != std::errc{}) return {r.ptr, r.ec};
    bool out_of_range = false;
    if (std::isinf(v)) {
        // "inf" and "infinity" are read as such; only digits can overflow.
        out_of_range = true;
        for (const char* p = first; p != r.ptr; ++p)
            if (*p == 'i' || *p == 'I') out_of_range = false;
    } else if (v == 0) {
        for (const char* p = first; p != r.ptr && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9') out_of_range = true;
    }
    if (out_of_range) return {r.ptr, std::errc::result_out_of_range};
    out = v;
    return {r.ptr, std::errc{}};
}

}  // namespace

std::from_chars_result from_chars(const char* first, const char* last, double& out) {
    return parse(first, last, out);
}

std::from_chars_result from_chars(const char* first, const char* last, float& out) {
    return parse(first, last, out);
}

}  // namespace floats
