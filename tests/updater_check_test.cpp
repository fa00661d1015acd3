// Update checks against a loopback HTTP(S) server: the manifest, the cache and the download.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "loopback_http.h"
#include "update_signing.h"
#include "updater.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using loopback::Reply;
using signing::Fields;

namespace {

const char* const FILE_NAME = "BRELLOX-0.7.0.zip";

std::string random_bytes(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

void write(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A scratch HOME, a signing key pair, a loopback server with a manifest and its file, and one
// check's observations.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        setenv("HOME", home.string().c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        fs::create_directories(home);
        config.public_key = key.public_b64();
        // A loaded machine can keep a loopback answer waiting past a second; only the time-out test
        // below asks for a short limit.
        config.http.read_timeout = 20s;
    }

    // Serves a manifest offering `version` with `payload` as its mac file, under /dl/.
    void publish(loopback::Server& s, const std::string& version, const std::string& payload,
                 std::string sha256 = "") {
        if (sha256.empty()) sha256 = signing::sha256_hex(payload);
        Fields f;
        f.version = "\"" + version + "\"";
        f.mac = signing::asset_json(FILE_NAME, payload.size(), sha256);
        s.on("/dl/update.txt", loopback::body(key.sign(f.json())));
        s.on(std::string("/dl/") + FILE_NAME, loopback::body(payload));
    }

    updater::Result<updater::State> check(const std::string& address) {
        reports.clear();
        repaints = 0;
        return updater::run(
            address, slot, [&](updater::State st) { reports.push_back(std::get<updater::Downloading>(st)); },
            [&] { ++repaints; }, config);
    }

    static std::string failure(const updater::Result<updater::State>& r) { return r.ok() ? "(succeeded)" : r.error(); }

    fixtures::TempDir tmp{"brellox-update"};
    fs::path home = tmp.path / "home";
    fs::path cache = home / "Library/Caches/BRELLOX/Updates";
    signing::KeyPair key;
    updater::Config config;
    updater::ManifestSlot slot;
    std::vector<updater::Downloading> reports;
    int repaints = 0;
};

}  // namespace

TEST_F(UpdateCheck, OlderEqualAndNewerVersions) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(5000, 1);
    struct Case {
        const char* version;
        bool download;
    };
    for (Case c : {Case{"0.6.4", false}, Case{"0.6.5", false}, Case{"0.6.5.0", false}, Case{"v1.0", false},
                   Case{"0.6.6", true}, Case{"0.6.5-beta.1", true}, Case{"0.7", true}}) {
        slot.set(std::nullopt);
        fs::create_directories(cache / "old.unpacked");
        write(cache / "old.zip", "old");
        publish(server, c.version, payload);
        auto r = check(server.url("/dl/update.txt"));
        ASSERT_TRUE(r.ok()) << c.version << ": " << r.error();
        ASSERT_TRUE(slot.get().has_value()) << c.version;  // stored whatever the outcome
        EXPECT_EQ(slot.get()->version, c.version);
        if (!c.download) {
            EXPECT_EQ(*r, updater::State{updater::UpToDate{}}) << c.version;
            EXPECT_FALSE(fs::exists(cache)) << c.version << ": the cache folder goes when nothing is newer";
            continue;
        }
        const auto* ready = std::get_if<updater::Ready>(&*r);
        ASSERT_NE(ready, nullptr) << c.version;
        EXPECT_EQ(ready->version, c.version);
        EXPECT_EQ(ready->path, cache / FILE_NAME);
        EXPECT_EQ(fixtures::slurp(ready->path), payload);
        EXPECT_EQ(entries(cache), std::vector<std::string>{FILE_NAME}) << "earlier entries are cleaned away";
        fs::remove_all(cache);
    }
}

TEST_F(UpdateCheck, DownloadReportsProgressAndLandsInTheCache) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(3 * 1024 * 1024, 2);
    std::string upper = signing::sha256_hex(payload);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    publish(server, "0.7.0", payload, upper);  // a digest in capitals matches
    // Left-overs of earlier checks: another version, an unfinished part file, an unpacked folder.
    fs::create_directories(cache / "BRELLOX-0.6.9.unpacked" / "BRELLOX.app");
    write(cache / "BRELLOX-0.6.9.zip", "old");
    write(cache / (std::string(FILE_NAME) + ".part"), "half");

    auto r = check(server.url("/dl/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& ready = std::get<updater::Ready>(*r);
    EXPECT_EQ(ready.version, "0.7.0");
    EXPECT_EQ(ready.path, cache / FILE_NAME);
    EXPECT_EQ(ready.asset, (updater::Asset{FILE_NAME, payload.size(), upper}));
    EXPECT_TRUE(fixtures::slurp(ready.path) == payload);
    EXPECT_EQ(entries(cache), std::vector<std::string>{FILE_NAME});

    // The first report at 0 bytes, then one per 256 KiB or more: at most 12 more for 3 MiB.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (updater::Downloading{"0.7.0", 0, payload.size()}));
    EXPECT_LE(reports.size(), 13u);
    EXPECT_GE(reports.size(), 2u);
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].done, reports[i - 1].done + updater::PROGRESS_STEP) << i;
        EXPECT_LE(reports[i].done, payload.size());
        EXPECT_EQ(reports[i].total, payload.size());
    }
    EXPECT_GT(reports.back().done, payload.size() - updater::PROGRESS_STEP);
    EXPECT_EQ(repaints, static_cast<int>(reports.size()) - 1) << "a repaint follows every report but the first";

    // Both requests name the program, its version and the system, and the file comes from the
    // manifest's folder.
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/dl/update.txt");
    EXPECT_EQ(reqs[1].path, std::string("/dl/") + FILE_NAME);
    for (const auto& q : reqs) EXPECT_EQ(q.user_agent, "BRELLOX/0.6.5 (linux)");

    // Just before installation the file is checked again: a change since the download is refused.
    EXPECT_EQ(updater::recheck(ready), std::nullopt);
    std::string changed = payload;
    changed[1000] ^= 1;
    write(ready.path, changed);
    EXPECT_EQ(updater::recheck(ready), updater::E_DOWNLOAD_MISMATCH);
    write(ready.path, payload + "x");
    EXPECT_EQ(updater::recheck(ready), updater::E_DOWNLOAD_MISMATCH);
    fs::remove(ready.path);
    EXPECT_EQ(updater::recheck(ready), updater::E_DOWNLOAD_MISMATCH);
}

TEST_F(UpdateCheck, AVerifiedCachedFileIsNotFetchedAgain) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(70000, 3);
    publish(server, "0.7.0", payload);
    fs::create_directories(cache);
    write(cache / FILE_NAME, payload);

    auto r = check(server.url("/dl/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(std::get<updater::Ready>(*r).path, cache / FILE_NAME);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(server.requests().size(), 1u) << "the manifest is still fetched, the file is not";

    // Right size, wrong content: downloaded again and replaced.
    std::string wrong = payload;
    wrong[5] ^= 0x40;
    write(cache / FILE_NAME, wrong);
    r = check(server.url("/dl/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(fixtures::slurp(cache / FILE_NAME) == payload);
}

TEST_F(UpdateCheck, SizeAndDigestMismatchesAreRefusedAndThePartFileRemoved) {
    const std::string payload = random_bytes(300 * 1024, 4);
    struct Case {
        const char* name;
        std::string served;
        std::string sha256;  // the manifest's; empty: the payload's
    };
    const Case cases[] = {
        {"one byte more", payload + "!", ""},
        {"much more", payload + random_bytes(200000, 5), ""},
        {"one byte less", payload.substr(0, payload.size() - 1), ""},
        {"nothing", "", ""},
        {"same size, other digest", payload, signing::sha256_hex("something else")},
    };
    for (const Case& c : cases) {
        loopback::Server server;
        ASSERT_TRUE(server.ok());
        publish(server, "0.7.0", payload, c.sha256);
        server.on(std::string("/dl/") + FILE_NAME, loopback::body(c.served));
        auto r = check(server.url("/dl/update.txt"));
        EXPECT_EQ(failure(r), updater::E_DOWNLOAD_MISMATCH) << c.name;
        EXPECT_EQ(entries(cache), std::vector<std::string>{}) << c.name << ": neither the file nor its part is left";
        ASSERT_FALSE(reports.empty()) << c.name;
        EXPECT_LE(reports.back().done, payload.size() + 1) << c.name << ": never more than one byte over is read";
    }
}

TEST_F(UpdateCheck, FailuresAndTheirTexts) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(1000, 6);
    const std::string address = server.url("/dl/update.txt");

    // A status of 400 or above, for the manifest and for the file (the manifest is stored by then).
    server.on("/dl/update.txt", loopback::body("oops", 500));
    EXPECT_EQ(failure(check(address)), "伺服器回應 500");
    EXPECT_FALSE(slot.get().has_value());
    publish(server, "0.7.0", payload);
    server.on(std::string("/dl/") + FILE_NAME, loopback::body("missing", 404));
    EXPECT_EQ(failure(check(address)), "伺服器回應 404");
    EXPECT_TRUE(slot.get().has_value());

    // Nobody listening.
    uint16_t closed_port;
    {
        loopback::Server gone;
        closed_port = gone.port();
    }
    EXPECT_EQ(failure(check("http://127.0.0.1:" + std::to_string(closed_port) + "/dl/update.txt")),
              "連不上更新伺服器(Connection Failed)");
    EXPECT_EQ(failure(check("gopher://127.0.0.1/dl/update.txt")), "連不上更新伺服器(Unsupported Protocol)");

    // A manifest over 10 MiB fails while it is read, before any verification.
    server.on("/dl/update.txt", loopback::body(std::string(updater::MANIFEST_LIMIT + 1, 'A')));
    EXPECT_EQ(failure(check(address)), "response body is longer than the limit of 10485760 bytes");
    server.on("/dl/update.txt", loopback::body(std::string(updater::MANIFEST_LIMIT, 'A')));
    EXPECT_EQ(failure(check(address)), updater::E_MALFORMED);

    // Invalid UTF-8 in the body reaches the verifier replaced, and fails there.
    server.on("/dl/update.txt", loopback::body(key.sign(Fields{}.json()) + "\xff"));
    EXPECT_EQ(failure(check(address)), updater::E_SIGNATURE_FORM);

    // A manifest signed by another key.
    signing::KeyPair other;
    server.on("/dl/update.txt", loopback::body(other.sign(Fields{}.json())));
    EXPECT_EQ(failure(check(address)), updater::E_SIGNATURE);

    // Newer, but nothing for this platform: stored first, then refused.
    slot.set(std::nullopt);
    server.on("/dl/update.txt", loopback::body(key.sign(Fields{}.json())));
    EXPECT_EQ(failure(check(address)), updater::E_NO_PLATFORM_FILE);
    EXPECT_TRUE(slot.get().has_value());
}

TEST_F(UpdateCheck, WithoutAnAbsoluteHomeThereIsNoCache) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    // Run from a working folder that holds what a relative cache would be, to see it survive.
    fs::path work = tmp.path / "work";
    fs::create_directories(work / "Library/Caches/BRELLOX/Updates");
    write(work / "Library/Caches/BRELLOX/Updates/keep.txt", "mine");
    fs::path before = fs::current_path();
    fs::current_path(work);
    for (const char* version : {"0.6.5", "0.7.0"}) {
        for (std::optional<std::string> h : {std::optional<std::string>{}, std::optional<std::string>{""},
                                             std::optional<std::string>{"."}}) {
            if (h) setenv("HOME", h->c_str(), 1);
            else unsetenv("HOME");
            slot.set(std::nullopt);
            publish(server, version, "data");
            EXPECT_EQ(failure(check(server.url("/dl/update.txt"))), updater::E_NO_CACHE) << version;
            EXPECT_TRUE(slot.get().has_value()) << "the manifest is stored before the cache is looked for";
        }
    }
    fs::current_path(before);
    EXPECT_EQ(fixtures::slurp(work / "Library/Caches/BRELLOX/Updates/keep.txt"), "mine");
}

TEST_F(UpdateCheck, RedirectsWithinTheLimitAndOnlyToHttp) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(20000, 7);
    publish(server, "0.7.0", payload);
    // /dl/r5 -> /dl/r4 -> ... -> /dl/r1 -> the manifest: five redirects; /dl/r6 makes six.
    server.on("/dl/r1", loopback::redirect(302, server.url("/dl/update.txt")));
    for (int i = 2; i <= 6; ++i)
        server.on("/dl/r" + std::to_string(i), loopback::redirect(301, "/dl/r" + std::to_string(i - 1)));

    auto r = check(server.url("/dl/r5"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(failure(check(server.url("/dl/r6"))), "連不上更新伺服器(Too Many Redirects)");

    // The file is fetched from the manifest address's folder, and may be redirected too.
    fs::remove_all(cache);
    Fields moved;
    moved.mac = signing::asset_json(FILE_NAME, payload.size(), signing::sha256_hex(payload));
    server.on("/elsewhere/update.txt", loopback::body(key.sign(moved.json())));
    server.on(std::string("/elsewhere/") + FILE_NAME, loopback::redirect(302, "/dl/" + std::string(FILE_NAME)));
    r = check(server.url("/elsewhere/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fixtures::slurp(cache / FILE_NAME) == payload);

    // Other protocols are refused, for the manifest and for the file.
    for (std::string target : {std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x",
                               "dict://127.0.0.1:" + std::to_string(server.port()) + "/x"}) {
        server.on("/away", loopback::redirect(302, target));
        EXPECT_EQ(failure(check(server.url("/away"))), "連不上更新伺服器(Unsupported Protocol)") << target;
    }
    fs::remove_all(cache);
    server.on(std::string("/elsewhere/") + FILE_NAME, loopback::redirect(302, "file://" + (tmp.path / "x").string()));
    EXPECT_EQ(failure(check(server.url("/elsewhere/update.txt"))), "連不上更新伺服器(Unsupported Protocol)");
}

TEST_F(UpdateCheck, AStalledServerTimesOutPerRead) {
    loopback::Server server;
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(400 * 1024, 8);
    publish(server, "0.7.0", payload);
    config.http.read_timeout = 1000ms;

    // Silent after connecting: no answer at all.
    server.on("/dl/update.txt", Reply{.stall_head = true});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(check(server.url("/dl/update.txt"))), "連不上更新伺服器(Timeout)");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

    // The file stops arriving part-way: the reading fails, and the part file waits for the next clean-up.
    publish(server, "0.7.0", payload);
    server.on(std::string("/dl/") + FILE_NAME, Reply{.body = payload, .stall_after = 100 * 1024});
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(check(server.url("/dl/update.txt"))), "no data received for 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(entries(cache), std::vector<std::string>{std::string(FILE_NAME) + ".part"});

    // Slow but steady: every wait is short, the whole transfer longer than the read limit. It completes.
    server.on(std::string("/dl/") + FILE_NAME, Reply{.body = payload, .piece_delay = 150ms, .piece = 40 * 1024});
    t0 = std::chrono::steady_clock::now();
    auto r = check(server.url("/dl/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_GT(std::chrono::steady_clock::now() - t0, config.http.read_timeout);
    EXPECT_EQ(entries(cache), std::vector<std::string>{FILE_NAME});
}

TEST_F(UpdateCheck, OverHttpsWithACertificateTrustedForThisCheckOnly) {
    loopback::TlsIdentity tls;
    loopback::Server server(&tls);
    ASSERT_TRUE(server.ok());
    const std::string payload = random_bytes(600 * 1024, 9);
    publish(server, "0.7.0", payload);

    // Not trusted by the system: refused.
    EXPECT_EQ(failure(check(server.url("/dl/update.txt"))), "連不上更新伺服器(Tls Failed)");

    config.http.ca_pem = tls.pem;
    auto r = check(server.url("/dl/update.txt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fixtures::slurp(std::get<updater::Ready>(*r).path) == payload);
    EXPECT_GE(reports.size(), 3u);
    const auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().user_agent, "BRELLOX/0.6.5 (linux)");
}
