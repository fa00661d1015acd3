#pragma once
// SMPTE time of day: hours, minutes, seconds and frames. The frame rate is not
// part of the value; every operation that counts frames takes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tc {

struct Tc {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    uint32_t frames = 0;

    // "HH:MM:SS:FF" with ':', ';' or '.' between fields, one or two digits each.
    static std::optional<Tc> parse(std::string_view text);

    // One frame earlier at `rate` fps (0 counts as 1); drop-frame only at 30.
    Tc prev(uint32_t rate, bool drop) const;
    // Moved by `n` frames, wrapping around midnight.
    Tc shift(int32_t n, uint32_t rate, bool drop) const;

    // "HH:MM:SS:FF", zero-padded.
    std::string to_string() const;

    friend bool operator==(const Tc&, const Tc&) = default;
};

// Trims the Unicode white-space set (UTF-8) from both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace tc
