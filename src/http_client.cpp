/*
 * Performs HTTP and HTTPS GET requests through one libcurl easy handle per Client, passing the
 * final response's body to caller callbacks chunk by chunk. get builds a Transfer on its stack and
 * hands it to the header, body and progress callbacks. The header callback finds the end of each
 * header block and decides whether it is a redirect, an interim answer, an error status or the
 * final head; only after the final head does the body callback forward data. Failures are
 * Transport (before the final head), Status (code 400 or above) or Read (during the body or from
 * the callbacks). get reconfigures the shared handle, so calls on one Client must not overlap.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace http_client {

namespace {

using Clock = std::chrono::steady_clock;

bool global_init() {
    static std::once_flag once;
    static bool ok = false;
    // call_once runs curl_global_init once across threads. The result is cached, so a failed init
    // is never retried.
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        // Only `s` is lowered, so `prefix` must be given in lower case, as "location:" is.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string_view kind_name(CURLcode rc) {
    // Maps the libcurl code to the kind text of a Transport failure. All TLS codes listed become
    // KIND_TLS; any code not listed becomes KIND_NETWORK.
    switch (rc) {
        case CURLE_URL_MALFORMAT: return KIND_BAD_URL;
        case CURLE_UNSUPPORTED_PROTOCOL: return KIND_UNSUPPORTED_PROTOCOL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return KIND_DNS;
        case CURLE_COULDNT_CONNECT: return KIND_CONNECTION;
        case CURLE_OPERATION_TIMEDOUT: return KIND_TIMEOUT;
        case CURLE_TOO_MANY_REDIRECTS: return KIND_TOO_MANY_REDIRECTS;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED: return KIND_TLS;
        default: return KIND_NETWORK;
    }
}

std::string duration_text(std::chrono::milliseconds d) {
    auto ms = d.count();
    // 30000 ms gives "30 s"; 1500 ms gives "1500 ms".
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// One request's bookkeeping, shared with libcurl's callbacks.
struct Transfer {
    CURL* h = nullptr;
    const Options* opts = nullptr;
    const StartFn* start = nullptr;
    const ChunkFn* chunk = nullptr;
    Clock::time_point last_data;
    bool location = false;  // the current header block carries a Location
    bool head = false;      // the final answer's head is in
    bool timed_out = false;
    bool stopped = false;
    std::optional<Failure> fail;

    // The end of a header block: a redirect about to be followed, an interim answer, or the final one.
    bool end_of_head() {
        long code = 0;
        // The code is that of the response whose head just ended. 1xx answers are skipped, and a
        // 3xx with a Location is followed by libcurl. A 3xx without a Location falls through and
        // is taken as the final answer.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return true;
        if (code >= 300 && code < 400 && location) return true;
        if (code >= 400) {
            // Returning false makes on_header return 0. libcurl then aborts the transfer, and get
            // sees `fail` before it looks at the curl code.
            fail = Failure{Failure::Kind::Status, code, {}};
            return false;
        }
        head = true;
        // `start` runs once, when the final head is in and before any body; its error text becomes
        // a Read failure.
        if (start && *start) {
            if (auto e = (*start)()) {
                fail = Failure{Failure::Kind::Read, 0, std::move(*e)};
                return false;
            }
        }
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->last_data = Clock::now();
    std::string_view line(data, len);
    // Each status line starts a new head, so a Location seen in an earlier redirect does not carry
    // over.
    if (line.substr(0, 5) == "HTTP/") {
        t->location = false;
    } else if (line == "\r\n" || line == "\n") {
        // A blank line ends the head.
        if (!t->end_of_head()) return 0;
    } else if (starts_with_nocase(line, "location:")) {
        t->location = true;
    }
    return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->last_data = Clock::now();
    if (!t->head) return len;  // nothing of a redirect or an interim answer is kept
    if (t->chunk && *t->chunk) {
        Next next = Next::More;
        // The callback may set `next` to Stop. Returning 0 aborts with CURLE_WRITE_ERROR, which
        // get treats as success when `stopped` is set.
        if (auto e = (*t->chunk)(std::string_view(data, len), next)) {
            t->fail = Failure{Failure::Kind::Read, 0, std::move(*e)};
            return 0;
        }
        if (next == Next::Stop) {
            t->stopped = true;
            return 0;
        }
    }
    return len;
}

// libcurl has no per-read time-out: this runs at least about once a second during the transfer and
// ends it when no data has arrived for longer than the limit.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Both header and body callbacks refresh last_data, so this measures silence since the last
    // byte of any kind, starting from the moment get began.
    if (Clock::now() - t->last_data > t->opts->read_timeout) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}

}  // namespace

Client::Client(Options opts) : opts_(std::move(opts)) {
    // Without libcurl (no memory, no TLS library) every request fails as a network error.
    CURL* h = global_init() ? curl_easy_init() : nullptr;
    if (!h) return;
    curl_ = h;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // runs on background threads
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, opts_.max_redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, opts_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, opts_.buffer_size);
    // A proxy's CONNECT answer would otherwise read as the server's own head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM, and clearing CAPATH means only
    // the given certificates are used for verification.
    if (!opts_.ca_pem.empty()) {
        curl_blob blob{opts_.ca_pem.data(), opts_.ca_pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
}

Client::~Client() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Result<Done> Client::get(const std::string& url, const StartFn& start, const ChunkFn& chunk) {
    CURL* h = static_cast<CURL*>(curl_);
    if (!h) return Failure{Failure::Kind::Transport, 0, std::string(KIND_NETWORK)};
    Transfer t;
    t.h = h;
    t.opts = &opts_;
    t.start = &start;
    t.chunk = &chunk;
    t.last_data = Clock::now();
    char errbuf[CURL_ERROR_SIZE] = {};
    // Gives libcurl's detailed message for a failure after the head.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    CURLcode rc = curl_easy_perform(h);
    // errbuf lives on this stack frame, so it is detached before get returns.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    // A callback's failure wins, because an abort from a callback shows up only as a write error.
    if (t.fail) return std::move(*t.fail);
    // A stop requested by the chunk callback also ends as CURLE_WRITE_ERROR, and counts as
    // success.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped)) {
        // A head that ended without its blank line still counts once the transfer is complete.
        if (!t.head && !t.end_of_head()) return std::move(*t.fail);
        return Done{};
    }
    // A time-out before the final head is a Transport failure; after it, a Read failure such as
    // "no data received for 30 s".
    if (t.timed_out) {
        if (!t.head) return Failure{Failure::Kind::Transport, 0, std::string(KIND_TIMEOUT)};
        return Failure{Failure::Kind::Read, 0, "no data received for " + duration_text(opts_.read_timeout)};
    }
    // Before the final head, only the kind name is given; after it, libcurl's detailed text, or
    // its generic text when the buffer is empty.
    if (!t.head) return Failure{Failure::Kind::Transport, 0, std::string(kind_name(rc))};
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return Failure{Failure::Kind::Read, 0, std::move(text)};
}

Result<std::string> Client::get_text(const std::string& url, size_t limit) {
    std::string body;
    ChunkFn chunk = [&](std::string_view c, Next&) -> std::optional<std::string> {
        // Comparing against the space left avoids overflowing body.size() + c.size(), and the body
        // never passes `limit`. With limit 10 and 8 bytes held, a 3-byte chunk fails, while a
        // 2-byte chunk is accepted.
        if (c.size() > limit - body.size())
            return "response body is longer than the limit of " + std::to_string(limit) + " bytes";
        body.append(c);
        return std::nullopt;
    };
    auto r = get(url, StartFn{}, chunk);
    // The Failure is passed on unchanged, and any partial body is discarded.
    if (!r) return r.error();
    return body;
}

}  // namespace http_client
