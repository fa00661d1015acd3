/*
 * Test fixtures that run real loopback sockets and a real log file beside the worker, so tests can
 * watch what it sends and writes. Peer binds a UDP socket on a kernel-chosen loopback port and
 * turns each datagram into an OSC address or an "address value" string, with poll time-outs so a
 * test fails instead of hanging. ShowLog starts the log in a new temporary folder, splits its
 * lines into tag and text, and removes the folder when destroyed. FakeArena serves one canned HTTP
 * response from a background thread, optionally held until release(); eventually polls a
 * condition, and the free helpers read the shared block's log.
 */
#pragma once
// Loopback peers for the worker's tests: a UDP capture standing in for Arena's OSC port, a show
// log in a scratch folder, and a small web server standing in for Arena's REST API.
#include "logfile.h"
#include "osc.h"
#include "worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rig {

using namespace std::chrono_literals;
using worker::Clock;
using worker::SockAddr;

// An independent UDP peer on a loopback address, with bounded waits.
struct Peer {
    int fd = -1;
    SockAddr addr;

    // "127.0.0.1" or "::1"; a failed bind leaves fd at -1.
    explicit Peer(const char* ip) {
        // The parsed address supplies only the family. The socket is always bound to that family's
        // loopback address with port 0, so the kernel picks a free port, which is read back below.
        addr = *SockAddr::parse_ip(ip, 0);
        if (addr.v6) {
            fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
            int on = 1;
            // V6ONLY keeps the IPv6 socket from also taking IPv4-mapped traffic, so a "::1" peer
            // sees only IPv6 packets.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) close_fd();
        } else {
            fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) close_fd();
        }
        if (fd < 0) return;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        // getsockname recovers the kernel-chosen port, so addr becomes a full destination the
        // worker can be pointed at.
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        addr.port = ntohs(addr.v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    // Copies are deleted because two of them would close the same descriptor.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { close_fd(); }
    void close_fd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Returns nullopt on time-out or on a poll or recv error. A datagram longer than 2048 bytes
    // arrives cut to the buffer's size.
    std::optional<std::vector<uint8_t>> recv(std::chrono::milliseconds timeout = 2000ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        std::vector<uint8_t> buf(2048);
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<size_t>(n));
        return buf;
    }
    // The OSC address at the head of the next packet.
    std::optional<std::string> recv_addr(std::chrono::milliseconds timeout = 2000ms) {
        auto p = recv(timeout);
        if (!p) return std::nullopt;
        const char* text = reinterpret_cast<const char*>(p->data());
        // strnlen keeps the scan inside the packet. The address ends at its first NUL, or at the
        // packet's end if there is none.
        return std::string(text, strnlen(text, p->size()));
    }
    // "address value" of the next packet, its first number as an integer.
    std::optional<std::string> recv_msg(std::chrono::milliseconds timeout = 2000ms) {
        auto p = recv(timeout);
        if (!p) return std::nullopt;
        auto nums = osc::decode_numbers(*p);
        // "?" means a packet arrived with no number in it. This keeps it apart from nullopt, which
        // means no packet came.
        if (nums.empty()) return "?";
        // The cast truncates toward zero, so a first pair ("/a", 2.9) gives "/a 2".
        return nums[0].first + " " + std::to_string(static_cast<long long>(nums[0].second));
    }
    // Every message up to and including the first one that starts with `until`; the messages so
    // far when none comes within the time-out.
    std::vector<std::string> recv_until(const std::string& until, std::chrono::milliseconds timeout = 3000ms) {
        std::vector<std::string> out;
        auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // duration_cast truncates, so left can reach zero or less just before the deadline.
            // The 1ms floor keeps each poll a real wait.
            auto m = recv_msg(std::max(left, 1ms));
            // A gap longer than the remaining time ends collection early.
            if (!m) break;
            out.push_back(*m);
            // rfind at position 0 is a prefix test, and the matching message is kept in the
            // result.
            if (m->rfind(until, 0) == 0) break;
        }
        return out;
    }
    // Every message that arrives within `for_`.
    std::vector<std::string> drain(std::chrono::milliseconds for_ = 150ms) {
        std::vector<std::string> out;
        auto end = Clock::now() + for_;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            auto m = recv_msg(std::max(left, 1ms));
            if (!m) break;
            out.push_back(*m);
        }
        return out;
    }
    // Returns true when nothing arrives within for_. A packet that does arrive is consumed and
    // lost.
    bool silent(std::chrono::milliseconds for_ = 100ms) { return !recv(for_); }
};

// Keeps only the messages that begin with head, in their original order.
inline std::vector<std::string> starting_with(const std::vector<std::string>& msgs, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& m : msgs)
        if (m.rfind(head, 0) == 0) out.push_back(m);
    return out;
}

// A show log in a scratch folder, open for the fixture's life.
struct ShowLog {
    std::filesystem::path dir;
    std::filesystem::path file;
    ShowLog() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "worker-test-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place and creates a folder with that unique name.
        dir = ::mkdtemp(tmpl.data());
        // The first line start writes is the header that lines() skips.
        file = *logfile::start(dir, 10, "header").path;
    }
    ~ShowLog() {
        // The log is finished before the folder is removed.
        logfile::finish();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Tag and text of each line after the header.
    std::vector<std::pair<std::string, std::string>> lines() const {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        std::vector<std::pair<std::string, std::string>> out;
        while (std::getline(in, line)) {
            // Lines use fixed columns: the tag sits in characters 13 to 16, padded with spaces,
            // and the text starts at 18. Shorter lines are skipped.
            if (line.size() < 18) continue;
            std::string tag = line.substr(13, 4);
            // For an all-space tag, npos + 1 wraps to 0 and the tag becomes empty.
            tag.erase(tag.find_last_not_of(' ') + 1);
            out.emplace_back(tag, line.substr(18));
        }
        return out;
    }
    std::vector<std::string> tagged(const std::string& want) const {
        std::vector<std::string> out;
        for (auto& [tag, text] : lines())
            if (tag == want) out.push_back(text);
        return out;
    }
    std::vector<std::string> osc_lines() const { return tagged("OSC"); }
};

// Checks every 2ms until f holds or the limit passes, then checks once more. A condition that
// became true during the last sleep still counts.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return f();
}

// The window's log, oldest line first.
inline std::vector<std::string> log_texts(const worker::SharedBlock& shared) {
    auto s = shared.copy();
    std::vector<std::string> out;
    // The log is walked from its end so the result runs oldest first.
    for (auto it = s.log.rbegin(); it != s.log.rend(); ++it) out.push_back(it->text);
    return out;
}

// Exact text match against every line of a fresh copy of the log.
inline bool has_line(const worker::SharedBlock& shared, const std::string& text) {
    for (const auto& l : shared.copy().log)
        if (l.text == text) return true;
    return false;
}

// A web server on 127.0.0.1 answering every request with one fixed response, optionally held back
// until `release`.
class FakeArena {
public:
    // Binds port 0 so the kernel picks the port. The thread starts last, after fd_ and port are
    // set.
    explicit FakeArena(std::string body, bool gated = false) : body_(std::move(body)), gated_(gated) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd_, 8);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    FakeArena(const FakeArena&) = delete;
    FakeArena& operator=(const FakeArena&) = delete;
    // release() comes first so a gated serve() waiting on cv_ wakes. join then waits until the
    // loop sees stop_, within one 20ms poll.
    ~FakeArena() {
        release();
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    void release() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Requests read so far, and responses written.
    int requests() const { return requests_.load(); }
    int answered() const { return answered_.load(); }

    uint16_t port = 0;

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short poll lets the loop check stop_ every 20ms even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[1024];
            // Reads only up to the blank line that ends the headers; any body is ignored. It gives
            // up after 2s of silence or on close, and the request is counted anyway.
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            ++requests_;
            if (gated_) {
                std::unique_lock lock(mu_);
                // Waits up to 5s for release(), then answers regardless.
                cv_.wait_for(lock, 5s, [&] { return open_; });
            }
            // There is no Content-Length, so closing the connection marks the end of the body.
            std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body_;
            ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
            ::close(c);
            ++answered_;
        }
    }

    std::string body_;
    bool gated_;
    int fd_ = -1;
    std::thread thread_;
    // stop_ is written by the destructor and read by the serve thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0}, answered_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    // open_ is guarded by mu_ and only ever set from false to true.
    bool open_ = false;
};

// A loopback port with nothing listening on it.
inline uint16_t closed_port() {
    // Binds port 0 to learn a free port, then closes the socket, so connecting to that port finds
    // no listener.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

}  // namespace rig
