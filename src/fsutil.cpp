/*
 * Splits path texts into components and rebuilds names, parents and extensions from them, and
 * reads, writes and copies whole files through raw POSIX descriptors owned by Fd. The path helpers
 * return views into the caller's text, so their results live only as long as that text. file_name
 * and with_extension both find the name through last_component_end, so they skip trailing
 * separators and "." components the same way. File operations report errors as os_error_text
 * strings. replace_file writes a temporary file, syncs it, renames it over the target, then syncs
 * the folder so the rename itself is on disk.
 */
#include "fsutil.h"

#include "json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fsutil {

namespace {

// End of the last component's text: separators and "." components after it are skipped.
size_t last_component_end(std::string_view p) {
    // Walks back from the end, dropping separators and lone "." components in turn. For "a/b/./"
    // the end goes 6 → 5 (drops "/") → 4 (drops "." after '/') → 3 (drops "/"), so the name ends
    // after "b". In "x." the dot stays because no '/' precedes it.
    size_t end = p.size();
    for (;;) {
        while (end > 0 && p[end - 1] == '/') --end;
        if (end > 0 && p[end - 1] == '.' && (end == 1 || p[end - 2] == '/')) {
            --end;
            continue;
        }
        return end;
    }
}

// 0 or the error number of the first failing write.
int write_all(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may accept fewer bytes than asked for, so the loop advances by each returned count;
    // EINTR retries the same slice.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Best effort: if the folder cannot be opened, or fsync fails, nothing is reported, because the
// rename has already happened. A target with no folder part uses ".".
void sync_folder_of(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path[0] == '/') out.push_back(path.substr(0, 1));
    size_t i = 0;
    // Running to i == size also examines the text after the last separator, which may be empty.
    // For "/a//b/": "/" first, then "" (skipped), "a", "" (skipped), "b", and the final "" at i ==
    // 6 is skipped too.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view c = path.substr(i, j - i);
        if (!c.empty() && c != ".") out.push_back(c);
        i = j + 1;
    }
    return out;
}

// ".." is not resolved, so "a/../b" and "b" differ.
bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::optional<std::string_view> file_name(std::string_view path) {
    size_t end = last_component_end(path);
    if (end == 0) return std::nullopt;
    // The search starts just before the name's end. For "dir/f.txt/." the end is 9, the '/' is
    // found at 3, and the name is "f.txt".
    size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "..") return std::nullopt;
    return name;
}

std::string_view stem(std::string_view name) {
    // ".." must be caught first: its last dot is at 1, not 0, so it would otherwise give ".".
    if (name == "..") return name;
    size_t dot = name.rfind('.');
    // A leading dot keeps ".bashrc" whole; "a.tar.gz" gives "a.tar".
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view name) {
    if (name == "..") return std::nullopt;
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz"; "a." gives an empty extension, which is present, not none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<std::string> parent(std::string_view path) {
    // Rebuilding from components drops redundant separators: "/a//b/" gives "/a", "a" gives "" and
    // "a/.." gives "a".
    auto comps = components(path);
    if (comps.empty() || (comps.size() == 1 && comps[0] == "/")) return std::nullopt;
    comps.pop_back();
    std::string out;
    for (size_t i = 0; i < comps.size(); ++i) {
        if (comps[i] == "/") {
            out = "/";
            continue;
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += comps[i];
    }
    return out;
}

std::string join(std::string_view base, std::string_view name) {
    if (base.empty() || (!name.empty() && name[0] == '/')) return std::string(name);
    std::string out(base);
    // A separator is added only when base lacks one: join("a/", "b") is "a/b", and join("a", "")
    // is "a/".
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::optional<std::string> with_extension(std::string_view path, std::string_view ext) {
    size_t end = last_component_end(path);
    auto name = file_name(path);
    if (!name) return std::nullopt;
    // The name ends at `end`, so the prefix before it is kept as written, and everything after it
    // is dropped. "d/x.txt/" with "md" gives "d/x.md"; an empty ext removes the extension.
    size_t start = end - name->size();
    std::string out(path.substr(0, start));
    out += stem(*name);
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

std::string os_error_text(int err) { return error_text(std::error_code(err, std::system_category())); }

std::string error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Fd::~Fd() {
    // Errors from this close are ignored; callers that need them use close_now.
    if (fd >= 0) ::close(fd);
}

int Fd::close_now() {
    int rc = ::close(fd);
    // fd is set to -1 even when close fails, so the destructor never closes the number a second
    // time.
    fd = -1;
    return rc == 0 ? 0 : errno;
}

Result<std::string> read_text(const std::filesystem::path& path) {
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) return Result<std::string>::fail(os_error_text(errno));
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result<std::string>::fail(os_error_text(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    // The UTF-8 check runs only after the whole file is read, and its failure gives INVALID_UTF8
    // rather than a system error text.
    if (!json::valid_utf8(text)) return Result<std::string>::fail(std::string(INVALID_UTF8));
    return text;
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view text) {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.fd < 0) return Status::fail(os_error_text(errno));
    int err = write_all(f.fd, text);
    // The first failing step among write, fsync, close and rename decides the error. The
    // descriptor is closed even after a failed write.
    if (err == 0 && ::fsync(f.fd) != 0) err = errno;
    int close_err = f.close_now();
    if (err == 0) err = close_err;
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return Status::fail(os_error_text(err));
    }
    sync_folder_of(target);
    return Done{};
}

Status write_file(const std::filesystem::path& path, std::string_view text) {
    // Unlike replace_file, nothing here is synced to disk.
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.fd < 0) return Status::fail(os_error_text(errno));
    int err = write_all(f.fd, text);
    int close_err = f.close_now();
    if (err == 0) err = close_err;
    if (err != 0) return Status::fail(os_error_text(err));
    return Done{};
}

Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return Status::fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return Status::fail(os_error_text(errno));
    // Only the permission bits, including setuid, setgid and sticky, are kept.
    mode_t mode = st.st_mode & 07777;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (out.fd < 0) return Status::fail(os_error_text(errno));
    // open applies the mode only when it creates the file, and the umask reduces it. An existing
    // `to` would keep its old bits, so fchmod sets them explicitly.
    if (::fchmod(out.fd, mode) != 0) return Status::fail(os_error_text(errno));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fail(os_error_text(errno));
        }
        if (n == 0) break;
        if (int err = write_all(out.fd, std::string_view(buf, static_cast<size_t>(n)))) {
            return Status::fail(os_error_text(err));
        }
    }
    // Only the output's close is checked; the input closes in Fd's destructor.
    if (int err = out.close_now()) return Status::fail(os_error_text(err));
    return Done{};
}

}  // namespace fsutil
