// External programs through posix_spawn: argument vectors only, the null device for every stream
// that is not captured, the caller's blocked signals and ignored signals not passed on.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "fsutil.h"

extern char** environ;

namespace platform {

namespace {

// Owns the spawn attributes and file actions of one start.
struct Spawn {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    int error = 0;

    explicit Spawn(bool own_group) {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // The program blocks its quit signals for a thread of their own, and tests ignore SIGPIPE;
        // a child gets neither, or it could not be stopped or would not see a broken pipe.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        if (own_group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attr, 0);
        }
#if defined(__APPLE__)
        // Only the three standard streams reach the child.
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
        posix_spawnattr_setflags(&attr, flags);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    void null_stream(int fd) {
        if (!error)
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    void stream_to(int fd, int target) {
        if (!error) error = posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
    // Only the three standard streams reach the child: descriptors of the window system or of
    // sockets opened without close-on-exec stay here.
    void close_the_rest() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    }

    // The child's id, or the error number of a failed start.
    Result<pid_t> start(const std::vector<std::string>& argv) {
        if (argv.empty()) return Result<pid_t>::fail(fsutil::os_error_text(EINVAL));
        if (error) return Result<pid_t>::fail(fsutil::os_error_text(error));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        int err = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
        if (err) return Result<pid_t>::fail(fsutil::os_error_text(err));
        return pid;
    }
};

// A detached program is still our child: a small thread takes its exit status whenever it ends,
// so it never lingers as a zombie and the caller never waits for it.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the finished program stays a zombie until this process ends.
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SystemProcesses final : public Processes {
public:
    Result<RunResult> run(const std::vector<std::string>& argv, Capture capture) override {
        int pipe_fds[2] = {-1, -1};
        std::optional<fsutil::Fd> read_end, write_end;
        if (capture != Capture::None) {
            // Another thread's child must not inherit the pipe, or the end of file never comes.
#if defined(__linux__)
            if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Result<RunResult>::fail(fsutil::os_error_text(errno));
#else
            if (::pipe(pipe_fds) != 0) return Result<RunResult>::fail(fsutil::os_error_text(errno));
            for (int fd : pipe_fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
            read_end.emplace(pipe_fds[0]);
            write_end.emplace(pipe_fds[1]);
        }

        Spawn s(false);
        s.null_stream(0);
        for (int fd : {1, 2}) {
            bool captured = (fd == 1 && capture == Capture::Stdout) || (fd == 2 && capture == Capture::Stderr);
            if (captured) s.stream_to(pipe_fds[1], fd);
            else s.null_stream(fd);
        }
        s.close_the_rest();
        auto pid = s.start(argv);
        if (!pid) return Result<RunResult>::fail(pid.error());

        RunResult out;
        if (capture != Capture::None) {
            write_end.reset();  // the child holds the only write end now: end of file when it ends
            char buf[8192];
            while (true) {
                ssize_t n = ::read(read_end->fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                size_t room = CAPTURE_LIMIT - out.output.size();
                out.output.append(buf, std::min(room, static_cast<size_t>(n)));
            }
        }
        out.status = wait_for(*pid);
        return out;
    }

    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override {
        Spawn s(true);
        for (int fd : {0, 1, 2}) s.null_stream(fd);
        s.close_the_rest();
        auto pid = s.start(argv);
        if (!pid) return pid.error();
        reap_later(*pid);
        return std::nullopt;
    }
};

}  // namespace

const Tools& system_tools() {
#if defined(__APPLE__)
    static const Tools tools{"/usr/bin/ditto", "/usr/bin/codesign", "/usr/bin/plutil", "/bin/sh", "/usr/bin/open"};
#else
    static const Tools tools{"/usr/bin/ditto", "/usr/bin/codesign", "/usr/bin/plutil", "/bin/sh", "/usr/bin/xdg-open"};
#endif
    return tools;
}

std::shared_ptr<Processes> system_processes() { return std::make_shared<SystemProcesses>(); }

std::optional<std::string> open_url(Processes& processes, const std::string& url) {
    return processes.start_detached({system_tools().open, url});
}

Result<RunResult> RecordingProcesses::run(const std::vector<std::string>& argv, Capture capture) {
    calls.push_back({argv, false, capture});
    if (answers.empty()) return RunResult{0, ""};
    Result<RunResult> a = std::move(answers.front());
    answers.pop_front();
    return a;
}

std::optional<std::string> RecordingProcesses::start_detached(const std::vector<std::string>& argv) {
    calls.push_back({argv, true, Capture::None});
    return detached_error;
}

}  // namespace platform
