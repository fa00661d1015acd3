// Installing a downloaded update: the checks on the running bundle and on the new one, and the
// detached swap program that replaces the bundle once this process has gone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "fsutil.h"
#include "json.h"
#include "updater.h"

namespace updater {

namespace {

namespace fs = std::filesystem;
using R = result::Result<Installing, InstallError>;

R failed(std::string text) { return InstallError{InstallError::Failed{std::move(text)}}; }
R failed(std::string_view text) { return failed(std::string(text)); }

result::Result<std::string, std::string> running_executable() {
    using E = result::Result<std::string, std::string>;
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return E::fail(fsutil::os_error_text(ENAMETOOLONG));
    buf.resize(buf.find('\0'));
    return buf;
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return E::fail(fsutil::error_text(ec));
    return p.string();
#endif
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A mounted disk image or another volume: "/Volumes" as the first two components.
bool under_volumes(std::string_view path) {
    auto parts = fsutil::components(path);
    return parts.size() >= 2 && parts[0] == "/" && parts[1] == "Volumes";
}

// codesign writes the signing details to its error output, one "Key=value" per line.
bool signed_by(std::string_view details, std::string_view team) {
    // A build that was given no team accepts none.
    if (team.empty()) return false;
    std::string want = "TeamIdentifier=" + std::string(team);
    while (!details.empty()) {
        size_t end = details.find('\n');
        std::string_view line = details.substr(0, end);
        details = end == std::string_view::npos ? std::string_view() : details.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line) == want) return true;
    }
    return false;
}

// The first entry of the folder, in listing order, whose extension is "app".
std::optional<fs::path> find_app(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (fsutil::extension(name) == "app") return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::string wrong_version_text(std::string_view found) { return "新版的版本號不對(" + std::string(found) + "),已取消"; }

fs::path unpack_dir(const fs::path& archive) {
    // Replacing the extension would give the archive's own path for an archive already named
    // "*.unpacked", and the folder is deleted before each unpacking.
    fs::path out = archive;
    out += ".unpacked";
    return out;
}

R install(const Ready& ready, platform::Processes& processes, const InstallEnv& env) {
    // 1-2. The running bundle: Contents/MacOS/<executable> inside "<name>.app".
    std::string exe;
    if (env.exe) {
        exe = env.exe->string();
    } else {
        auto running = running_executable();
        if (!running) return failed(running.error());
        exe = std::move(*running);
    }
    std::optional<std::string> bundle = exe;
    for (int i = 0; i < 3 && bundle; ++i) bundle = fsutil::parent(*bundle);
    if (!bundle) return InstallError{InstallError::NotInstalled{}};
    auto bundle_name = fsutil::file_name(*bundle);
    if (!bundle_name || fsutil::extension(*bundle_name) != "app") return InstallError{InstallError::NotInstalled{}};

    // 3. Translocated, or on a mounted volume: the swap would not reach the installed copy.
    if (bundle->find("/AppTranslocation/") != std::string::npos || under_volumes(*bundle))
        return InstallError{InstallError::NotInApplications{}};

    // 4-5. The folder holding the bundle must take a new entry.
    auto folder = fsutil::parent(*bundle);
    if (!folder) return InstallError{InstallError::NotInstalled{}};
    std::string probe = fsutil::join(*folder, PROBE_FILE);
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return InstallError{InstallError::NoPermission{json::to_utf8_lossy(*folder)}};
    ::close(fd);
    ::unlink(probe.c_str());

    // 6. A fresh unpack folder beside the archive.
    const fs::path unpacked = unpack_dir(ready.path);
    std::error_code ec;
    fs::remove_all(unpacked, ec);
    ec.clear();
    fs::create_directories(unpacked, ec);
    if (ec) return failed(fsutil::error_text(ec));

    // The cache may have changed since the download was verified.
    if (auto mismatch = recheck(ready)) return failed(std::move(*mismatch));

    // 7-8. Unpack and find the new bundle.
    const platform::Tools& tools = env.tools;
    auto ditto = processes.run({tools.ditto, "-x", "-k", ready.path.string(), unpacked.string()}, platform::Capture::None);
    if (!ditto || ditto->status != 0) return failed(E_UNPACK);
    auto fresh = find_app(unpacked);
    if (!fresh) return failed(E_NO_APP);

    // 9-10. Its signature and signing team. Both runs happen whatever the first one says.
    auto verify = processes.run({tools.codesign, "--verify", "--deep", "--strict", fresh->string()},
                                platform::Capture::None);
    auto details = processes.run({tools.codesign, "-dv", fresh->string()}, platform::Capture::Stderr);
    std::string details_text = details ? json::to_utf8_lossy(details->output) : std::string();
    bool valid = verify && verify->status == 0;
    std::string_view team = env.team_id ? std::string_view(*env.team_id) : TEAM_ID;
    if (!valid || !signed_by(details_text, team)) return failed(E_BAD_SIGNATURE);

    // 11. Its version is the one the manifest offered.
    auto plist = processes.run({tools.plutil, "-extract", "CFBundleShortVersionString", "raw", "-o", "-",
                                (*fresh / "Contents" / "Info.plist").string()},
                               platform::Capture::Stdout);
    std::string found = plist ? std::string(trim(json::to_utf8_lossy(plist->output))) : std::string();
    if (found != ready.version) return failed(wrong_version_text(found));

    // 12-13. The swap program, detached: it outlives this process, which quits now.
    std::string backup = fsutil::join(*folder, "." + json::to_utf8_lossy(*bundle_name) + ".previous");
    long pid = env.pid ? *env.pid : static_cast<long>(::getpid());
    std::vector<std::string> argv = {tools.sh, "-c",        std::string(SWAP_SCRIPT), "brellox-update",
                                     std::to_string(pid), *bundle, fresh->string(),          backup};
    for (std::string& a : relaunch_args()) argv.push_back(std::move(a));
    if (auto err = processes.start_detached(argv)) return failed(std::move(*err));
    return Installing{};
}

std::vector<std::string> relaunch_args() {
    std::vector<std::string> out;
    if (!std::getenv("BRELLOX_UPDATE_TEST")) return out;
    out.push_back("-n");
    for (const char* name : {"HOME", "BRELLOX_UPDATE_URL", "BRELLOX_UPDATE_TEST"}) {
        const char* v = std::getenv(name);
        if (!v || !json::valid_utf8(v)) continue;
        out.push_back("--env");
        out.push_back(std::string(name) + "=" + v);
    }
    return out;
}

}  // namespace updater
