#pragma once
// A loopback HTTP/1.1 server for the updater's tests, plain or TLS with a self-signed certificate
// made at test time. Each path has a scripted reply: status, extra headers, body, and where the
// server stops sending and just holds the connection (a stalled server).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// A key and a self-signed certificate for 127.0.0.1, valid for an hour. `pem` is the certificate,
// for the client to trust for its own requests only.
class TlsIdentity {
public:
    TlsIdentity() {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        // Version is zero-based, so 2 means X.509 v3, which the extensions below require.
        X509_set_version(cert_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
        // Starting the validity a minute back keeps the certificate valid for a client whose clock
        // reads slightly behind.
        X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
        X509_set_pubkey(cert_, key_);
        X509_NAME* name = X509_get_subject_name(cert_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert_, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert_, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signing comes after the extensions are added because the signature covers them.
        X509_sign(cert_, key_, EVP_sha256());
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert_);
        char* data = nullptr;
        // The returned pointer refers to memory owned by the BIO, so it is copied into `pem`
        // before BIO_free.
        long len = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(len));
        BIO_free(bio);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert_);
        SSL_CTX_use_PrivateKey(ctx_, key_);
    }
    ~TlsIdentity() {
        SSL_CTX_free(ctx_);
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    SSL_CTX* ctx() const { return ctx_; }
    std::string pem;

private:
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
};

// The default Reply is a 200 with an empty body that is sent at once.
struct Reply {
    int status = 200;
    std::string body{};                        // announced in full by Content-Length
    std::vector<std::string> headers{};        // extra header lines, without line ends
    size_t stall_after = std::string::npos;    // body bytes sent before the server stalls
    bool stall_head = false;                   // stall before sending anything
    std::chrono::milliseconds piece_delay{0};  // a pause between pieces of `piece` bytes
    // With `piece` left at 0 the body goes out in one write and `piece_delay` is unused.
    size_t piece = 0;
};

inline Reply body(std::string b, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(b);
    return r;
}
inline Reply redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers.push_back("Location: " + location);
    return r;
}

struct Request {
    std::string path;
    std::string user_agent;
};

class Server {
public:
    // The zeroed sin_port makes the kernel pick a free port, which getsockname reads back. If bind
    // or listen fails, fd_ is -1, ok() is false and no thread starts.
    explicit Server(const TlsIdentity* tls = nullptr) : tls_(tls) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    // The accept thread is joined before conns_ is walked, because accept_loop appends to conns_
    // until it sees stop_.
    ~Server() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        // The notify wakes connections parked in wait_stop, so stalled replies end here instead of
        // after an hour.
        cv_.notify_all();
        if (accept_thread_.joinable()) accept_thread_.join();
        for (auto& t : conns_) t.join();
        if (fd_ >= 0) ::close(fd_);
    }

    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // A later call for the same path replaces the earlier Reply. A connection copies its Reply
    // under the lock, so calling this while a reply is in flight does not change that reply.
    void on(const std::string& path, Reply r) {
        std::lock_guard lock(mu_);
        routes_[path] = std::move(r);
    }

    // Returns a copy in arrival order, and unknown paths answered with 404 are included.
    std::vector<Request> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    // One side of a connection, plain or TLS.
    struct Conn {
        int fd;
        SSL* ssl = nullptr;
        ~Conn() {
            if (ssl) SSL_free(ssl);
            ::close(fd);
        }
        long read(char* buf, size_t n) {
            if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
            return ::recv(fd, buf, n, 0);
        }
        bool write(const char* p, size_t n) {
            while (n > 0) {
                // SSL_write takes an int length, so TLS writes are capped at 1 MiB each.
                // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
                long w = ssl ? SSL_write(ssl, p, static_cast<int>(std::min<size_t>(n, 1 << 20)))
                             : ::send(fd, p, n, MSG_NOSIGNAL);
                if (w <= 0) return false;
                p += w;
                n -= static_cast<size_t>(w);
            }
            return true;
        }
    };

    void accept_loop() {
        while (true) {
            {
                std::lock_guard lock(mu_);
                if (stop_) return;
            }
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll bounds how long teardown waits for this loop to see stop_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard lock(mu_);
            conns_.emplace_back([this, c] { serve(c); });
        }
    }

    // Waits until the server is torn down or `d` has passed; true when torn down.
    bool wait_stop(std::chrono::milliseconds d) {
        std::unique_lock lock(mu_);
        // Returns true at once if stop_ is already set, and the predicate absorbs spurious
        // wakeups.
        return cv_.wait_for(lock, d, [&] { return stop_; });
    }

    void serve(int c) {
        Conn conn{c};
        // The 5-second receive timeout ends a connection whose client never completes its head,
        // and it also bounds the final drain.
        timeval tv{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (tls_) {
            conn.ssl = SSL_new(tls_->ctx());
            SSL_set_fd(conn.ssl, c);
            if (SSL_accept(conn.ssl) != 1) return;
        }
        std::string head;
        char buf[4096];
        // Only the head is read, and any bytes after the blank line are discarded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            long n = conn.read(buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        Request req;
        // For "GET /a?x=1 HTTP/1.1" the path is "/a?x=1": the query stays part of the route key.
        size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        if (size_t ua = head.find("\r\nUser-Agent: "); ua != std::string::npos) {
            // 14 is the length of "\r\nUser-Agent: ". The match is case-sensitive, so a header
            // spelled differently leaves user_agent empty.
            size_t start = ua + 14;
            req.user_agent = head.substr(start, head.find("\r\n", start) - start);
        }
        Reply r;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(req);
            auto it = routes_.find(req.path);
            // An unrouted path still gets recorded before its 404 is chosen.
            if (it != routes_.end()) r = it->second;
            else r = body("not here", 404);
        }
        if (r.stall_head) {
            wait_stop(std::chrono::hours(1));
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Scripted\r\nContent-Length: " +
                          std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        for (const std::string& h : r.headers) out += h + "\r\n";
        out += "\r\n";
        if (!conn.write(out.data(), out.size())) return;
        std::string_view body(r.body);
        // substr clamps, so npos or any value past the end sends the whole body. A 10-byte body
        // with stall_after 4 sends 4 bytes.
        body = body.substr(0, r.stall_after);
        if (r.piece == 0) {
            if (!conn.write(body.data(), body.size())) return;
        } else {
            // For 10 bytes in pieces of 4, writes of 4, 4 and 2 bytes go out with a delay before
            // the second and third. Teardown during a delay ends the connection.
            for (size_t at = 0; at < body.size(); at += r.piece) {
                if (at > 0 && wait_stop(r.piece_delay)) return;
                size_t n = std::min(r.piece, body.size() - at);
                if (!conn.write(body.data() + at, n)) return;
            }
        }
        // Any stall_after other than npos holds the connection afterward, even when it is past the
        // body's end.
        if (r.stall_after != std::string::npos) {
            wait_stop(std::chrono::hours(1));
            return;
        }
        if (conn.ssl) SSL_shutdown(conn.ssl);
        // Let the client read everything before the socket goes.
        ::shutdown(c, SHUT_WR);
        // The read loop drains until the client closes, an error occurs, or the receive timeout
        // passes.
        while (conn.read(buf, sizeof buf) > 0) {
        }
    }

    const TlsIdentity* tls_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // The mutex guards stop_, routes_, requests_ and conns_.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::map<std::string, Reply> routes_;
    std::vector<Request> requests_;
    std::thread accept_thread_;
    std::vector<std::thread> conns_;
};

}  // namespace loopback
