// External programs through the system's process layer: exit status, captured streams, arguments
// passed as they are, and a detached start that is on its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <algorithm>
#include <vector>
#include <thread>

#include "fixtures.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Capture;

namespace {

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

// The state letter of a child of ours as the system lists it ('Z': it ended and nobody collected it),
// or none once it is gone (as when it is collected while its file is read).
std::optional<char> state_of(pid_t pid) {
    std::string stat = fixtures::slurp(fs::path("/proc") / std::to_string(pid) / "stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos || at + 2 >= stat.size()) return std::nullopt;
    return stat[at + 2];
}

// Waits for a file that another process writes last; its text, or "" after 10 s.
std::string wait_for_file(const fs::path& p) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(p)) {
            std::this_thread::sleep_for(20ms);
            return fixtures::slurp(p);
        }
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

}  // namespace

TEST(Process, StatusAndTheCapturedStream) {
    fixtures::TempDir tmp;
    auto p = platform::system_processes();
    fs::path tool = script(tmp.path, "tool", "echo out; echo err >&2; exit \"$1\"\n");
    struct Case {
        const char* code;
        Capture capture;
        int status;
        const char* output;
    } cases[] = {
        {"0", Capture::None, 0, ""},
        {"3", Capture::Stdout, 3, "out\n"},
        {"0", Capture::Stderr, 0, "err\n"},
    };
    for (const Case& c : cases) {
        auto r = p->run({tool.string(), c.code}, c.capture);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, c.status) << c.code;
        EXPECT_EQ(r->output, c.output) << c.code;
    }
    // A program ended by a signal has no exit status.
    fs::path killed = script(tmp.path, "killed", "kill -9 $$\n");
    auto r = p->run({killed.string()}, Capture::None);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, -1);
    // A program that is not there cannot be started; the system says why.
    auto missing = p->run({(tmp.path / "missing").string()}, Capture::Stdout);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // Standard input is the null device: a tool that reads it does not wait for the terminal.
    fs::path reader = script(tmp.path, "reader", "cat; echo done\n");
    auto read = p->run({reader.string()}, Capture::Stdout);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->output, "done\n");
}

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
    fixtures::TempDir tmp;
    fs::path tool = script(tmp.path, "args", "printf '[%s]' \"$@\"\n");
    auto r = platform::system_processes()->run(
        {tool.string(), "a b", "$(touch pwned)", "'quoted'", "; rm -rf x", "", "é"}, Capture::Stdout);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->output, "[a b][$(touch pwned)]['quoted'][; rm -rf x][][é]");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(Process, ALargeOutputIsReadWhileTheProgramRunsAndKeptUpToTheLimit) {
    fixtures::TempDir tmp;
    // 2 MiB through a pipe of 64 KiB: the program would block for ever if nobody read.
    fs::path tool = script(tmp.path, "big", "head -c 2097152 /dev/zero\nexit 7\n");
    auto r = platform::system_processes()->run({tool.string()}, Capture::Stdout);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 7);
    EXPECT_EQ(r->output.size(), platform::CAPTURE_LIMIT);
}

TEST(Process, ADetachedProgramHasItsOwnGroupNullStreamsAndNoInheritedDescriptors) {
    fixtures::TempDir tmp;
    // A descriptor of ours without close-on-exec must not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Blocked and ignored signals of ours are not passed on either.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    auto old_pipe = signal(SIGPIPE, SIG_IGN);

    // The program reports its id and then stays as it is (exec keeps its descriptors and signals).
    fs::path out = tmp.path / "pid";
    fs::path tool = script(tmp.path, "stay", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nexec sleep 30\n");
    auto err = platform::system_processes()->start_detached({tool.string(), out.string()});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    signal(SIGPIPE, old_pipe);
    ::close(leaked);
    ASSERT_FALSE(err) << *err;

    std::string text = wait_for_file(out);
    ASSERT_FALSE(text.empty());
    pid_t pid = static_cast<pid_t>(std::stol(text));
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    // The shell holds its script open until it execs: wait for the exec, however slow the machine.
    for (int i = 0; i < 1000 && fixtures::slurp(proc / "cmdline").rfind("sleep", 0) != 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(::getpgid(pid), pid) << "a process group of its own";
    // The program's own start-up opens files for a moment (its locale): those close again, an
    // inherited descriptor stays, so the list is read until it is the three streams or 2 s pass.
    const std::vector<std::string> streams{"0", "1", "2"};
    std::vector<std::string> fds;
    for (int i = 0; i < 200; ++i) {
        fds.clear();
        for (const auto& e : fs::directory_iterator(proc / "fd")) fds.push_back(e.path().filename().string());
        std::sort(fds.begin(), fds.end());
        if (fds == streams) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(fds, streams);
    for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(fs::read_symlink(proc / "fd" / fd), "/dev/null") << fd;
    std::string status = fixtures::slurp(proc / "status");
    auto mask = [&](const char* key) {
        size_t at = status.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + std::strlen(key)), nullptr, 16);
    };
    auto bit = [](int sig) { return 1ull << (sig - 1); };
    EXPECT_EQ(mask("SigBlk:\t"), 0u) << status;
    EXPECT_EQ(mask("SigIgn:\t") & (bit(SIGPIPE) | bit(SIGTERM)), 0u) << status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    auto missing = platform::system_processes()->start_detached({(tmp.path / "missing").string()});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, "No such file or directory (os error 2)");
}

TEST(Process, EveryDetachedProgramIsCollectedOnceItEnds) {
    fixtures::TempDir tmp;
    auto p = platform::system_processes();
    // Reports its id, then ends at once or after a second; the start never waits for it.
    fs::path tool = script(tmp.path, "brief", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nsleep \"$2\"\n");
    for (const char* linger : {"0", "1"}) {
        SCOPED_TRACE(linger);
        const fs::path out = tmp.path / (std::string("pid-") + linger);
        const auto before = std::chrono::steady_clock::now();
        auto err = p->start_detached({tool.string(), out.string(), linger});
        ASSERT_FALSE(err) << *err;
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "the start waited for the program";
        std::string text = wait_for_file(out);
        ASSERT_FALSE(text.empty());
        const pid_t pid = static_cast<pid_t>(std::stol(text));
        std::optional<char> state = state_of(pid);
        for (int i = 0; i < 500 && state; ++i) {
            std::this_thread::sleep_for(10ms);
            state = state_of(pid);
        }
        EXPECT_FALSE(state.has_value()) << "still listed, in state " << *state;
    }
}
