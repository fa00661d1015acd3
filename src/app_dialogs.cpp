// Cue list export and import through the file dialogs, and the frame's step that takes a dialog's
// result from its one-result channel.
#include "app.h"
#include "json.h"
#include "quit_guard.h"

namespace app {

namespace {

// Export and import both use this filter, which shows files with the json extension.
platform::FileFilter json_filter() { return {"JSON", {"json"}}; }

}  // namespace

// The result passes through a one-result channel that `step_dialog_results` reads in a later
// frame. With no result, `tx` goes out of scope empty, which leaves a closed, empty channel that
// the step treats as a cancel.
void App::deliver_dialog(std::optional<DialogResult> result) {
    auto [tx, rx] = worker::channel<DialogResult>();
    if (result) tx.send(std::move(*result));
    dialog_rx.emplace(std::move(rx));
}

std::optional<std::string> App::ask_open_file(const platform::FileDialog& d) {
    // With no dialog provider, or when `quit_guard` refuses to open a dialog, the answer is the
    // same as a cancel.
    if (!dialogs || !quit_guard::dialog_opening()) return std::nullopt;
    return dialogs->open_file(d);
}

std::optional<std::string> App::ask_save_file(const platform::FileDialog& d) {
    if (!dialogs || !quit_guard::dialog_opening()) return std::nullopt;
    return dialogs->save_file(d);
}

void App::export_cues_to_file() {
    // The export text is built before the dialog opens, so it reflects the cues at the moment of
    // the click.
    std::string text = model::export_cues(settings.cues);
    platform::FileDialog d;
    d.title = i18n::pick("匯出 cue 表", "Export cue list");
    d.filters = {json_filter()};
    d.default_name = "cues.json";
    auto path = ask_save_file(d);
    std::optional<DialogResult> result;
    if (path) {
        auto written = fsutil::write_file(*path, text);
        // A failed write becomes an Error result, which is later logged as an error line.
        if (written) result = DialogResult{DialogResult::Exported{std::move(*path)}};
        else result = DialogResult{DialogResult::Error{i18n::msg_cannot_write_file(written.error())}};
    }
    deliver_dialog(std::move(result));
}

void App::import_cues_from_file() {
    platform::FileDialog d;
    d.title = i18n::pick("匯入 cue 表", "Import cue list");
    d.filters = {json_filter()};
    auto path = ask_open_file(d);
    std::optional<DialogResult> result;
    if (path) {
        auto text = fsutil::read_text(*path);
        if (text) result = DialogResult{DialogResult::ImportText{std::move(*text)}};
        else result = DialogResult{DialogResult::Error{i18n::msg_cannot_read_file(text.error())}};
    }
    deliver_dialog(std::move(result));
}

namespace {

// The text is parsed before anything else, so a bad file logs its failure and leaves the cues
// untouched. After the parse, a backup is taken, and only then is the lock checked.
void apply_import(App& app, std::string_view text) {
    auto imported = model::import_cues(text);
    if (!imported) {
        app.post_log(i18n::msg_import_failed(imported.error()), true);
        return;
    }
    app.auto_backup();
    if (app.refuse_locked()) return;
    size_t count = imported->size();
    // The old cues are moved out so that `commit_cues` can record them for undo, if the list
    // changed, before it sorts the new list and sends it to the worker.
    std::vector<model::Cue> before = std::move(app.settings.cues);
    app.settings.cues = std::move(*imported);
    app.commit_cues(before, "import");
    // The edit buffers are cleared because they refer to the replaced cues.
    app.edit_buffers.clear();
    app.post_log(i18n::msg_cues_imported(i18n::Num(count), menu::undo_shortcut()), false);
}

}  // namespace

void App::step_dialog_results() {
    if (!dialog_rx) return;
    auto got = dialog_rx->try_recv();
    if (!got.value) {
        // Closed without a result: the dialog was cancelled, and a save it was to be followed by
        // is off too.
        if (got.disconnected) {
            dialog_rx.reset();
            after_save.reset();
        }
        return;
    }
    // The receiver is dropped before the handlers run, because a handler such as `save_to` can go
    // on through `run_action` to a new dialog whose channel must not then be wiped.
    dialog_rx.reset();
    std::visit(
        [this](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, DialogResult::ImportText>) {
                apply_import(*this, r.text);
            } else if constexpr (std::is_same_v<T, DialogResult::Exported>) {
                post_log(i18n::msg_exported_to(json::to_utf8_lossy(r.path)), false);
            } else if constexpr (std::is_same_v<T, DialogResult::Open>) {
                open_path(r.path);
            } else if constexpr (std::is_same_v<T, DialogResult::SaveAs>) {
                // A chosen path gets the project extension before the show is written.
                save_to(with_project_extension(r.path));
            } else if constexpr (std::is_same_v<T, DialogResult::ArenaSave>) {
                take_arena_file(r.path);
            } else {
                // The remaining kind is logged from its text as an error; Error results from
                // failed reads and writes end up here.
                post_log(std::move(r.text), true);
            }
        },
        got.value->kind);
}

}  // namespace app
