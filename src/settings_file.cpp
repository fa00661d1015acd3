#include "settings_file.h"

#include <cstdio>
#include <cstdlib>

namespace model {

namespace fs = std::filesystem;

std::optional<fs::path> data_dir(std::string_view name) {
    const char* home = std::getenv("HOME");
#ifdef __APPLE__
    if (!home) return std::nullopt;
    return fs::path(home) / "Library/Application Support" / name;
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / name;
    if (!home) return std::nullopt;
    return fs::path(home) / ".local/share" / name;
#endif
}

fsutil::Status copy_dir_all(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    fs::directory_iterator it(src, ec);
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
        fs::file_type kind = it->symlink_status(ec).type();
        if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
        fs::path to = dst / it->path().filename();
        if (kind == fs::file_type::regular) {
            if (auto s = fsutil::copy_file(it->path(), to); !s) return s;
        } else if (kind == fs::file_type::directory) {
            if (auto s = copy_dir_all(it->path(), to); !s) return s;
        }
    }
    if (ec) return fsutil::Status::fail(fsutil::error_text(ec));
    return fsutil::Done{};
}

namespace {

// Fills the migrating folder; an error text or nothing.
std::optional<std::string> copy_into(const fs::path& legacy, const fs::path& tmp) {
    std::error_code ec;
    fs::create_directories(tmp, ec);
    if (ec) return fsutil::error_text(ec);
    for (const char* name : {"settings-v2.json", "backups", "logs"}) {
        fs::path src = legacy / name;
        fs::path dst = tmp / name;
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
    if (fs::exists(fresh, ec)) return fresh;
    if (!fs::is_directory(legacy, ec)) return fresh;
    auto tmp_text = fsutil::with_extension(fresh.native(), "migrating");
    fs::path tmp = tmp_text ? fs::path(*tmp_text) : fs::path(fresh.native() + ".migrating");
    fs::remove_all(tmp, ec);
    auto err = copy_into(legacy, tmp);
    if (!err) {
        fs::rename(tmp, fresh, ec);
        if (!ec) return fresh;
        err = fsutil::error_text(ec);
    }
    std::fprintf(stderr, "資料夾搬移失敗,沿用 %s:%s\n", legacy.c_str(), err->c_str());
    fs::remove_all(tmp, ec);
    return legacy;
}

const std::optional<fs::path>& DataDir::get() {
    std::lock_guard lock(mu_);
    if (!known_) {
        auto fresh = data_dir(DATA_FOLDER_NAME);
        auto legacy = data_dir(LEGACY_FOLDER_NAME);
        dir_ = fresh && legacy ? std::optional(migrate_data_dir(*fresh, *legacy)) : std::nullopt;
        known_ = true;
    }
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

}  // namespace model
