/*
 * Finds the per-user data folder from the environment, moves an earlier folder's contents into it
 * once, and reads and writes the settings file there or at a path given on the command line.
 * DataDir::get runs the move on first use under its mutex and caches the answer. settings_path,
 * backups_dir and logs_root build on that answer. Loading tries three sources in order, and every
 * failure ends in default settings, with a note when a damaged file was copied aside. Saving goes
 * through fsutil::replace_file with a temporary file beside the target.
 */
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "i18n.h"
#include "json.h"
#include "model_json.h"

namespace model {

namespace fs = std::filesystem;

std::optional<fs::path> data_dir(std::string_view name) {
    const char* home = std::getenv("HOME");
#ifdef __APPLE__
    // Only HOME is used on Apple platforms; XDG_DATA_HOME is not looked at there.
    if (!home) return std::nullopt;
    return fs::path(home) / "Library/Application Support" / name;
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. For example, "data" falls through to
    // "$HOME/.local/share/<name>".
    if (xdg && xdg[0] == '/') return fs::path(xdg) / name;
    if (!home) return std::nullopt;
    return fs::path(home) / ".local/share" / name;
#endif
}

fsutil::Status copy_dir_all(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    // This succeeds without error when dst already exists, so copying into an existing folder goes
    // on.
    fs::create_directories(dst, ec);
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    fs::directory_iterator it(src, ec);
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
        // symlink_status looks at the entry itself, so a link to a folder is neither copied nor
        // followed, and a link loop cannot recurse.
        fs::file_type kind = it->symlink_status(ec).type();
        if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
        fs::path to = dst / it->path().filename();
        if (kind == fs::file_type::regular) {
            if (auto s = fsutil::copy_file(it->path(), to); !s) return s;
        } else if (kind == fs::file_type::directory) {
            if (auto s = copy_dir_all(it->path(), to); !s) return s;
        }
    }
    // Catches an error set by the last increment when the loop ended on it instead of reaching the
    // check at the top.
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    return fsutil::Done{};
}

namespace {

// Fills the migrating folder; an error text or nothing.
std::optional<std::string> copy_into(const fs::path& legacy, const fs::path& tmp) {
    std::error_code ec;
    fs::create_directories(tmp, ec);
    if (ec) return fsutil::error_text(ec);
    // Only these three entries move. The earlier version's settings.json stays behind, and
    // load_earlier_version still reads it while the new folder has no settings file.
    for (const char* name : {"settings-v2.json", "backups", "logs"}) {
        fs::path src = legacy / name;
        fs::path dst = tmp / name;
        // fs::status follows links, unlike copy_dir_all. An entry that is missing, or neither
        // folder nor regular file, is passed over.
        fs::file_status st = fs::status(src, ec);
        if (fs::is_directory(st)) {
            if (auto s = copy_dir_all(src, dst); !s) return s.error();
        } else if (fs::is_regular_file(st)) {
            if (auto s = fsutil::copy_file(src, dst); !s) return s.error();
        }
    }
    return std::nullopt;
}

}  // namespace

fs::path migrate_data_dir(const fs::path& fresh, const fs::path& legacy) {
    std::error_code ec;
    // Once fresh exists the move is over for good. An error while checking counts as absent and
    // lets the move be tried.
    if (fs::exists(fresh, ec)) return fresh;
    if (!fs::is_directory(legacy, ec)) return fresh;
    auto tmp_text = fsutil::with_extension(fresh.native(), "migrating");
    fs::path tmp = tmp_text ? fs::path(*tmp_text) : fs::path(fresh.native() + ".migrating");
    // Clears what an interrupted attempt left, so the copy starts from an empty folder.
    fs::remove_all(tmp, ec);
    auto err = copy_into(legacy, tmp);
    if (!err) {
        // fresh appears only complete. A stop before the rename leaves just the .migrating folder,
        // which the next attempt removes.
        fs::rename(tmp, fresh, ec);
        if (!ec) return fresh;
        err = fsutil::error_text(ec);
    }
    std::fprintf(stderr, "資料夾搬移失敗,沿用 %s:%s\n", legacy.c_str(), err->c_str());
    // legacy is never written, so falling back to it loses nothing. The partial copy goes, and the
    // move is tried again on a later start while fresh is absent.
    fs::remove_all(tmp, ec);
    return legacy;
}

const std::optional<fs::path>& DataDir::get() {
    std::lock_guard lock(mu_);
    // known_ makes the move run once per process even when the answer is none. The mutex keeps two
    // first callers from migrating at once.
    if (!known_) {
        auto fresh = data_dir(DATA_FOLDER_NAME);
        auto legacy = data_dir(LEGACY_FOLDER_NAME);
        // Both lookups read the same environment, so they are present or absent together; none
        // means no home folder.
        dir_ = fresh && legacy ? std::optional(migrate_data_dir(*fresh, *legacy)) : std::nullopt;
        known_ = true;
    }
    // The reference points into this object and stays valid, though reset changes what it holds.
    return dir_;
}

void DataDir::reset() {
    std::lock_guard lock(mu_);
    known_ = false;
    dir_.reset();
}

std::optional<fs::path> settings_path() {
    const auto& dir = DATA_DIR.get();
    if (!dir) return std::nullopt;
    return *dir / SETTINGS_FILE_NAME;
}

std::optional<fs::path> backups_dir() {
    const auto& dir = DATA_DIR.get();
    if (!dir) return std::nullopt;
    return *dir / "backups";
}

std::optional<fs::path> folder_beside(const fs::path& settings_file, std::string_view name) {
    auto parent = fsutil::parent(settings_file.native());
    if (!parent) return std::nullopt;
    return fs::path(fsutil::join(*parent, name));
}

std::optional<fs::path> backups_root(const std::optional<fs::path>& settings_arg) {
    return settings_arg ? folder_beside(*settings_arg, "backups") : backups_dir();
}

std::optional<fs::path> logs_root(const std::optional<fs::path>& settings_arg) {
    if (settings_arg) return folder_beside(*settings_arg, "logs");
    const auto& dir = DATA_DIR.get();
    if (!dir) return std::nullopt;
    return *dir / "logs";
}

namespace {

LoadedSettings defaults(std::optional<std::string> note = std::nullopt) {
    return LoadedSettings{Settings::defaults(), std::move(note)};
}

std::string shown(const fs::path& p) { return json::to_utf8_lossy(p.native()); }

LoadedSettings load_explicit(const fs::path& file) {
    auto text = fsutil::read_text(file);
    std::string error;
    if (text) {
        auto read = model_json::from_text<Settings>(*text);
        if (read) return LoadedSettings{std::move(*read), std::nullopt};
        error = read.error().text;
    } else if (fs::is_regular_file(file) && text.error() == fsutil::INVALID_UTF8) {
        error = text.error();
    } else {
        return defaults();
    }
    // Keep what the user gave us: the next save would otherwise replace it with the defaults.
    fs::path copy = file.native() + ".bad";
    // For example, "show.json" is copied to "show.json.bad". When that copy fails, the note says
    // the defaults are used without naming a copy.
    if (fsutil::copy_file(file, copy)) return defaults(i18n::msg_settings_file_unreadable_backed_up(shown(copy), error));
    return defaults(i18n::msg_settings_unreadable_defaults(error));
}

std::optional<LoadedSettings> load_data_folder_file() {
    auto path = settings_path();
    if (!path) return std::nullopt;
    auto text = fsutil::read_text(*path);
    std::string e;
    if (text) {
        auto read = model_json::from_text<Settings>(*text);
        if (read) return LoadedSettings{std::move(*read), std::nullopt};
        e = read.error().text;
    } else if (text.error() == fsutil::INVALID_UTF8 && fs::is_regular_file(*path)) {
        // Not text, yet it may hold an untitled show's cues: kept aside like any damaged file.
        e = text.error();
    } else {
        // Missing, or unreadable for another reason: none, so load_settings goes on to the earlier
        // version's file.
        return std::nullopt;
    }
    // The copy's name comes from fsutil::with_extension, and a name it cannot form skips the copy.
    auto bad = fsutil::with_extension(path->native(), "json.bad");
    if (bad && fsutil::copy_file(*path, *bad)) return defaults(i18n::msg_settings_unreadable_backed_up(e));
    return defaults(i18n::msg_settings_unreadable_defaults(e));
}

LoadedSettings load_earlier_version() {
    auto folder = data_dir(LEGACY_FOLDER_NAME);
    // A missing folder, unreadable file or unparsable text here gives plain defaults with no note.
    if (!folder) return defaults();
    auto text = fsutil::read_text(*folder / LEGACY_SETTINGS_FILE_NAME);
    if (!text) return defaults();
    auto read = model_json::from_text<Settings>(*text);
    if (!read) return defaults();
    Settings s = std::move(*read);
    s.device.clear();  // the earlier version's device names do not carry over
    sort_cues(s.cues);
    auto n = static_cast<i18n::Num>(s.cues.size());
    return LoadedSettings{std::move(s), i18n::msg_imported_old_version(n)};
}

}  // namespace

LoadedSettings load_settings(const std::optional<fs::path>& explicit_file) {
    // An explicit file never falls back to the data folder; even when it is missing, the result is
    // the defaults.
    if (explicit_file) return load_explicit(*explicit_file);
    if (auto loaded = load_data_folder_file()) return std::move(*loaded);
    return load_earlier_version();
}

fsutil::Status save_settings(const Settings& settings, const std::optional<fs::path>& explicit_file) {
    using fsutil::Status;
    // Without an explicit file, the target comes through DATA_DIR, so a save can be what first
    // runs the folder move.
    std::optional<fs::path> target = explicit_file ? explicit_file : settings_path();
    if (!target) return Status::fail(i18n::pick("找不到使用者資料夾", "User data folder not found"));
    // A bare file name has an empty parent, the working folder, which needs no creating.
    if (auto parent = fsutil::parent(target->native()); parent && !parent->empty()) {
        std::error_code ec;
        fs::create_directories(*parent, ec);
        if (ec) return Status::fail(fsutil::error_text(ec));
    }
    auto tmp = fsutil::with_extension(target->native(), "json.tmp");
    // When no temporary name can be formed, the error is reported with the EISDIR "is a directory"
    // text.
    if (!tmp) return Status::fail(fsutil::os_error_text(EISDIR));
    auto text = model_json::to_text(settings, true);
    if (!text) return Status::fail(text.error().text);
    return fsutil::replace_file(*target, *tmp, *text);
}

}  // namespace model
