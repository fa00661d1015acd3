#include "project.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace project {

namespace {

bool char_boundary(std::string_view s, size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

}  // namespace

Show Show::from_settings(const model::Settings& s) {
    return Show{s.fps, s.host, s.port, s.opts.clone(), s.cues};
}

void Show::apply_to(model::Settings& s) && {
    s.fps = fps;
    s.host = std::move(host);
    s.port = port;
    s.opts = std::move(opts);
    s.cues = std::move(cues);
}

std::string display_name(const std::optional<std::string>& path) {
    if (!path) return UNTITLED_NAME;
    auto name = fsutil::file_name(*path);
    if (!name) return NAMELESS_NAME;
    return fsutil::lossy_utf8(fsutil::stem(*name));
}

void push_recent(std::vector<std::string>& recent, std::string_view path) {
    std::erase_if(recent, [&](const std::string& p) { return fsutil::same_path(p, path); });
    recent.insert(recent.begin(), std::string(path));
    if (recent.size() > RECENT_MAX) recent.resize(RECENT_MAX);
}

bool is_project_file(std::string_view path) {
    auto name = fsutil::file_name(path);
    if (!name) return false;
    auto ext = fsutil::extension(*name);
    return ext && (*ext == EXTENSION || *ext == OLD_EXTENSION);
}

// ---- History ----

void History::record(const Cues& before, std::string_view key) { record_at(before, key, Clock::now()); }

void History::record_at(const Cues& before, std::string_view key, Clock::time_point now) {
    bool merge = false;
    if (last_key && *last_key == key) {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(now - last_time, Clock::duration{0}));
        merge = gap < MERGE_WINDOW;
    }
    last_key = std::string(key);
    last_time = now;
    redo_stack.clear();
    if (merge) return;
    if (!undo_stack.empty() && model::Cue::eq(undo_stack.back(), before)) return;
    undo_stack.push_back(before);
    if (undo_stack.size() > HISTORY_CAP) undo_stack.erase(undo_stack.begin());
}

std::optional<History::Cues> History::undo(const Cues& current) {
    last_key.reset();
    if (undo_stack.empty()) return std::nullopt;
    Cues out = std::move(undo_stack.back());
    undo_stack.pop_back();
    redo_stack.push_back(current);
    return out;
}

std::optional<History::Cues> History::redo(const Cues& current) {
    last_key.reset();
    if (redo_stack.empty()) return std::nullopt;
    Cues out = std::move(redo_stack.back());
    redo_stack.pop_back();
    undo_stack.push_back(current);
    return out;
}

void History::clear() {
    undo_stack.clear();
    redo_stack.clear();
    last_key.reset();
}

// ---- Stamps ----

std::string backup_stamp(std::chrono::system_clock::time_point t) {
    auto ms_total = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    auto secs = static_cast<std::time_t>(ms_total >= 0 ? ms_total / 1000 : (ms_total - 999) / 1000);
    int ms = static_cast<int>(ms_total - static_cast<long long>(secs) * 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s-%03d", date, ms);
    return out;
}

std::string pretty_stamp(std::string_view stamp) {
    if (stamp.size() < 15 || stamp[8] != '-') return std::string(stamp);
    for (size_t i : {4, 6, 8, 9, 11, 13, 15}) {
        if (!char_boundary(stamp, i)) return std::string(stamp);
    }
    std::string out;
    out.append(stamp.substr(4, 2)).append("/").append(stamp.substr(6, 2)).append(" ");
    out.append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":");
    out.append(stamp.substr(13, 2));
    return out;
}

}  // namespace project
