#pragma once
// The program's one JSON facility: a value tree, a strict parser with positioned error texts,
// a pretty and a compact writer, and a typed reading layer (`In`) that reads records from
// JSON text, from a parsed value or from captured content with the same error texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "result.h"

namespace json {

// A reading or writing failure: the full message text (English, with the position on the text route).
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};

// Success or an Error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e)) {}
    bool ok() const { return !err_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *err_; }

private:
    std::optional<Error> err_;
};

// A value or an Error.
template <class T>
using Result = result::Result<T, Error>;

// A non-owning reference to a callable, for callbacks that do not outlive the call.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
    FnRef(F&& f)
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
    void* obj_;
    R (*call_)(void*, A...);
};

// ---------------------------------------------------------------------------------------------
// Value tree

class Value;

struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
public:
    // Uint holds every integer >= 0, Int every negative integer, Float every other number.
    enum class Kind : uint8_t { Null, Bool, Uint, Int, Float, String, Array, Object };

    // Defined after Member: a vector of a type not yet complete cannot be built or destroyed here.
    Value() = default;
    Value(std::nullptr_t);
    Value(bool b);
    Value(int v);
    Value(unsigned v);
    Value(int64_t v);
    Value(uint64_t v);
    Value(double v);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(json::Array a);
    Value(json::Object o);
    static Value array();
    static Value object();

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Uint || kind() == Kind::Int || kind() == Kind::Float; }
    bool is_integer() const { return kind() == Kind::Uint || kind() == Kind::Int; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Typed views: empty when the value is of another kind or out of the type's range.
    std::optional<bool> as_bool() const;
    std::optional<uint64_t> as_u64() const;
    std::optional<int64_t> as_i64() const;
    std::optional<double> as_f64() const;  // any number
    const std::string* as_string() const;
    const json::Array* as_array() const;
    json::Array* as_array();
    const json::Object* as_object() const;
    json::Object* as_object();

    // An object's member (the last one with that key), or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // An array's element, or nullptr.
    const Value* at(size_t index) const;
    // A JSON Pointer ("/a/0/b", with ~0 and ~1 escapes); "" is the value itself.
    const Value* pointer(std::string_view ptr) const;
    // Convenience for chains: the member or element, or a shared null value.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](size_t index) const;
    // Number of elements or members; 0 for scalars.
    size_t size() const;

    // Building: set replaces an existing member of that key or appends one; push appends an element.
    Value& set(std::string key, Value v);
    Value& push(Value v);

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, json::Array, json::Object> v_;
};

struct Member {
    std::string key;
    Value value;
    friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int v) : Value(static_cast<int64_t>(v)) {}
inline Value::Value(unsigned v) : Value(static_cast<uint64_t>(v)) {}
inline Value::Value(uint64_t v) : v_(v) {}
inline Value::Value(double v) : v_(v) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value Value::array() { return Value(json::Array{}); }
inline Value Value::object() { return Value(json::Object{}); }

// ---------------------------------------------------------------------------------------------
// Parsing

struct ParseOptions {
    // false (the parsed-value form): each key once with its last value, keys in byte order.
    // true: members as written, repeated keys kept.
    bool keep_order = false;
};

// The whole text as one value; only whitespace may follow. Errors carry " at line L column C".
Result<Value> parse(std::string_view text, ParseOptions opts = {});

// ---------------------------------------------------------------------------------------------
// Writing

// Shortest round-trip notation of a 32-bit float (plain for exponents -6..12, else d.ddde±x);
// "null" when not finite.
std::string format_f32(float v);
// The same for a 64-bit float, plain for exponents -5..15.
std::string format_f64(double v);

bool valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD, one per maximal invalid subpart.
std::string to_utf8_lossy(std::string_view s);

// A streaming writer of the pretty form (two-space indent, ": ", "[]" and "{}" when empty,
// no final line break) or the compact form (no whitespace).
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void u64(uint64_t v);
    void i64(int64_t v);
    void f32(float v);   // null when not finite
    void f64(double v);  // null when not finite
    // Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
    void string(std::string_view s);
    // A path must be valid UTF-8: otherwise writing fails with "path contains invalid UTF-8 characters".
    void path(std::string_view p);
    void value(const Value& v);

    const std::string& text() const { return out_; }
    // The text, or the first failure of writing.
    Result<std::string> finish() &&;

private:
    struct Level {
        bool array;
        bool any;
    };
    void before_value();
    void separate();
    void indent(size_t n);
    void end(char close);

    bool pretty_;
    std::string out_;
    std::vector<Level> stack_;
    std::optional<Error> failed_;
};

std::string write_pretty(const Value& v);
std::string write_compact(const Value& v);

// ---------------------------------------------------------------------------------------------
// Typed reading

// Text: JSON text read directly (members in written order, a repeated record key is an error,
// errors carry positions). Parsed: a parsed value. Captured: content captured from a parsed value.
enum class Route : uint8_t { Text, Parsed, Captured };

class Cursor;  // the text route's reading position

// One value to be read, on one of the three routes. Each reading call consumes the value.
// Errors are the texts of the record rules ("invalid type: null, expected u16", ...).
class In {
public:
    explicit In(const Value& v, Route r = Route::Parsed) : val_(&v), route_(r) {}
    explicit In(Cursor& c) : cur_(&c), route_(Route::Text) {}
    Route route() const { return route_; }

    Status boolean(bool& out);
    Status u8(uint8_t& out);
    Status u16(uint16_t& out);
    Status u32(uint32_t& out);
    Status u64(uint64_t& out);
    Status usize(uint64_t& out);  // as u64, named "usize" in messages
    Status i32(int32_t& out);
    Status i64(int64_t& out);
    Status f32(float& out);  // refuses numbers outside the finite range of a 32-bit float
    Status f64(double& out);
    Status string(std::string& out);
    Status path(std::string& out);
    // For optional fields: sets `is_null` and consumes the value when it is null; otherwise the
    // value stays to be read.
    Status null(bool& is_null);
    // An array, each element read by `each`; anything else fails with "expected a sequence".
    Status list(FnRef<Status(In&)> each);
    // A record named `name` ("Cue" gives "struct Cue") with its keys in declared order, from an
    // object (unknown keys skipped) or an array of values in key order. `field` reads the value of
    // key number i. Bit i of `required` makes key i required ("missing field `k`").
    Status record(std::string_view name, std::span<const std::string_view> keys,
                  FnRef<Status(size_t, In&)> field, uint64_t required = 0);
    // An enumeration: a string naming a variant or an object with one member naming it (with a null
    // value); `out` is the variant's index in `names`.
    Status variant(std::span<const std::string_view> names, size_t& out);
    // Reads and drops any value.
    Status skip();
    // Any value as a tree (a parsed value on the text route: keys once, byte order).
    Status value(Value& out);

    // A failure with the position of the reading point on the text route.
    Error error(std::string text) const;

    template <class T, class F>
    Status optional(std::optional<T>& out, F read) {
        bool is_null = false;
        if (Status s = null(is_null); !s) return s;
        if (is_null) {
            out.reset();
            return {};
        }
        T v{};
        if (Status s = read(*this, v); !s) return s;
        out = std::move(v);
        return {};
    }

private:
    template <class T>
    Status unsigned_int(T& out, uint64_t max, std::string_view what);
    Status signed_int(int64_t& out, int64_t min, int64_t max, std::string_view what);
    Status number_value(Value& out, std::string_view what);
    Status tree_record(std::string_view name, std::span<const std::string_view> keys,
                       FnRef<Status(size_t, In&)> field, uint64_t required);

    const Value* val_ = nullptr;
    Cursor* cur_ = nullptr;
    Route route_;
};

// Reads one value from JSON text with `read`; only whitespace may follow it.
Status read_text(std::string_view text, FnRef<Status(In&)> read);

// Message pieces shared with other readers.
// "null", "boolean `true`", "integer `5`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string describe(const Value& v);
std::string invalid_type(const Value& found, std::string_view what);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace json
