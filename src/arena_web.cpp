/*
 * Fetches Arena's composition over one blocking HTTP/1.1 connection and reads the SMPTE-clocked
 * clips out of a composition body. get_composition resolves the host and connects to the first
 * address within limits.connect. It then sends request_text and reads until the server closes or
 * limits.max_response bytes have arrived. The raw bytes go to parse_response, which requires
 * status 200 and hands a chunked body to decode_chunked. The unnamed-namespace helpers bound the
 * socket's time and parse status, header and chunk lines byte by byte. fetch_info chains
 * get_composition into parse_info, and parse_playing_smpte works on a body already fetched.
 */
#include "arena_web.h"

#include "arena.h"

#include "i18n.h"
#include "json.h"
#include "fsutil.h"
#include "tc.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace arena {

namespace {

using std::chrono::milliseconds;

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a peer that has gone must not kill the process
#else
// Without MSG_NOSIGNAL, get_composition sets SO_NOSIGPIPE on the socket where that option exists.
constexpr int SEND_FLAGS = 0;
#endif

// Splits a millisecond count into the timeval that SO_RCVTIMEO and SO_SNDTIMEO take. For example,
// 1500 ms becomes 1 s and 500000 µs.
void set_timeout(int fd, int option, milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(t.count() % 1000 * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure only loses the bound
}

// 0 once connected, otherwise the error number (ETIMEDOUT when `limit` has passed).
int connect_within(int fd, const sockaddr* addr, socklen_t len, milliseconds limit) {
    // The socket is switched to non-blocking only for the connect, and its original flags are
    // restored at the end. This leaves the later send and recv blocking, bounded by set_timeout.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    if (::connect(fd, addr, len) != 0) {
        // EINTR is treated like EINPROGRESS: the connection attempt goes on in the background, so
        // waiting for writability still gives its outcome.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Rounded up so that a remaining fraction of a millisecond still gives poll a wait of
            // 1 ms rather than 0.
            auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            pollfd p{fd, POLLOUT, 0};
            // Writability marks the end of the attempt, not its success. SO_ERROR below tells
            // which it was.
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return errno;
            if (r == 0) return ETIMEDOUT;
            int so = 0;
            socklen_t so_len = sizeof so;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &so_len) != 0) return errno;
            if (so != 0) return so;
            break;
        }
    }
    // Only reached once connected, so a failure to restore the flags is reported as that error
    // instead of 0.
    return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

const char* incomplete_text() { return i18n::pick("Arena 的回應不完整", "Incomplete response from Arena"); }

// Lines end at LF; one CR before the LF is dropped.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line with no LF is passed on unchanged, and the callback's result is no longer
        // consulted for it.
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            f(text.substr(pos));
            return;
        }
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The callback returns false to stop the walk early. parse_response relies on this to read
        // only the status line.
        if (!f(line)) return;
        pos = lf + 1;
    }
}

// Bytes of Unicode white space at s[i] (a valid UTF-8 text), or 0.
size_t space_at(std::string_view s, size_t i) {
    // Unicode white space takes at most 3 bytes in UTF-8. The count is how far trimming moves the
    // start of this window of up to 3 bytes.
    std::string_view w = s.substr(i, 3);
    return static_cast<size_t>(tc::trim_unicode(w).data() - w.data());
}

size_t utf8_len(unsigned char lead) {
    // Assumes valid UTF-8: a continuation byte in lead position counts as 2.
    if (lead < 0x80) return 1;
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    return 2;
}

// The second token of a line split at Unicode white space, or none.
std::optional<std::string_view> second_token(std::string_view line) {
    size_t i = 0, token = 0;
    while (i < line.size()) {
        if (size_t n = space_at(line, i)) {
            i += n;
            continue;
        }
        size_t start = i;
        while (i < line.size() && space_at(line, i) == 0) i += utf8_len(static_cast<unsigned char>(line[i]));
        // A truncated last sequence can step past the end, so i is clamped before the substring is
        // taken. For "HTTP/1.1 200 OK" the result is "200".
        i = std::min(i, line.size());
        if (++token == 2) return line.substr(start, i - start);
    }
    return std::nullopt;
}

// Decimal u32 with an optional "+"; leading zeros allowed.
std::optional<uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after every digit, so v stays at most UINT32_MAX before the next multiply and
        // can never overflow 64 bits. "4294967296" gives none, and "0004294967295" is accepted.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Hexadecimal u64 with an optional "+"; leading zeros allowed.
std::optional<uint64_t> parse_hex(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint64_t>(c - 'A' + 10);
        else return std::nullopt;
        // Tested before the shift, which would otherwise drop the top hex digit. Leading zeros
        // keep v at 0, so only 17 significant digits fail.
        if (v > (UINT64_MAX >> 4)) return std::nullopt;
        v = v << 4 | d;
    }
    return v;
}

bool is_chunked_header(std::string_view line) {
    constexpr std::string_view name = "transfer-encoding:";
    if (line.size() < name.size()) return false;
    // Lowercased in a copy, ASCII letters only, so any spelling of the header name matches.
    // "Transfer-Encoding: gzip, chunked" counts as chunked.
    std::string lower(line);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.starts_with(name) && lower.find("chunked") != std::string::npos;
}

}  // namespace

std::string request_text(std::string_view host, uint16_t port) {
    // A colon can only come from an IPv6 literal, since host names and IPv4 addresses have none.
    // For "::1" and port 8080 the header reads "Host: [::1]:8080".
    bool v6_literal = host.find(':') != std::string_view::npos;
    std::string out = "GET /api/v1/composition HTTP/1.1\r\nHost: ";
    if (v6_literal) out += '[';
    out += host;
    if (v6_literal) out += ']';
    out += ':';
    out += std::to_string(port);
    // "Connection: close" makes the server end the response by closing, which is what the read
    // loop in get_composition waits for.
    out += "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    return out;
}

Bytes get_composition(std::string_view host_text, uint16_t port, const Limits& limits) {
    std::string host(tc::trim_unicode(host_text));
    // A NUL would silently cut the name that c_str hands to getaddrinfo, so it is refused here.
    if (host.find('\0') != std::string::npos)
        return Bytes::failure(i18n::msg_cannot_resolve_error(host, "nul byte found in provided data"));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes as a numeric service string, so the returned addresses already carry it.
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        // With EAI_SYSTEM the reason is in errno, not in gai_strerror.
        std::string e = rc == EAI_SYSTEM ? fsutil::os_error_text(errno) : std::string(::gai_strerror(rc));
        return Bytes::failure(i18n::msg_cannot_resolve_error(host, e));
    }
    // Frees the address list on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    if (!found) return Bytes::failure(i18n::msg_cannot_resolve(host));

    // Only the first address: a refusal there is the answer.
    auto unreachable = [&](int err) {
        return Bytes::failure(i18n::msg_arena_webserver_unreachable(host, port, fsutil::os_error_text(err)));
    };
    int type = SOCK_STREAM;
#ifdef SOCK_CLOEXEC
    // SOCK_CLOEXEC keeps the descriptor out of any program the process starts.
    type |= SOCK_CLOEXEC;
#endif
    fsutil::Fd sock(::socket(found->ai_family, type, 0));
    if (sock.fd < 0) return unreachable(errno);
#ifdef SO_NOSIGPIPE
    int one = 1;
    (void)::setsockopt(sock.fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    // A nonzero err is the connect error or ETIMEDOUT after limits.connect.
    if (int err = connect_within(sock.fd, found->ai_addr, found->ai_addrlen, limits.connect)) return unreachable(err);
    set_timeout(sock.fd, SO_RCVTIMEO, limits.io);
    set_timeout(sock.fd, SO_SNDTIMEO, limits.io);

    std::string request = request_text(host, port);
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(sock.fd, request.data() + sent, request.size() - sent, SEND_FLAGS);
        // n == 0 is reported, not retried, since the loop would otherwise spin without progress.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Bytes::failure(i18n::msg_request_send_failed(fsutil::os_error_text(errno)));
        if (n == 0) return Bytes::failure(i18n::msg_request_send_failed("failed to write whole buffer"));
        sent += static_cast<size_t>(n);
    }

    std::string raw;
    std::string buf(64 * 1024, '\0');
    // Reading stops at limits.max_response even if the server has more; whatever was read is
    // parsed anyway.
    while (raw.size() < limits.max_response) {
        size_t want = std::min(buf.size(), limits.max_response - raw.size());
        // A receive time-out surfaces as a negative n and fails the whole call, even when some
        // bytes have already been read.
        ssize_t n = ::recv(sock.fd, buf.data(), want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Bytes::failure(i18n::msg_response_read_failed(fsutil::os_error_text(errno)));
        if (n == 0) break;
        raw.append(buf.data(), static_cast<size_t>(n));
    }
    (void)sock.close_now();
    // The socket is closed before parsing, so the connection is not held while the body is
    // decoded.
    return parse_response(raw);
}

Bytes parse_response(std::string_view raw) {
    size_t end = raw.find("\r\n\r\n");
    // The body starts after the first blank line. Without one, the response is treated as
    // incomplete.
    if (raw.size() < 4 || end == std::string_view::npos) return Bytes::failure(incomplete_text());
    // Head bytes are made valid UTF-8 first, so that second_token's UTF-8 stepping and the error
    // text both get well-formed input.
    std::string head = json::to_utf8_lossy(raw.substr(0, end));
    std::string_view body = raw.substr(end + 4);

    std::string_view status;
    for_each_line(head, [&](std::string_view line) {
        status = line;
        return false;
    });
    std::optional<std::string_view> code = second_token(status);
    // Leading zeros and "+" pass parse_u32, so "HTTP/1.1 0200 OK" counts as 200. Any other status
    // fails with the status line as its text.
    if (!code || parse_u32(*code) != 200u) return Bytes::failure(i18n::msg_arena_status(status));

    bool chunked = false;
    for_each_line(head, [&](std::string_view line) {
        // The status line is tested too. The walk stops at the first line that declares chunked.
        chunked = is_chunked_header(line);
        return !chunked;
    });
    if (chunked) return decode_chunked(body);
    // A body without chunked coding is returned as is, up to the close or the size limit.
    return Bytes::success(std::string(body));
}

Bytes decode_chunked(std::string_view body) {
    const char* malformed = i18n::pick("chunk 格式不對", "Malformed chunk");
    std::string out;
    size_t pos = 0;
    for (;;) {
        // pos never passes body.size() (see the clamp below), so this subtraction cannot wrap
        // around.
        if (body.size() - pos < 2) return Bytes::failure(malformed);
        size_t eol = body.find("\r\n", pos);
        if (eol == std::string_view::npos) return Bytes::failure(malformed);
        std::string line = json::to_utf8_lossy(body.substr(pos, eol - pos));
        std::string_view text = line;
        // Chunk extensions after ';' are dropped and white space is trimmed before the hex size is
        // read.
        text = tc::trim_unicode(text.substr(0, text.find(';')));
        std::optional<uint64_t> size = parse_hex(text);
        if (!size) return Bytes::failure(i18n::pick("chunk 長度讀不懂", "Unreadable chunk length"));
        // The zero-size chunk ends decoding; any trailers after it are never looked at. For
        // "5\r\nhello\r\n0\r\n\r\n" the result is "hello".
        if (*size == 0) return Bytes::success(std::move(out));
        size_t data = eol + 2;
        // Compared as remaining length rather than data + size, which a huge declared size could
        // overflow.
        if (body.size() - data < *size) return Bytes::failure(i18n::pick("chunk 被截斷", "Chunk truncated"));
        out.append(body.substr(data, static_cast<size_t>(*size)));
        // The two bytes after the data should be CR LF; they are skipped whatever they hold.
        pos = std::min(data + static_cast<size_t>(*size) + 2, body.size());
    }
}

std::vector<PlayingClip> parse_playing_smpte(std::string_view body) {
    std::vector<PlayingClip> out;
    json::Result<json::Value> root = json::parse(body);
    if (!root || !root->is_object()) return out;
    const json::Value* layers = root->find("layers");
    if (!layers || !layers->is_array()) return out;
    for (size_t li = 0; li < layers->size(); ++li) {
        // Positions in the result count every array element, objects or not, so li + 1 is the
        // layer's place in the document.
        const json::Value& layer = *layers->at(li);
        if (!layer.is_object()) continue;
        const json::Value* clips = layer.find("clips");
        if (!clips || !clips->is_array()) continue;
        for (size_t ci = 0; ci < clips->size(); ++ci) {
            const json::Value& clip = *clips->at(ci);
            if (!clip.is_object()) continue;
            const json::Value* connected = param(clip, "connected");
            // Only clips whose "connected" value is a string starting with "Connected" are
            // considered.
            if (!connected || !connected->is_string() || !connected->as_string()->starts_with("Connected"))
                continue;
            const json::Value* transport = param(clip, "transporttype");
            const std::string* t = transport ? transport->as_string() : nullptr;
            // An absent, non-string or other transport gives 0, and such clips are left out.
            uint8_t input = !t ? 0 : *t == "SMPTE 1" ? 1 : *t == "SMPTE 2" ? 2 : 0;
            if (input != 0)
                out.push_back(PlayingClip{static_cast<uint32_t>(li + 1), static_cast<uint32_t>(ci + 1), input});
        }
    }
    return out;
}

InfoResult fetch_info(std::string_view host, uint16_t port, const Limits& limits) {
    Bytes body = get_composition(host, port, limits);
    // The web client's error text is passed on untouched.
    if (!body.ok()) return InfoResult::fail(std::move(body.error));
    return parse_info(*body.value);
}

}  // namespace arena
