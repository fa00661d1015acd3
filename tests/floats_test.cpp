/*
 * Tests floats::from_chars, a parser from a character range into a float or double that reports an
 * error code and the end of what it read. Each table case starts the target at a sentinel, parses,
 * and checks the code, the number of characters used and the value, including its sign. With
 * libstdc++, a seeded random run also checks that the parser matches std::from_chars bit for bit.
 */
#include "floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// One parse: the input text, the error code expected, how many characters the parse consumes, and
// the value expected afterwards.
struct Case {
    const char* text;
    std::errc ec;
    size_t used;
    double value;  // checked when ec is success; NaN means any NaN
};

constexpr double INF = HUGE_VAL;
// A failing case expects this value, so the check proves that the target was left unwritten.
constexpr double KEEP = -7;  // the value left in place by a failure

template <class F>
void check(const Case& c) {
    // The target starts at KEEP, so a failure that writes to it anyway shows up as a wrong value.
    F v = static_cast<F>(KEEP);
    auto r = floats::from_chars(c.text, c.text + std::strlen(c.text), v);
    EXPECT_EQ(r.ec, c.ec) << c.text;
    EXPECT_EQ(static_cast<size_t>(r.ptr - c.text), c.used) << c.text;
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(v)) << c.text;
    } else {
        EXPECT_EQ(v, static_cast<F>(c.value)) << c.text;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so only this sign check tells "-0" apart from
        // "0".
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    }
}

TEST(Floats, DoubleTable) {
    // "1e" stops after one character because an exponent with no digits is not taken. A nonzero
    // value too small for the type is out of range even when it is negative ("-0.00001e-400"),
    // while any spelling of zero gives 0.
    const Case cases[] = {
        {"1.5", {}, 3, 1.5},
        {"-0", {}, 2, -0.0},
        {"0e999999", {}, 8, 0.0},
        {"0.000e-400", {}, 10, 0.0},
        {"1e308", {}, 5, 1e308},
        {"4.9e-324", {}, 8, 4.9e-324},  // the smallest subnormal
        {"1e309", std::errc::result_out_of_range, 5, KEEP},
        {"-1e309", std::errc::result_out_of_range, 6, KEEP},
        {"1.7976931348623159e308", std::errc::result_out_of_range, 22, KEEP},
        {"2e-324", std::errc::result_out_of_range, 6, KEEP},
        {"-0.00001e-400", std::errc::result_out_of_range, 13, KEEP},
        {"inf", {}, 3, INF},
        {"-Infinity", {}, 9, -INF},
        {"nan", {}, 3, NAN},
        {"12345678901234567890123", {}, 23, 1.2345678901234568e22},
        {"1e", {}, 1, 1.0},
        {"1,5", {}, 1, 1.0},  // no locale's decimal comma
        {".5", {}, 2, 0.5},
        {"+1", std::errc::invalid_argument, 0, KEEP},
        {" 1", std::errc::invalid_argument, 0, KEEP},
        {"", std::errc::invalid_argument, 0, KEEP},
    };
    for (const Case& c : cases) check<double>(c);
}

TEST(Floats, FloatTable) {
    const Case cases[] = {
        {"3.4028235e38", {}, 12, 3.4028235e38},
        {"1.4e-45", {}, 7, 1.4e-45f},
        {"3.5e38", std::errc::result_out_of_range, 6, KEEP},
        {"1e308", std::errc::result_out_of_range, 5, KEEP},
        {"7e-46", std::errc::result_out_of_range, 5, KEEP},
        {"-1e-50", std::errc::result_out_of_range, 6, KEEP},
        {"0.1", {}, 3, 0.1f},
        {"-inf", {}, 4, -INF},
    };
    for (const Case& c : cases) check<float>(c);
}

#if defined(__GLIBCXX__)
// libstdc++'s own floating-point from_chars is the reference this stands in for.
template <class F>
void same_as_std(const std::string& s) {
    F a = static_cast<F>(KEEP), b = static_cast<F>(KEEP);
    auto ra = floats::from_chars(s.data(), s.data() + s.size(), a);
    auto rb = std::from_chars(s.data(), s.data() + s.size(), b);
    ASSERT_EQ(ra.ec, rb.ec) << s;
    ASSERT_EQ(ra.ptr, rb.ptr) << s;
    if (!std::isnan(b)) {
        // The bits are compared so that a differing sign of zero or a last-bit difference fails. A
        // NaN from std::from_chars skips this check.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s;
    }
}

TEST(Floats, SameAsLibstdcxxOnRandomNumbers) {
    std::mt19937 rng(25);
    // Repeated characters make 0, 1 and the dot more likely than other digits. The fixed seed
    // gives the same 20000 strings on every run.
    const std::string alphabet = "0000111123456789..eE+-";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        if (rng() % 2) s += '-';
        size_t n = 1 + rng() % 25;
        for (size_t k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
        // Half the strings get an exponent from -400 to 399, which reaches both types' overflow
        // and underflow.
        if (rng() % 2) s += "e" + std::to_string(static_cast<int>(rng() % 800) - 400);
        same_as_std<double>(s);
        same_as_std<float>(s);
    }
}
#endif

}  // namespace
