#pragma once
// The backups window: what it shows for the listed backups, decided without a window. The drawing
// is App::ui_backups_window (ui/backups_window.cpp); restoring is the host's (App::restore_backup).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "project.h"

namespace ui {

inline constexpr float BACKUPS_WINDOW_WIDTH = 360;
inline constexpr float BACKUPS_TITLE_SIZE = 12.5f;
inline constexpr float BACKUP_ROWS_MAX_HEIGHT = 320;

// "Backups of “name”, newest first", with "Untitled" (in the current language) for an untitled show.
std::string backups_title(const std::optional<std::string>& project);

// One row: the stamp as month/day and time (a stamp of another form as it stands), the cue count.
struct BackupRow {
    std::string when;
    std::string cues;
};
BackupRow backup_row(const project::Backup& b);

// The rows' scroll area: as high as `rows` rows of `row_height` with `spacing` between them, at
// most 320 points.
float backup_rows_height(size_t rows, float row_height, float spacing);

}  // namespace ui
