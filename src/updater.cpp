// The update manifest, its verification, versions, the cache folder and file digests.
#include "updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "fsutil.h"
#include "json.h"

namespace updater {

namespace {

using Bytes = std::vector<unsigned char>;

void sodium_ready() {
    // Safe to call from several threads; it only fails when the system has no randomness source,
    // which verification and hashing do not need.
    if (sodium_init() < 0) return;
}

// Strict base64url without padding: "=" is an error, and so are unused low bits that are not zero.
// (libsodium stops at the first "=" and succeeds when given an end pointer; none is given here.)
// Every character is checked against the alphabet first: libsodium 1.0.18 takes some bytes above
// 0x7f (0xdf among them) for "_", so a changed text could still decode to the same bytes.
std::optional<Bytes> base64url(std::string_view text) {
    // Each character must be in the base64url alphabet before libsodium sees the text, so a dot, a
    // "=" or any byte above 0x7f fails here.
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    // Four characters give at most three bytes, and a final group of two or three characters gives
    // one or two, so the size is enough. For example, 10 characters get 2·3+3 = 9 bytes of room
    // and decode to 7.
    Bytes out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    // Only the bytes libsodium reports as written are kept.
    out.resize(len);
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Strips ASCII whitespace at both ends only; inner spaces stay.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

json::Status read_asset(json::In& in, Asset& out) {
    static constexpr std::string_view keys[] = {"file", "size", "sha256"};
    // The index handed to the callback is the key's position in `keys`, so the cases follow that
    // order.
    return in.record(
        "Asset", keys,
        [&](size_t i, json::In& f) -> json::Status {
            switch (i) {
                case 0: return f.string(out.file);
                case 1: return f.u64(out.size);
                default: return f.string(out.sha256);
            }
        },
        0b111);
}

// Notes must be a JSON object whose values are all strings; the first value of another type fails
// the whole record. A key seen again overwrites the earlier text.
json::Status read_notes(json::In& in, std::map<std::string, std::string>& out) {
    json::Value v;
    if (json::Status s = in.value(v); !s) return s;
    const json::Object* o = v.as_object();
    if (!o) return in.error(json::invalid_type(v, "a map"));
    for (const json::Member& m : *o) {
        const std::string* text = m.value.as_string();
        if (!text) return in.error(json::invalid_type(m.value, "a string"));
        out[m.key] = *text;
    }
    return {};
}

json::Status read_manifest(json::In& in, Manifest& out) {
    // Indices 0 to 5 follow this order; the two platform assets are read through `optional`, so
    // either may be missing.
    static constexpr std::string_view keys[] = {"v", "kid", "version", "notes", "mac", "windows"};
    return in.record(
        "Manifest", keys,
        [&](size_t i, json::In& f) -> json::Status {
            switch (i) {
                case 0: return f.u32(out.v);
                case 1: return f.string(out.kid);
                case 2: return f.string(out.version);
                case 3: return read_notes(f, out.notes);
                case 4: return f.optional(out.mac, read_asset);
                default: return f.optional(out.windows, read_asset);
            }
        },
        0b111);
}

bool asset_ok(const Asset& a) {
    // The name must be one plain path component: the allowed characters include no "/" or "\", and
    // the leading-dot rule refuses ".", ".." and hidden names.
    if (a.file.empty() || a.file.front() == '.') return false;
    for (char c : a.file) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    // The digest must be exactly 64 hex characters, in either case; `cached_ok` lowers it before
    // comparing.
    if (a.sha256.size() != 64) return false;
    for (char c : a.sha256)
        if (!is_hex(c)) return false;
    return a.size > 0;
}

// The point decodes (is on the curve). Small-order keys pass here and are refused by the strict
// signature check.
bool valid_point(const Bytes& key) {
    unsigned char sum[crypto_core_ed25519_BYTES];
    // Adding the key to itself fails when the 32 bytes do not decode to a curve point, so a
    // nonzero result marks an unusable key.
    return crypto_core_ed25519_add(sum, key.data(), key.data()) == 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Builds "name/version (platform)" from the build constants.
std::string user_agent() { return "BRELLOX/" + std::string(CURRENT_VERSION) + " (" + std::string(PLATFORM) + ")"; }

http_client::Options http_options() {
    http_client::Options o;
    o.user_agent = user_agent();
    // Connection setup gets 10 seconds and each read 30; the download buffer size is shared with
    // `file_sha256`.
    o.connect_timeout = std::chrono::seconds(10);
    o.read_timeout = std::chrono::seconds(30);
    o.max_redirects = 5;
    o.buffer_size = DOWNLOAD_BUFFER;
    return o;
}

std::optional<std::string> Manifest::notes_for(std::string_view lang) const {
    // Falls back to the English notes when the requested language has none, and to no notes when
    // neither exists.
    if (auto it = notes.find(std::string(lang)); it != notes.end()) return it->second;
    if (auto it = notes.find("en"); it != notes.end()) return it->second;
    return std::nullopt;
}

Result<Manifest> verify_manifest(std::string_view text, std::string_view public_key) {
    using R = Result<Manifest>;
    sodium_ready();
    // Surrounding whitespace, such as a trailing newline, is dropped before splitting.
    text = trim(text);
    // The text splits at its first dot: before it the payload, after it the signature. Any further
    // dot stays in the signature text, which `base64url` then refuses.
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return R::fail(std::string(E_MALFORMED));
    std::string_view payload = text.substr(0, dot);
    std::string_view sig_text = text.substr(dot + 1);

    auto json_bytes = base64url(payload);
    if (!json_bytes) return R::fail(std::string(E_MALFORMED));
    Manifest m;
    // A view over the decoded bytes, which stay alive in `json_bytes` until the function returns.
    std::string_view json_text(reinterpret_cast<const char*>(json_bytes->data()), json_bytes->size());
    if (json::Status s = json::read_text(json_text, [&](json::In& in) { return read_manifest(in, m); }); !s)
        return R::fail(std::string(E_RECORD_PREFIX) + s.error().text);

    // Nothing of the record is trusted before the signature, except the key id it names.
    if (m.kid != KEY_ID) return R::fail(std::string(E_UNKNOWN_KEY));
    // The public key comes as base64url text too and must decode to exactly 32 bytes.
    auto key = base64url(public_key);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return R::fail(std::string(E_BAD_PUBLIC_KEY));
    auto sig = base64url(sig_text);
    if (!sig || sig->size() != crypto_sign_BYTES) return R::fail(std::string(E_SIGNATURE_FORM));
    if (!valid_point(*key)) return R::fail(std::string(E_BAD_PUBLIC_KEY));
    // The signature covers the first part's characters as written, not the decoded JSON.
    // libsodium's verification is the strict one: non-canonical S, small-order R and small-order
    // keys are refused.
    if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(payload.data()),
                                    payload.size(), key->data()) != 0)
        return R::fail(std::string(E_SIGNATURE));

    // A newer format that is properly signed tells the user to fetch the new version by hand.
    if (m.v != 1) return R::fail(std::string(E_FORMAT_VERSION));
    // Each asset that is present must pass `asset_ok`; a manifest with neither asset still
    // succeeds.
    for (const std::optional<Asset>* a : {&m.mac, &m.windows})
        if (*a && !asset_ok(**a)) return R::fail(std::string(E_ASSET));
    return m;
}

// Compares dotted versions piece by piece as numbers. "1.10" against "1.9" gives [1,10] and [1,9],
// so it is newer; "1.2" against "1.2.0" pads to equal and gives false.
bool newer(std::string_view a, std::string_view b) {
    auto pieces = [](std::string_view s) {
        std::vector<uint64_t> out;
        while (true) {
            size_t dot = s.find('.');
            std::string_view piece = s.substr(0, dot);
            uint64_t n = 0;
            for (char c : piece) {
                // Digits are read only up to the first other character, so "2rc1" counts as 2 and
                // an empty piece as 0.
                if (c < '0' || c > '9') break;
                uint64_t d = static_cast<uint64_t>(c - '0');
                // n·10 + d fits in 64 bits exactly when n ≤ (max − d) / 10, so the check comes
                // before the multiplication.
                if (n > (UINT64_MAX - d) / 10) {
                    n = 0;  // overflow counts as 0
                    break;
                }
                n = n * 10 + d;
            }
            out.push_back(n);
            if (dot == std::string_view::npos) break;
            s.remove_prefix(dot + 1);
        }
        return out;
    };
    std::vector<uint64_t> x = pieces(a), y = pieces(b);
    size_t n = std::max(x.size(), y.size());
    x.resize(n, 0);
    y.resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] > y[i];
    return false;
}

std::optional<std::filesystem::path> cache_dir() {
    const char* home = std::getenv("HOME");
    // HOME must be set, non-empty and absolute; otherwise no cache folder is offered.
    if (!home || !*home || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / "Library" / "Caches" / "BRELLOX" / "Updates";
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
    using R = Result<std::string>;
    sodium_ready();
    // The descriptor is handed to `fsutil::Fd` at once, so every return below closes it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::fail(fsutil::os_error_text(errno));
    fsutil::Fd owned(fd);
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::vector<unsigned char> buf(static_cast<size_t>(DOWNLOAD_BUFFER));
    while (true) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as failure.
            if (errno == EINTR) continue;
            return R::fail(fsutil::os_error_text(errno));
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&st, buf.data(), static_cast<unsigned long long>(n));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
    crypto_hash_sha256_final(&st, digest.data());
    // One extra byte holds the terminating NUL that `sodium_bin2hex` writes; it is popped
    // afterwards, leaving 64 lowercase hex characters.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

bool cached_ok(const std::filesystem::path& path, const Asset& asset) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);  // follows links
    // The size is checked first, so a file of the wrong length is never hashed.
    if (ec || size != asset.size) return false;
    auto digest = file_sha256(path);
    // The manifest may give the digest in upper case; lowering it matches the lowercase text
    // `file_sha256` returns. A read failure counts as a mismatch.
    return digest && *digest == lower(asset.sha256);
}

std::optional<std::string> recheck(const Ready& ready) {
    // No value means the file at `ready.path` still matches its asset; otherwise the mismatch
    // message.
    if (cached_ok(ready.path, ready.asset)) return std::nullopt;
    return std::string(E_DOWNLOAD_MISMATCH);
}

std::string manifest_address() {
    const char* v = std::getenv("BRELLOX_UPDATE_URL");
    // The environment override is used only when it is valid UTF-8 and not all whitespace; it is
    // returned untrimmed.
    if (v && json::valid_utf8(v) && !trim(v).empty()) return v;
    return std::string(DEFAULT_URL);
}

std::string http_error_text(const http_client::Failure& failure) {
    using K = http_client::Failure::Kind;
    switch (failure.kind) {
        case K::Status: return "伺服器回應 " + std::to_string(failure.status);
        case K::Transport: return "連不上更新伺服器(" + failure.text + ")";
        // A read failure, like any kind not handled above, shows the client's own text.
        case K::Read: break;
    }
    return failure.text;
}

}  // namespace updater
