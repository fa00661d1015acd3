/*
 * Tests the timecode type: parsing text into hours, minutes, seconds and frames, and stepping
 * forward or back with wrap past midnight and rate-30 drop frame. A one-frame-at-a-time reference
 * serves as the oracle. A table of edge cases and random starts checks shift against it. Huge and
 * out-of-range inputs are also checked. Backward reference steps call prev itself, so prev is
 * checked only against the fixed table.
 */
#include "tc.h"

#include <gtest/gtest.h>

#include <random>

using tc::Tc;

namespace {

Tc T(uint32_t h, uint32_t m, uint32_t s, uint32_t f) { return Tc{h, m, s, f}; }

// Reference: one frame at a time, exactly as the forward rule reads.
Tc step_by_step(Tc t, int32_t n, uint32_t rate, bool drop) {
    // Rate 0 counts as one frame per second, so every forward step carries into the seconds.
    uint32_t r = rate == 0 ? 1 : rate;
    for (int32_t i = 0; i < (n < 0 ? -n : n); ++i) {
        if (n < 0) {
            t = t.prev(rate, drop);
            continue;
        }
        // Each carry ripples upward and hours wrap modulo 24, e.g. 23:59:59:24 at rate 25 becomes
        // 00:00:00:00.
        if (++t.frames >= r) {
            t.frames = 0;
            if (++t.seconds >= 60) {
                t.seconds = 0;
                if (++t.minutes >= 60) {
                    t.minutes = 0;
                    t.hours = (t.hours + 1) % 24;
                }
            }
        }
        // Drop frame applies only at rate 30. In a minute not divisible by ten, frames 0 and 1 of
        // second 0 are skipped. So 00:00:59:29 goes to 00:01:00:02, but 00:09:59:29 goes to
        // 00:10:00:00.
        if (drop && rate == 30 && t.frames < 2 && t.seconds == 0 && t.minutes % 10 != 0) t.frames = 2;
    }
    return t;
}

}  // namespace

TEST(TcParse, AcceptsAndRejects) {
    struct Case {
        const char* text;
        std::optional<Tc> want;
    } cases[] = {
        {" 1:2:3:4 ", T(1, 2, 3, 4)},
        {"01:02;03.04", T(1, 2, 3, 4)},
        {"00;01;00;02", T(0, 1, 0, 2)},
        {"23:59:59:29", T(23, 59, 59, 29)},
        {"00:00:00:29", T(0, 0, 0, 29)},
        {"\xc2\xa0" "01:00:00:00\xe3\x80\x80", T(1, 0, 0, 0)},  // NBSP and ideographic space
        {"01-02-03-04", std::nullopt},
        {"1:2:3", std::nullopt},
        {"1:2:3:4:5", std::nullopt},
        {"001:02:03:04", std::nullopt},
        {"+1:02:03:04", std::nullopt},
        {"1::03:04", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1:2:3:4:", std::nullopt},
        {":1:2:3:4", std::nullopt},
        {"1 :2:3:4", std::nullopt},
        {"24:00:00:00", std::nullopt},
        {"00:60:00:00", std::nullopt},
        {"00:00:60:00", std::nullopt},
        {"00:00:00:30", std::nullopt},
        {"12:00:00", std::nullopt},
        {"\xef\xbc\x91:2:3:4", std::nullopt},  // full-width digit
    };
    // Text that cannot be parsed must give an empty optional, never a clamped value.
    for (const auto& c : cases) EXPECT_EQ(Tc::parse(c.text), c.want) << '"' << c.text << '"';
}

TEST(TcStep, DropFrameAndWrapTable) {
    struct Case {
        Tc from;
        int32_t n;
        uint32_t rate;
        bool drop;
        Tc want;
    } cases[] = {
        {T(0, 0, 59, 29), 1, 30, true, T(0, 1, 0, 2)},
        {T(0, 9, 59, 29), 1, 30, true, T(0, 10, 0, 0)},
        {T(0, 1, 0, 2), -1, 30, true, T(0, 0, 59, 29)},
        {T(0, 10, 0, 0), -1, 30, true, T(0, 9, 59, 29)},
        {T(0, 0, 59, 29), 1, 30, false, T(0, 1, 0, 0)},
        {T(0, 0, 59, 24), 1, 25, true, T(0, 1, 0, 0)},
        {T(0, 0, 0, 0), -1, 24, false, T(23, 59, 59, 23)},
        {T(23, 59, 59, 24), 1, 25, false, T(0, 0, 0, 0)},
        {T(0, 0, 0, 0), -1, 25, false, T(23, 59, 59, 24)},
        {T(0, 0, 0, 0), 1, 0, false, T(0, 0, 1, 0)},  // rate 0 counts as 1
        {T(0, 0, 0, 0), 3, 0, false, T(0, 0, 3, 0)},
        {T(1, 2, 3, 4), 0, 25, false, T(1, 2, 3, 4)},
        {T(0, 0, 59, 28), 2, 30, true, T(0, 1, 0, 2)},
        {T(0, 1, 0, 3), -2, 30, true, T(0, 0, 59, 29)},
        {T(23, 59, 59, 29), 1, 30, true, T(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        Tc got = c.n == -1 ? c.from.prev(c.rate, c.drop) : c.from.shift(c.n, c.rate, c.drop);
        EXPECT_EQ(got, c.want) << c.from.to_string() << " by " << c.n << " at " << c.rate << (c.drop ? " df" : "");
        if (c.n == -1) {
            EXPECT_EQ(c.from.shift(-1, c.rate, c.drop), c.want);
        }
    }
}

TEST(TcStep, ArithmeticShiftMatchesStepping) {
    std::mt19937 rng(7);
    const struct {
        uint32_t rate;
        bool drop;
    } modes[] = {{24, false}, {25, false}, {30, false}, {30, true}, {25, true}, {0, false}};
    for (auto m : modes) {
        uint32_t r = m.rate == 0 ? 1 : m.rate;
        for (int i = 0; i < 300; ++i) {
            // In drop mode a random start on a skipped label is moved to frame 2, so it is a value
            // stepping can reach. At rate 25 the drop flag changes nothing.
            Tc t = T(rng() % 24, rng() % 60, rng() % 60, rng() % r);
            if (m.drop && m.rate == 30 && t.seconds == 0 && t.frames < 2 && t.minutes % 10 != 0) t.frames = 2;
            // Counts fall in -2000..2000, enough to cross minute, ten-minute and midnight
            // boundaries.
            int32_t n = static_cast<int32_t>(rng() % 4001) - 2000;
            EXPECT_EQ(t.shift(n, m.rate, m.drop), step_by_step(t, n, m.rate, m.drop))
                << t.to_string() << " by " << n << " at " << m.rate;
        }
    }
}

TEST(TcStep, HugeShiftsAreFastAndWrap) {
    // A whole day of frames comes back to the same value; extreme lookaheads stay cheap.
    EXPECT_EQ(T(1, 2, 3, 4).shift(86400 * 25, 25, false), T(1, 2, 3, 4));
    // A drop-frame ten minutes holds 18000 - 9×2 = 17982 frames, and a day holds 144 such blocks.
    EXPECT_EQ(T(1, 2, 3, 4).shift(144 * 17982, 30, true), T(1, 2, 3, 4));
    Tc a = T(12, 0, 0, 0).shift(INT32_MAX, 30, true);
    Tc b = T(12, 0, 0, 0).shift(INT32_MIN, 30, true);
    // INT32_MAX + INT32_MIN + 1 is zero frames in total, so the start value must come back.
    EXPECT_EQ(a.shift(INT32_MIN, 30, true).shift(1, 30, true), T(12, 0, 0, 0));
    EXPECT_LT(b.hours, 24u);
    // Values outside the ranges (frames above the rate) still step and then settle.
    EXPECT_EQ(T(0, 0, 0, 29).shift(1, 25, false), T(0, 0, 1, 0));
    // Frames 29 at rate 25 is already past the rate, so the first step carries a second and later
    // steps stay in range.
    EXPECT_EQ(T(0, 0, 0, 29).shift(1000000, 25, false), step_by_step(T(0, 0, 0, 29), 1000000, 25, false));
}
