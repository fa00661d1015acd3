// What the record needs of the settings file, the show hash and the backups, in one place.
// Interim bodies until the persistence module's own operations are in.
#include "app.h"
#include "fsutil.h"
#include "model_json.h"

namespace app {

LoadedSettings load_settings_file(const std::optional<std::string>& file) {
    LoadedSettings out;
    if (!file) return out;
    auto text = fsutil::read_text(*file);
    if (!text) return out;
    auto parsed = model_json::from_text<model::Settings>(*text);
    if (parsed) out.settings = std::move(*parsed);
    return out;
}

fsutil::Status save_settings_file(const model::Settings& settings, const std::optional<std::string>& file) {
    if (!file) return fsutil::Status::fail("no settings file");
    auto text = model_json::to_text(settings);
    if (!text) return fsutil::Status::fail("cannot write settings");
    return fsutil::replace_file(*file, *file + ".tmp", *text);
}

uint64_t show_hash(const model::Settings& s) {
    model::Settings show;
    show.fps = s.fps;
    show.host = s.host;
    show.port = s.port;
    show.opts = s.opts;
    show.cues = s.cues;
    auto text = model_json::to_text(show, false);
    uint64_t h = 0xcbf29ce484222325ull;
    if (text) {
        for (unsigned char c : *text) h = (h ^ c) * 0x100000001b3ull;
    }
    return h;
}

fsutil::Result<std::optional<std::filesystem::path>> write_backup_file(const std::filesystem::path&,
                                                                       const model::Settings&) {
    return std::optional<std::filesystem::path>();
}

}  // namespace app
