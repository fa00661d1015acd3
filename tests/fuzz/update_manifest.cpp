// The signed update manifest. Byte 0 picks what the rest is: even, a manifest record (JSON) that is
// signed here, so the checks behind a good signature are reached; odd, the downloaded text as is.
// The key pair comes from a fixed seed, so a saved input replays the same way.
#include <sodium.h>

#include <string>

#include "fuzz.h"
#include "update_signing.h"
#include "updater.h"

namespace {

struct Keys {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string pk_text;
    Keys() {
        if (sodium_init() < 0) std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES];
        for (unsigned char& b : seed) b = 0x42;
        crypto_sign_seed_keypair(pk, sk, seed);
        pk_text = signing::b64url(pk, sizeof pk);
    }
    std::string sign(std::string_view json) const {
        std::string payload = signing::b64url(json);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                             sk);
        return payload + "." + signing::b64url(sig, sizeof sig);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    if (size == 0) return 0;
    std::string_view rest = fuzz::text(data + 1, size - 1);
    auto m = updater::verify_manifest(data[0] % 2 == 0 ? keys.sign(rest) : std::string(rest), keys.pk_text);
    if (!m) return 0;
    fuzz::check(m->v == 1 && m->kid == updater::KEY_ID, "a verified manifest is of format 1 and our key");
    (void)updater::newer(m->version, updater::CURRENT_VERSION);
    (void)m->notes_for("zh-Hant");
    return 0;
}
