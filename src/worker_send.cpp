// OSC delivery: addresses, the UDP socket, and the sending of due messages.
#include "fsutil.h"
#include "i18n.h"
#include "logfile.h"
#include "worker.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace worker {

namespace {

// The first twelve bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); send_to puts them in
// front of an IPv4 target's four bytes when the socket is dual-stack.
constexpr std::array<uint8_t, 12> V4_MAPPED_PREFIX = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Copies the address, the port (turned from network to host order) and, for IPv6, the scope id out
// of a sockaddr. Any family other than AF_INET6 is read as AF_INET, so it must only get those two:
// resolve skips other families, and getsockname on this module's sockets yields one of them.
SockAddr from_sockaddr(const sockaddr* sa) {
    SockAddr a;
    if (sa->sa_family == AF_INET6) {
        auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
        a.v6 = true;
        std::memcpy(a.ip.data(), &s6->sin6_addr, 16);
        a.port = ntohs(s6->sin6_port);
        a.scope = s6->sin6_scope_id;
    } else {
        auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
        // An IPv4 address fills only the first four bytes of ip; the rest stays as SockAddr leaves
        // it.
        std::memcpy(a.ip.data(), &s4->sin_addr, 4);
        a.port = ntohs(s4->sin_port);
    }
    return a;
}

}  // namespace

// ---- SockAddr ----

std::optional<SockAddr> SockAddr::parse_ip(std::string_view host, uint16_t port) {
    // inet_pton needs a NUL-terminated string, which a string_view need not be, so the text is
    // copied first.
    std::string h(host);
    SockAddr a;
    a.port = port;
    // IPv4 is tried first, then IPv6. Text with blanks, a port, brackets or a zone such as
    // "fe80::1%eth0" parses as neither and gives nullopt; scope stays 0 for every parsed address.
    if (inet_pton(AF_INET, h.c_str(), a.ip.data()) == 1) return a;
    if (inet_pton(AF_INET6, h.c_str(), a.ip.data()) == 1) {
        a.v6 = true;
        return a;
    }
    return std::nullopt;
}

// The buffer starts zeroed, so if inet_ntop fails the result is an empty string rather than stack
// bytes.
std::string SockAddr::ip_text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), buf, sizeof buf);
    return buf;
}

std::string SockAddr::to_string() const {
    if (!v6) return ip_text() + ":" + std::to_string(port);
    std::string s = "[" + ip_text();
    if (scope != 0) s += "%" + std::to_string(scope);
    return s + "]:" + std::to_string(port);
}

// ---- Socket ----

std::optional<Socket> Socket::open() {
    // A dual-stack IPv6 socket is preferred: with IPV6_V6ONLY off it reaches IPv4 targets through
    // mapped addresses as well. It binds to any address with port 0, so the kernel picks the local
    // port, which local_port reports.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int off = 0;
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        // If the option or the bind fails, the IPv6 socket is closed and an IPv4-only one is tried
        // instead.
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0)
            return Socket(fd, true);
        ::close(fd);
    }
    // The IPv4-only fallback marks the Socket as not v6, so send_to refuses IPv6 targets on it.
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Socket(fd, false);
}

// The descriptor already held is closed first; the other's is taken and replaced with -1 so its
// destructor closes nothing. The self check keeps a self-move from closing its own descriptor.
Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        v6_ = o.v6_;
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

// Builds the destination in the socket's own family. It returns nullopt on success and the error
// text on failure.
std::optional<std::string> Socket::send_to(std::span<const uint8_t> packet, const SockAddr& to) const {
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6_) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(to.port);
        if (to.v6) {
            std::memcpy(&s6->sin6_addr, to.ip.data(), 16);
            s6->sin6_scope_id = to.scope;
        } else {
            std::memcpy(&s6->sin6_addr, V4_MAPPED_PREFIX.data(), 12);
            std::memcpy(reinterpret_cast<uint8_t*>(&s6->sin6_addr) + 12, to.ip.data(), 4);
        }
        len = sizeof(sockaddr_in6);
    } else {
        // An IPv6 target cannot be written as an IPv4 address, so EAFNOSUPPORT's text is returned
        // without calling sendto.
        if (to.v6) return fsutil::os_error_text(EAFNOSUPPORT);
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(to.port);
        std::memcpy(&s4->sin_addr, to.ip.data(), 4);
        len = sizeof(sockaddr_in);
    }
    ssize_t n;
    // Only an interrupted call is retried; any other failure returns the errno text.
    do {
        n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&ss), len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fsutil::os_error_text(errno);
    return std::nullopt;
}

// Returns 0 when getsockname fails; otherwise the port the kernel bound, read from whichever
// sockaddr family the socket has.
uint16_t Socket::local_port() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    return from_sockaddr(reinterpret_cast<sockaddr*>(&ss)).port;
}

// ---- Targets ----

std::vector<HostPort> target_list(const std::vector<model::Target>& targets) {
    // Keeps the enabled entries whose host is not blank once trimmed, in their order, with the
    // trimmed host and the port unchanged.
    std::vector<HostPort> out;
    for (const auto& t : targets) {
        if (!t.enabled) continue;
        std::string_view host = tc::trim_unicode(t.host);
        if (host.empty()) continue;
        out.emplace_back(std::string(host), t.port);
    }
    return out;
}

// Only literal IPs survive; host names are not resolved here. The result can therefore be shorter
// than list, and its positions need not match list's.
std::vector<SockAddr> socket_addrs(const std::vector<HostPort>& list) {
    std::vector<SockAddr> out;
    for (const auto& [host, port] : list) {
        if (auto a = SockAddr::parse_ip(host, port)) out.push_back(*a);
    }
    return out;
}

std::optional<SockAddr> resolve(std::string_view host, uint16_t port) {
    std::string h(tc::trim_unicode(host));
    if (h.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    // The port goes in as service text so every result already carries it.
    if (getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return std::nullopt;
    const addrinfo* pick_v4 = nullptr;
    const addrinfo* first = nullptr;
    for (const addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        if (!first) first = ai;
        if (ai->ai_family == AF_INET && !pick_v4) pick_v4 = ai;
    }
    std::optional<SockAddr> out;
    // res is freed after the pick, because from_sockaddr has already copied what it needs out of
    // ai_addr.
    if (const addrinfo* ai = pick_v4 ? pick_v4 : first) out = from_sockaddr(ai->ai_addr);
    freeaddrinfo(res);
    return out;
}

// Encodes and logs the message once, then sends the same bytes to each target in order; send
// results are not looked at.
void send_now(const Socket& socket, std::span<const SockAddr> targets, const osc::Msg& msg) {
    std::vector<uint8_t> packet = msg.encode();
    logfile::write("OSC", msg.describe());
    for (const auto& t : targets) socket.send_to(packet, t);
}

// ---- Delivery ----

void Delivery::set_extra(const std::vector<model::Target>& targets) {
    // An unchanged trimmed list skips re-parsing. Toggling or blanking an entry changes the list,
    // so the addresses are rebuilt.
    std::vector<HostPort> list = target_list(targets);
    if (list == extra_list) return;
    extra_addrs = socket_addrs(list);
    extra_list = std::move(list);
}

// The main address comes first if set, followed by the extra addresses in their order.
std::vector<SockAddr> Delivery::all_targets() const {
    std::vector<SockAddr> out;
    if (main) out.push_back(*main);
    out.insert(out.end(), extra_addrs.begin(), extra_addrs.end());
    return out;
}

// Fails early without a socket or a main address. Otherwise it sends to the main address and then
// to every extra. The message is counted in shared.data.osc_sent, under shared.mu, only when no
// send failed.
void Delivery::deliver(const osc::Msg& msg, Clock::time_point now, std::vector<Line>& lines,
                       SharedBlock& shared) {
    std::optional<std::string> error;
    if (!socket) {
        error = i18n::pick("UDP socket 沒開", "UDP socket not open");
    } else if (!main) {
        error = i18n::pick("目標位址無效", "Invalid target address");
    } else {
        std::vector<uint8_t> packet = msg.encode();
        // Exactly one line per message that gets this far, before any send.
        logfile::write("OSC", msg.describe());
        error = socket->send_to(packet, *main);
        for (const auto& a : extra_addrs) {
            if (auto e = socket->send_to(packet, a)) error = a.to_string() + ": " + *e;
        }
        if (!error) {
            std::lock_guard lock(shared.mu);
            ++shared.data.osc_sent;
            return;
        }
    }
    // A failure line is added only if none was added in the last second. Failures in between add
    // no line and are not counted as sent.
    if (!last_error || now - *last_error > std::chrono::seconds(1)) {
        lines.push_back({i18n::msg_osc_send_failed(*error), true});
        last_error = now;
    }
}

void send_due(Delivery& out, std::vector<Pending>& pending, Clock::time_point now, std::vector<Line>& lines,
              SharedBlock& shared) {
    // When nothing is due, the vector is left untouched and not rebuilt.
    if (std::none_of(pending.begin(), pending.end(), [&](const Pending& p) { return p.due <= now; })) return;
    std::vector<Pending> later;
    std::vector<Pending> due;
    // The split keeps the stored order in both halves, so due messages go out in the order they
    // were queued, all with the same now.
    for (auto& p : pending) (p.due <= now ? due : later).push_back(std::move(p));
    // pending is replaced before delivering, so no moved-from entries stay in it.
    pending = std::move(later);
    for (const auto& p : due) out.deliver(p.msg, now, lines, shared);
}

}  // namespace worker
