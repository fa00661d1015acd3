// One update check: the manifest, the cache and the download.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "fsutil.h"
#include "json.h"
#include "updater.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

// Both overloads produce an owned failure text, so the string_view failure constants can be passed
// directly.
Result<State> fail(std::string text) { return Result<State>::fail(std::move(text)); }
Result<State> fail(std::string_view text) { return fail(std::string(text)); }

// Every entry but the current asset's file goes: earlier versions, unfinished ".part" files and
// folders unpacked by an earlier installation.
void clean_cache(const fs::path& dir, const std::string& keep) {
    std::error_code ec;
    // Entries are collected first and removed only after the listing ends, so the iterator never
    // walks a folder that is changing. A listing error stops the collecting, and removal errors
    // are ignored.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != keep) doomed.push_back(it->path());
    for (const fs::path& p : doomed) fs::remove_all(p, ec);
}

// The update file lies in the manifest's folder on the server.
std::string download_address(const std::string& manifest_address, const std::string& file) {
    // The file name replaces everything after the last slash, so "a/b/m.json" with "x.zip" gives
    // "a/b/x.zip". An address with no slash simply has the name appended.
    size_t slash = manifest_address.rfind('/');
    if (slash == std::string::npos) return manifest_address + file;
    return manifest_address.substr(0, slash + 1) + file;
}

// Short writes continue from where they stopped, and EINTR retries. The result is 0 on success,
// otherwise the errno of the first other failure.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// Streams the body into the part file, hashing as it goes, and reports progress.
struct Download {
    // The members refer to run's locals and callbacks, so a Download must not outlive that call.
    // run's brace initialiser fills the fields in this order.
    const Manifest& manifest;
    const Asset& asset;
    fs::path part;
    const std::function<void(State)>& on_state;
    const std::function<void()>& repaint;

    std::optional<fsutil::Fd> file;
    crypto_hash_sha256_state sha{};
    uint64_t done = 0;
    uint64_t reported = 0;
    // A server that sends more than promised is noticed with one byte over, without reading the rest.
    uint64_t limit() const { return asset.size == UINT64_MAX ? UINT64_MAX : asset.size + 1; }

    std::optional<std::string> start() {
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return fsutil::os_error_text(errno);
        file.emplace(fd);
        crypto_hash_sha256_init(&sha);
        on_state(Downloading{manifest.version, 0, asset.size});
        return std::nullopt;
    }

    std::optional<std::string> chunk(std::string_view data, http_client::Next& next) {
        // Each chunk is cut to what the limit still allows. For example, with size 100 and done 95
        // the limit is 101, so at most 6 bytes are kept. When done reaches 101, the size check in
        // run then fails.
        data = data.substr(0, static_cast<size_t>(std::min<uint64_t>(data.size(), limit() - done)));
        if (int err = write_all(file->fd, data)) return fsutil::os_error_text(err);
        crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        done += data.size();
        // Progress is reported each time at least 256 KiB has arrived since the last report. The
        // first report comes from start, and only these later ones call repaint.
        if (done - reported >= PROGRESS_STEP) {
            on_state(Downloading{manifest.version, done, asset.size});
            repaint();
            reported = done;
        }
        // The transfer stops once the extra byte arrives; a body of exactly the promised size ends
        // normally.
        if (done >= limit()) next = http_client::Next::Stop;
        return std::nullopt;
    }

    std::string digest() {
        std::array<unsigned char, crypto_hash_sha256_BYTES> d;
        crypto_hash_sha256_final(&sha, d.data());
        // sodium_bin2hex writes a terminating NUL, hence the extra byte that is dropped
        // afterwards. Finalising consumes the hash state, so digest is called at most once.
        std::string hex(d.size() * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), d.data(), d.size());
        hex.pop_back();
        return hex;
    }
};

// Only ASCII letters are lowered, so a manifest digest in upper case matches the lower-case hex
// that digest produces.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

Result<State> run(const std::string& address, ManifestSlot& slot, const std::function<void(State)>& on_state,
                  const std::function<void()>& repaint, const Config& config) {
    // sodium_init must succeed before any libsodium call; calling it again on a later check is
    // allowed.
    if (sodium_init() < 0) return fail(std::string_view("sodium_init failed"));
    http_client::Client client(config.http);

    auto body = client.get_text(address, MANIFEST_LIMIT);
    if (!body) return fail(http_error_text(body.error()));
    auto manifest = verify_manifest(json::to_utf8_lossy(*body), config.public_key);
    if (!manifest) return fail(manifest.error());
    const Manifest& m = *manifest;
    slot.set(m);  // an up-to-date check refreshes the stored notes too

    auto dir = cache_dir();
    if (!dir) return fail(E_NO_CACHE);
    std::error_code ec;
    // For a version that is not newer, the whole cache folder is deleted, because nothing in it
    // will be installed.
    if (!newer(m.version, CURRENT_VERSION)) {
        fs::remove_all(*dir, ec);
        return State{UpToDate{}};
    }
    // Only the mac asset is fetched here, and a newer manifest without one fails.
    if (!m.mac) return fail(E_NO_PLATFORM_FILE);
    const Asset& asset = *m.mac;
    fs::create_directories(*dir, ec);
    if (ec) return fail(fsutil::error_text(ec));
    // Cleaning comes before the cache lookup, so old versions and part files are removed even when
    // the current file is already cached.
    clean_cache(*dir, asset.file);

    fs::path target = *dir / asset.file;
    // A file already in the cache with the right size and digest is reused without any request.
    if (cached_ok(target, asset)) return State{Ready{m.version, target, asset}};

    // dl.file is set only by start, so it stays empty if the body never began.
    Download dl{m, asset, *dir / (asset.file + ".part"), on_state, repaint, {}, {}, 0, 0};
    auto got = client.get(
        download_address(address, asset.file), [&] { return dl.start(); },
        [&](std::string_view data, http_client::Next& next) { return dl.chunk(data, next); });
    if (!got) return fail(http_error_text(got.error()));  // the part file stays for the next clean-up

    // Without an opened part file there is nothing to check, and the outcome is the mismatch
    // failure.
    bool opened = dl.file.has_value();
    if (opened) {
        if (int err = dl.file->close_now()) return fail(fsutil::os_error_text(err));
    }
    // A short body, or one stopped at size plus one, fails the size test; the digest catches wrong
    // content of the right length.
    if (opened && dl.done == asset.size && dl.digest() == lower(asset.sha256)) {
        // The file takes its final name only after it has passed, so cached_ok never meets a
        // half-written target.
        fs::rename(dl.part, target, ec);
        if (ec) return fail(fsutil::error_text(ec));
        return State{Ready{m.version, target, asset}};
    }
    // A rejected part file is removed right away instead of waiting for the next clean-up.
    fs::remove(dl.part, ec);
    return fail(E_DOWNLOAD_MISMATCH);
}

}  // namespace updater
