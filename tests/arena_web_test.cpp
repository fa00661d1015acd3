/*
 * Tests the Arena client declared in arena_web.h in two ways: get_composition over real loopback
 * sockets, and parse_response, decode_chunked and parse_playing_smpte called directly on strings.
 * FakeServer runs a listener on its own thread that records the request and replays a scripted
 * reply, so each test can check the exact bytes the client sent as well as the Bytes it returned.
 * `show` folds that Bytes into one string so a mismatch prints either the body or the error. The
 * ArenaWeb fixture switches messages to English for each test, so expected error texts are English
 * unless a test sets the language itself. Case tables and fixed-seed random inputs drive the
 * parser tests, so any failure repeats on the next run.
 */
#include "arena_web.h"

#include "i18n.h"
#include "fsutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

using arena::Bytes;
using arena::PlayingClip;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;
using std::chrono::milliseconds;

namespace {

#ifdef MSG_NOSIGNAL
// MSG_NOSIGNAL keeps send from raising SIGPIPE when the client has already closed its end; where
// the flag does not exist, plain zero flags are used.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

// A loopback listener on a free port that serves one connection: it reads the request head, answers
// with the scripted bytes (in small pieces when asked), then closes, or holds the connection open until
// the test is done with it.
class FakeServer {
public:
    // reply is sent verbatim once the request head has arrived; hold keeps the connection open
    // after the reply until release() or a 10 s wait runs out.
    struct Script {
        std::string reply;
        size_t piece = 0;  // 0: one write; otherwise writes of this many bytes
        bool hold = false;
    };

    // A colon in addr selects IPv6. The port in the zeroed address is 0, so the kernel picks a
    // free port and getsockname reads it back. On any failure fd_ ends as -1 and no thread starts,
    // so ok() is false and the destructor has nothing to join.
    FakeServer(const char* addr, Script script) : script_(std::move(script)) {
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (std::strchr(addr, ':')) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, addr, &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, addr, &a->sin_addr);
            len = sizeof *a;
        }
        fd_ = ::socket(ss.ss_family, SOCK_STREAM, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 4) != 0) {
            close_fd(fd_);
            return;
        }
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
        port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        // The thread starts last, after fd_ and port_ are set, because serve() uses fd_ as soon as
        // it runs.
        thread_ = std::thread([this] { serve(); });
    }

    // Releasing before the join wakes a held serve() at once; without it, destruction would wait
    // out the 10 s hold.
    ~FakeServer() {
        release();
        if (thread_.joinable()) thread_.join();
        close_fd(fd_);
    }

    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }

    // The bytes the client sent, once the server is done with the connection.
    std::string request() {
        // request_ is read only after the join, so the server thread no longer writes it and no
        // lock is needed.
        release();
        if (thread_.joinable()) thread_.join();
        return request_;
    }

    // The flag is set under mu_ and checked by the wait predicate, so a release that comes before
    // serve() starts waiting is not lost.
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // True only if poll reports data within ms; a timeout or a poll error both give false.
    static bool readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void serve() {
        // With no client in 5 s the thread just ends, so a test whose client never connects still
        // finishes.
        if (!readable(fd_, 5000)) return;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[4096];
        // The head, and then whatever else arrives right behind it.
        auto deadline = Clock::now() + milliseconds(5000);
        // Before the head, a 100 ms quiet poll only loops again until the deadline; once CR LF CR
        // LF has arrived, 20 ms of quiet ends reading. A closed or failed recv also stops the
        // loop.
        while (Clock::now() < deadline) {
            bool have_head = request_.find("\r\n\r\n") != std::string::npos;
            if (!readable(c, have_head ? 20 : 100)) {
                if (have_head) break;
                continue;
            }
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
        }
        const std::string& r = script_.reply;
        // piece 0 sends the whole reply in one call. With piece 3 and a 10-byte reply the sends
        // are 3, 3, 3 and 1 bytes, with 1 ms sleeps between them. An empty reply sends nothing.
        size_t step = script_.piece ? script_.piece : r.size();
        for (size_t off = 0; off < r.size();) {
            ssize_t n = ::send(c, r.data() + off, std::min(step, r.size() - off), SEND_FLAGS);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
            if (script_.piece) std::this_thread::sleep_for(milliseconds(1));
        }
        if (script_.hold) {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
        }
        ::shutdown(c, SHUT_WR);
        while (readable(c, 200) && ::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }

    Script script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
};

// The exact request the client must send; host_field already carries the port.
std::string want_request(const std::string& host_field) {
    return "GET /api/v1/composition HTTP/1.1\r\nHost: " + host_field +
           "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

std::string show(const Bytes& b) { return b.ok() ? "body \"" + *b.value + "\"" : "error \"" + b.error + "\""; }

class ArenaWeb : public ::testing::Test {
protected:
    // Messages are switched per test, and TearDown puts ZhHant back afterwards.
    void SetUp() override { i18n::set_lang(i18n::Lang::En); }
    void TearDown() override { i18n::set_lang(i18n::Lang::ZhHant); }
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// ---- Over loopback ----

TEST_F(ArenaWeb, SendsExactRequestWithTrimmedHost) {
    // The host has blanks, a tab and a multibyte blank around it. Both the connection and the Host
    // header must use the trimmed address plus the port.
    FakeServer srv("127.0.0.1", {"HTTP/1.1 200 OK\r\n\r\n{}", 0, false});
    ASSERT_TRUE(srv.ok());
    Bytes got = arena::get_composition(" \t127.0.0.1\xe3\x80\x80 ", srv.port());
    EXPECT_EQ(show(got), "body \"{}\"");
    EXPECT_EQ(srv.request(), want_request("127.0.0.1:" + std::to_string(srv.port())));
}

TEST_F(ArenaWeb, Ipv6LiteralGoesInBracketsInHostHeader) {
    FakeServer srv("::1", {"HTTP/1.1 200 OK\r\n\r\nv6", 0, false});
    // A host without IPv6 loopback cannot bind ::1, so the test is skipped instead of failed.
    if (!srv.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    Bytes got = arena::get_composition("::1", srv.port());
    EXPECT_EQ(show(got), "body \"v6\"");
    EXPECT_EQ(srv.request(), want_request("[::1]:" + std::to_string(srv.port())));
}

// The cases show that the body is everything up to close, whatever Content-Length says. The
// Transfer-Encoding name matches in any case and chunked may appear anywhere in its list. A blank
// before the colon means the header is not recognised. Only CR LF CR LF ends the head, and any
// status other than 200 becomes an error quoting the status line.
TEST_F(ArenaWeb, ResponsesOverTheWire) {
    std::string chunked = "4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n";
    struct Case {
        const char* name;
        std::string reply;
        size_t piece;
        std::string want;  // the body shown by `show`
    } cases[] = {
        {"plain, Content-Length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef", 0,
         "body \"abcdef\""},
        {"plain, byte by byte", "HTTP/1.0 200 OK\r\nX: y\r\n\r\n{\"a\":1}", 1, "body \"{\"a\":1}\""},
        {"empty body", "HTTP/1.1 200 OK\r\n\r\n", 0, "body \"\""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 3,
         "body \"Wikipedia\""},
        {"chunked, any case", "HTTP/1.1 200 OK\r\ntRANSFER-eNCODING: gzip, CHUNKED\r\n\r\n" + chunked, 0,
         "body \"Wikipedia\""},
        {"blank before colon is not the header", "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n\r\n" + chunked,
         0, "body \"" + chunked + "\""},
        {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", 0,
         "error \"Malformed chunk\""},
        {"LF-only head", "HTTP/1.1 200 OK\nContent-Type: application/json\n\n{}", 0,
         "error \"Incomplete response from Arena\""},
        {"nothing at all", "", 0, "error \"Incomplete response from Arena\""},
        {"not HTTP", "hello", 0, "error \"Incomplete response from Arena\""},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 0,
         "error \"Arena responded HTTP/1.1 404 Not Found\""},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 0, "error \"Arena responded HTTP/1.1 204 No Content\""},
        {"malformed status", "HTTP/1.1\r\n\r\n{}", 0, "error \"Arena responded HTTP/1.1\""},
    };
    // Every case gets its own server, since a FakeServer answers only one connection.
    for (const auto& c : cases) {
        FakeServer srv("127.0.0.1", {c.reply, c.piece, false});
        ASSERT_TRUE(srv.ok());
        EXPECT_EQ(show(arena::get_composition("127.0.0.1", srv.port())), c.want) << c.name;
    }
}

TEST_F(ArenaWeb, ErrorsComeInTheCurrentLanguage) {
    FakeServer srv("127.0.0.1", {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 0, false});
    ASSERT_TRUE(srv.ok());
    // After switching to ZhHant, both the network error and a decode error come back in that
    // language.
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(show(arena::get_composition("127.0.0.1", srv.port())),
              "error \"Arena 回應 HTTP/1.1 503 Service Unavailable\"");
    EXPECT_EQ(show(arena::decode_chunked("zz\r\n")), "error \"chunk 長度讀不懂\"");
}

TEST_F(ArenaWeb, RefusedPortFailsAtOnce) {
    // Bound but not listening: the port stays ours and every connection is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t port = ntohs(a.sin_port);

    auto t0 = Clock::now();
    Bytes got = arena::get_composition(" 127.0.0.1 ", port);
    // A refusal comes back at once, so the call must not wait out any connect time-out.
    EXPECT_LT(seconds_since(t0), 1.0);
    EXPECT_EQ(show(got), "error \"" +
                             i18n::msg_arena_webserver_unreachable("127.0.0.1", port,
                                                                   fsutil::os_error_text(ECONNREFUSED)) +
                             "\"");
    // Besides matching the message function, pins the English prefix with address and port.
    EXPECT_NE(got.error.find("Cannot reach Arena Webserver (127.0.0.1:" + std::to_string(port) + "): "),
              std::string::npos);
    ::close(fd);
}

TEST_F(ArenaWeb, SilentServerTimesOutAfterThreeSeconds) {
    // An empty reply with hold: the server accepts and reads but never writes, so the client has
    // to give up on its own.
    FakeServer srv("127.0.0.1", {"", 0, true});
    ASSERT_TRUE(srv.ok());
    auto t0 = Clock::now();
    Bytes got = arena::get_composition("127.0.0.1", srv.port());
    double took = seconds_since(t0);
    // Released only after timing, so the server's hold does not shorten what is measured.
    srv.release();
    // The read time-out surfaces as the EAGAIN text, and the bounds bracket a three-second read
    // limit.
    EXPECT_EQ(show(got), "error \"" + i18n::msg_response_read_failed(fsutil::os_error_text(EAGAIN)) + "\"");
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 4.5);
}

TEST_F(ArenaWeb, StalledConnectTimesOut) {
    // A listener whose accept queue is full drops further handshakes on Linux, so connecting stalls.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    bool stalled = false;
    // Up to 16 non-blocking connects are made. A connect that completes, or becomes writable
    // within 100 ms, was taken into the queue. The first one still pending after 100 ms shows that
    // handshakes are stalling. Every socket stays open so the queue stays full.
    for (int i = 0; i < 16 && !stalled; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        fillers.push_back(c);
        ::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) | O_NONBLOCK);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
        pollfd p{c, POLLOUT, 0};
        stalled = ::poll(&p, 1, 100) == 0;
    }
    if (stalled) {
        arena::Limits limits;
        // A 300 ms connect limit keeps the test short; the bounds check it is honoured and
        // reported as ETIMEDOUT.
        limits.connect = milliseconds(300);
        auto t0 = Clock::now();
        Bytes got = arena::get_composition("127.0.0.1", ntohs(a.sin_port), limits);
        double took = seconds_since(t0);
        EXPECT_EQ(show(got), "error \"" +
                                 i18n::msg_arena_webserver_unreachable("127.0.0.1", ntohs(a.sin_port),
                                                                       fsutil::os_error_text(ETIMEDOUT)) +
                                 "\"");
        EXPECT_GE(took, 0.29);
        EXPECT_LT(took, 1.2);
    }
    for (int c : fillers) ::close(c);
    ::close(lfd);
    // The skip comes after cleanup, so the filler sockets are closed in both outcomes.
    if (!stalled) GTEST_SKIP() << "the accept queue never filled";
}

TEST_F(ArenaWeb, ResponseOverTheLimitIsCutThere) {
    // A small limit keeps the test quick on a slow loopback; the client's own is MAX_RESPONSE.
    arena::Limits limits;
    // The body starts at 36 bytes and doubles until it is at least four times the limit.
    limits.max_response = 1024 * 1024;
    std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    std::string body = "abcdefghijklmnopqrstuvwxyz0123456789";
    while (body.size() < 4 * limits.max_response) body += body;
    // Held open: a client that read on past the limit would end in its read time-out instead.
    FakeServer srv("127.0.0.1", {head + body, 0, true});
    ASSERT_TRUE(srv.ok());
    Bytes got = arena::get_composition("127.0.0.1", srv.port(), limits);
    srv.release();
    ASSERT_TRUE(got.ok()) << got.error;
    // The limit covers the whole response with its head. Here the head is 19 bytes, so 1048576 −
    // 19 = 1048557 body bytes are kept.
    ASSERT_EQ(got.value->size(), limits.max_response - head.size());
    // The kept bytes must be the first bytes of the body, in order.
    EXPECT_TRUE(std::string_view(body).starts_with(*got.value));
}

// ---- Response parsing, without sockets ----

TEST_F(ArenaWeb, ParseResponseTable) {
    // The status code is read loosely: leading blanks, tabs or NBSP between tokens, a plus sign
    // and leading zeros are accepted. A minus sign, a decimal point, a number out of range and any
    // code other than 200 are errors. A stray LF before CR LF CR LF is harmless, and bad bytes in
    // the reason phrase are replaced in the error text. A head with no status line gives an empty
    // one in the error.
    struct Case {
        std::string raw;
        std::string want;
    } cases[] = {
        {"\r\n\r\n", "error \"Arena responded \""},
        {"\r\n\r", "error \"Incomplete response from Arena\""},
        {"HTTP/1.1 200 OK\n\r\n\r\nx", "body \"x\""},
        {"HTTP/1.1 +200 OK\r\n\r\nx", "body \"x\""},
        {"HTTP/1.1 000200\r\n\r\nx", "body \"x\""},
        {"  HTTP/1.1\t\t200\r\n\r\nx", "body \"x\""},
        {"HTTP/1.1\xc2\xa0" "200 OK\r\n\r\nx", "body \"x\""},  // NBSP separates tokens too
        {"HTTP/1.1 -200 OK\r\n\r\n", "error \"Arena responded HTTP/1.1 -200 OK\""},
        {"HTTP/1.1 200.0 OK\r\n\r\n", "error \"Arena responded HTTP/1.1 200.0 OK\""},
        {"HTTP/1.1 4294967496 OK\r\n\r\n", "error \"Arena responded HTTP/1.1 4294967496 OK\""},
        {"HTTP/1.1 201 Created\r\n\r\nx", "error \"Arena responded HTTP/1.1 201 Created\""},
        {"HTTP/1.1 500 \xff\xfe\r\n\r\n", "error \"Arena responded HTTP/1.1 500 \xef\xbf\xbd\xef\xbf\xbd\""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n0\r\n\r\n", "body \"\""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n", "body \"0\r\n\r\n\""},
        {"HTTP/1.1 200 OK\r\n X-Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "body \"0\r\n\r\n\""},
        // Only the first CR LF CR LF ends the head; the body keeps every byte after it.
        {"HTTP/1.1 200 OK\r\n\r\n\r\n\r\n\0\xff"s, "body \"\r\n\r\n\0\xff\""s},
    };
    // The raw input is streamed after a failure to name the case.
    for (const auto& c : cases) EXPECT_EQ(show(arena::parse_response(c.raw)), c.want) << c.raw;
}

// Sizes are hex with an optional plus sign, leading zeros, surrounding blanks and a ';' extension,
// so "+A" means 10 bytes. A trailer after the last chunk is ignored. A size that is blank, signed
// with a minus, prefixed 0x, split by a blank or longer than 16 digits is unreadable. A size that
// parses but runs past the input is truncated, and a missing CR LF is malformed.
TEST_F(ArenaWeb, DecodeChunkedTable) {
    struct Case {
        std::string body;
        std::string want;
    } cases[] = {
        {"4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n", "body \"Wikipedia\""},
        {"0\r\n", "body \"\""},
        {"0\r\nTrailer: x\r\n\r\n", "body \"\""},
        {"+A\r\n0123456789\r\n00\r\n", "body \"0123456789\""},
        {" a ; ext\r\n0123456789XY0\r\n", "body \"0123456789\""},  // the 2 bytes after data are skipped blindly
        {"1\r\nx", "error \"Malformed chunk\""},
        {"1\r\nxY", "error \"Malformed chunk\""},
        {"", "error \"Malformed chunk\""},
        {"0", "error \"Malformed chunk\""},
        {"0\n\n", "error \"Malformed chunk\""},
        {"\r\n", "error \"Unreadable chunk length\""},
        {"+\r\n", "error \"Unreadable chunk length\""},
        {"-\r\n", "error \"Unreadable chunk length\""},
        {"-0\r\n", "error \"Unreadable chunk length\""},
        {"0x4\r\nWiki\r\n0\r\n", "error \"Unreadable chunk length\""},
        {"4 4\r\n", "error \"Unreadable chunk length\""},
        {"10000000000000000\r\n", "error \"Unreadable chunk length\""},
        {"ffffffffffffffff\r\nabc", "error \"Chunk truncated\""},
        {"0000000000000000000000004\r\nWiki\r\n0\r\n", "body \"Wiki\""},
        {"5\r\nWiki", "error \"Chunk truncated\""},
    };
    for (const auto& c : cases) EXPECT_EQ(show(arena::decode_chunked(c.body)), c.want) << c.body;
}

TEST_F(ArenaWeb, DecodeChunkedUndoesAnySplit) {
    // Seed 7 makes every round repeat exactly. Data of 0 to 1999 random bytes is split into chunks
    // of 1 to 300 bytes, sizes are written in lower or upper hex and some carry an extension, and
    // decoding must give back the original.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string data(rng() % 2000, '\0');
        for (char& ch : data) ch = static_cast<char>(rng());
        std::string coded;
        for (size_t off = 0; off < data.size();) {
            size_t n = std::min<size_t>(1 + rng() % 300, data.size() - off);
            char size[32];
            std::snprintf(size, sizeof size, rng() % 2 ? "%zx" : "%zX", n);
            coded += size;
            if (rng() % 3 == 0) coded += ";name=\"v\"";
            coded += "\r\n" + data.substr(off, n) + "\r\n";
            off += n;
        }
        coded += "0\r\n\r\n";
        Bytes got = arena::decode_chunked(coded);
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(*got.value, data);
    }
}

TEST_F(ArenaWeb, PlayingSmpteClips) {
    // Builds one clip whose two fields are either plain JSON strings or objects holding them under
    // "value".
    auto clip = [](const char* connected, const char* transport, bool wrapped) {
        std::string c = wrapped ? "{\"value\":\"" + std::string(connected) + "\"}" : '"' + std::string(connected) + '"';
        std::string t = wrapped ? "{\"value\":\"" + std::string(transport) + "\"}" : '"' + std::string(transport) + '"';
        return "{\"connected\":" + c + ",\"transporttype\":" + t + "}";
    };
    for (bool wrapped : {true, false}) {
        std::string doc = "{\"layers\":[{\"clips\":[]},7,{\"clips\":[" + clip("Empty", "SMPTE 2", wrapped) + "," +
                          clip("Connected", "SMPTE 2", wrapped) + "]}]}";
        // Positions are 1-based and count every entry, so the bare 7 is layer 2 and the empty
        // layer is layer 1. The match is the second clip of layer 3, input 2.
        EXPECT_EQ(arena::parse_playing_smpte(doc), (std::vector<PlayingClip>{{3, 2, 2}})) << doc;
    }
    std::string doc = R"({"name":"x","layers":[
        {"clips":[{"connected":"Connected & previewing","transporttype":"SMPTE 1"},
                  {"connected":"Disconnected","transporttype":"SMPTE 1"},
                  {"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 1 "}},
                  {"connected":"Connected","transporttype":"smpte 1"},
                  {"connected":"connected","transporttype":"SMPTE 1"},
                  {"connected":"Connected","transporttype":"Timeline"},
                  {"connected":{"value":1},"transporttype":"SMPTE 1"},
                  {"connected":"Connected","transporttype":{"id":5}},
                  [],
                  {"connected":"Connected","transporttype":"SMPTE 2"}]},
        {"clips":{"0":{"connected":"Connected","transporttype":"SMPTE 1"}}},
        {"clips":[null,{"connected":{"value":"Connected","x":[]},"transporttype":"SMPTE 1"}]}]})";
    // The cases show that exact-case "Connected", with text after it, counts. Lower case,
    // "Disconnected", non-string values and an empty array do not, though the array still takes a
    // position: clip 10 of layer 1 gives input 2. A clips object instead of an array is skipped,
    // and null still counts as clip 1 of layer 3.
    EXPECT_EQ(arena::parse_playing_smpte(doc), (std::vector<PlayingClip>{{1, 1, 1}, {1, 10, 2}, {3, 2, 1}}));
    // About a million open brackets: deep nesting must give an empty result rather than a crash.
    std::string deep = "{\"layers\":" + std::string(1 << 20, '[');
    for (std::string bad : {""s, "[]"s, "{}"s, "{\"layers\":{}}"s, "{\"layers\":[{\"clips\":["s, "null"s, "\xff"s, deep})
        EXPECT_TRUE(arena::parse_playing_smpte(bad).empty()) << bad.substr(0, 40);
}

// ---- Fuzzing: arbitrary bytes never crash the parsers, and what they return holds together ----

TEST_F(ArenaWeb, FuzzParsers) {
    // A fixed seed keeps any failing input reproducible.
    std::mt19937 rng(20240611);
    const std::string seeds[] = {
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"layers\":[{\"clips\":[{\"connected\":"
        "{\"value\":\"Connected\"},\"transporttype\":{\"value\":\"SMPTE 1\"}}]}]}",
        "HTTP/1.1 404 Not Found\r\n\r\n",
    };
    // The alphabet favours the bytes the parsers branch on: line ends, separators, signs, hex
    // digits, JSON punctuation, NBSP and an invalid byte.
    const std::string alphabet = "\r\n\r\n:;+- 0123456789abcdefABCDEF{}[]\",\xc2\xa0\xff";
    // These properties must hold for any input: success exactly when the error is empty, no body
    // longer than its input, and clips with 1-based positions and input 1 or 2.
    auto check = [](const std::string& raw) {
        Bytes r = arena::parse_response(raw);
        EXPECT_EQ(r.ok(), r.error.empty());
        if (r.ok()) {
            EXPECT_LE(r.value->size(), raw.size());
        }
        Bytes d = arena::decode_chunked(raw);
        if (d.ok()) {
            EXPECT_LE(d.value->size(), raw.size());
        }
        for (const PlayingClip& c : arena::parse_playing_smpte(raw)) {
            EXPECT_GE(c.layer, 1u);
            EXPECT_GE(c.clip, 1u);
            EXPECT_TRUE(c.input == 1 || c.input == 2);
        }
    };
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        // Even rounds apply 1 to 4 edits to a valid seed: replace a byte, erase up to 8 bytes, or
        // insert one. Odd rounds build up to 63 bytes that mix alphabet characters with raw random
        // bytes.
        if (i % 2 == 0) {
            s = seeds[rng() % std::size(seeds)];
            for (int m = 1 + static_cast<int>(rng() % 4); m > 0 && !s.empty(); --m) {
                size_t at = rng() % s.size();
                switch (rng() % 3) {
                case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: s.erase(at, 1 + rng() % 8); break;
                default: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                }
            }
        } else {
            s.resize(rng() % 64);
            for (char& ch : s) ch = rng() % 2 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
        }
        check(s);
    }
}
