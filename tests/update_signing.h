#pragma once
// Signing update manifests in tests: a key pair made at test time (no private key is ever kept in
// the repository), base64url without padding, and manifest records written as JSON.
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signing {

using Bytes = std::vector<unsigned char>;

inline std::string b64url(const unsigned char* data, size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}
inline std::string b64url(std::string_view s) {
    return b64url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
inline std::string b64url(const Bytes& b) { return b64url(b.data(), b.size()); }

struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }
    std::string public_b64() const { return b64url(pk, sizeof pk); }

    Bytes sign_bytes(std::string_view msg) const {
        Bytes sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
        return sig;
    }
    // "<payload>.<signature over the payload's characters>" for a payload already encoded.
    std::string sign_payload(std::string_view payload) const {
        return std::string(payload) + "." + b64url(sign_bytes(payload));
    }
    // The signed text of a JSON record.
    std::string sign(std::string_view json) const { return sign_payload(b64url(json)); }
};

// A manifest record as JSON; every field can be left out (nullopt) or given as raw JSON.
struct Fields {
    std::optional<std::string> v = "1";
    std::optional<std::string> kid = "\"brellox-update-1\"";
    std::optional<std::string> version = "\"0.7.0\"";
    std::optional<std::string> notes = R"({"en":"Faster cues","zh":"更快"})";
    std::optional<std::string> mac;
    std::optional<std::string> windows;
    std::string extra;  // raw members appended, each starting with ","

    std::string json() const {
        std::string out = "{";
        auto add = [&](const char* k, const std::optional<std::string>& v) {
            if (!v) return;
            if (out.size() > 1) out += ",";
            out += "\"" + std::string(k) + "\":" + *v;
        };
        add("v", v);
        add("kid", kid);
        add("version", version);
        add("notes", notes);
        add("mac", mac);
        add("windows", windows);
        return out + extra + "}";
    }
};

inline std::string asset_json(std::string_view file, uint64_t size, std::string_view sha256) {
    return "{\"file\":\"" + std::string(file) + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" +
           std::string(sha256) + "\"}";
}

inline std::string sha256_hex(std::string_view data) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[sizeof d * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
}

}  // namespace signing
