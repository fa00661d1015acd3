/*
 * Converts shows between the settings and JSON project files, and hashes their compact text. Also
 * keeps the recent list, undo history and stamped backups. Reading checks the "format" marker,
 * then reads the FileFormat record twice: once for the marker and version, then for every key.
 * write_backup skips a show whose hash matches the newest backup, finds a free stamp name, writes
 * through `write`, then prunes the oldest files beyond BACKUPS_KEEP. History holds cue list
 * snapshots on two stacks; quick edits under one key merge, and a gesture that ends where it began
 * is rolled back.
 */
#include "project.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <thread>

#include "i18n.h"
#include "json.h"
#include "model_json.h"

namespace project {

namespace {

namespace fs = std::filesystem;

// True at the end of the string or at any byte that is not a UTF-8 continuation byte (10xxxxxx),
// so cutting at i never splits a character.
bool char_boundary(std::string_view s, size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

// A path as it stands in a message.
std::string shown(const fs::path& p) { return json::to_utf8_lossy(p.native()); }

// Both compact_text, and so the hash, and to_text write through this one function. The key order
// therefore shapes both every hash and every saved file.
void write_show_keys(json::Writer& w, const Show& show) {
    w.key("fps");
    model_json::write(w, show.fps);
    w.key("host");
    w.string(show.host);
    w.key("port");
    w.u64(show.port);
    w.key("opts");
    model_json::write(w, show.opts);
    w.key("cues");
    model_json::write(w, show.cues);
}

// Position k here is the index the record callbacks receive. The masks passed to in.record set one
// bit per position, so 0x03 covers format and version and 0x7f covers all seven keys.
constexpr std::string_view FILE_KEYS[] = {"format", "version", "fps", "host", "port", "opts", "cues"};

// The show's keys are read as captured content, as the file's reader always has.
template <class F>
json::Status from_capture(json::In& in, F read) {
    json::Value v;
    if (json::Status s = in.value(v); !s) return s;
    json::In captured(v, json::Route::Captured);
    return read(captured);
}

json::Status read_file_format(const json::Value& top, Show& show) {
    json::In in(top, json::Route::Parsed);
    std::string format;
    uint32_t version = 0;  // any version reads like version 1
    auto field = [&](size_t k, json::In& v) -> json::Status {
        switch (k) {
            case 0: return v.string(format);
            case 1: return v.u32(version);
            case 2: return from_capture(v, [&](json::In& c) { return model_json::read(c, show.fps); });
            case 3: return from_capture(v, [&](json::In& c) { return c.string(show.host); });
            case 4: return from_capture(v, [&](json::In& c) { return c.u16(show.port); });
            case 5: return from_capture(v, [&](json::In& c) { return model_json::read(c, show.opts); });
            // The default branch handles index 6, "cues".
            default: return from_capture(v, [&](json::In& c) { return model_json::read(c, show.cues); });
        }
    };
    // The marker and the version are judged first, whatever the show's keys hold.
    auto head = [&](size_t k, json::In& v) -> json::Status { return k < 2 ? field(k, v) : json::Status{}; };
    if (json::Status s = in.record("FileFormat", FILE_KEYS, head, 0x03); !s) return s;
    // The second pass reads format and version again, together with every show key, filling
    // `show`.
    return in.record("FileFormat", FILE_KEYS, field, 0x7f);  // every key required
}

}  // namespace

Show Show::from_settings(const model::Settings& s) {
    return Show{s.fps, s.host, s.port, s.opts.clone(), s.cues};
}

// Rvalue-qualified, so callers must write std::move(show).apply_to(s). host, opts and cues are
// moved out of the Show.
void Show::apply_to(model::Settings& s) && {
    s.fps = fps;
    s.host = std::move(host);
    s.port = port;
    s.opts = std::move(opts);
    s.cues = std::move(cues);
}

uint64_t fnv1a64(std::string_view bytes) {
    // The FNV-1a 64 offset basis and prime. Each byte is XORed in, then multiplied, wrapping
    // modulo 2^64. An empty input returns the offset basis itself.
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string Show::compact_text() const {
    // false selects compact output. The hash therefore depends only on the show's values, never on
    // the pretty layout of a saved file.
    json::Writer w(false);
    w.begin_object();
    write_show_keys(w, *this);
    w.end_object();
    return w.text();
}

uint64_t Show::hash() const { return fnv1a64(compact_text()); }

std::string to_text(const Show& show) {
    json::Writer w(true);
    w.begin_object();
    w.key("format");
    w.string(FORMAT);
    w.key("version");
    w.u64(1);
    write_show_keys(w, show);
    w.end_object();
    return w.text();
}

Result<Show> from_text(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return Result<Show>::fail(i18n::msg_not_json(parsed.error().text));
    const json::Value& top = *parsed;
    // A top-level array is the shape export_cues writes, so the message points to the cue list's
    // import instead.
    if (top.is_array()) {
        return Result<Show>::fail(i18n::pick("這是 cue 表匯出檔，請用 Cue 表的「匯入」",
                                             "This is a cue list export; use Import in the cue list"));
    }
    // A top level that is not an object, a missing "format", or one that is not a string all give
    // the same "not a project file" message.
    const json::Value* format = top.is_object() ? top.find("format") : nullptr;
    if (!format || !format->as_string() || *format->as_string() != FORMAT) {
        return Result<Show>::fail(i18n::pick("不是 BRELLOX 的專案檔", "Not a BRELLOX project file"));
    }
    Show show;
    if (json::Status s = read_file_format(top, show); !s) {
        return Result<Show>::fail(i18n::msg_unreadable_project(s.error().text));
    }
    // Cues are sorted here, so callers get them ordered whatever order the file stored.
    model::sort_cues(show.cues);
    return show;
}

Result<Show> read(const fs::path& path) {
    auto text = fsutil::read_text(path);
    if (!text) return Result<Show>::fail(i18n::msg_cannot_read(shown(path), text.error()));
    return from_text(*text);
}

Status write(const fs::path& path, const Show& show) {
    // The temporary file sits beside the target with the extension replaced. If with_extension
    // gives none, the failure is reported with EISDIR's text.
    auto tmp = fsutil::with_extension(path.native(), std::string(EXTENSION) + ".tmp");
    if (!tmp) return Status::fail(i18n::msg_cannot_write(shown(path), fsutil::os_error_text(EISDIR)));
    auto done = fsutil::replace_file(path, *tmp, to_text(show));
    if (!done) return Status::fail(i18n::msg_cannot_write(shown(path), done.error()));
    return fsutil::Done{};
}

std::string display_name(const std::optional<std::string>& path) {
    // No path gives the untitled name. A path without a file name gives the nameless name.
    // Otherwise the stem is converted lossily to UTF-8, so "/a/show.brlx" gives "show".
    if (!path) return UNTITLED_NAME;
    auto name = fsutil::file_name(*path);
    if (!name) return NAMELESS_NAME;
    return json::to_utf8_lossy(fsutil::stem(*name));
}

void push_recent(std::vector<std::string>& recent, std::string_view path) {
    // Removing first and then inserting moves an existing entry to the front instead of
    // duplicating it. For example, [A,B,C] plus B gives [B,A,C]. A ninth distinct path pushes out
    // the last one.
    std::erase_if(recent, [&](const std::string& p) { return fsutil::same_path(p, path); });
    recent.insert(recent.begin(), std::string(path));
    if (recent.size() > RECENT_MAX) recent.resize(RECENT_MAX);
}

bool is_project_file(std::string_view path) {
    auto name = fsutil::file_name(path);
    if (!name) return false;
    auto ext = fsutil::extension(*name);
    // The comparison is exact, so the extension must match "brlx" or "quillon" byte for byte.
    return ext && (*ext == EXTENSION || *ext == OLD_EXTENSION);
}

// ---- History ----

void History::record(const Cues& before, std::string_view key) { record_at(before, key, Clock::now()); }

void History::record_at(const Cues& before, std::string_view key, Clock::time_point now) {
    // A record under the same key within 800 ms of the previous record pushes nothing. Records
    // under "name" at 0, 500 and 1200 ms push only once, because each gap is measured from the
    // previous record, not from the first.
    bool merge = false;
    if (last_key && *last_key == key) {
        // If the clock reads earlier than last_time, the gap counts as zero, so the record merges.
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(now - last_time, Clock::duration{0}));
        merge = gap < MERGE_WINDOW;
    }
    last_key = std::string(key);
    last_time = now;
    // Another field's edit: the gesture's own end was lost (its field stopped being drawn).
    if (gesture_ && gesture_->key != key) gesture_.reset();
    // The gesture's first record saves the redo stack before it is cleared, so end_gesture can
    // bring it back.
    if (gesture_ && !gesture_->recorded) {
        gesture_->redo = std::move(redo_stack);
        gesture_->recorded = true;
    }
    // Every record clears redo, merged ones included.
    redo_stack.clear();
    if (merge) return;
    // A snapshot equal to the top of the undo stack is not pushed a second time.
    if (!undo_stack.empty() && model::Cue::eq(undo_stack.back(), before)) return;
    undo_stack.push_back(before);
    // pushed counts the gesture's own steps. Once it reaches HISTORY_CAP the gesture is forgotten,
    // and its end does nothing.
    if (gesture_ && ++gesture_->pushed >= HISTORY_CAP) gesture_.reset();
    // Past 200 snapshots the oldest is dropped. During a gesture it is kept in `dropped`, so
    // end_gesture can put it back at the bottom.
    if (undo_stack.size() > HISTORY_CAP) {
        if (gesture_) gesture_->dropped.push_back(std::move(undo_stack.front()));
        undo_stack.erase(undo_stack.begin());
    }
}

void History::begin_gesture(const Cues& current, std::string_view key) {
    gesture_.emplace();
    gesture_->key = key;
    gesture_->start = current;
}

void History::end_gesture(const Cues& current, std::string_view key) {
    // An end with no open gesture, or under another key, is ignored.
    if (!gesture_ || gesture_->key != key) return;
    Gesture g = std::move(*gesture_);
    gesture_.reset();
    // The gesture is rolled back only if it recorded something and the list is back to where it
    // began. Otherwise its steps stay as ordinary history.
    if (!g.recorded || !model::Cue::eq(current, g.start)) return;
    // This pops the gesture's own steps, never more than the stack holds. It then restores the
    // dropped oldest steps at the bottom and the saved redo stack. For example, [A,B] with C and D
    // pushed during the gesture returns to [A,B].
    undo_stack.resize(undo_stack.size() - std::min(g.pushed, undo_stack.size()));
    undo_stack.insert(undo_stack.begin(), std::make_move_iterator(g.dropped.begin()),
                      std::make_move_iterator(g.dropped.end()));
    redo_stack = std::move(g.redo);
    // Clearing last_key makes the next edit under the same key start a new step instead of merging
    // into the removed ones.
    last_key.reset();
}

std::optional<History::Cues> History::undo(const Cues& current) {
    // Undo and redo forget any open gesture and the merge key, so the next edit records a fresh
    // step.
    gesture_.reset();
    last_key.reset();
    if (undo_stack.empty()) return std::nullopt;
    Cues out = std::move(undo_stack.back());
    undo_stack.pop_back();
    // `current` goes onto the redo stack, so an undo followed by a redo returns the same list.
    redo_stack.push_back(current);
    return out;
}

std::optional<History::Cues> History::redo(const Cues& current) {
    gesture_.reset();
    last_key.reset();
    if (redo_stack.empty()) return std::nullopt;
    Cues out = std::move(redo_stack.back());
    redo_stack.pop_back();
    undo_stack.push_back(current);
    return out;
}

void History::clear() {
    gesture_.reset();
    undo_stack.clear();
    redo_stack.clear();
    last_key.reset();
}

// ---- Backups ----

// A project saved as "..brlx" or "...brlx" is named "." or "..": as a folder that would put its
// backups, and the pruning, into the root itself or above it.
fs::path backup_folder(const fs::path& root, const std::optional<std::string>& project) {
    std::string name = display_name(project);
    if (name == "." || name == "..") name = NAMELESS_NAME;
    return root / name;
}

std::vector<Backup> list_backups(const fs::path& root, const std::optional<std::string>& project) {
    fs::path folder = backup_folder(root, project);
    std::vector<Backup> out;
    std::error_code ec;
    // Any error opening the folder, a missing folder included, gives an empty list.
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // If an increment fails, the listing stops and keeps the entries already gathered.
        if (ec) break;
        const fs::path& p = it->path();
        if (!is_project_file(p.native())) continue;
        auto name = fsutil::file_name(p.native());
        Backup b{p, json::to_utf8_lossy(fsutil::stem(*name)), 0};
        // A backup that cannot be read is still listed, with cue_count 0.
        if (auto show = read(p)) b.cue_count = show->cues.size();
        out.push_back(std::move(b));
    }
    // Stamps compare as strings. backup_stamp's fixed-width digits, largest unit first, make that
    // order newest first. stable_sort keeps the directory order among equal stamps.
    std::stable_sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
    return out;
}

Result<std::optional<fs::path>> write_backup(const fs::path& root, const std::optional<std::string>& project,
                                             const Show& show) {
    return write_backup(root, project, show, [] { return std::chrono::system_clock::now(); });
}

Result<std::optional<fs::path>> write_backup(const fs::path& root, const std::optional<std::string>& project,
                                             const Show& show, const WallClock& now) {
    using Out = Result<std::optional<fs::path>>;
    fs::path folder = backup_folder(root, project);
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(folder, ec);
    if (ec) return Out::fail(fsutil::error_text(ec));
    auto listing = list_backups(root, project);
    if (!listing.empty()) {
        auto newest = read(listing.front().path);
        // If the hash matches the newest backup, nothing is written and the result is success with
        // no path. An unreadable newest backup does not prevent the write.
        if (newest && newest->hash() == show.hash()) return std::optional<fs::path>();
    }
    // The name is recomputed from now() on each try, so a new millisecond gives a new stamp.
    auto path_at = [&] { return folder / (backup_stamp(now()) + "." + std::string(EXTENSION)); };
    fs::path path = path_at();
    // A name already taken waits for the next millisecond; an entry that cannot even be looked at
    // is left to the write to report. A clock that never moves on gives up instead of overwriting.
    for (int tries = 0;; ++tries) {
        // symlink_status looks at a link itself, so a dangling symlink counts as a taken name.
        auto kind = fs::symlink_status(path, ec).type();
        if (kind == fs::file_type::not_found || kind == fs::file_type::none) break;
        // With at least 1 ms of sleep per try, giving up takes at least ten seconds.
        if (tries == 10000) return Out::fail(i18n::msg_cannot_write(shown(path), fsutil::os_error_text(EEXIST)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        path = path_at();
    }
    if (auto s = write(path, show); !s) return Out::fail(s.error());
    // Keep the newest by stamp, but never the file just written: a clock set back makes it sort last.
    auto after = list_backups(root, project);
    if (after.size() > BACKUPS_KEPT) {
        size_t drop = after.size() - BACKUPS_KEPT;
        // The walk runs from the back of the newest-first list, so the oldest go first. It removes
        // until the count is back to 20 and ignores removal errors. With 22 entries, the two
        // oldest go, skipping the new file if it is among them.
        for (auto it = after.rbegin(); it != after.rend() && drop > 0; ++it) {
            if (it->path == path) continue;
            fs::remove(it->path, ec);
            --drop;
        }
    }
    return std::optional<fs::path>(path);
}

// ---- Stamps ----

std::string backup_stamp(std::chrono::system_clock::time_point t) {
    // floor rounds toward negative infinity, so times before the epoch keep whole, lower
    // milliseconds.
    auto ms_total = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Seconds are rounded down even for negative counts, which keeps ms in 0..999. For example,
    // ms_total -1 gives secs -1 and ms 999.
    auto secs = static_cast<std::time_t>(ms_total >= 0 ? ms_total / 1000 : (ms_total - 999) / 1000);
    int ms = static_cast<int>(ms_total - static_cast<long long>(secs) * 1000);
    std::tm tm{};
    // localtime_r converts to the local time zone into a caller-owned tm.
    localtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &tm);
    char out[48];
    // The milliseconds are zero-padded to three digits, so 45 ms ends the stamp with "-045".
    std::snprintf(out, sizeof out, "%s-%03d", date, ms);
    return out;
}

std::string pretty_stamp(std::string_view stamp) {
    // At least 15 bytes and a '-' at index 8 are required. The digits themselves are not checked.
    if (stamp.size() < 15 || stamp[8] != '-') return std::string(stamp);
    // Each cut point must fall on a UTF-8 character boundary, so non-ASCII input comes back whole
    // instead of split.
    for (size_t i : {4, 6, 8, 9, 11, 13, 15}) {
        if (!char_boundary(stamp, i)) return std::string(stamp);
    }
    std::string out;
    // Takes bytes 4–5 and 6–7 as month and day, then 9–14 as hours, minutes and seconds. The year
    // and the milliseconds are left out.
    out.append(stamp.substr(4, 2)).append("/").append(stamp.substr(6, 2)).append(" ");
    out.append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":");
    out.append(stamp.substr(13, 2));
    return out;
}

}  // namespace project

namespace model {

std::string export_cues(const std::vector<Cue>& cues) {
    auto text = model_json::to_text(cues, true);
    // If to_text gives none, the export is "[]".
    return text ? std::move(*text) : std::string("[]");
}

fsutil::Result<std::vector<Cue>> import_cues(std::string_view text) {
    using Out = fsutil::Result<std::vector<Cue>>;
    auto parsed = json::parse(text);
    if (!parsed) return Out::fail(i18n::msg_not_json(parsed.error().text));
    const json::Array* items = parsed->as_array();
    if (!items) return Out::fail(i18n::pick("格式不對：最外層要是陣列", "Wrong format: top level must be an array"));
    std::vector<Cue> cues;
    cues.reserve(items->size());
    for (const json::Value& item : *items) {
        auto cue = model_json::from_value<Cue>(item, json::Route::Parsed);
        // The first element that fails stops the import, and no cues are returned.
        if (!cue) return Out::fail(i18n::msg_unreadable_entry(cue.error().text));
        Cue c = std::move(*cue);
        // Each imported cue's id is replaced with new_cue_id(), whatever the file held.
        c.id = new_cue_id();
        // Zero values are raised to 1; values of 1 or more stay as they are.
        c.deck = std::max<uint32_t>(c.deck, 1);
        c.layer = std::max<uint32_t>(c.layer, 1);
        c.column = std::max<uint32_t>(c.column, 1);
        cues.push_back(std::move(c));
    }
    sort_cues(cues);
    return cues;
}

}  // namespace model
