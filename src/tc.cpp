/*
 * Parses, prints and moves SMPTE timecode, with drop-frame counting only at exactly 30 fps.
 * Parsing first trims Unicode white space with a byte-level UTF-8 matcher. shift maps a valid
 * value to its frame index within the day, adds modulo the frames in a day and maps back, so a
 * move of any size costs the same. Values outside the ranges are stepped one frame at a time with
 * step_forward or prev until valid, and then finished by arithmetic.
 */
#include "tc.h"

#include <cstdio>

namespace tc {

namespace {

// Length of the Unicode white-space character starting at s[i], or 0.
size_t ws_len_at(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Tab through carriage return (0x09 to 0x0d) and space are the one-byte white space. at gives
    // 0 past the end, so a cut-off sequence matches nothing.
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;  // NEL, NBSP
    if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;    // U+1680
    if (c == 0xe2 && at(1) == 0x80) {
        unsigned char d = at(2);
        if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends at s[end-1], or 0.
size_t ws_len_before(std::string_view s, size_t end) {
    // The shortest length is tried first. A trailing NBSP (c2 a0) fails at length 1, since a0
    // alone is not white space, and matches at length 2.
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        size_t start = end - len;
        if (ws_len_at(s, start) == len) return len;
    }
    return 0;
}

bool is_drop_gap(const Tc& t) {
    // In 30 fps drop-frame, frames 0 and 1 of second 0 do not exist except in minutes 0, 10, 20
    // and so on. So 00:01:00;00 and ;01 are skipped, while 00:10:00;00 exists.
    return t.seconds == 0 && t.frames < 2 && t.minutes % 10 != 0;
}

Tc step_forward(Tc t, uint32_t r) {
    if (++t.frames >= r) {
        t.frames = 0;
        if (++t.seconds >= 60) {
            t.seconds = 0;
            if (++t.minutes >= 60) {
                t.minutes = 0;
                // Wraps past 23:59:59 to hour 0, so the period of stepping is one day.
                t.hours = (t.hours + 1) % 24;
            }
        }
    }
    return t;
}

Tc step_back(Tc t, uint32_t r) {
    if (t.frames > 0) {
        --t.frames;
        return t;
    }
    // Borrowing from the seconds gives the last frame of the previous second, e.g. 24 when r is
    // 25.
    t.frames = r - 1;
    if (t.seconds > 0) {
        --t.seconds;
    } else {
        t.seconds = 59;
        if (t.minutes > 0) {
            --t.minutes;
        } else {
            t.minutes = 59;
            t.hours = (t.hours + 23) % 24;
        }
    }
    return t;
}

// Frames in one day at this rate; 30 fps drop-frame skips 2 numbers in 9 of 10 minutes.
int64_t day_frames(uint32_t r, bool df) { return df ? 144LL * 17982 : 86400LL * r; }

// Position of a valid value within the day, or none for values outside the ranges.
std::optional<int64_t> day_index(const Tc& t, uint32_t r, bool df) {
    // frames >= r also turns away values valid only at a higher rate, such as frame 29 at 25 fps,
    // so shift steps those.
    if (t.hours >= 24 || t.minutes >= 60 || t.seconds >= 60 || t.frames >= r) return std::nullopt;
    if (!df) return ((static_cast<int64_t>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * r + t.frames;
    if (is_drop_gap(t)) return std::nullopt;
    int64_t total_min = static_cast<int64_t>(t.hours) * 60 + t.minutes;
    int64_t tens = total_min / 10, m = total_min % 10;
    int64_t within = static_cast<int64_t>(t.seconds) * 30 + t.frames;
    // Each ten-minute block starts with a minute of 1800 frames, then has nine minutes of 1798.
    // For example, 00:01:00;02 gives 0 + 1800 + 0 + 2 - 2 = 1800, one after 00:00:59;29 at 1799.
    if (m == 0) return tens * 17982 + within;
    return tens * 17982 + 1800 + (m - 1) * 1798 + within - 2;
}

Tc from_day_index(int64_t idx, uint32_t r, bool df) {
    int64_t total_min, within;
    if (!df) {
        total_min = idx / (60LL * r);
        within = idx % (60LL * r);
    } else {
        int64_t tens = idx / 17982, rem = idx % 17982;
        // The inverse of day_index. Index 1800 falls past the block's first minute, giving minute
        // 1 and within 0 % 1798 + 2 = 2, which is 00:01:00;02 again.
        if (rem < 1800) {
            total_min = tens * 10;
            within = rem;
        } else {
            total_min = tens * 10 + 1 + (rem - 1800) / 1798;
            within = (rem - 1800) % 1798 + 2;
        }
    }
    return Tc{static_cast<uint32_t>(total_min / 60), static_cast<uint32_t>(total_min % 60),
              static_cast<uint32_t>(within / r), static_cast<uint32_t>(within % r)};
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t n = ws_len_at(s, b);
        if (n == 0) break;
        b += n;
    }
    size_t e = s.size();
    while (e > b) {
        size_t n = ws_len_before(s, e);
        // Stops rather than take a sequence that would start before b, in bytes the front scan
        // already dealt with.
        if (n == 0 || e - n < b) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

std::optional<Tc> Tc::parse(std::string_view text) {
    std::string_view s = trim_unicode(text);
    uint32_t vals[4] = {0, 0, 0, 0};
    size_t field = 0, digits = 0;
    // Runs one step past the end, where a virtual ':' closes the last field. "1:2:3;4" fills 1, 2,
    // 3 and 4, and field reaches 4.
    for (size_t i = 0; i <= s.size(); ++i) {
        bool end = i == s.size();
        char c = end ? ':' : s[i];
        if (c == ':' || c == ';' || c == '.') {
            // An empty field or a fifth separator fails, so "01::02:03", "01:02:03:04:" and empty
            // text are rejected.
            if (digits == 0 || field >= 4) return std::nullopt;
            ++field;
            digits = 0;
            if (end) break;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 2 || field >= 4) return std::nullopt;
            vals[field] = vals[field] * 10 + static_cast<uint32_t>(c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (field != 4) return std::nullopt;
    // parse has no rate, so frames up to 29 pass whatever rate the caller later uses.
    if (vals[0] >= 24 || vals[1] >= 60 || vals[2] >= 60 || vals[3] >= 30) return std::nullopt;
    return Tc{vals[0], vals[1], vals[2], vals[3]};
}

Tc Tc::prev(uint32_t rate, bool drop) const {
    // Rate 0 counts as 1, so step_back's r - 1 cannot wrap, and the day arithmetic never divides
    // by zero. Drop-frame still needs a rate of exactly 30.
    uint32_t r = rate == 0 ? 1 : rate;
    Tc t = step_back(*this, r);
    // Stepping back into the gap skips it: 00:01:00;02 goes to ;01, which is set to ;00 and
    // stepped again to 00:00:59;29.
    if (drop && rate == 30 && is_drop_gap(t)) {
        t.frames = 0;
        t = step_back(t, r);
    }
    return t;
}

Tc Tc::shift(int32_t n, uint32_t rate, bool drop) const {
    if (n == 0) return *this;
    uint32_t r = rate == 0 ? 1 : rate;
    bool df = drop && rate == 30;
    // A hand-edited lookahead can be huge: valid values move by arithmetic on
    // the frame index within the day, which gives the same result as stepping.
    if (auto idx = day_index(*this, r, df)) {
        // Drop-frame has 144 ten-minute blocks of 17982 frames each (18000 less 2 in nine
        // minutes). Otherwise a day is 86400 times r frames, e.g. 2160000 at 25 fps.
        int64_t period = day_frames(r, df);
        // % keeps the dividend's sign, so the next line brings a negative result into range. At 25
        // fps, 00:00:00:00 moved by -1 gives -1 + 2160000 = 2159999, which is 23:59:59:24.
        int64_t moved = (*idx + static_cast<int64_t>(n)) % period;
        if (moved < 0) moved += period;
        return from_day_index(moved, r, df);
    }
    Tc t = *this;
    // The value is widened before negating, since -INT32_MIN does not fit in int32.
    int64_t count = n < 0 ? -static_cast<int64_t>(n) : n;
    for (int64_t i = 0; i < count; ++i) {
        if (n < 0) {
            t = t.prev(rate, drop);
        } else {
            t = step_forward(t, r);
            // A forward step into the drop gap jumps to frame 2, the first frame that minute has.
            if (df && is_drop_gap(t)) t.frames = 2;
        }
        // Stepping always lands on a valid value soon; finish by arithmetic.
        if (auto idx = day_index(t, r, df); idx && count - i - 1 > 0) {
            int64_t rest = count - i - 1;
            // rest is below count, at most 2^31 - 1, so the cast to int32 fits even for n =
            // INT32_MIN.
            return t.shift(static_cast<int32_t>(n < 0 ? -rest : rest), rate, drop);
        }
    }
    return t;
}

std::string Tc::to_string() const {
    // 48 bytes hold four 10-digit uint32 fields, three colons and the terminator (44 bytes), so
    // even out-of-range fields print whole.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u:%02u", hours, minutes, seconds, frames);
    return buf;
}

}  // namespace tc
