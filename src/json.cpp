/*
 * Reads and writes JSON text. Strings are checked and repaired as UTF-8, and numbers are printed
 * in shortest round-trip form. Value holds a tree that callers query or build. Writer streams
 * tokens into compact or indented text, tracking open containers on a stack. Cursor scans text
 * with line/column errors and a nesting limit, and either builds a Value or only validates. In
 * pulls typed fields straight from a Cursor or from an existing Value, with the same "invalid
 * type"/"invalid value" messages on both routes, so typed readers need not build a tree first.
 */
#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "floats.h"

namespace json {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0. `*bad` gets the length of the maximal
// invalid subpart when the sequence is not valid (at least 1).
size_t utf8_len(std::string_view s, size_t i, size_t* bad = nullptr) {
    // Bytes past the end read as 0x100. That lies outside every continuation range below, so a
    // truncated sequence fails like a bad byte instead of reading out of bounds.
    auto b = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100; };
    unsigned c = b(0);
    // ASCII is one byte. Lead bytes 0x80..0xc1 (stray continuations and overlong two-byte leads)
    // and 0xf5..0xff fall to the final else.
    if (c < 0x80) return 1;
    size_t need;
    // Only the first continuation byte has narrowed bounds. After 0xe0 it must be >= 0xa0 to
    // refuse overlong forms, after 0xf0 it must be >= 0x90, and after 0xf4 it must be <= 0x8f so
    // nothing exceeds U+10FFFF.
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        need = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
        need = 2;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        need = 3;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        if (bad) *bad = 1;
        return 0;
    }
    // When the k-th continuation fails, the lead plus the k-1 good continuations form the bad
    // subpart. For example, e2 82 41 fails at k=2, so *bad is 2 and the 41 is examined afresh as
    // its own sequence.
    for (size_t k = 1; k <= need; ++k) {
        unsigned d = b(k);
        unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
        if (d < l || d > h) {
            if (bad) *bad = k;
            return 0;
        }
    }
    // The total length is the lead byte plus its continuations, 2..4.
    return need + 1;
}

// Encodes one code point as 1..4 bytes with no range check; escape only hands it scalars, never
// lone surrogates. Example: U+20AC gives e2 82 ac.
void push_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

}  // namespace

// Walks the string sequence by sequence, skipping ASCII inline without calling utf8_len. Empty
// input counts as valid.
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Copies valid sequences as they are and replaces each maximal invalid subpart with one U+FFFD (ef
// bf bd). The result is therefore valid UTF-8 and never shorter than the input.
std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        size_t n = utf8_len(s, i, &bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Advancing by the subpart length, which is at least 1, guarantees progress; a lone
            // 0xff costs one byte and yields one replacement.
            out += "\xef\xbf\xbd";
            i += bad;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Numbers as text

namespace {

// Shortest round-trip digits, plain notation for first-digit exponents lo..hi, else d.ddde±x.
template <class F>
void append_float(std::string& out, F v, int lo, int hi) {
    // NaN and infinities have no JSON form and are written as null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Zero keeps its sign and always carries a fraction, so it reads back as a float rather than
    // an integer.
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    char buf[64];
    // Scientific format with no precision yields the shortest digits that round-trip, e.g. 1234.5
    // as 1.2345e+03; 64 bytes holds any double.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    char digits[32];
    // Collects the significant digits with the point removed. For 1.2345e+03 this gives digits
    // 12345 and nd 5, and exp 3 is the exponent of the first digit.
    size_t nd = 0;
    for (char c : sci.substr(0, e))
        if (c != '.') digits[nd++] = c;
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    // to_chars writes an explicit '+', which is dropped before parsing; a '-' is accepted by
    // from_chars because exp is a signed int.
    if (es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);

    if (exp >= lo && exp <= hi) {
        // Plain form with exp inside lo..hi. With exp 3, int_len is 4 and 12345 becomes 1234.5.
        // For 1e+02, nd is 1 and int_len is 3, so it pads to 100.0 and integral floats keep a
        // fraction.
        if (exp >= 0) {
            size_t int_len = static_cast<size_t>(exp) + 1;
            if (nd <= int_len) {
                out.append(digits, nd);
                out.append(int_len - nd, '0');
                out += ".0";
            } else {
                out.append(digits, int_len);
                out += '.';
                out.append(digits + int_len, nd - int_len);
            }
        } else {
            // For a negative exponent, exp -4 with digits 12 gives "0.", then three zeros, then
            // 12, i.e. 0.00012.
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out.append(digits, nd);
        }
        return;
    }
    // Outside lo..hi the exponent form is used: mantissa d or d.ddd, then e, the sign and the
    // exponent without leading zeros, e.g. 1.5e-7 or 1e+20.
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits + 1, nd - 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    out += std::to_string(exp < 0 ? -exp : exp);
}

// 24 bytes covers the 20 digits of UINT64_MAX, and the 19 digits plus sign of INT64_MIN in
// append_i64.
void append_u64(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string format_f32(float v) {
    std::string s;
    append_float(s, v, -6, 12);
    return s;
}

// Free-standing form of the text Writer emits for a double; describe_f64 builds its messages from
// this.
std::string format_f64(double v) {
    std::string s;
    append_float(s, v, -5, 15);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Value

Value::Value(int64_t v) {
    // Non-negative integers are stored as uint64_t, so the int64_t alternative only ever receives
    // negatives from this constructor.
    if (v >= 0)
        v_ = static_cast<uint64_t>(v);
    else
        v_ = v;
}

Value::Value(json::Array a) : v_(std::move(a)) {}
Value::Value(json::Object o) : v_(std::move(o)) {}

// The typed getters return nullopt when the value holds another alternative; there is no
// conversion between bool, numbers and strings.
std::optional<bool> Value::as_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<uint64_t> Value::as_u64() const {
    if (auto* u = std::get_if<uint64_t>(&v_)) return *u;
    return std::nullopt;
}

// Unsigned values convert only up to INT64_MAX; 2^63 and above give nullopt rather than wrapping.
std::optional<int64_t> Value::as_i64() const {
    if (auto* u = std::get_if<uint64_t>(&v_)) {
        if (*u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(*u);
        return std::nullopt;
    }
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    return std::nullopt;
}

// Any number kind is accepted; integers beyond 2^53 may lose precision in the conversion to
// double.
std::optional<double> Value::as_f64() const {
    if (auto* u = std::get_if<uint64_t>(&v_)) return static_cast<double>(*u);
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

// The pointer getters point into this value rather than at a copy, and return null when the
// alternative differs.
const std::string* Value::as_string() const { return std::get_if<std::string>(&v_); }
const json::Array* Value::as_array() const { return std::get_if<json::Array>(&v_); }
json::Array* Value::as_array() { return std::get_if<json::Array>(&v_); }
const json::Object* Value::as_object() const { return std::get_if<json::Object>(&v_); }
json::Object* Value::as_object() { return std::get_if<json::Object>(&v_); }

// Searches from the back, so the last member with a key wins. With keep_order parsing, duplicates
// stay in the object and this picks the later one, matching the sorted parse that keeps the last.
// Linear in the member count; null for non-objects.
const Value* Value::find(std::string_view key) const {
    const json::Object* o = as_object();
    if (!o) return nullptr;
    for (auto it = o->rbegin(); it != o->rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Value* Value::find(std::string_view key) {
    // The const_cast only restores the constness this call already had.
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// Returns null for non-arrays and for any index >= size, so callers need no separate bounds check.
const Value* Value::at(size_t index) const {
    const json::Array* a = as_array();
    if (!a || index >= a->size()) return nullptr;
    return &(*a)[index];
}

// Resolves a JSON Pointer. The empty pointer means the whole value; any other must start with '/',
// and each token steps into an object key or an array index. Example: /a~1b/0 looks up key a/b,
// then element 0.
const Value* Value::pointer(std::string_view ptr) const {
    const Value* v = this;
    if (ptr.empty()) return v;
    if (ptr.front() != '/') return nullptr;
    // Stops as soon as a step finds nothing. A trailing '/' yields one empty token, i.e. a lookup
    // of the key "".
    while (!ptr.empty() && v) {
        ptr.remove_prefix(1);
        size_t end = std::min(ptr.find('/'), ptr.size());
        std::string token;
        for (size_t i = 0; i < end; ++i) {
            // ~0 decodes to ~ and ~1 to /. A ~ followed by anything else, or at the token's end,
            // is kept as it is.
            if (ptr[i] == '~' && i + 1 < end && (ptr[i + 1] == '0' || ptr[i + 1] == '1')) {
                token += ptr[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += ptr[i];
            }
        }
        ptr.remove_prefix(end);
        if (v->is_object()) {
            v = v->find(token);
        } else if (v->is_array()) {
            size_t idx = 0;
            auto r = std::from_chars(token.data(), token.data() + token.size(), idx);
            // Array tokens must be all decimal digits without a leading zero, though 0 alone is
            // allowed. So -1, +1, 01 and an index too big for size_t all resolve to null.
            bool digits = !token.empty() && r.ec == std::errc() && r.ptr == token.data() + token.size() &&
                          (token.size() == 1 || token[0] != '0');
            v = digits ? v->at(idx) : nullptr;
        } else {
            // Scalars cannot be stepped into, so any remaining token fails.
            return nullptr;
        }
    }
    return v;
}

namespace {
// One shared immutable null lets the const subscripts return a reference on a miss without
// allocating.
const Value& null_value() {
    static const Value v;
    return v;
}
}  // namespace

// Never fails: a missing key or a non-object yields the shared null, so chains like v["a"][0] work
// on absent paths.
const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : null_value();
}

const Value& Value::operator[](size_t index) const {
    const Value* v = at(index);
    return v ? *v : null_value();
}

// Returns the member or element count; every scalar, strings included, reports 0.
size_t Value::size() const {
    if (auto* a = as_array()) return a->size();
    if (auto* o = as_object()) return o->size();
    return 0;
}

Value& Value::set(std::string key, Value v) {
    // Any non-object is first turned into an empty object, discarding its old content. Then the
    // last member with this key is replaced, or a new one is appended. The stored value is
    // returned.
    if (!is_object()) v_ = json::Object{};
    if (Value* m = find(key)) {
        *m = std::move(v);
        return *m;
    }
    auto& o = std::get<json::Object>(v_);
    o.push_back(Member{std::move(key), std::move(v)});
    return o.back().value;
}

Value& Value::push(Value v) {
    // Like set, a non-array is replaced by an empty array before the element is appended.
    if (!is_array()) v_ = json::Array{};
    auto& a = std::get<json::Array>(v_);
    a.push_back(std::move(v));
    return a.back();
}

// Compares the variants, which are equal only with the same alternative and equal contents;
// integer 1 and float 1.0 therefore differ.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

void append_escaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain run before the escape; the run then restarts after this byte.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    // Appends the tail after the last escape, or the whole string if there was none.
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

}  // namespace

// Indents two spaces per nesting level.
void Writer::indent(size_t n) { out_.append(2 * n, ' '); }

// Called before each array element and each object key. It adds the comma after the first item,
// and in pretty mode a newline plus indentation at the current depth. It also marks the container
// non-empty for end().
void Writer::separate() {
    Level& l = stack_.back();
    if (pretty_) {
        out_ += l.any ? ",\n"sv : "\n"sv;
        indent(stack_.size());
    } else if (l.any) {
        out_ += ',';
    }
    l.any = true;
}

void Writer::before_value() {
    // Only array elements separate here. Object values follow the colon from key(), and a
    // top-level value has no level to separate in.
    if (!stack_.empty() && stack_.back().array) separate();
}

// Each container pushes a Level: the first flag says array, the second whether any item was
// written yet. Every begin must be matched by the end of the same kind for well-formed output.
void Writer::begin_object() {
    before_value();
    out_ += '{';
    stack_.push_back({false, false});
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back({true, false});
}

// Pops the level. In pretty mode a non-empty container closes on its own line at the outer depth,
// while an empty one stays {} or []. For example, {"a":[1]} prints as {, newline, 2 spaces "a": [,
// newline, 4 spaces 1, newline, 2 spaces ], newline, }.
void Writer::end(char close) {
    bool any = stack_.back().any;
    stack_.pop_back();
    if (pretty_ && any) {
        out_ += '\n';
        indent(stack_.size());
    }
    out_ += close;
}

void Writer::end_object() { end('}'); }
void Writer::end_array() { end(']'); }

void Writer::key(std::string_view k) {
    // The separator comes first, so the value written next needs none; keys get the same UTF-8
    // repair as strings.
    separate();
    if (valid_utf8(k))
        append_escaped(out_, k);
    else
        append_escaped(out_, to_utf8_lossy(k));
    out_ += pretty_ ? ": "sv : ":"sv;
}

void Writer::null() {
    before_value();
    out_ += "null"sv;
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true"sv : "false"sv;
}

void Writer::u64(uint64_t v) {
    before_value();
    append_u64(out_, v);
}

void Writer::i64(int64_t v) {
    before_value();
    append_i64(out_, v);
}

void Writer::f32(float v) {
    before_value();
    append_float(out_, v, -6, 12);
}

void Writer::f64(double v) {
    before_value();
    append_float(out_, v, -5, 15);
}

void Writer::string(std::string_view s) {
    // Invalid UTF-8 is written with U+FFFD replacements instead of failing.
    before_value();
    if (valid_utf8(s))
        append_escaped(out_, s);
    else
        append_escaped(out_, to_utf8_lossy(s));
}

void Writer::path(std::string_view p) {
    // Same output as string(), but invalid UTF-8 also records the first such failure for finish()
    // to report. The repaired text is still written, so the output stays well formed.
    if (!valid_utf8(p) && !failed_) failed_ = Error{"path contains invalid UTF-8 characters"};
    string(p);
}

void Writer::value(const Value& v) {
    // A recursive walk issuing the same calls a caller would make by hand. Objects are written in
    // their stored order, including any duplicate keys.
    switch (v.kind()) {
        case Value::Kind::Null: null(); break;
        case Value::Kind::Bool: boolean(*v.as_bool()); break;
        case Value::Kind::Uint: u64(*v.as_u64()); break;
        case Value::Kind::Int: i64(*v.as_i64()); break;
        // The float kind is written through f64, using double's plain-notation window.
        case Value::Kind::Float: f64(*v.as_f64()); break;
        case Value::Kind::String: string(*v.as_string()); break;
        case Value::Kind::Array:
            begin_array();
            for (const Value& e : *v.as_array()) value(e);
            end_array();
            break;
        case Value::Kind::Object:
            begin_object();
            for (const Member& m : *v.as_object()) {
                key(m.key);
                value(m.value);
            }
            end_object();
            break;
    }
}

// Rvalue-only: it consumes the writer and returns either the first recorded failure or the text.
Result<std::string> Writer::finish() && {
    if (failed_) return *failed_;
    return std::move(out_);
}

std::string write_pretty(const Value& v) {
    // One-shot helpers for a whole tree; the pretty form indents two spaces per level.
    Writer w(true);
    w.value(v);
    return w.text();
}

std::string write_compact(const Value& v) {
    Writer w(false);
    w.value(v);
    return w.text();
}

// ---------------------------------------------------------------------------------------------
// Message pieces

namespace {

// The string as a debug literal: in double quotes, with backslash escapes.
std::string quoted(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0x80) {
            n = utf8_len(s, i);
            if (n == 0) {
                out += "\\u{fffd}";
                ++i;
                continue;
            }
            // Only two-byte sequences are decoded, since the C1 controls U+0080..U+009F are all
            // two bytes long. Longer ones keep cp at their lead byte (>= 0xe0) and reach the copy
            // branch.
            if (n == 2) cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
        }
        switch (cp) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
                    out += "\\u{";
                    if (cp >= 0x10) out += hex[cp >> 4];
                    out += hex[cp & 15];
                    out += '}';
                } else {
                    out.append(s.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

// Number fragments for messages, such as integer `-1` or floating point `1.5`. Floats go through
// format_f64, so -0.0 and integral values show a fraction.
std::string describe_u64(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_i64(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_f64(double v) { return "floating point `" + format_f64(v) + "`"; }

std::string invalid_type_text(std::string_view found, std::string_view what) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(what);
}

std::string invalid_value_text(std::string_view found, std::string_view what) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(what);
}

std::string struct_name(std::string_view name) { return "struct " + std::string(name); }

}  // namespace

// Names a value the way error messages do: scalars with their content, containers only as sequence
// or map.
std::string describe(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return *v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Uint: return describe_u64(*v.as_u64());
        case Value::Kind::Int: return describe_i64(*v.as_i64());
        case Value::Kind::Float: return describe_f64(*v.as_f64());
        case Value::Kind::String: return "string " + quoted(*v.as_string());
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    // Reached only if kind() returns a value outside the cases above.
    return "";
}

std::string invalid_type(const Value& found, std::string_view what) {
    return invalid_type_text(describe(found), what);
}

// Lists the accepted names by count: none, one, `a` or `b`, else "one of" a list. Example: x
// against a, b, c gives unknown variant `x`, expected one of `a`, `b`, `c`.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string s = "unknown variant `" + std::string(name) + "`, ";
    if (names.empty()) return s + "there are no variants";
    s += "expected ";
    if (names.size() == 1) return s + "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return s + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    s += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) s += ", ";
        s += "`" + std::string(names[i]) + "`";
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Cursor: the text route

namespace {

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view INVALID_NUMBER = "invalid number";

// A number as read: u64 for integers >= 0, i64 for negative integers, double otherwise.
struct Num {
    // Only the member matching kind is meaningful; the others keep their zero defaults.
    Value::Kind kind = Value::Kind::Uint;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;

    Value value() const {
        if (kind == Value::Kind::Uint) return Value(u);
        if (kind == Value::Kind::Int) return Value(i);
        return Value(d);
    }
    std::string describe() const {
        if (kind == Value::Kind::Uint) return describe_u64(u);
        if (kind == Value::Kind::Int) return describe_i64(i);
        return describe_f64(d);
    }
};

}  // namespace

// Scanner over one text: i_ is the next byte and depth_ the remaining nesting budget. Read methods
// advance i_ as they accept input, and error positions are derived from i_. After any failure the
// parse is abandoned rather than resumed.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    // Returns -1 at the end of input, which is distinct from every byte because bytes are read as
    // unsigned.
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    void eat() { ++i_; }
    // Skips JSON whitespace (space, tab, CR and LF only) and returns the next byte, or -1.
    int ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++i_;
        }
        return peek();
    }

    // The error at the reading point (after the last byte read) or at the byte looked at.
    Error err(std::string_view msg) const { return at(i_, msg); }
    // Counts the looked-at byte, clamped at the end. In [1,] the ] sits at index 3, so the error
    // lands at column 4.
    Error peek_err(std::string_view msg) const { return at(std::min(i_ + 1, s_.size()), msg); }

    // The budget starts at 128 and counts down, so 127 nested containers are accepted and the
    // 128th fails. Each successful enter needs a leave once its container closes; the count is not
    // restored after a failure, since parsing stops.
    Status enter() {
        if (--depth_ == 0) return peek_err("recursion limit exceeded");
        return {};
    }
    void leave() { ++depth_; }

    // Matches the rest of a literal after its first letter was eaten. Each byte is consumed before
    // comparison, so the error sits just after the wrong byte.
    Status ident(std::string_view rest) {
        for (char want : rest) {
            if (i_ >= s_.size()) return err(EOF_VALUE);
            char got = s_[i_++];
            if (got != want) return err("expected ident");
        }
        return {};
    }

    Status number(bool positive, Num* out);
    Status string(std::string& out);
    Status parse_value(Value* out, bool keep_order);
    // The value at the reading point (whitespace skipped) as found by a reader that expected
    // `what`: consumes scalars and reports "invalid type".
    Error invalid_type(std::string_view what);
    Status end() {
        // Only whitespace may follow the top-level value.
        if (ws() != -1) return peek_err("trailing characters");
        return {};
    }

    // Separators of arrays and objects. `first` is cleared once an element was started.
    // Returns false when the container ends here (the closing bracket is not consumed).
    Status next_member(char close, std::string_view eof_text, std::string_view expected, bool& first, bool& more,
                       int& c);
    Status next_element(bool& first, bool& more);
    Status next_key(bool& first, bool& more, std::string& key);
    Status colon() {
        // Requires the colon after an object key; end of input gets the object EOF text.
        int c = ws();
        if (c == ':') {
            eat();
            return {};
        }
        return peek_err(c == -1 ? EOF_OBJECT : "expected `:`");
    }
    Status end_seq();
    // Only valid right after next_key reported no more members.
    void end_map() {
        ws();
        eat();  // the closing brace, seen by next_key
    }

private:
    // Turns a byte index into line and column by counting newlines before it. The column is idx
    // minus the line start, in bytes, so a peek error at the first byte of a line is column 1. The
    // cost is linear in idx, paid only on errors.
    Error at(size_t idx, std::string_view msg) const {
        size_t line = 1, line_start = 0;
        for (size_t k = 0; k < idx; ++k)
            if (s_[k] == '\n') {
                ++line;
                line_start = k + 1;
            }
        return Error{std::string(msg) + " at line " + std::to_string(line) + " column " +
                     std::to_string(idx - line_start)};
    }
    Status hex4(uint32_t& out);
    Status escape(std::string& out);

    std::string_view s_;
    size_t i_ = 0;
    // Allows 127 levels of arrays and objects; see enter().
    int depth_ = 128;
};

Status Cursor::number(bool positive, Num* out) {
    // Scans one JSON number whose '-', if any, the caller already ate; start steps back over it.
    // With out null it only validates the syntax. Otherwise it picks the kind: non-negative
    // integers as Uint, negatives down to INT64_MIN as Int, and everything else as Float.
    size_t start = positive ? i_ : i_ - 1;
    if (i_ >= s_.size()) return err(EOF_VALUE);
    char first = s_[i_++];
    bool is_float = false;
    bool nonzero = false;  // any non-zero digit in the significand
    uint64_t sig = 0;
    // A leading 0 must stand alone: 01 is refused, while 0.5 and 0e1 continue.
    if (first == '0') {
        int c = peek();
        if (c >= '0' && c <= '9') return peek_err(INVALID_NUMBER);
    } else if (first >= '1' && first <= '9') {
        nonzero = true;
        sig = static_cast<uint64_t>(first - '0');
        while (true) {
            int c = peek();
            if (c < '0' || c > '9') break;
            uint64_t d = static_cast<uint64_t>(c - '0');
            // Once another digit would pass UINT64_MAX, the number becomes a float. Later digits
            // are still consumed but no longer accumulated; 18446744073709551616 (2^64) is
            // therefore read as a float.
            if (!is_float && sig > (UINT64_MAX - d) / 10) is_float = true;  // beyond u64: read as float
            if (!is_float) sig = sig * 10 + d;
            eat();
        }
    } else {
        return err(INVALID_NUMBER);
    }
    if (peek() == '.') {
        eat();
        size_t digits = 0;
        while (peek() >= '0' && peek() <= '9') {
            if (peek() != '0') nonzero = true;
            eat();
            ++digits;
        }
        // At least one digit must follow the point. "1." at the end of input reports EOF, while
        // 1.x reports invalid number.
        if (digits == 0) return peek_err(peek() == -1 ? EOF_VALUE : INVALID_NUMBER);
        is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        bool positive_exp = true;
        if (peek() == '+' || peek() == '-') {
            positive_exp = peek() == '+';
            eat();
        }
        // The exponent needs a digit after the optional sign.
        if (i_ >= s_.size()) return err(EOF_VALUE);
        char c = s_[i_++];
        if (c < '0' || c > '9') return err(INVALID_NUMBER);
        int64_t exp = c - '0';
        bool overflow = false;
        while (peek() >= '0' && peek() <= '9') {
            int d = peek() - '0';
            eat();
            // The exponent saturates near INT32_MAX. A positive overflow with a non-zero
            // significand is refused at once. A negative overflow, or any overflow on a zero
            // significand such as 0e999999999999, is left to the float parse.
            if (!overflow && exp > (INT32_MAX - d) / 10) {
                if (out && nonzero && positive_exp) return err("number out of range");
                overflow = true;
            }
            if (!overflow) exp = exp * 10 + d;
        }
        is_float = true;
    }
    // Skip mode ends after validation, without building the number.
    if (!out) return {};

    if (!is_float) {
        if (positive) {
            out->kind = Value::Kind::Uint;
            out->u = sig;
            return {};
        }
        // Negatives fit Int down to a magnitude of 2^63, which maps to INT64_MIN because its
        // negation is not representable. -0 (sig 0) and larger magnitudes go to the float path, so
        // -0 becomes -0.0.
        if (sig != 0 && sig <= static_cast<uint64_t>(INT64_MAX) + 1) {
            out->kind = Value::Kind::Int;
            out->i = sig == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(sig);
            return {};
        }
    }
    out->kind = Value::Kind::Float;
    // Re-reads the whole token, sign included, from start to i_.
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    auto r = floats::from_chars(b, e, out->d);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the decimal exponent of the first non-zero digit decides.
        std::string_view t(b, static_cast<size_t>(e - b));
        if (t.front() == '-') t.remove_prefix(1);
        // lead is the decimal exponent of the first non-zero mantissa digit: a digit k places
        // before the point gives dot-k-1, and one after gives -(k-dot). For 0.001e-400, dot is 1,
        // the first non-zero is at 4, lead is -3 and the total -403, so the result becomes a
        // signed zero. For 1e400 the total is 400, so it fails.
        size_t epos = std::min(t.find_first_of("eE"), t.size());
        std::string_view mant = t.substr(0, epos);
        size_t dot = std::min(mant.find('.'), mant.size());
        int64_t lead = 0;
        for (size_t k = 0; k < mant.size(); ++k) {
            if (mant[k] == '.' || mant[k] == '0') continue;
            lead = k < dot ? static_cast<int64_t>(dot - k - 1) : -static_cast<int64_t>(k - dot);
            break;
        }
        int64_t exp = 0;
        if (epos < t.size()) {
            std::string_view es = t.substr(epos + 1);
            bool neg = es.front() == '-';
            if (es.front() == '+' || es.front() == '-') es.remove_prefix(1);
            // The exponent is clamped at 10^12 in magnitude, so a long digit string cannot
            // overflow int64.
            for (char c : es) exp = std::min<int64_t>(exp * 10 + (c - '0'), 1'000'000'000'000);
            if (neg) exp = -exp;
        }
        if (lead + exp >= 0) return err("number out of range");
        out->d = positive ? 0.0 : -0.0;
    }
    return {};
}

// Reads exactly four hex digits of either case. With fewer than four bytes left it jumps to the
// end and reports EOF. Otherwise all four are consumed before an invalid digit is reported, so the
// error sits after them.
Status Cursor::hex4(uint32_t& out) {
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        return err(EOF_STRING);
    }
    uint32_t v = 0;
    bool ok = true;
    for (size_t k = 0; k < 4; ++k) {
        char c = s_[i_ + k];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else {
            ok = false;
            d = 0;
        }
        v = v * 16 + d;
    }
    i_ += 4;
    if (!ok) return err("invalid escape");
    out = v;
    return {};
}

Status Cursor::escape(std::string& out) {
    if (i_ >= s_.size()) return err(EOF_STRING);
    char c = s_[i_++];
    switch (c) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        default: return err("invalid escape");
    }
    uint32_t n;
    if (Status s = hex4(n); !s) return s;
    // A low surrogate cannot begin a pair.
    if (n >= 0xdc00 && n <= 0xdfff) return err("lone leading surrogate in hex escape");
    if (n >= 0xd800 && n <= 0xdbff) {
        for (char want : {'\\', 'u'}) {
            if (i_ >= s_.size()) return err(EOF_STRING);
            if (s_[i_++] != want) return err("unexpected end of hex escape");
        }
        uint32_t n2;
        if (Status s = hex4(n2); !s) return s;
        if (n2 < 0xdc00 || n2 > 0xdfff) return err("lone leading surrogate in hex escape");
        n = (((n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000;
    }
    // n is now a scalar value outside the surrogate range, so push_utf8 writes valid UTF-8.
    push_utf8(out, n);
    return {};
}

// Reads a string body whose opening quote is already eaten, through the closing quote. Plain runs
// are appended in bulk, escapes are decoded by escape(), and raw bytes below 0x20 are refused.
Status Cursor::string(std::string& out) {
    out.clear();
    bool high = false;
    size_t run = i_;
    while (true) {
        while (i_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            // Remembers whether any raw byte >= 0x80 appeared, since only those can make the
            // result invalid UTF-8; escapes always produce valid sequences.
            high |= c >= 0x80;
            ++i_;
        }
        if (i_ >= s_.size()) return err(EOF_STRING);
        char c = s_[i_];
        out.append(s_.data() + run, i_ - run);
        ++i_;
        if (c == '"') break;
        if (c != '\\') return err("control character (\\u0000-\\u001F) found while parsing a string");
        if (Status s = escape(out); !s) return s;
        run = i_;
    }
    // Validation runs once over the finished string, so the error lands after the closing quote.
    if (high && !valid_utf8(out)) return err("invalid unicode code point");
    return {};
}

// Steps over the `,` before the next member of a list or object; `c` is the character after it.
Status Cursor::next_member(char close, std::string_view eof_text, std::string_view expected, bool& first,
                           bool& more, int& c) {
    c = ws();
    // An immediate close ends the container, including an empty one; the close is only peeked, and
    // callers eat it.
    if (c == close) {
        more = false;
        return {};
    }
    // Before the first member, a comma is not consumed; it is then parsed as a value and fails
    // with expected value. After the first member a comma is required, and a close after it is a
    // trailing comma. EOF gives the container's own text before a comma and EOF_VALUE after one.
    if (c == ',' && !first) {
        eat();
        c = ws();
    } else if (c == -1) {
        return peek_err(eof_text);
    } else if (!first) {
        return peek_err(expected);
    }
    first = false;
    if (c == close) return peek_err("trailing comma");
    if (c == -1) return peek_err(EOF_VALUE);
    more = true;
    return {};
}

Status Cursor::next_element(bool& first, bool& more) {
    int c = 0;
    return next_member(']', EOF_LIST, "expected `,` or `]`", first, more, c);
}

Status Cursor::next_key(bool& first, bool& more, std::string& key) {
    int c = 0;
    // After the separator the key must be a string. It is read here, leaving the cursor before the
    // colon.
    if (Status s = next_member('}', EOF_OBJECT, "expected `,` or `}`", first, more, c); !s || !more) return s;
    if (c != '"') return peek_err("key must be a string");
    eat();
    return string(key);
}

Status Cursor::end_seq() {
    // Closes a list after the caller stopped reading elements, eating the ]. A comma followed by ]
    // is a trailing comma, and any further element is trailing characters. Reading two fields from
    // [1,2,3] therefore stops at the comma and fails.
    int c = ws();
    if (c == ']') {
        eat();
        return {};
    }
    if (c == ',') {
        eat();
        return peek_err(ws() == ']' ? "trailing comma" : "trailing characters");
    }
    return peek_err(c == -1 ? EOF_LIST : "trailing characters");
}

Status Cursor::parse_value(Value* out, bool keep_order) {
    // Parses one value at the reading point. With out null it validates and skips, building
    // nothing. keep_order decides whether objects keep source order and duplicates, or are sorted
    // by key with one member per key.
    int c = ws();
    switch (c) {
        case -1: return peek_err(EOF_VALUE);
        case 'n':
            eat();
            if (Status s = ident("ull"); !s) return s;
            if (out) *out = Value();
            return {};
        case 't':
            eat();
            if (Status s = ident("rue"); !s) return s;
            if (out) *out = Value(true);
            return {};
        case 'f':
            eat();
            if (Status s = ident("alse"); !s) return s;
            if (out) *out = Value(false);
            return {};
        case '"': {
            eat();
            std::string str;
            if (Status s = string(str); !s) return s;
            if (out) *out = Value(std::move(str));
            return {};
        }
        case '[': {
            if (Status s = enter(); !s) return s;
            eat();
            Array arr;
            bool first = true, more = true;
            while (true) {
                if (Status s = next_element(first, more); !s) return s;
                if (!more) break;
                // In build mode each element is parsed straight into its slot.
                if (out) arr.emplace_back();
                if (Status s = parse_value(out ? &arr.back() : nullptr, keep_order); !s) return s;
            }
            // Eats the ] that next_element only looked at.
            eat();
            leave();
            if (out) *out = Value(std::move(arr));
            return {};
        }
        case '{': {
            if (Status s = enter(); !s) return s;
            eat();
            Object obj;
            bool first = true, more = true;
            std::string key;
            while (true) {
                // Members are read in place; the one begun for the closing brace is dropped.
                if (out) obj.emplace_back();
                if (Status s = next_key(first, more, out ? obj.back().key : key); !s) return s;
                if (!more) {
                    if (out) obj.pop_back();
                    break;
                }
                if (Status s = colon(); !s) return s;
                if (Status s = parse_value(out ? &obj.back().value : nullptr, keep_order); !s) return s;
            }
            eat();
            leave();
            if (out) {
                // Sorted objects are ordered stably by key, then the last of each run of equal
                // keys is kept, so the last occurrence in the text wins. Example:
                // {"b":1,"a":2,"b":3} becomes a:2, b:3.
                if (!keep_order && obj.size() > 1) {
                    auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
                    if (obj.size() <= 32) {
                        // Insertion: stable, and no buffer for the small objects that are the rule.
                        for (size_t k = 1; k < obj.size(); ++k) {
                            // A member already in order is not moved.
                            if (!by_key(obj[k], obj[k - 1])) continue;
                            Member m = std::move(obj[k]);
                            size_t j = k;
                            for (; j > 0 && by_key(m, obj[j - 1]); --j) obj[j] = std::move(obj[j - 1]);
                            obj[j] = std::move(m);
                        }
                    } else {
                        std::stable_sort(obj.begin(), obj.end(), by_key);
                    }
                    // Keep the last of each run of equal keys.
                    size_t w = 0;
                    // w trails r: a member is kept only when the next one has a different key, and
                    // it is moved down over the dropped slots.
                    for (size_t r = 0; r < obj.size(); ++r) {
                        if (r + 1 < obj.size() && obj[r + 1].key == obj[r].key) continue;
                        if (w != r) obj[w] = std::move(obj[r]);
                        ++w;
                    }
                    obj.resize(w);
                }
                *out = Value(std::move(obj));
            }
            return {};
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                // The '-' is eaten here, and number() steps back over it to include it in the
                // float text.
                if (c == '-') eat();
                Num n;
                if (Status s = number(c != '-', out ? &n : nullptr); !s) return s;
                if (out) *out = n.value();
                return {};
            }
            return peek_err(EXPECTED_VALUE);
    }
}

// Reads the scalar that is there so the message can quote it, e.g. invalid type: string "x",
// expected u8, with the error placed after it. Containers are named without being read, so their
// error sits before the bracket. A malformed scalar reports its own syntax error instead.
Error Cursor::invalid_type(std::string_view what) {
    std::string found;
    int c = peek();
    if (c == 'n' || c == 't' || c == 'f') {
        eat();
        std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
        if (Status s = ident(rest); !s) return s.error();
        found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') eat();
        Num n;
        if (Status s = number(c != '-', &n); !s) return s.error();
        found = n.describe();
    } else if (c == '"') {
        eat();
        std::string str;
        if (Status s = string(str); !s) return s.error();
        found = "string " + quoted(str);
    } else if (c == '[') {
        found = "sequence";
    } else if (c == '{') {
        found = "map";
    } else {
        return peek_err(EXPECTED_VALUE);
    }
    return err(invalid_type_text(found, what));
}

// Runs a typed reader over the text, then requires only whitespace to remain. A reader that stops
// early is therefore reported as trailing characters.
Status read_text(std::string_view text, FnRef<Status(In&)> read) {
    Cursor c(text);
    In in(c);
    if (Status s = read(in); !s) return s;
    return c.end();
}

// Parses exactly one value, and any non-space after it is an error. Objects follow
// opts.keep_order.
Result<Value> parse(std::string_view text, ParseOptions opts) {
    Cursor c(text);
    Value v;
    if (Status s = c.parse_value(&v, opts.keep_order); !s) return s.error();
    if (Status s = c.end(); !s) return s.error();
    return v;
}

// ---------------------------------------------------------------------------------------------
// In

Error In::error(std::string text) const {
    // On the text route the message gets the current line and column; the tree route has no
    // position.
    if (cur_) return cur_->err(text);
    return Error{std::move(text)};
}

// Produces the number as a Value for the typed readers below. On the tree route any number is
// copied and anything else is an invalid type. On the text route the number is parsed in place,
// and a non-number is consumed by invalid_type so its message can quote it.
Status In::number_value(Value& out, std::string_view what) {
    if (!cur_) {
        if (!val_->is_number()) return Error{invalid_type(*val_, what)};
        out = *val_;
        return {};
    }
    int c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c != '-' && (c < '0' || c > '9')) return cur_->invalid_type(what);
    if (c == '-') cur_->eat();
    Num n;
    if (Status s = cur_->number(c != '-', &n); !s) return s;
    out = n.value();
    return {};
}

// Accepts only Uint values up to max. Negative integers are invalid values, and floats are invalid
// types, even integral ones like 1.0. Example: 300 for u8 gives invalid value: integer `300`,
// expected u8.
template <class T>
Status In::unsigned_int(T& out, uint64_t max, std::string_view what) {
    Value v;
    if (Status s = number_value(v, what); !s) return s;
    if (auto u = v.as_u64()) {
        if (*u > max) return error(invalid_value_text(describe(v), what));
        out = static_cast<T>(*u);
        return {};
    }
    if (v.kind() == Value::Kind::Int) return error(invalid_value_text(describe(v), what));
    return error(invalid_type_text(describe(v), what));
}

// Floats are invalid types. Integers outside min..max are invalid values, including Uint values
// above INT64_MAX, for which as_i64 gives nothing.
Status In::signed_int(int64_t& out, int64_t min, int64_t max, std::string_view what) {
    Value v;
    if (Status s = number_value(v, what); !s) return s;
    if (v.kind() == Value::Kind::Float) return error(invalid_type_text(describe(v), what));
    auto i = v.as_i64();
    if (!i || *i < min || *i > max) return error(invalid_value_text(describe(v), what));
    out = *i;
    return {};
}

Status In::u8(uint8_t& out) { return unsigned_int(out, UINT8_MAX, "u8"); }
Status In::u16(uint16_t& out) { return unsigned_int(out, UINT16_MAX, "u16"); }
Status In::u32(uint32_t& out) { return unsigned_int(out, UINT32_MAX, "u32"); }
Status In::u64(uint64_t& out) { return unsigned_int(out, UINT64_MAX, "u64"); }
Status In::usize(uint64_t& out) { return unsigned_int(out, UINT64_MAX, "usize"); }

Status In::i32(int32_t& out) {
    int64_t v = 0;
    if (Status s = signed_int(v, INT32_MIN, INT32_MAX, "i32"); !s) return s;
    // The range check in signed_int makes this narrowing cast exact.
    out = static_cast<int32_t>(v);
    return {};
}

Status In::i64(int64_t& out) { return signed_int(out, INT64_MIN, INT64_MAX, "i64"); }

Status In::f64(double& out) {
    Value v;
    if (Status s = number_value(v, "f64"); !s) return s;
    // Every number kind converts to double; integers above 2^53 may round.
    out = *v.as_f64();
    return {};
}

Status In::f32(float& out) {
    Value v;
    if (Status s = number_value(v, "f32"); !s) return s;
    double d = *v.as_f64();
    // A number that would become an infinity is refused: it could not be written back as a number.
    constexpr double limit = 0x1.ffffffp127;  // halfway between FLT_MAX and the next power of two
    // Written as !(x < limit), so anything at or beyond the limit is refused. Values between
    // FLT_MAX and the limit still round down to FLT_MAX.
    if (!(std::fabs(d) < limit)) return error(invalid_value_text(describe(v), "f32"));
    out = static_cast<float>(d);
    return {};
}

Status In::boolean(bool& out) {
    if (!cur_) {
        if (auto b = val_->as_bool()) {
            out = *b;
            return {};
        }
        return Error{invalid_type(*val_, "a boolean")};
    }
    // On the text route only true or false is accepted. Anything else is consumed and described by
    // invalid_type, so null gives invalid type: null, expected a boolean.
    int c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c == 't' || c == 'f') {
        cur_->eat();
        if (Status s = cur_->ident(c == 't' ? "rue" : "alse"); !s) return s;
        out = c == 't';
        return {};
    }
    return cur_->invalid_type("a boolean");
}

namespace {
// Shared by string and path: a non-string is consumed and reported with the given expectation
// text.
Status text_string(Cursor& c, std::string& out, std::string_view what) {
    int ch = c.ws();
    if (ch == -1) return c.peek_err(EOF_VALUE);
    if (ch != '"') return c.invalid_type(what);
    c.eat();
    return c.string(out);
}
}  // namespace

Status In::string(std::string& out) {
    if (cur_) return text_string(*cur_, out, "a string");
    if (auto* s = val_->as_string()) {
        out = *s;
        return {};
    }
    return Error{invalid_type(*val_, "a string")};
}

Status In::path(std::string& out) {
    if (cur_) return text_string(*cur_, out, "path string");
    if (auto* s = val_->as_string()) {
        out = *s;
        return {};
    }
    return Error{invalid_type(*val_, "path string")};
}

// Probes for an optional value. On the text route a null is consumed and reported as true, while
// any other value is left untouched for the caller to read. On the tree route it only reports
// whether the value is null.
Status In::null(bool& is_null) {
    if (!cur_) {
        is_null = val_->is_null();
        return {};
    }
    is_null = false;
    if (cur_->ws() != 'n') return {};
    cur_->eat();
    if (Status s = cur_->ident("ull"); !s) return s;
    is_null = true;
    return {};
}

// Calls each once per element. On the tree route each element gets its own In. On the text route
// each call receives this same In and must read exactly one value from the cursor, since the
// separators are handled here.
Status In::list(FnRef<Status(In&)> each) {
    if (!cur_) {
        const Array* a = val_->as_array();
        if (!a) return Error{invalid_type(*val_, "a sequence")};
        for (const Value& e : *a) {
            In sub(e, route_);
            if (Status s = each(sub); !s) return s;
        }
        return {};
    }
    int c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c != '[') return cur_->invalid_type("a sequence");
    if (Status s = cur_->enter(); !s) return s;
    cur_->eat();
    bool first = true, more = true;
    while (true) {
        if (Status s = cur_->next_element(first, more); !s) return s;
        if (!more) break;
        if (Status s = each(*this); !s) return s;
    }
    cur_->leave();
    // The ] was only peeked by next_element; end_seq eats it.
    return cur_->end_seq();
}

Status In::tree_record(std::string_view name, std::span<const std::string_view> keys,
                       FnRef<Status(size_t, In&)> field, uint64_t required) {
    // The tree form of record. An object is matched by key: unknown keys are ignored, and each
    // known key calls field with its index, with required as a bit mask over the first 64 keys. An
    // array is matched by position.
    const size_t n = keys.size();
    if (const Object* o = val_->as_object()) {
        uint64_t seen = 0;
        // Members are visited in stored order, so a key present twice calls field twice.
        for (const Member& m : *o) {
            auto it = std::find(keys.begin(), keys.end(), m.key);
            if (it == keys.end()) continue;
            size_t i = static_cast<size_t>(it - keys.begin());
            // Keys past the 64th are read but not tracked, so they are never reported missing.
            if (i < 64) seen |= uint64_t{1} << i;
            In sub(m.value, route_);
            if (Status s = field(i, sub); !s) return s;
        }
        for (size_t i = 0; i < n && i < 64; ++i)
            if ((required >> i & 1) && !(seen >> i & 1))
                return Error{"missing field `" + std::string(keys[i]) + "`"};
        return {};
    }
    if (const Array* a = val_->as_array()) {
        // Elements beyond n are not passed to field, and a short array fails only if a missing
        // position is required. Example: with n 3, two elements and key 2 required, the error is
        // invalid length 2, expected struct P with 3 elements.
        for (size_t i = 0; i < n && i < a->size(); ++i) {
            In sub((*a)[i], route_);
            if (Status s = field(i, sub); !s) return s;
        }
        for (size_t i = a->size(); i < n && i < 64; ++i)
            if (required >> i & 1)
                return Error{"invalid length " + std::to_string(i) + ", expected " + struct_name(name) + " with " +
                             std::to_string(n) + (n == 1 ? " element" : " elements")};
        // A surplus element is refused, with wording that depends on the route.
        if (a->size() > n) {
            if (route_ == Route::Captured)
                return Error{"invalid length " + std::to_string(a->size()) + ", expected " + std::to_string(n) +
                             (n == 1 ? " element in sequence" : " elements in sequence")};
            return Error{"invalid length " + std::to_string(a->size()) + ", expected fewer elements in array"};
        }
        return {};
    }
    return Error{invalid_type(*val_, struct_name(name))};
}

Status In::record(std::string_view name, std::span<const std::string_view> keys,
                  FnRef<Status(size_t, In&)> field, uint64_t required) {
    // Reads a record from text as either a positional array or a keyed object. field(i, *this)
    // must read exactly one value from the cursor for key i. The tree route goes to tree_record.
    if (!cur_) return tree_record(name, keys, field, required);
    const size_t n = keys.size();
    int c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c == '[') {
        if (Status s = cur_->enter(); !s) return s;
        cur_->eat();
        bool first = true, more = true;
        for (size_t i = 0; i < n; ++i) {
            // Once the array has ended, more stays false, and the remaining positions only check
            // required; optional trailing ones are left unset.
            if (more)
                if (Status s = cur_->next_element(first, more); !s) return s;
            if (!more) {
                if (i < 64 && (required >> i & 1)) {
                    cur_->eat();  // the closing bracket is read before the failure is placed
                    return cur_->err("invalid length " + std::to_string(i) + ", expected " + struct_name(name) +
                                     " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
                }
                continue;
            }
            if (Status s = field(i, *this); !s) return s;
        }
        cur_->leave();
        // Surplus elements fail here as trailing characters, or as a trailing comma.
        return cur_->end_seq();
    }
    if (c == '{') {
        if (Status s = cur_->enter(); !s) return s;
        cur_->eat();
        uint64_t seen = 0;
        std::vector<bool> seen_far;  // keys past the 64th
        bool first = true, more = true;
        std::string key;
        while (true) {
            if (Status s = cur_->next_key(first, more, key); !s) return s;
            if (!more) break;
            auto it = std::find(keys.begin(), keys.end(), key);
            // Unknown keys are skipped, their values validated but not built.
            if (it == keys.end()) {
                if (Status s = cur_->colon(); !s) return s;
                if (Status s = skip(); !s) return s;
                continue;
            }
            size_t i = static_cast<size_t>(it - keys.begin());
            bool dup;
            // Duplicate detection uses the bit mask for the first 64 keys and seen_far for the
            // rest. seen_far grows to cover index i, so i 64 needs size 1.
            if (i < 64) {
                dup = seen >> i & 1;
                seen |= uint64_t{1} << i;
            } else {
                seen_far.resize(std::max(seen_far.size(), i - 63));
                dup = seen_far[i - 64];
                seen_far[i - 64] = true;
            }
            // The duplicate check comes before the colon, so the error lands right after the key.
            if (dup) return cur_->err("duplicate field `" + key + "`");
            if (Status s = cur_->colon(); !s) return s;
            if (Status s = field(i, *this); !s) return s;
        }
        cur_->leave();
        // Eats the } seen by next_key before the missing-field check, so that error lands after
        // the object.
        cur_->end_map();
        // As in tree_record, only the first 64 keys can be required.
        for (size_t i = 0; i < n && i < 64; ++i)
            if ((required >> i & 1) && !(seen >> i & 1))
                return cur_->err("missing field `" + std::string(keys[i]) + "`");
        return {};
    }
    return cur_->invalid_type(struct_name(name));
}

Status In::variant(std::span<const std::string_view> names, size_t& out) {
    // Reads a unit variant: either a bare string name, or a one-member object whose value is null.
    // out gets the index of the name in names.
    auto lookup = [&](std::string_view name) -> bool {
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) return false;
        out = static_cast<size_t>(it - names.begin());
        return true;
    };
    if (!cur_) {
        if (const std::string* s = val_->as_string()) {
            if (!lookup(*s)) return Error{unknown_variant(*s, names)};
            return {};
        }
        if (const Object* o = val_->as_object()) {
            if (o->size() != 1) return Error{invalid_value_text("map", "map with a single key")};
            const Member& m = o->front();
            if (!lookup(m.key)) return Error{unknown_variant(m.key, names)};
            const Value& v = m.value;
            // The Captured route also takes an empty object as the unit value; the text route
            // below accepts only null.
            bool unit = v.is_null() || (route_ == Route::Captured && v.is_object() && v.size() == 0);
            if (!unit) return Error{invalid_type(v, "unit")};
            return {};
        }
        return Error{invalid_type(*val_, "string or map")};
    }
    int c = cur_->ws();
    std::string name;
    if (c == '"') {
        cur_->eat();
        if (Status s = cur_->string(name); !s) return s;
        if (!lookup(name)) return cur_->err(unknown_variant(name, names));
        return {};
    }
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    // Anything but a string or an object is reported as expected value, without being described.
    if (c != '{') return cur_->peek_err(EXPECTED_VALUE);
    // The one-member object opens a nesting level, which is left after its closing brace.
    if (Status s = cur_->enter(); !s) return s;
    cur_->eat();
    c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c != '"') return cur_->invalid_type("variant identifier");
    cur_->eat();
    if (Status s = cur_->string(name); !s) return s;
    if (!lookup(name)) return cur_->err(unknown_variant(name, names));
    if (Status s = cur_->colon(); !s) return s;
    c = cur_->ws();
    if (c == -1) return cur_->peek_err(EOF_VALUE);
    if (c != 'n') return cur_->invalid_type("unit");
    cur_->eat();
    if (Status s = cur_->ident("ull"); !s) return s;
    // Exactly one member is allowed: a comma or any other token after null is refused as expected
    // value.
    c = cur_->ws();
    if (c == -1) return cur_->err(EOF_OBJECT);
    if (c != '}') return cur_->err(EXPECTED_VALUE);
    cur_->eat();
    cur_->leave();
    return {};
}

Status In::skip() {
    // The tree route has nothing to consume; the text route parses one value in skip mode.
    if (!cur_) return {};
    return cur_->parse_value(nullptr, false);
}

Status In::value(Value& out) {
    if (!cur_) {
        out = *val_;
        return {};
    }
    // The text route builds a tree with objects sorted by key and one member per key.
    return cur_->parse_value(&out, false);
}

}  // namespace json
