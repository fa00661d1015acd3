#pragma once
// The per-user data folder (with its one-time move from the earlier product's folder) and the
// settings file in it, or the file given on the command line.
//
// The data folder: on macOS "Library/Application Support/BRELLOX" in the home folder; elsewhere
// "BRELLOX" in $XDG_DATA_HOME when that is an absolute path, else in "~/.local/share".
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fsutil.h"
#include "model.h"

namespace model {

inline constexpr std::string_view DATA_FOLDER_NAME = "BRELLOX";
inline constexpr std::string_view LEGACY_FOLDER_NAME = "Quillon";
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings-v2.json";
inline constexpr std::string_view LEGACY_SETTINGS_FILE_NAME = "settings.json";

// The folder `name` in the per-user data location; none when the home folder is unknown.
// Nothing is checked or created.
std::optional<std::filesystem::path> data_dir(std::string_view name);

// Moves the earlier folder's settings, backups and logs into `fresh` once (through a
// "<fresh>.migrating" folder and a rename). Returns the folder to use: `fresh`, or `legacy` when
// the move failed (a line goes to standard error). `legacy` itself is never changed.
std::filesystem::path migrate_data_dir(const std::filesystem::path& fresh, const std::filesystem::path& legacy);

// Copies regular files and folders under `src` into `dst`; links and other kinds are skipped.
// Stops at the first error, which it returns as a system error text.
fsutil::Status copy_dir_all(const std::filesystem::path& src, const std::filesystem::path& dst);

// The process's data folder after the migration step, computed on first use and then fixed.
class DataDir {
public:
    const std::optional<std::filesystem::path>& get();
    // Tests only: forget the value so the next use computes it again.
    void reset();

private:
    std::mutex mu_;
    bool known_ = false;
    std::optional<std::filesystem::path> dir_;
};
inline DataDir DATA_DIR;

// DATA_DIR joined with "settings-v2.json" or "backups"; none without a data folder.
std::optional<std::filesystem::path> settings_path();
std::optional<std::filesystem::path> backups_dir();

// The folder `name` beside a settings file given on the command line: "backups" for "show.json"
// (the working folder), "/a/backups" for "/a/show.json"; none when the path has no parent ("", "/").
std::optional<std::filesystem::path> folder_beside(const std::filesystem::path& settings_file, std::string_view name);
// Where backups and show logs go: beside `settings_arg` when one was given, else in the data folder.
std::optional<std::filesystem::path> backups_root(const std::optional<std::filesystem::path>& settings_arg);
std::optional<std::filesystem::path> logs_root(const std::optional<std::filesystem::path>& settings_arg);

struct LoadedSettings {
    Settings settings;
    std::optional<std::string> note;  // a ready-made log line for the user
};

// The settings from `explicit_file`, or from the data folder (then from the earlier version's file
// once). Never fails: unreadable settings give the defaults. A file that is there but does not read
// as settings is first copied aside (".bad"), so the next save cannot destroy it; the note says so.
LoadedSettings load_settings(const std::optional<std::filesystem::path>& explicit_file);

// Writes the pretty settings text through a ".json.tmp" file beside the target, flushed to disk,
// then renamed over it; missing folders are created. Errors are texts for the user.
fsutil::Status save_settings(const Settings& settings, const std::optional<std::filesystem::path>& explicit_file);

}  // namespace model
