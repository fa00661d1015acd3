#pragma once
// A loopback stand-in for Arena: its web server answering "GET /api/v1/composition" with a
// composition document the test can change at any time, and its OSC input, which records what it
// receives and answers "?" queries on Arena's OSC output (127.0.0.1 and the reply port), as Arena
// does when OSC output is on.
//
// The document follows Arena's REST API: parameters are objects with a "value" member; the
// composition has "name", "decks" (each with "name" and "selected") and "layers", each layer
// "clips", each clip "name", "connected", "transporttype" and "video"/"fileinfo"/"duration_ms".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json.h"
#include "osc.h"

namespace fake {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- The composition document ----

struct Clip {
    std::string name;
    std::string connected = "Connected";  // "Empty" for an empty slot
    std::string transport = "SMPTE 1";
    std::optional<double> duration_ms;
};

struct Layer {
    std::vector<Clip> clips;
};

struct DeckDesc {
    std::string name;
    bool selected = false;
};

struct Composition {
    std::string name = "Show";
    std::vector<DeckDesc> decks;
    std::vector<Layer> layers;
};

inline json::Value wrapped(json::Value v) {
    json::Value o = json::Value::object();
    o.set("valuetype", "ParamString");
    o.set("value", std::move(v));
    return o;
}

inline std::string document(const Composition& c) {
    json::Value root = json::Value::object();
    root.set("name", wrapped(c.name));
    json::Value decks = json::Value::array();
    uint64_t id = 1000;
    for (const auto& d : c.decks) {
        json::Value deck = json::Value::object();
        deck.set("id", id++);
        deck.set("name", wrapped(d.name));
        deck.set("selected", wrapped(d.selected));
        decks.push(std::move(deck));
    }
    root.set("decks", std::move(decks));
    json::Value layers = json::Value::array();
    for (const auto& l : c.layers) {
        json::Value clips = json::Value::array();
        for (const auto& cl : l.clips) {
            json::Value clip = json::Value::object();
            clip.set("id", id++);
            clip.set("name", wrapped(cl.name));
            clip.set("connected", wrapped(cl.connected));
            clip.set("transporttype", wrapped(cl.transport));
            if (cl.duration_ms) {
                json::Value info = json::Value::object();
                info.set("duration_ms", *cl.duration_ms);
                json::Value video = json::Value::object();
                video.set("fileinfo", std::move(info));
                clip.set("video", std::move(video));
            }
            clips.push(std::move(clip));
        }
        json::Value layer = json::Value::object();
        layer.set("clips", std::move(clips));
        layers.push(std::move(layer));
    }
    root.set("layers", std::move(layers));
    return json::write_compact(root);
}

// ---- Sockets ----

inline int bound_socket(int type, const char* ip, uint16_t port, uint16_t& out_port) {
    bool v6 = std::strchr(ip, ':') != nullptr;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        ::inet_pton(AF_INET6, ip, &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &a->sin_addr);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        ::close(fd);
        return -1;
    }
    len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    out_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return fd;
}

// A free UDP port on 127.0.0.1 at the time of asking, for a socket the code under test binds
// later. Picked at random below the range the system hands out for port 0 (32768 and up), so a
// socket bound to port 0 meanwhile, here or in another test process, cannot take it.
inline uint16_t free_udp_port() {
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below_ephemeral(20000, 32767);
    for (int tries = 0; tries < 100; ++tries) {
        const auto wanted = static_cast<uint16_t>(below_ephemeral(pick));
        uint16_t got = 0;
        int fd = bound_socket(SOCK_DGRAM, "127.0.0.1", wanted, got);
        if (fd < 0) continue;
        ::close(fd);
        return wanted;
    }
    uint16_t port = 0;
    int fd = bound_socket(SOCK_DGRAM, "127.0.0.1", 0, port);
    if (fd >= 0) ::close(fd);
    return port;
}

// ---- The web server ----

class WebServer {
public:
    explicit WebServer(const char* ip = "127.0.0.1") {
        fd_ = bound_socket(SOCK_STREAM, ip, 0, port_);
        if (fd_ < 0 || ::listen(fd_, 16) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;
    ~WebServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    bool ok() const { return thread_.joinable(); }
    uint16_t port() const { return port_; }
    void set_body(std::string body) {
        std::lock_guard lock(mu_);
        body_ = std::move(body);
    }
    void set(const Composition& c) { set_body(document(c)); }
    // The whole response in place of the 200 answer with the body.
    void set_raw(std::string raw) {
        std::lock_guard lock(mu_);
        raw_ = std::move(raw);
    }
    // Each answer waits this long first.
    void set_delay(std::chrono::milliseconds d) {
        std::lock_guard lock(mu_);
        delay_ = d;
    }
    // While held, answers wait (a request stays unanswered until the test lets it go).
    void hold(bool on) { held_ = on; }
    int requests() const { return requests_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos && !stop_) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            ++requests_;
            std::string resp;
            std::chrono::milliseconds delay;
            {
                std::lock_guard lock(mu_);
                delay = delay_;
                resp = raw_ ? *raw_
                            : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            }
            for (auto end = Clock::now() + delay; Clock::now() < end && !stop_;) std::this_thread::sleep_for(5ms);
            while (held_ && !stop_) std::this_thread::sleep_for(5ms);
            for (size_t off = 0; off < resp.size() && !stop_;) {
                ssize_t n = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::atomic<int> requests_{0};
    std::mutex mu_;
    std::string body_ = "{}";
    std::optional<std::string> raw_;
    std::chrono::milliseconds delay_{0};
};

// ---- The OSC input ----

// How the fake answers one query address.
struct Answer {
    enum class Kind { Value, Silent, Late, ExtraComponent, Garbage } kind = Kind::Value;
    double value = 0;
    std::chrono::milliseconds late{0};  // Late: sent this long after the query
};

class OscPort {
public:
    // Listens on `ip` (a free port); answers go to 127.0.0.1 and `reply_port`.
    explicit OscPort(uint16_t reply_port, const char* ip = "127.0.0.1") : reply_port_(reply_port) {
        fd_ = bound_socket(SOCK_DGRAM, ip, 0, port_);
        out_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    OscPort(const OscPort&) = delete;
    OscPort& operator=(const OscPort&) = delete;
    ~OscPort() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        if (out_fd_ >= 0) ::close(out_fd_);
    }

    bool ok() const { return thread_.joinable(); }
    uint16_t port() const { return port_; }

    void answer(std::string address, Answer a) {
        std::lock_guard lock(mu_);
        answers_[std::move(address)] = a;
    }
    // Every query of one clip: offset, in, out and duration (a fraction of a week, as Arena gives it).
    void clip(uint32_t layer, uint32_t slot, double offset, double in, double out, double duration) {
        std::string base = "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(slot) +
                           "/transport/position/";
        answer(base + "behaviour/offset", {Answer::Kind::Value, offset});
        answer(base + "in", {Answer::Kind::Value, in});
        answer(base + "out", {Answer::Kind::Value, out});
        answer(base + "behaviour/duration", {Answer::Kind::Value, duration});
    }
    // Bytes sent to the reply port before each answer.
    void send_garbage_first(bool on) { garbage_ = on; }

    // Every message received, as "address first-number" ("address ?" for a query).
    std::vector<std::string> received() const {
        std::lock_guard lock(mu_);
        return received_;
    }
    size_t queries() const {
        std::lock_guard lock(mu_);
        return queries_;
    }

private:
    void reply(const std::string& address, double v) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(reply_port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (garbage_) {
            const uint8_t junk[] = {'/', 'x', 0, 0, ',', 'f', 0};  // cut short
            ::sendto(out_fd_, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        auto bytes = osc::Msg{address, {osc::Arg{static_cast<float>(v)}}}.encode();
        ::sendto(out_fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void serve() {
        std::vector<std::pair<Clock::time_point, std::pair<std::string, double>>> later;
        std::vector<uint8_t> buf(65536);
        while (!stop_) {
            for (auto it = later.begin(); it != later.end();) {
                if (it->first <= Clock::now()) {
                    reply(it->second.first, it->second.second);
                    it = later.erase(it);
                } else {
                    ++it;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) continue;
            std::string_view bytes(reinterpret_cast<const char*>(buf.data()), size_t(n));
            std::string addr(bytes.substr(0, bytes.find('\0')));
            auto nums = osc::decode_numbers(std::span<const uint8_t>(buf.data(), size_t(n)));
            bool query = nums.empty() && bytes.find(",s") != std::string_view::npos;
            std::optional<Answer> a;
            {
                std::lock_guard lock(mu_);
                if (query) {
                    received_.push_back(addr + " ?");
                    ++queries_;
                    if (auto it = answers_.find(addr); it != answers_.end()) a = it->second;
                } else {
                    received_.push_back(nums.empty() ? addr : addr + " " + std::to_string(std::llround(nums[0].second)));
                }
            }
            if (!a) continue;
            switch (a->kind) {
                case Answer::Kind::Value: reply(addr, a->value); break;
                case Answer::Kind::Silent: break;
                case Answer::Kind::Late: later.push_back({Clock::now() + a->late, {addr, a->value}}); break;
                case Answer::Kind::ExtraComponent: {
                    std::string last = addr.substr(addr.rfind('/'));
                    reply(addr + last, a->value);
                    break;
                }
                case Answer::Kind::Garbage: {
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(reply_port_);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    std::string junk = addr + std::string("\0\0\0\0,f\0\0\x7f", 9);  // a float cut off
                    ::sendto(out_fd_, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                    break;
                }
            }
        }
    }

    uint16_t reply_port_;
    int fd_ = -1;
    int out_fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> garbage_{false};
    mutable std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> received_;
    size_t queries_ = 0;
};

}  // namespace fake
