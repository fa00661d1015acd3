// The parts of the file dialogs that do not depend on a toolkit.
#include <filesystem>
#include <system_error>

#include "fsutil.h"
#include "platform/file_dialog.h"

namespace platform {

namespace {

// Only ever increased; readers compare two readings to tell whether a modal dialog closed in
// between.
std::atomic<uint64_t> g_modal_closed{0};

}  // namespace

std::string with_save_extension(std::string_view path, std::string_view ext) {
    auto name = fsutil::file_name(path);
    // Without a file name there is nothing to give an extension to.
    if (!name) return std::string(path);
    auto have = fsutil::extension(*name);
    if (have && *have == ext) return std::string(path);
    // When the extension cannot be replaced, the typed path is kept.
    return fsutil::with_extension(path, ext).value_or(std::string(path));
}

std::optional<std::string> settle_save_path(std::string_view typed, const FileDialog& d,
                                            const std::function<bool(const std::string&)>& replace) {
    std::string path = d.extension ? with_save_extension(typed, *d.extension) : std::string(typed);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as something there. A
    // failed query gives not_found or none, which count as free.
    auto kind = std::filesystem::symlink_status(path, ec).type();
    bool there = kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::none;
    // A declined replace returns none, so the caller asks for another name.
    if (there && !replace(path)) return std::nullopt;
    return path;
}

uint64_t modal_dialogs_closed() { return g_modal_closed.load(); }
void note_modal_dialog_closed() { g_modal_closed.fetch_add(1); }

std::optional<std::string> ScriptedDialogs::next() {
    if (answers.empty()) return std::nullopt;
    auto a = std::move(answers.front());
    answers.pop_front();
    return a;
}

std::optional<std::string> ScriptedDialogs::open_file(const FileDialog& d) {
    calls.push_back({Kind::Open, d});
    return next();
}

std::optional<std::string> ScriptedDialogs::save_file(const FileDialog& d) {
    calls.push_back({Kind::Save, d});
    auto ask = [this](const std::string& path) {
        replace_questions.push_back(path);
        // With no scripted answers left, the replace question is declined.
        if (replace_answers.empty()) return false;
        bool yes = replace_answers.front();
        replace_answers.pop_front();
        return yes;
    };
    // Each declined path moves on to the next scripted answer; a scripted cancel or an empty
    // script ends the dialog with none.
    while (auto typed = next()) {
        if (auto settled = settle_save_path(*typed, d, ask)) return settled;
    }
    return std::nullopt;
}

std::optional<std::string> ScriptedDialogs::choose_folder(const FileDialog& d) {
    calls.push_back({Kind::Folder, d});
    return next();
}

}  // namespace platform
