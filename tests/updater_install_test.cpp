// Installing an update, with small scripts standing in for ditto, codesign, plutil, sh and open,
// and an application bundle laid out in a temporary folder. The swap program itself runs for real.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "update_signing.h"
#include "updater.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::InstallError;

namespace {

// Team identifier that the default fake codesign reports and `env.team_id` expects. The cases show
// it only matches when it is the whole value of a line that starts with `TeamIdentifier=`.
const char* const TEAM = "TEAM123456";

// The file is opened with truncation, so a rewrite replaces every byte. The "archive changed" case
// relies on this: it rewrites the archive with text of the same length, so only the digest
// differs.
void write(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Pieces between separators. A trailing separator adds no empty last piece, because the loop stops
// once `at` reaches the end. For example, "a\tb\n" split on '\n' gives {"a\tb"}. Two separators in
// a row do give an empty piece. This is why the log's final newline, and the NUL after each
// argument, leave no extra entry.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(sep, at);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The text of a file that another process writes last (by renaming it into place), or "" after 15 s.
std::string wait_for_file(const fs::path& p) {
    // 1500 rounds of 10 ms make the 15 s. The fake tools write to a .tmp file and then mv it into
    // place, so once the file exists its text is complete.
    for (int i = 0; i < 1500; ++i) {
        if (fs::exists(p)) return fixtures::slurp(p);
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

// A process the swap program can wait for, in place of this one (which must not end).
struct Stand_in {
    // The pid stays at -1 if fork fails, which is why each Swap test asserts that it is above 0
    // before use.
    pid_t pid = -1;
    // The child replaces itself with `sleep 60`. If exec fails, `_exit` ends it without running
    // the test process's exit handlers or flushing its inherited stdio buffers.
    Stand_in() {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Calling `end` more than once does nothing after the first call, because the pid is reset. So
    // calling it explicitly and then running the destructor kills the process only once.
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);  // a process not yet reaped still counts as existing
        pid = -1;
    }
    ~Stand_in() { end(); }
};

// An installed bundle, a verified download in the cache and fake tools that log their arguments.
class Install : public ::testing::Test {
public:
    // gtest calls this before each test, and the table test also calls it once per case, so it
    // must rebuild every file from nothing. It clears the test variable so that relaunch arguments
    // stay empty unless a test sets it.
    void SetUp() override {
        unsetenv("BRELLOX_UPDATE_TEST");
        fs::create_directories(bundle / "Contents/MacOS");
        // "old" is the executable text that `expect_bundle_untouched` looks for.
        write(bundle / "Contents/MacOS/brellox", "old");
        fs::create_directories(cache);
        fs::create_directories(bin);
        // The archive holds the payload. The fake ditto copies it in as the new executable, so
        // after a real swap the installed executable reads as the payload.
        write(archive, payload);
        // The size and digest are taken from the payload itself, so the download check passes
        // unless a case changes the archive.
        ready = updater::Ready{"0.7.0", archive, updater::Asset{archive.filename().string(), payload.size(),
                                                              signing::sha256_hex(payload)}};
        // Install works out the bundle from this path. The refusal cases vary it to reach
        // NotInstalled and NotInApplications.
        env.exe = bundle / "Contents/MacOS/brellox";
        env.team_id = TEAM;
        env.pid = 4242;
        // The fake ditto "unpacks" by putting the archive's bytes in as the new bundle's executable.
        tool("ditto",
             "[ \"$1 $2\" = \"-x -k\" ] && [ -f \"$3\" ] && [ -d \"$4\" ] || exit 1\n"
             "mkdir -p \"$4/BRELLOX.app/Contents/MacOS\"\n"
             "cp \"$3\" \"$4/BRELLOX.app/Contents/MacOS/brellox\"\n"
             "printf '0.7.0\\n' > \"$4/BRELLOX.app/Contents/Info.plist\"\n");
        // The defaults pass: `--verify` exits 0 and the details carry a whole TeamIdentifier line
        // equal to TEAM.
        codesign("0", std::string("Executable=x\nIdentifier=com.brellox.app\nTeamIdentifier=") + TEAM + "\n");
        // The fake plist holds only the version text.
        tool("plutil", "[ \"$1 $2 $3 $4 $5\" = \"-extract CFBundleShortVersionString raw -o -\" ] || exit 1\ncat \"$6\"\n");
        // The fake sh keeps its arguments, NUL-separated.
        tool("sh", "printf '%s\\0' \"$@\" > \"" + (tmp.path / "sh-args.tmp").string() + "\"\nmv \"" +
                       (tmp.path / "sh-args.tmp").string() + "\" \"" + sh_args.string() + "\"\n");
        // Brace order follows InstallEnv's tool fields (ditto, codesign, plutil, sh, open). Cases
        // later replace single tools by name. `open` has no script here; Swap writes one.
        env.tools = {(bin / "ditto").string(), (bin / "codesign").string(), (bin / "plutil").string(),
                     (bin / "sh").string(), (bin / "open").string()};
    }
    // The test variable is cleared again so it cannot leak into later tests.
    void TearDown() override { unsetenv("BRELLOX_UPDATE_TEST"); }

    // A fake tool: logs "name<TAB>arg<TAB>arg..." as one line, then runs `body`.
    void tool(const std::string& name, const std::string& body) {
        // Calling this again for the same name rewrites the script, which is how a case swaps in a
        // failing tool.
        fs::path p = bin / name;
        // The log line is appended before the body runs, so a tool that then fails still shows up
        // in `ran()`. A path to a missing tool never logs anything.
        std::ofstream(p) << "#!/bin/sh\n{ printf '%s' " << name << "; printf '\\t%s' \"$@\"; echo; } >> \"" << log.string()
                         << "\"\n"
                         << body;
        // owner_all includes execute permission, which the scripts need in order to be run
        // directly.
        fs::permissions(p, fs::perms::owner_all);
    }
    // codesign: --verify exits with `verify`; -dv writes `details` to its error output.
    void codesign(const std::string& verify, const std::string& details) {
        // The details go through a file and `cat`, so the text reaches the error output byte for
        // byte, carriage returns included. Any first argument other than `--verify` or `-dv` exits
        // 2.
        write(tmp.path / "details", details);
        tool("codesign", "case \"$1\" in\n--verify) exit " + verify + ";;\n-dv) cat \"" + (tmp.path / "details").string() +
                             "\" >&2; exit 0;;\nesac\nexit 2\n");
    }
    // The tools that ran, in order, by name.
    std::vector<std::string> ran() const {
        std::vector<std::string> out;
        // The tool name is everything before the first tab. A line without a tab gives npos, and
        // `substr` then keeps the whole line.
        for (const std::string& line : split(fixtures::slurp(log), '\n')) out.push_back(line.substr(0, line.find('\t')));
        return out;
    }
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : split(fixtures::slurp(log), '\n')) out.push_back(split(line, '\t'));
        return out;
    }
    // Each call reads the fixture's current `ready` and `env`, so a case can change them first.
    auto install() { return updater::install(ready, *processes, env); }

    // The installed bundle is as it was: its executable, no probe file, no backup beside it.
    void expect_bundle_untouched(const std::string& why) {
        EXPECT_EQ(fixtures::slurp(bundle / "Contents/MacOS/brellox"), "old") << why;
        std::vector<std::string> names;
        // The apps folder may hold only the bundle. A probe file left by the writability check, or
        // a `.previous` backup, would show up as an extra name.
        for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"BRELLOX.app"}) << why << ": no probe, no backup";
    }

    // Members are initialised in declaration order, so `tmp` exists before the paths built from
    // it.
    fixtures::TempDir tmp{"brellox-install"};
    fs::path apps = tmp.path / "Applications";
    fs::path bundle = apps / "BRELLOX.app";
    fs::path cache = tmp.path / "cache";
    fs::path archive = cache / "BRELLOX-0.7.0.zip";
    // The folder the checks expect ditto to unpack into: the archive's name with `.unpacked`
    // added.
    fs::path unpacked = cache / "BRELLOX-0.7.0.zip.unpacked";
    fs::path bin = tmp.path / "bin";
    fs::path log = tmp.path / "calls.log";
    fs::path sh_args = tmp.path / "sh-args";
    std::string payload = "new version";
    updater::Ready ready;
    updater::InstallEnv env;
    // Real process queries, as `updater::install` takes them.
    std::shared_ptr<platform::Processes> processes = platform::system_processes();
};

// Expected errors are compared whole with `==`, so the Failed text must match to the character.
InstallError failed(std::string text) { return InstallError{InstallError::Failed{std::move(text)}}; }
const InstallError NOT_INSTALLED{InstallError::NotInstalled{}};
const InstallError NOT_IN_APPLICATIONS{InstallError::NotInApplications{}};

}  // namespace

TEST(SwapScript, IsTheNineLinesItShouldBe) {
    EXPECT_EQ(updater::SWAP_SCRIPT.size(), 283u);
    auto lines = split(std::string(updater::SWAP_SCRIPT), '\n');
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(updater::SWAP_SCRIPT.back(), '\n');
    EXPECT_EQ(lines[5].rfind("  if mv", 0), 0u);
}

// Each case resets the fixture, applies one change and expects an error. `ran` lists the tools
// called, in order. `codesign` appears twice because the check first runs `--verify` and then
// `-dv`. An empty list means the case was refused before any tool ran.
TEST_F(Install, EachRefusalAndFailureStopsBeforeAnythingOutsideTheCacheChanges) {
    struct Case {
        const char* what;
        std::function<void(Install&)> setup;
        InstallError error;
        std::vector<std::string> ran;
    };
    // Builds a setup that only replaces the executable path with a fixed string.
    auto exe = [](const char* path) { return [path](Install& t) { t.env.exe = path; }; };
    const Case cases[] = {
        {"run from a build folder", [](Install& t) { t.env.exe = t.tmp.path / "build/brellox"; }, NOT_INSTALLED, {}},
        {"bundle named .App", [](Install& t) { t.env.exe = t.apps / "BRELLOX.App/Contents/MacOS/brellox"; },
         NOT_INSTALLED, {}},
        {"bundle named only .app", [](Install& t) { t.env.exe = t.apps / ".app/Contents/MacOS/brellox"; },
         NOT_INSTALLED, {}},
        {"too few folders above", exe("/MacOS/brellox"), NOT_INSTALLED, {}},
        {"translocated", exe("/private/var/folders/x/T/AppTranslocation/1A2B/d/BRELLOX.app/Contents/MacOS/brellox"),
         NOT_IN_APPLICATIONS, {}},
        {"on a disk image", exe("/Volumes/BRELLOX 0.7.0/BRELLOX.app/Contents/MacOS/brellox"), NOT_IN_APPLICATIONS, {}},
        {"a volume's top folder", exe("/Volumes/BRELLOX.app/Contents/MacOS/brellox"), NOT_IN_APPLICATIONS, {}},
        // A folder nobody may add entries to, root included.
        {"folder not writable", exe("/proc/1/BRELLOX.app/Contents/MacOS/brellox"),
         InstallError{InstallError::NoPermission{"/proc/1"}}, {}},
        {"archive changed since the download", [](Install& t) { write(t.archive, "new versioN"); },
         failed("下載的檔案驗證不符(可能沒下載完整)"), {}},
        {"unpacking fails", [](Install& t) { t.tool("ditto", "exit 1\n"); }, failed("解壓縮失敗"), {"ditto"}},
        {"no ditto at all", [](Install& t) { t.env.tools.ditto = (t.tmp.path / "none").string(); }, failed("解壓縮失敗"),
         {}},
        {"no bundle in the archive",
         [](Install& t) { t.tool("ditto", "touch \"$4/README.txt\" \"$4/BRELLOX.app.zip\"; mkdir \"$4/.app\"\n"); },
         failed("更新檔裡沒有 app"), {"ditto"}},
        {"signature invalid", [](Install& t) { t.codesign("1", std::string("TeamIdentifier=") + TEAM + "\n"); },
         failed("新版的簽章不對，已取消"), {"ditto", "codesign", "codesign"}},
        {"another team", [](Install& t) { t.codesign("0", "Identifier=x\nTeamIdentifier=OTHER12345\n"); },
         failed("新版的簽章不對，已取消"), {"ditto", "codesign", "codesign"}},
        {"no team", [](Install& t) { t.codesign("0", "Signature=adhoc\nTeamIdentifier=not set\n"); },
         failed("新版的簽章不對，已取消"), {"ditto", "codesign", "codesign"}},
        {"team only as part of a line", [](Install& t) { t.codesign("0", std::string("XTeamIdentifier=") + TEAM + "\n"); },
         failed("新版的簽章不對，已取消"), {"ditto", "codesign", "codesign"}},
        {"no codesign at all", [](Install& t) { t.env.tools.codesign = (t.tmp.path / "none").string(); },
         failed("新版的簽章不對，已取消"), {"ditto"}},
        // A build that was given no team installs nothing, whatever codesign prints.
        {"build without a team",
         [](Install& t) {
             // The fake codesign prints an empty team to match the empty `team_id`, yet the
             // expected result is still a refusal.
             t.env.team_id = "";
             t.codesign("0", "TeamIdentifier=\n");
         },
         failed("新版的簽章不對，已取消"), {"ditto", "codesign", "codesign"}},
        {"bundle of another version than offered", [](Install& t) { t.ready.version = "0.7"; },
         failed("新版的版本號不對(0.7.0),已取消"), {"ditto", "codesign", "codesign", "plutil"}},
        {"no plutil at all", [](Install& t) { t.env.tools.plutil = (t.tmp.path / "none").string(); },
         failed("新版的版本號不對(),已取消"), {"ditto", "codesign", "codesign"}},
        {"the swap program cannot start", [](Install& t) { t.env.tools.sh = (t.tmp.path / "none").string(); },
         failed("No such file or directory (os error 2)"), {"ditto", "codesign", "codesign", "plutil"}},
    };
    for (const Case& c : cases) {
        // The first case repeats the SetUp that gtest already ran. That only rewrites the same
        // files.
        SetUp();
        // A fresh log, so `ran()` shows only this case's calls. `tool()` in a setup writes scripts
        // but logs nothing.
        fs::remove(log);
        c.setup(*this);
        auto r = install();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        EXPECT_EQ(ran(), c.ran) << c.what;
        expect_bundle_untouched(c.what);
        EXPECT_FALSE(fs::exists(sh_args)) << c.what << ": no swap started";
        // The whole temporary folder is wiped and recreated, so the next SetUp starts empty.
        fs::remove_all(tmp.path);
        fs::create_directories(tmp.path);
    }
}

TEST_F(Install, TheRunningTestProgramIsNoInstalledBundle) {
    // With no executable path given, the test expects NotInstalled and no tool calls.
    env.exe.reset();
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), NOT_INSTALLED);
    EXPECT_TRUE(ran().empty());
}

// This covers the passing path: the stale unpack folder is removed, and a team line with leading
// blanks, a trailing blank and CRLF is still accepted.
TEST_F(Install, ChecksPassThenTheSwapProgramStartsWithItsArguments) {
    // A stale unpack folder goes first; the team line may carry blanks and a carriage return.
    fs::create_directories(unpacked / "Stale.app");
    codesign("0", std::string("Executable=x\r\n  TeamIdentifier=") + TEAM + " \r\nSealed Resources=none\r\n");
    auto r = install();
    ASSERT_TRUE(r.ok()) << std::get<InstallError::Failed>(r.error().kind).text;

    const std::string fresh = (unpacked / "BRELLOX.app").string();
    std::vector<std::vector<std::string>> want = {
        {"ditto", "-x", "-k", archive.string(), unpacked.string()},
        {"codesign", "--verify", "--deep", "--strict", fresh},
        {"codesign", "-dv", fresh},
        {"plutil", "-extract", "CFBundleShortVersionString", "raw", "-o", "-", fresh + "/Contents/Info.plist"},
    };
    // The swap program is started detached and logs its own call whenever it runs: once its
    // arguments are in, the log holds the checks, in order, and then the swap program.
    std::string args = wait_for_file(sh_args);
    // The log is read only after the arguments file appears. The fake sh logs its line before its
    // body writes that file.
    const auto logged = calls();
    // The log must be strictly longer, so it holds an `sh` line after the four checks.
    ASSERT_GT(logged.size(), want.size());
    // `long` is there to match the iterator's signed difference type.
    EXPECT_EQ(std::vector(logged.begin(), logged.begin() + long(want.size())), want);
    EXPECT_EQ(logged[want.size()][0], "sh");
    EXPECT_FALSE(fs::exists(unpacked / "Stale.app"));

    std::vector<std::string> got = split(args, '\0');
    // The arguments are: `-c`, the script, its `$0` name, the pid from SetUp, the installed
    // bundle, the freshly unpacked bundle, and a hidden backup path beside the installed one.
    std::vector<std::string> expected = {"-c", std::string(updater::SWAP_SCRIPT), "brellox-update", "4242",
                                         bundle.string(), fresh, (apps / ".BRELLOX.app.previous").string()};
    EXPECT_EQ(got, expected);
    // Nothing swapped by install itself; the probe is gone.
    expect_bundle_untouched("after a successful start");
}

TEST_F(Install, AnArchiveNamedLikeTheUnpackFolderIsNotDeleted) {
    // The archive name itself ends in `.unpacked`. `unpack_dir` must still give a different path,
    // so clearing the unpack folder cannot delete the download.
    archive = cache / "BRELLOX-0.7.0.unpacked";
    fs::rename(cache / "BRELLOX-0.7.0.zip", archive);
    ready.path = archive;
    ready.asset.file = archive.filename().string();
    ASSERT_NE(updater::unpack_dir(archive), archive);
    auto r = install();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(fixtures::slurp(archive), payload);
    EXPECT_TRUE(fs::exists(updater::unpack_dir(archive) / "BRELLOX.app"));
}

TEST(RelaunchArgs, OnlyUnderTheTestVariableAndOnlyVariablesThatAreSet) {
    // HOME is saved so it can be restored at the end. An unset HOME is restored as "/".
    const std::string home = getenv("HOME") ? getenv("HOME") : "/";
    unsetenv("BRELLOX_UPDATE_TEST");
    setenv("HOME", "/home/op", 1);
    setenv("BRELLOX_UPDATE_URL", "http://127.0.0.1:9/dl/update.txt", 1);
    // The test variable is unset here, so nothing is passed on, even though HOME and the URL are
    // set.
    EXPECT_TRUE(updater::relaunch_args().empty());

    // An empty value still counts as set. The pairs then follow in the order HOME, URL, test
    // variable.
    setenv("BRELLOX_UPDATE_TEST", "", 1);
    EXPECT_EQ(updater::relaunch_args(),
              (std::vector<std::string>{"-n", "--env", "HOME=/home/op", "--env",
                                        "BRELLOX_UPDATE_URL=http://127.0.0.1:9/dl/update.txt", "--env",
                                        "BRELLOX_UPDATE_TEST="}));
    unsetenv("BRELLOX_UPDATE_URL");
    setenv("HOME", "/home/\xff", 1);  // not text: left out
    EXPECT_EQ(updater::relaunch_args(), (std::vector<std::string>{"-n", "--env", "BRELLOX_UPDATE_TEST="}));
    unsetenv("BRELLOX_UPDATE_TEST");
    setenv("HOME", home.c_str(), 1);
}

namespace {

// The real swap program, with a stand-in for the process it waits for and a fake `open` first on
// the PATH.
class Swap : public Install {
protected:
    // This uses the real /bin/sh, with bin put ahead on PATH, so the swap script's `open` reaches
    // the fake that records its arguments.
    void SetUp() override {
        Install::SetUp();
        env.tools.sh = "/bin/sh";
        tool("open", "printf '%s\\0' \"$@\" > \"" + (tmp.path / "open-args.tmp").string() + "\"\nmv \"" +
                         (tmp.path / "open-args.tmp").string() + "\" \"" + open_args.string() + "\"\n");
        // PATH and HOME are saved so TearDown can restore them for later tests.
        path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        home = getenv("HOME") ? getenv("HOME") : "/";
        setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
        // The URL variable is unset so relaunch arguments can hold only HOME and the test
        // variable.
        unsetenv("BRELLOX_UPDATE_URL");
        // `stand_in` was forked when the fixture was built, before SetUp, so its pid is already
        // known here.
        env.pid = stand_in.pid;
    }
    void TearDown() override {
        setenv("PATH", path.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        Install::TearDown();
    }
    // The same path as the swap's last argument.
    fs::path backup = apps / ".BRELLOX.app.previous";
    fs::path open_args = tmp.path / "open-args";
    std::string path, home;
    // Killed and reaped by its destructor if a test did not end it.
    Stand_in stand_in;
};

}  // namespace

TEST_F(Swap, WaitsForTheProcessToEndThenSwapsTheBundlesAndReopens) {
    ASSERT_GT(stand_in.pid, 0);
    // A backup left by an earlier swap that failed halfway.
    fs::create_directories(backup / "Contents");
    // The test variable makes the reopen carry `--env` pairs. HOME points into the temporary
    // folder.
    setenv("BRELLOX_UPDATE_TEST", "1", 1);
    setenv("HOME", (tmp.path / "home").c_str(), 1);
    auto r = install();
    ASSERT_TRUE(r.ok());

    // While the process lives, the swap waits.
    std::this_thread::sleep_for(700ms);
    // After 700 ms with the process still alive, the bundle is unchanged, open has not run, and
    // even the stale backup is still there.
    EXPECT_EQ(fixtures::slurp(bundle / "Contents/MacOS/brellox"), "old");
    EXPECT_FALSE(fs::exists(open_args));
    EXPECT_TRUE(fs::exists(backup));

    // The process is reaped, not just killed, so the swap script stops seeing it as alive.
    stand_in.end();
    std::vector<std::string> reopened = split(wait_for_file(open_args), '\0');
    EXPECT_EQ(reopened, (std::vector<std::string>{"-n", "--env", "HOME=" + (tmp.path / "home").string(), "--env",
                                                  "BRELLOX_UPDATE_TEST=1", bundle.string()}));
    // After the swap the new executable is in place, the backup is gone, and the unpacked bundle
    // has been moved out.
    EXPECT_EQ(fixtures::slurp(bundle / "Contents/MacOS/brellox"), payload);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(unpacked / "BRELLOX.app"));
}

// The test variable is unset again by SetUp, so the reopen carries only the bundle path.
TEST_F(Swap, KeepsTheOldBundleWhenTheNewOneCannotBeMovedIn) {
    ASSERT_GT(stand_in.pid, 0);
    auto r = install();
    ASSERT_TRUE(r.ok());
    // The new bundle vanishes before the swap: the old one is moved back.
    fs::remove_all(unpacked / "BRELLOX.app");
    stand_in.end();
    std::vector<std::string> reopened = split(wait_for_file(open_args), '\0');
    EXPECT_EQ(reopened, std::vector<std::string>{bundle.string()});
    expect_bundle_untouched("after a failed swap");
}
