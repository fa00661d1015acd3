// What the record needs of the settings file, the show hash and the backups, in one place.
#include "app.h"
#include "settings_file.h"

namespace app {

namespace {

// An absent file name stays absent, so the settings loader and saver get no path; a present name
// becomes a path unchanged, with no check that it exists.
std::optional<std::filesystem::path> as_path(const std::optional<std::string>& file) {
    if (!file) return std::nullopt;
    return std::filesystem::path(*file);
}

}  // namespace

// Moves the loaded settings and the optional note across from the model's result type into the
// app's own.
LoadedSettings load_settings_file(const std::optional<std::string>& file) {
    model::LoadedSettings loaded = model::load_settings(as_path(file));
    return LoadedSettings{std::move(loaded.settings), std::move(loaded.note)};
}

fsutil::Status save_settings_file(const model::Settings& settings, const std::optional<std::string>& file) {
    return model::save_settings(settings, as_path(file));
}

// Rebuilds the Show from the settings on each call, unlike App::show_hash, which keeps a memo.
uint64_t show_hash(const model::Settings& settings) { return project::Show::from_settings(settings).hash(); }

fsutil::Result<std::optional<std::filesystem::path>> write_backup_file(const std::filesystem::path& root,
                                                                       const model::Settings& settings) {
    // The backup holds the project path and a Show built from the current settings, written under
    // root.
    return project::write_backup(root, settings.project, project::Show::from_settings(settings));
}

}  // namespace app
