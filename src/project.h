#pragma once
// Shows as project files: the five show values of the settings, their content hash, project file
// reading and writing, display names, the recent list, undo history and automatic backups.
// Main thread only; nothing here keeps state between calls except a History.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil.h"
#include "model.h"

namespace project {

using fsutil::Result;
using fsutil::Status;

inline constexpr std::string_view EXTENSION = "brlx";
inline constexpr std::string_view OLD_EXTENSION = "quillon";
inline constexpr std::string_view FORMAT = "quillon-project";
inline constexpr size_t RECENT_MAX = 8;
// Names that stand on disk and in the log; the same in every language.
inline constexpr const char* UNTITLED_NAME = "未命名";
inline constexpr const char* NAMELESS_NAME = "專案";

// The part of the settings a project file holds. Built when needed, never kept.
struct Show {
    model::FpsMode fps = model::FpsMode::Auto;
    std::string host;
    uint16_t port = 0;
    model::Options opts;
    std::vector<model::Cue> cues;

    static Show from_settings(const model::Settings& s);
    // Puts the five values into the settings; nothing else there changes.
    void apply_to(model::Settings& s) &&;
    // FNV-1a 64 of compact_text(): the saved state outlives the run, so every byte counts.
    uint64_t hash() const;
    // {"fps":...,"host":...,"port":...,"opts":{...},"cues":[...]} without any white space.
    std::string compact_text() const;

    friend bool operator==(const Show&, const Show&) = default;
};

uint64_t fnv1a64(std::string_view bytes);

// ---- Project files ----

// The pretty text of a project file: "format", "version" 1 and the show's keys.
std::string to_text(const Show& show);
// A project file's text; errors are complete messages in the current language. Cues come sorted.
Result<Show> from_text(std::string_view text);
Result<Show> read(const std::filesystem::path& path);
// Through "<stem>.brlx.tmp" beside the target and a rename; the target's folder must exist.
// On failure the old file is untouched and no temporary file stays.
Status write(const std::filesystem::path& path, const Show& show);

// ---- Names and the recent list ----

// The project file's stem; "未命名" without a path, "專案" when the path has no file name.
std::string display_name(const std::optional<std::string>& path);
// Moves `path` to the front, drops equal paths (component-wise) and keeps at most 8.
void push_recent(std::vector<std::string>& recent, std::string_view path);
// A plain name with the extension "brlx" or "quillon", exactly.
bool is_project_file(std::string_view path);

// ---- Undo history ----

inline constexpr size_t HISTORY_CAP = 200;
inline constexpr std::chrono::milliseconds MERGE_WINDOW{800};

// Undo and redo snapshots of the cue list, oldest first. Quick edits under one key merge.
struct History {
    using Clock = std::chrono::steady_clock;
    using Cues = std::vector<model::Cue>;

    std::vector<Cues> undo_stack;
    std::vector<Cues> redo_stack;
    std::optional<std::string> last_key;
    Clock::time_point last_time{};

    // Records `before` (the list before an edit already applied) under `key`.
    void record(const Cues& before, std::string_view key);
    void record_at(const Cues& before, std::string_view key, Clock::time_point now);
    // The snapshot to put in place of `current`, or none.
    std::optional<Cues> undo(const Cues& current);
    std::optional<Cues> redo(const Cues& current);
    void clear();

    // One go at a field (typing in it, a drag), whose edits record under `key`, and which may end
    // where it began: Escape takes typing back. Begun with the list as it stands; ended with the
    // list it left. When that is the list it began with, the steps it recorded are dropped and the
    // redo steps its records cleared come back, so the history is as it was. An end under another
    // key is not this gesture's. A record under another key, undo, redo and clear forget an open
    // one, and so does a gesture of as many steps as the history keeps.
    void begin_gesture(const Cues& current, std::string_view key);
    void end_gesture(const Cues& current, std::string_view key);

private:
    struct Gesture {
        std::string key;
        Cues start;
        bool recorded = false;  // something was recorded: `redo` holds what the first record cleared
        std::vector<Cues> redo;
        size_t pushed = 0;          // steps on top of `undo_stack` recorded since it began
        std::vector<Cues> dropped;  // the oldest steps the cap dropped meanwhile, oldest first
    };
    std::optional<Gesture> gesture_;
};

// ---- Automatic backups ----

inline constexpr size_t BACKUPS_KEPT = 20;

struct Backup {
    std::filesystem::path path;
    std::string stamp;     // the file's stem
    size_t cue_count = 0;  // 0 when the file cannot be read

    friend bool operator==(const Backup&, const Backup&) = default;
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Writes the show into root/<display name>/<stamp>.brlx unless the newest backup holds the same
// show (then none), and keeps the newest 20 by stamp; the file just written is never pruned.
// Errors: a system error text when the folder cannot be made, else the text of `write`.
Result<std::optional<std::filesystem::path>> write_backup(const std::filesystem::path& root,
                                                          const std::optional<std::string>& project,
                                                          const Show& show);
Result<std::optional<std::filesystem::path>> write_backup(const std::filesystem::path& root,
                                                          const std::optional<std::string>& project,
                                                          const Show& show, const WallClock& now);
// The project's own folder under the backups root: named by its display name ("未命名" for an
// untitled show), the nameless name for a project named "." or "..".
std::filesystem::path backup_folder(const std::filesystem::path& root, const std::optional<std::string>& project);
// The project's backups (".brlx" and ".quillon" names), newest stamp first; empty when the
// folder is missing or cannot be read.
std::vector<Backup> list_backups(const std::filesystem::path& root, const std::optional<std::string>& project);

// ---- Backup stamps ----

// Local time as "%Y%m%d-%H%M%S-" and three digits of milliseconds.
std::string backup_stamp(std::chrono::system_clock::time_point t);
// "MM/DD HH:MM:SS" from a stamp; anything that does not fit comes back unchanged.
std::string pretty_stamp(std::string_view stamp);

}  // namespace project

namespace model {

// A cue list export: the pretty array of cues with their ids ("[]" when empty).
std::string export_cues(const std::vector<Cue>& cues);
// A cue list file's text: every element read as a cue, fresh ids, deck, layer and column at least
// 1, sorted. Errors are complete messages in the current language; nothing is taken then.
fsutil::Result<std::vector<Cue>> import_cues(std::string_view text);

}  // namespace model
