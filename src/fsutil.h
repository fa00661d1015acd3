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
#include <vector>

#include "result.h"

namespace fsutil {

// A value or a ready-made error text.
template <class T>
using Result = result::Result<T, std::string>;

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

// ---- Descriptors ----

// Owns a file or socket descriptor and closes it when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    // Closes now and reports the close's own error (0 when fine).
    int close_now();
};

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
