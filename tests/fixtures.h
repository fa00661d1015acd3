#pragma once
// Small helpers shared by the file tests: a scratch folder, whole-file reads, and the default
// show fields as the settings file and a project file both write them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fixtures {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(std::string_view prefix = "brellox-test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        path = ::mkdtemp(tmpl.data());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Makes a fresh folder named from `prefix` the home folder, with the data folder and caches under
// it, so a test never touches the real ones; the folder's path. It is removed when the process
// ends: one is made per test process, and thousands left behind slow down every later listing of
// the temporary folder. A forked child that ends through exit() leaves its parent's alone.
inline std::string use_scratch_home(std::string_view prefix) {
    struct Made {
        pid_t owner = ::getpid();
        std::vector<std::filesystem::path> homes;
        ~Made() {
            if (::getpid() != owner) return;
            std::error_code ec;
            for (const auto& h : homes) std::filesystem::remove_all(h, ec);
        }
    };
    static Made made;
    std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    std::string home = ::mkdtemp(tmpl.data());
    made.homes.push_back(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    return home;
}

// The file's bytes ("" when it cannot be read). A read that fails part-way also gives "": the
// stream library throws then (a process's file under /proc read while the process is collected).
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

// The default frame rate, target and options, pretty-printed at the top level of a document
// (without the separating comma after them).
inline constexpr std::string_view DEFAULT_SHOW_FIELDS = R"(  "fps": "auto",
  "host": "127.0.0.1",
  "port": 7000,
  "opts": {
    "armed": true,
    "deckDelayMs": 60,
    "clearBeforeSwitch": false,
    "clearAddress": "/composition/disconnectall",
    "lossTimeoutMs": 500,
    "onLossOsc": "",
    "onRecoverOsc": "",
    "lossAction": null,
    "backupLayer": 1,
    "backupColumn": 1,
    "recoverAction": null,
    "restPort": 8080,
    "oscReplyPort": 7001,
    "keepArenaTransition": false,
    "lookaheadFrames": 0,
    "extraTargets": []
  })";

}  // namespace fixtures
