// The folder opener through the process layer's detached start, which also takes the opener's exit
// status in the background, so no finished opener lingers as a zombie.
#include "platform/folder_opener.h"

#include <filesystem>

#include "platform/process.h"

namespace platform {

namespace {

class ProgramOpener final : public FolderOpener {
public:
    explicit ProgramOpener(std::string program) : program_(std::move(program)) {}

    std::optional<std::string> open_folder(const std::string& folder) override {
        return processes_->start_detached(opener_argv(program_, folder));
    }

private:
    std::string program_;
    std::shared_ptr<Processes> processes_ = system_processes();
};

}  // namespace

std::vector<std::string> opener_argv(const std::string& program, const std::string& folder) {
    std::filesystem::path p(folder);
    if (!p.is_absolute()) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(p, ec);
        p = ec ? std::filesystem::path(".") / p : abs;
    }
    return {program, p.string()};
}

std::shared_ptr<FolderOpener> system_folder_opener() { return std::make_shared<ProgramOpener>(system_tools().open); }

std::shared_ptr<FolderOpener> program_folder_opener(std::string program) {
    return std::make_shared<ProgramOpener>(std::move(program));
}

}  // namespace platform
