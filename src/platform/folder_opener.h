#pragma once
// Showing a folder in the desktop's file manager. On Linux the desktop's own opener (xdg-open) is
// started detached with the folder as its one argument: an argument vector, never a shell, null
// standard streams, a process group of its own, and nobody waits for it. Tests use
// RecordingFolderOpener, or the system layer with a small script standing in for the opener.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    // Starts showing `folder`; none when the opener started, else the system's error text.
    virtual std::optional<std::string> open_folder(const std::string& folder) = 0;
};

// The desktop's opener at its usual place.
std::shared_ptr<FolderOpener> system_folder_opener();
// The same, with `program` (an absolute path) in place of the desktop's opener.
std::shared_ptr<FolderOpener> program_folder_opener(std::string program);

// The argument vector the opener is started with: the program, then the folder made absolute
// (against the working folder), so a name that begins with "-" can never read as an option.
std::vector<std::string> opener_argv(const std::string& program, const std::string& folder);

// A stand-in that starts nothing: every folder asked for is kept; `error` is the answer.
class RecordingFolderOpener final : public FolderOpener {
public:
    std::vector<std::string> opened;
    std::optional<std::string> error;

    std::optional<std::string> open_folder(const std::string& folder) override {
        opened.push_back(folder);
        return error;
    }
};

}  // namespace platform
