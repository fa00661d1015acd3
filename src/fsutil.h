#pragma once
// Path texts taken apart component by component, and the file operations the persistence code
// shares: whole-file reads, durable replacement through a temporary file, folder copies.
//
// Paths are kept as texts (the settings store them so). The rules follow the components, not the
// bytes: "a//b", "a/./b" and "a/b/" are the same path; ".." is never resolved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace fsutil {

// A value or a ready-made error text.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    static Result fail(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    template <size_t I, class A>
    Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
    std::variant<T, std::string> v_;
};

struct Done {
    friend bool operator==(Done, Done) = default;
};
// Success or an error text.
using Status = Result<Done>;

// ---- Path texts ----

// "/" first for an absolute path, then the names; "." components and empty ones (repeated or
// trailing separators) are left out, ".." stays.
std::vector<std::string_view> components(std::string_view path);
// Equal components, byte for byte.
bool same_path(std::string_view a, std::string_view b);
// The last component when it is a plain name: none for "", "/", "." or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);
// A name without its last "." and what follows; a "." that starts the name does not count.
std::string_view stem(std::string_view name);
// The text after that last "."; none when the name has no such point.
std::optional<std::string_view> extension(std::string_view name);
// The path without its last component: "" for a bare name, none when nothing is left to take
// ("" and "/").
std::optional<std::string> parent(std::string_view path);
// `name` under `base`; an absolute `name` stands alone, an empty `base` gives `name`.
std::string join(std::string_view base, std::string_view name);
// The path with the file name's extension replaced by `ext` (or given one); none without a file
// name. Separators and "." after the name are dropped with the old extension.
std::optional<std::string> with_extension(std::string_view path, std::string_view ext);

// ---- Texts ----

// The system's description of an error number followed by " (os error N)".
std::string os_error_text(int err);
std::string error_text(const std::error_code& ec);
bool valid_utf8(std::string_view s);
// Each maximal invalid subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view s);

// ---- Files ----

// The error text of a file that is not UTF-8.
inline constexpr std::string_view INVALID_UTF8 = "stream did not contain valid UTF-8";

// The whole file as UTF-8 text.
Result<std::string> read_text(const std::filesystem::path& path);
// Writes `text` to `tmp`, flushes it to disk, renames it over `target` and flushes the folder.
// On failure the old target is untouched and `tmp` is removed. Errors are system error texts.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view text);
// Creates or truncates `path` and writes `text` (no temporary file).
Status write_file(const std::filesystem::path& path, std::string_view text);
// Content and permission bits of one regular file; an existing `to` is replaced.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace fsutil
