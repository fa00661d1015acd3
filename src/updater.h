#pragma once
// The self-updater's check: the signed update manifest and its strict verification, version
// comparison, the update cache, and one update check that fetches the manifest and downloads this
// platform's update file into the cache with progress, size and SHA-256 checks.
//
// The failure texts are Traditional Chinese only: they are shown as they are in every language.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "http_client.h"
#include "platform/process.h"
#include "result.h"

namespace updater {

// ---- Built-in values ----

inline constexpr std::string_view CURRENT_VERSION = "0.6.5";
inline constexpr std::string_view KEY_ID = "brellox-update-1";

// Set when the program is built (CMake cache variables, see the README). PUBLIC_KEY is the manifest
// signer's Ed25519 public key in base64url without padding; empty in a build that was given none,
// which then refuses every manifest. TEAM_ID is the code-signing team an installed update must carry.
extern const std::string_view PUBLIC_KEY;
extern const std::string_view TEAM_ID;
// The manifest address used when BRELLOX_UPDATE_URL is not given.
extern const std::string_view DEFAULT_URL;
// The product's download page, which the update window's link opens.
extern const std::string_view DOWNLOAD_PAGE_URL;

// The system word of the User-Agent.
#if defined(__APPLE__)
inline constexpr std::string_view PLATFORM = "macos";
#elif defined(_WIN32)
inline constexpr std::string_view PLATFORM = "windows";
#else
inline constexpr std::string_view PLATFORM = "linux";
#endif

// "BRELLOX/{version} ({platform})".
std::string user_agent();

inline constexpr uint64_t MANIFEST_LIMIT = 10 * 1024 * 1024;
inline constexpr uint64_t PROGRESS_STEP = 256 * 1024;
inline constexpr long DOWNLOAD_BUFFER = 64 * 1024;

// The time-outs, redirect limit, User-Agent and buffer of every update request.
http_client::Options http_options();

// ---- Failure texts ----

inline constexpr std::string_view E_MALFORMED = "更新清單格式不對";
inline constexpr std::string_view E_RECORD_PREFIX = "更新清單格式不對:";  // + the reader's description
inline constexpr std::string_view E_UNKNOWN_KEY = "更新清單的金鑰不認得";
inline constexpr std::string_view E_BAD_PUBLIC_KEY = "公鑰壞了";
inline constexpr std::string_view E_SIGNATURE_FORM = "更新清單簽章格式不對";
inline constexpr std::string_view E_SIGNATURE = "更新清單簽章不符";
inline constexpr std::string_view E_FORMAT_VERSION = "更新清單版本不支援，請到官網下載新版";
inline constexpr std::string_view E_ASSET = "更新清單內容不對";
inline constexpr std::string_view E_NO_CACHE = "找不到快取資料夾";
inline constexpr std::string_view E_NO_PLATFORM_FILE = "這個平台沒有更新檔";
inline constexpr std::string_view E_DOWNLOAD_MISMATCH = "下載的檔案驗證不符(可能沒下載完整)";

// ---- Manifest ----

// One downloadable file, in the manifest's folder on the server and under the same name in the cache.
struct Asset {
    std::string file;
    uint64_t size = 0;
    std::string sha256;  // 64 hexadecimal digits, either case
    friend bool operator==(const Asset&, const Asset&) = default;
};

struct Manifest {
    uint32_t v = 0;
    std::string kid;
    std::string version;
    std::map<std::string, std::string> notes;  // by interface language code
    std::optional<Asset> mac;
    std::optional<Asset> windows;  // checked, never downloaded here

    // The notes for `lang`, else the English ones, else none.
    std::optional<std::string> notes_for(std::string_view lang) const;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

template <class T>
using Result = result::Result<T, std::string>;

// Checks the whole signed text ("<base64url JSON>.<base64url signature>") against the Ed25519 public
// key `public_key` (base64url, 32 bytes) and returns its record, or one of the failure texts.
Result<Manifest> verify_manifest(std::string_view text, std::string_view public_key = PUBLIC_KEY);

// ---- Versions, cache and files ----

// True when version text `a` is greater than `b`, compared number by number of their dot pieces.
bool newer(std::string_view a, std::string_view b);

// "Library/Caches/BRELLOX/Updates" in the home folder; none when HOME is unset, empty or relative
// (the cache is cleaned by deletion, so it must never resolve against the working folder).
std::optional<std::filesystem::path> cache_dir();

// The file's SHA-256 as 64 lower-case hexadecimal digits, or the system's error text.
Result<std::string> file_sha256(const std::filesystem::path& path);

// The file exists with the asset's size and digest. Any error reading it gives false.
bool cached_ok(const std::filesystem::path& path, const Asset& asset);

// ---- The check ----

struct Idle {
    friend bool operator==(Idle, Idle) = default;
};
struct Checking {
    friend bool operator==(Checking, Checking) = default;
};
struct UpToDate {
    friend bool operator==(UpToDate, UpToDate) = default;
};
struct Downloading {
    std::string version;
    uint64_t done = 0;
    uint64_t total = 0;
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
// A verified update file in the cache. `asset` is what it was verified against, so that it can be
// verified again right before it is installed.
struct Ready {
    std::string version;
    std::filesystem::path path;
    Asset asset;
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using State = std::variant<Idle, Checking, UpToDate, Downloading, Ready, Failed>;

// A value shared between the interface thread and a check thread, copied in and out under its lock.
template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T v) : v_(std::move(v)) {}
    T get() const {
        std::lock_guard lock(mu_);
        return v_;
    }
    void set(T v) {
        std::lock_guard lock(mu_);
        v_ = std::move(v);
    }

private:
    mutable std::mutex mu_;
    T v_{};
};

using ManifestSlot = Locked<std::optional<Manifest>>;

// The text of a failed request.
std::string http_error_text(const http_client::Failure& failure);

struct Config {
    std::string public_key{PUBLIC_KEY};
    http_client::Options http = http_options();
};

// One update check: fetches and verifies the manifest at `address`, stores it in `slot`, and when it
// offers a newer version makes sure a verified copy of this platform's file is in the cache.
// `on_state` receives the Downloading reports; `repaint` follows each report after the first.
// Returns UpToDate or Ready, or the failure text.
Result<State> run(const std::string& address, ManifestSlot& slot, const std::function<void(State)>& on_state,
                  const std::function<void()>& repaint, const Config& config = {});

// Verifies a Ready file again, immediately before it is handed to installation: the cache may have
// changed since the download. None when it still matches; otherwise the mismatch text.
std::optional<std::string> recheck(const Ready& ready);

// The manifest address: BRELLOX_UPDATE_URL when it is set and not blank, otherwise DEFAULT_URL.
std::string manifest_address();

// ---- Installation ----

inline constexpr std::string_view PROBE_FILE = ".brellox-update-probe";
inline constexpr std::string_view E_UNPACK = "解壓縮失敗";
inline constexpr std::string_view E_NO_APP = "更新檔裡沒有 app";
inline constexpr std::string_view E_BAD_SIGNATURE = "新版的簽章不對，已取消";
// "新版的版本號不對({found}),已取消"
std::string wrong_version_text(std::string_view found);

// Waits for the process given as $1 to end (about a minute at most), moves the old bundle ($2) aside
// to $4, moves the new one ($3) into its place, puts the old one back if that failed, and reopens
// the application at the old bundle's path with the remaining arguments.
inline constexpr std::string_view SWAP_SCRIPT =
    "pid=\"$1\"; old=\"$2\"; new=\"$3\"; bk=\"$4\"\n"
    "i=0\n"
    "while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; i=$((i+1)); [ \"$i\" -gt 300 ] && exit 1; done\n"
    "rm -rf -- \"$bk\"\n"
    "if mv -- \"$old\" \"$bk\"; then\n"
    "  if mv -- \"$new\" \"$old\"; then rm -rf -- \"$bk\"; else mv -- \"$bk\" \"$old\"; fi\n"
    "fi\n"
    "shift 4\n"
    "open \"$@\" \"$old\"\n";

// Why an installation did not start.
struct InstallError {
    struct NotInstalled {  // the program is not inside an application bundle
        friend bool operator==(NotInstalled, NotInstalled) = default;
    };
    struct NotInApplications {  // it runs translocated or from a mounted volume
        friend bool operator==(NotInApplications, NotInApplications) = default;
    };
    struct NoPermission {  // the bundle's folder is not writable
        std::string folder;
        friend bool operator==(const NoPermission&, const NoPermission&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Kind = std::variant<NotInstalled, NotInApplications, NoPermission, Failed>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    InstallError(T k) : kind(std::move(k)) {}
    friend bool operator==(const InstallError&, const InstallError&) = default;
};

struct Installing {
    friend bool operator==(Installing, Installing) = default;
};

// What an installation runs with; tests replace the running program, the team and the tools.
struct InstallEnv {
    std::optional<std::filesystem::path> exe;  // none: the running executable
    std::optional<std::string> team_id;        // none: TEAM_ID
    platform::Tools tools = platform::system_tools();
    std::optional<long> pid;  // the process the swap waits for; none: this one
};

// The folder a downloaded archive is unpacked into, beside it in the cache; never the archive itself.
std::filesystem::path unpack_dir(const std::filesystem::path& archive);

// Checks that this program is an installed bundle in a writable folder, unpacks the Ready file,
// checks the new bundle's signature, team and version, and starts the swap program that replaces
// the bundle once this process has ended and reopens it. Installing: the caller must quit now.
// Nothing outside the update cache changes before that. Blocks while the tools run.
result::Result<Installing, InstallError> install(const Ready& ready, platform::Processes& processes,
                                                const InstallEnv& env = {});

// The extra arguments of the reopening: none, unless BRELLOX_UPDATE_TEST is set (even empty); then
// a new instance that keeps HOME, BRELLOX_UPDATE_URL and BRELLOX_UPDATE_TEST.
std::vector<std::string> relaunch_args();

// ---- The updater's handle ----

// The manifest address and what a check thread shares with the window: the state, the last verified
// manifest and the busy flag. The shared values are reference-counted, so a check thread keeps them
// alive on its own.
class Updater {
public:
    // The address from the environment (manifest_address), the build's key and time-outs.
    Updater();
    Updater(std::string address, Config config);

    const std::string& address() const { return address_; }
    State state() const { return state_->get(); }
    void set_state(State s) { state_->set(std::move(s)); }
    std::optional<Manifest> manifest() const { return manifest_->get(); }
    bool busy() const { return busy_->load(); }

    // Starts one check on a thread of its own, unless a check runs or an update is ready to
    // install. `repaint` may be called from that thread. True when a check started.
    bool start_check(std::function<void()> repaint);

    const Config& config() const { return config_; }
    InstallEnv install_env;
    // Tests: runs in start_check right after it has read the state, as part of the read (so a
    // read moved before the busy flag takes its pause along).
    std::function<void()> after_state_read;

private:
    std::string address_;
    Config config_;
    std::shared_ptr<Locked<State>> state_;
    std::shared_ptr<ManifestSlot> manifest_;
    std::shared_ptr<std::atomic<bool>> busy_;
};

}  // namespace updater
