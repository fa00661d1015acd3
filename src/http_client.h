#pragma once
// The updater's HTTP(S) client, on libcurl: GET only, http and https only (redirects too), a connect
// time-out and a per-read time-out, a redirect limit, a fixed User-Agent, and any status of 400 or
// above counted as a failure. Bodies come as bounded text or as a stream of chunks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace http_client {

struct Options {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
    // The longest single wait for data; there is no limit for the whole request.
    std::chrono::milliseconds read_timeout{30'000};
    long max_redirects = 5;
    long buffer_size = 64 * 1024;  // the largest chunk handed over at once
    // PEM certificates trusted for TLS in place of the system's store; empty: the system's.
    std::string ca_pem;
};

struct Failure {
    enum class Kind : uint8_t {
        Status,     // the server answered with a status of 400 or above: `status`
        Transport,  // no final answer arrived: `text` is the failure kind's short name
        Read,       // the answer broke off, or a consumer gave up: `text` describes why
    };
    Kind kind = Kind::Transport;
    long status = 0;
    std::string text;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The short English names of transport failure kinds.
inline constexpr std::string_view KIND_BAD_URL = "Bad Url";
inline constexpr std::string_view KIND_UNSUPPORTED_PROTOCOL = "Unsupported Protocol";
inline constexpr std::string_view KIND_DNS = "Dns Failed";
inline constexpr std::string_view KIND_CONNECTION = "Connection Failed";
inline constexpr std::string_view KIND_TIMEOUT = "Timeout";
inline constexpr std::string_view KIND_TOO_MANY_REDIRECTS = "Too Many Redirects";
inline constexpr std::string_view KIND_TLS = "Tls Failed";
inline constexpr std::string_view KIND_NETWORK = "Network Error";

template <class T>
using Result = result::Result<T, Failure>;

struct Done {};

// What a chunk consumer wants next.
enum class Next : uint8_t { More, Stop };

// Called once the final answer's head is in with a status below 400, before any chunk. An error
// text ends the request as a Read failure with that text.
using StartFn = std::function<std::optional<std::string>()>;
// Called per chunk. An error text ends the request as a Read failure; setting `next` to Stop ends
// it early as a success.
using ChunkFn = std::function<std::optional<std::string>(std::string_view chunk, Next& next)>;

// One client; successive requests may reuse its connections. Not for use by two threads at once.
class Client {
public:
    explicit Client(Options opts);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The whole body, at most `limit` bytes of it (more is a Read failure).
    Result<std::string> get_text(const std::string& url, size_t limit);
    // The body as a stream.
    Result<Done> get(const std::string& url, const StartFn& start, const ChunkFn& chunk);

    const Options& options() const { return opts_; }

private:
    Options opts_;
    void* curl_ = nullptr;
};

}  // namespace http_client
