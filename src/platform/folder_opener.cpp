// The folder opener through posix_spawn: the opener is started on its own and a small thread of
// ours takes its exit status, so no finished opener lingers as a zombie.
#include "platform/folder_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <variant>

#include "fsutil.h"

extern char** environ;

namespace platform {

namespace {

#if defined(__APPLE__)
constexpr const char* SYSTEM_OPENER = "/usr/bin/open";
#else
constexpr const char* SYSTEM_OPENER = "/usr/bin/xdg-open";
#endif

// The id of the started program, or the system's error text.
std::variant<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv) {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // The program blocks its quit signals for a thread of their own; the opener gets none blocked
    // and the default handling of the signals that could have been ignored here.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    int err = 0;
    for (int fd : {0, 1, 2}) {
        if (!err) err = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Only the three standard streams reach it: not the window system's descriptors, not sockets.
    if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = 0;
    if (!err) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        err = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err) return fsutil::os_error_text(err);
    return pid;
}

void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the finished opener stays a zombie until this process ends.
    }
}

class ProgramOpener final : public FolderOpener {
public:
    explicit ProgramOpener(std::string program) : program_(std::move(program)) {}

    std::optional<std::string> open_folder(const std::string& folder) override {
        auto started = spawn_detached(opener_argv(program_, folder));
        if (auto* e = std::get_if<std::string>(&started)) return *e;
        reap_later(std::get<pid_t>(started));
        return std::nullopt;
    }

private:
    std::string program_;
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

std::shared_ptr<FolderOpener> system_folder_opener() { return std::make_shared<ProgramOpener>(SYSTEM_OPENER); }

std::shared_ptr<FolderOpener> program_folder_opener(std::string program) {
    return std::make_shared<ProgramOpener>(std::move(program));
}

}  // namespace platform
