#pragma once
// Floating-point numbers from text, the same in every standard library and locale: std::from_chars
// for floating point is missing from some (libc++ before 20), so this stands in for it.
#include <charconv>

namespace floats {

// As std::from_chars with chars_format::general: no leading '+' or white space, "inf", "infinity"
// and "nan" accepted, rounded to nearest. A finite text whose value overflows to infinity, or whose
// non-zero digits round to zero, gives errc::result_out_of_range and leaves `out` untouched.
std::from_chars_result from_chars(const char* first, const char* last, double& out);
std::from_chars_result from_chars(const char* first, const char* last, float& out);

}  // namespace floats
