/*
 * Keeps the process's one show log. start_at makes the folder, claims an unused time-stamped name,
 * writes and flushes the header, then swaps the new stream into the shared slot under g_mu and
 * prunes older ".log" files outside the lock. write and finish take the same mutex, so lines from
 * different threads never interleave and never reach a stream that is being closed. write does
 * nothing before a successful start and after finish.
 */
#include "logfile.h"

#include "fsutil.h"
#include "i18n.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

namespace logfile {

namespace fs = std::filesystem;

namespace {

struct Open {
    fs::path path;
    FILE* file = nullptr;
};

// Guards g_log; every read or change of g_log takes it.
std::mutex g_mu;
std::optional<Open> g_log;

std::tm local_tm(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills the caller's tm instead of a shared static buffer, so several threads can
    // format times at once.
    localtime_r(&secs, &tm);
    return tm;
}

// The extension rule of the pruning: text after the last point, and the name is not just ".log".
bool has_log_extension(const std::string& name) {
    // dot > 0 rejects the bare ".log", and the rest must be exactly "log": "a.log" passes,
    // "a.logs" and "a.LOG" do not.
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "log") == 0;
}

// Claims a fresh name: a file another process made in the same second is never truncated.
std::optional<std::pair<fs::path, int>> create_new(const fs::path& folder, const std::string& stamp,
                                                   std::string& error) {
    // n = 1 tries "stamp.log", then "stamp_2.log", "stamp_3.log" and so on. O_EXCL makes open fail
    // with EEXIST on a taken name, so the loop moves on; any other error ends the search at once.
    for (unsigned n = 1; n < 1000000; ++n) {
        std::string name = n == 1 ? stamp + ".log" : stamp + "_" + std::to_string(n) + ".log";
        fs::path path = folder / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_pair(path, fd);
        if (errno != EEXIST) {
            error = fsutil::os_error_text(errno);
            return std::nullopt;
        }
    }
    error = fsutil::os_error_text(EEXIST);
    return std::nullopt;
}

// Counts every ".log" name including the fresh one, but only the others can be deleted. With keep
// 3 and five logs, count is 5 and the two smallest names go. The stamp format sorts oldest first.
// With keep 0, drop is capped at names.size(), so the fresh file stays. unlink failures are
// ignored, and an iteration error stops the listing at the names gathered so far.
void prune(const fs::path& folder, const fs::path& fresh, size_t keep) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<std::string> names;
    size_t count = 0;
    std::string fresh_name = fresh.filename().string();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!has_log_extension(name)) continue;
        ++count;
        if (name != fresh_name) names.push_back(std::move(name));
    }
    if (count <= keep) return;
    std::stable_sort(names.begin(), names.end());
    size_t drop = std::min(count - keep, names.size());
    for (size_t i = 0; i < drop; ++i) ::unlink((folder / names[i]).c_str());
}

void close_open(Open& log) {
    if (log.file) std::fclose(log.file);
    // Nulling the pointer makes a second call harmless.
    log.file = nullptr;
}

}  // namespace

std::string clock_text(std::chrono::system_clock::time_point t) {
    std::tm tm = local_tm(t);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // The remainder is negative for times before the epoch; -250 becomes 750.
    if (ms < 0) ms += 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

std::string file_stamp(std::chrono::system_clock::time_point t) {
    std::tm tm = local_tm(t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
    return buf;
}

Started start(const fs::path& folder, size_t keep, std::string_view header) {
    return start_at(folder, keep, header, std::chrono::system_clock::now());
}

Started start_at(const fs::path& folder, size_t keep, std::string_view header,
                 std::chrono::system_clock::time_point now) {
    Started out;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        out.error = fsutil::error_text(ec);
        return out;
    }
    auto created = create_new(folder, file_stamp(now), out.error);
    if (!created) return out;
    auto [path, fd] = *created;
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        out.error = fsutil::os_error_text(errno);
        ::close(fd);
        return out;
    }
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    std::string first(header);
    first += '\n';
    // Cleared so that a short write that sets no errno still reports EIO.
    errno = 0;
    if (std::fwrite(first.data(), 1, first.size(), f) != first.size() || std::fflush(f) != 0) {
        out.error = fsutil::os_error_text(errno ? errno : EIO);
        std::fclose(f);
        return out;
    }
    {
        // The header is already on disk here. A failure above leaves any earlier log installed and
        // open.
        std::lock_guard lock(g_mu);
        if (g_log) close_open(*g_log);
        g_log = Open{path, f};
    }
    prune(folder, path, keep);
    out.path = path;
    return out;
}

void write(std::string_view tag, std::string_view text) {
    std::lock_guard lock(g_mu);
    if (!g_log || !g_log->file) return;
    std::string line = clock_text(std::chrono::system_clock::now());
    line += ' ';
    line += tag;
    // Pad by characters, not bytes, so a non-ASCII tag still fills four columns.
    size_t chars = 0;
    // Counts bytes that are not UTF-8 continuation bytes: a three-byte tag character counts once
    // and gets three spaces of padding. A tag of four or more characters gets none.
    for (char c : tag) chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    for (; chars < 4; ++chars) line += ' ';
    line += ' ';
    for (char c : text) {
        line += c;
        // Each line break in the text is followed by 20 spaces. A trailing line break therefore
        // yields a line of spaces.
        if (c == '\n') line.append(20, ' ');
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), g_log->file);
    // Flushed per line so the file is complete up to the last write.
    std::fflush(g_log->file);
}

void finish() {
    // Written before taking the lock: write locks g_mu itself, and std::mutex is not recursive.
    write("", i18n::pick("── 正常結束 ──", "── Exited normally ──"));
    std::lock_guard lock(g_mu);
    if (g_log) close_open(*g_log);
    g_log.reset();
}

}  // namespace logfile
