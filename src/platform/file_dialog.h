#pragma once
// The native file dialogs: open a file, save a file, choose a folder. Each one blocks the calling
// (main) thread until the user answers; no path means the user cancelled. The GTK 3 file chooser
// stands behind it on Linux; tests use ScriptedDialogs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a dialog's filter list. Extensions are written without the dot and match file names
// whatever their case ("brlx" shows Show.BRLX too).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialog {
    std::string title;
    std::vector<FileFilter> filters;         // none: every file
    std::optional<std::string> start_folder;  // none: the dialog's own choice
    std::string default_name;                 // save: the name offered
    // Save: the chosen name always gets this extension (see with_save_extension) before the dialog
    // asks whether to replace a file of that name, so the question is about the file written.
    std::optional<std::string> extension;

    friend bool operator==(const FileDialog&, const FileDialog&) = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> open_file(const FileDialog& d) = 0;
    // A path that names an existing file comes back only after the user agreed to replace it.
    virtual std::optional<std::string> save_file(const FileDialog& d) = 0;
    virtual std::optional<std::string> choose_folder(const FileDialog& d) = 0;
};

// The system's dialogs (GTK 3 on Linux). The toolkit starts on the first dialog, not before.
std::shared_ptr<FileDialogs> system_file_dialogs();

// `path` with the extension `ext`: kept when its file name already ends in exactly ".ext" (case
// counts), otherwise any other extension is replaced or one is added: show.txt -> show.brlx,
// show -> show.brlx, Show.BRLX -> Show.brlx, .hidden -> .hidden.brlx. A path without a file name
// comes back unchanged.
std::string with_save_extension(std::string_view path, std::string_view ext);

// The last step of every save dialog: the typed path gets the request's extension; when a file (or
// anything else) is already there, `replace` is asked with that final path. None: the user
// declined and goes back to the dialog.
std::optional<std::string> settle_save_path(std::string_view typed, const FileDialog& d,
                                            const std::function<bool(const std::string&)>& replace);

// Counts the native modal dialogs that have closed. While one is open the GUI loop stands still and
// the window's input queues up; the runner drops that input when it sees the count change.
uint64_t modal_dialogs_closed();
void note_modal_dialog_closed();

// A stand-in that asks nobody: every dialog takes the next scripted answer (none = cancel) and
// keeps the request it was given. Save dialogs follow settle_save_path with the scripted answers
// to the replace question (none left: declined); a declined answer takes the next one, as a user
// who types another name would.
class ScriptedDialogs final : public FileDialogs {
public:
    enum class Kind : uint8_t { Open, Save, Folder };
    struct Call {
        Kind kind;
        FileDialog dialog;
    };

    std::deque<std::optional<std::string>> answers;
    std::deque<bool> replace_answers;
    std::vector<Call> calls;
    std::vector<std::string> replace_questions;  // the paths asked about

    std::optional<std::string> open_file(const FileDialog& d) override;
    std::optional<std::string> save_file(const FileDialog& d) override;
    std::optional<std::string> choose_folder(const FileDialog& d) override;

private:
    std::optional<std::string> next();
};

}  // namespace platform
