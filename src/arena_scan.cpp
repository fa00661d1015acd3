/*
 * Measures the SMPTE-clocked clips of Arena's selected deck by combining its web server and OSC.
 * scan_live reads the composition over the web, picks the selected deck and its "SMPTE 1"/"SMPTE
 * 2" clips, binds a UDP reply socket and sends four OSC queries per clip. Numbers that come back
 * fill a QueryTable until every query is answered or time runs out, then measure turns each clip's
 * answers into a start and an end. The addresses from query_addresses link the three steps: the
 * sends, the replies and measure's lookups must all use the same strings.
 */
#include "arena_scan.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#include "fsutil.h"
#include "i18n.h"
#include "json.h"
#include "osc.h"
#include "tc.h"

namespace arena {

namespace {

using Clock = std::chrono::steady_clock;

// One week in milliseconds: Arena gives a clip's duration as a fraction of it.
constexpr double WEEK_MS = 604800000.0;

// Layer 2, clip 3, tail "in" gives "/composition/layers/2/clips/3/transport/position/in".
std::string clip_addr(uint32_t layer, uint32_t clip, const char* tail) {
    return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip) +
           "/transport/position/" + tail;
}

// In and out points are used as fractions of the file, so they are held to 0..1 before their
// difference is taken.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::array<std::string, 4> query_addresses(uint32_t layer, uint32_t clip) {
    // The order is fixed: measure reads index 0 as offset, 1 as in, 2 as out and 3 as duration.
    return {clip_addr(layer, clip, "behaviour/offset"), clip_addr(layer, clip, "in"), clip_addr(layer, clip, "out"),
            clip_addr(layer, clip, "behaviour/duration")};
}

// ---- Query table ----

void QueryTable::add(std::string address) {
    // index_ maps an address to its position in entries_; skipping duplicates keeps the two in
    // step.
    if (index_.count(address)) return;
    index_.emplace(address, entries_.size());
    entries_.push_back(Entry{std::move(address), false, 0});
}

void QueryTable::answer(std::string_view address, double value) {
    // A NaN or infinite reply leaves the entry unanswered, so the one resend asks for it again.
    if (!std::isfinite(value)) return;  // nothing a clip's time can be made from
    // A reply to ".../position/out" may come back as ".../position/out/out"; taking off "/out" (4
    // characters) or "/in" (3) leads it to the query's own address.
    if (address.ends_with("/out/out")) address.remove_suffix(4);
    else if (address.ends_with("/in/in")) address.remove_suffix(3);
    auto it = index_.find(std::string(address));
    if (it == index_.end()) return;
    Entry& e = entries_[it->second];
    e.answered = true;
    // A later answer for the same address replaces the earlier one.
    e.value = value;
}

const QueryTable::Entry* QueryTable::find(std::string_view address) const {
    auto it = index_.find(std::string(address));
    // The pointer stays valid only until the next add, which may grow entries_.
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool QueryTable::all_answered() const {
    // An empty table counts as all answered and as none answered.
    return std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.answered; });
}

bool QueryTable::any_answered() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.answered; });
}

// ---- Measuring ----

LiveScan measure(const std::vector<LiveSmpte>& clips, const QueryTable& table, uint32_t deck) {
    LiveScan out;
    out.deck = deck;
    for (const auto& c : clips) {
        // A name that is blank after trimming is shown as a placeholder; otherwise the name is
        // kept untrimmed.
        std::string name =
            tc::trim_unicode(c.name).empty() ? std::string(i18n::pick("（無名稱）", "(no name)")) : c.name;
        auto q = query_addresses(c.layer, c.clip);
        auto answered = [&](size_t i) -> std::optional<double> {
            const QueryTable::Entry* e = table.find(q[i]);
            if (!e || !e->answered) return std::nullopt;
            return e->value;
        };
        std::optional<double> offset = answered(0), in = answered(1), end = answered(2), duration = answered(3);
        // Offset and out are required; a missing in point counts as 0.
        if (!offset || !end) {
            out.skipped.push_back(name);
            continue;
        }
        std::optional<double> length;
        if (duration) {
            // Arena gives duration as a fraction of a week: 0.0001 gives 60480 + 1 = 60481 ms. A
            // duration of 0 gives 1, which the 1.5 test turns down.
            double d = *duration * WEEK_MS + 1;
            if (d > 1.5) length = d;
        }
        // Without a usable duration, the file's length is scaled by the span between in and out:
        // 10000 ms with in 0.2 and out 0.7 gives 5000 ms.
        if (!length && c.duration_ms) length = *c.duration_ms * std::max(0.0, unit(*end) - unit(in.value_or(0)));
        // A clip is skipped only when it has neither a usable duration answer nor a file length.
        if (!length) {
            out.skipped.push_back(name);
            continue;
        }
        out.clips.push_back(
            avc::SmpteClip{std::move(name), *offset, *offset + *length, deck, c.layer, c.clip, c.input});
    }
    // The sort is stable, so clips equal on deck, column and layer keep the web server's
    // layer-by-layer order.
    std::stable_sort(out.clips.begin(), out.clips.end(), [](const avc::SmpteClip& a, const avc::SmpteClip& b) {
        return std::tie(a.deck, a.column, a.layer) < std::tie(b.deck, b.column, b.layer);
    });
    return out;
}

// ---- The socket ----

result::Result<ReplySocket, std::string> ReplySocket::bind(uint16_t port) {
    int err = 0;
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // With IPV6_V6ONLY off, the one socket also takes IPv4 traffic as mapped addresses; if
        // this or the bind fails, the socket is closed and IPv4 is tried.
        int off = 0;
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0)
            return ReplySocket(fd, true);
        err = errno;
        ::close(fd);
    } else {
        err = errno;
    }
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return ReplySocket(fd, false);
        err = errno;
        ::close(fd);
    } else {
        err = errno;
    }
    // err holds the last failure, the IPv4 attempt's when both fail.
    return result::Result<ReplySocket, std::string>::fail(fsutil::os_error_text(err));
}

// The moved-from socket is left with -1, so only one object ever closes the descriptor.
ReplySocket::ReplySocket(ReplySocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), v6_(o.v6_) {}

ReplySocket& ReplySocket::operator=(ReplySocket&& o) noexcept {
    if (this != &o) {
        // The self-move check keeps the socket from closing its own descriptor before taking it
        // back.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        v6_ = o.v6_;
    }
    return *this;
}

ReplySocket::~ReplySocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<ReplySocket::Address> ReplySocket::resolve(std::string_view host_text, uint16_t port) const {
    std::string host(tc::trim_unicode(host_text));
    // An embedded NUL is refused, because c_str() would cut the name short.
    if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
    addrinfo hints{};
    // An IPv4-only socket asks only for IPv4 addresses; the dual-stack one takes either family.
    hints.ai_family = v6_ ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    // The list is freed on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    // The first entry this socket can reach wins, in the order getaddrinfo gives.
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        Address a;
        if (ai->ai_family == AF_INET6 && v6_) {
            std::memcpy(&a.ss, ai->ai_addr, sizeof(sockaddr_in6));
            a.len = sizeof(sockaddr_in6);
            return a;
        }
        if (ai->ai_family != AF_INET) continue;
        const auto* s4 = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (!v6_) {
            std::memcpy(&a.ss, s4, sizeof(sockaddr_in));
            a.len = sizeof(sockaddr_in);
            return a;
        }
        // An IPv4 address through the IPv6 socket: its mapped form.
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&a.ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = s4->sin_port;
        s6->sin6_addr.s6_addr[10] = 0xff;
        s6->sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(&s6->sin6_addr.s6_addr[12], &s4->sin_addr, 4);
        a.len = sizeof(sockaddr_in6);
        return a;
    }
    return std::nullopt;
}

bool ReplySocket::send_to(std::span<const uint8_t> packet, const Address& to) const {
    ssize_t n;
    do {
        n = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to.ss), to.len);
    } while (n < 0 && errno == EINTR);
    return n >= 0;
}

std::optional<size_t> ReplySocket::recv(std::span<uint8_t> buf, std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    // A negative wait becomes 0, so poll returns at once.
    int ms = static_cast<int>(std::max<int64_t>(0, wait.count()));
    // A timeout or a poll error gives nothing; recv runs only after poll reports data.
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    return static_cast<size_t>(n);
}

void send_queries(const ReplySocket& socket, const ReplySocket::Address& to, const QueryTable& table) {
    for (const auto& e : table.entries()) {
        // Answered entries are skipped, so the resend asks only for what is still missing.
        if (e.answered) continue;
        // Each query is the address with a single string argument "?".
        std::vector<uint8_t> packet = osc::Msg{e.address, {osc::Arg{std::string("?")}}}.encode();
        (void)socket.send_to(packet, to);
    }
}

// ---- The scan ----

ScanResult scan_live(std::string_view host, uint16_t web_port, uint16_t osc_port, uint16_t reply_port,
                     const ScanLimits& limits) {
    Bytes body = get_composition(host, web_port, limits.web);
    if (!body.ok()) return ScanResult::fail(std::move(body.error));
    auto root = json::parse(*body.value);
    if (!root) return ScanResult::fail(i18n::msg_arena_not_json(root.error().text));
    DecksResult decks = decks_in(*root);
    if (!decks) return ScanResult::fail(decks.error());
    // The first selected deck is used; with none selected the scan fails before any OSC.
    auto selected = std::find_if(decks->begin(), decks->end(), [](const Deck& d) { return d.selected; });
    if (selected == decks->end())
        return ScanResult::fail(i18n::pick("Arena 沒有選取中的 deck", "No deck is selected in Arena"));
    const uint32_t deck = selected->index;
    std::vector<LiveSmpte> clips = live_clips_in(*root);
    // No SMPTE clips is a success with empty lists, and no socket is opened.
    if (clips.empty()) return LiveScan{{}, {}, deck};

    auto bound = ReplySocket::bind(reply_port);
    if (!bound) return ScanResult::fail(i18n::msg_reply_port_in_use(reply_port, bound.error()));
    const ReplySocket& socket = *bound;
    std::optional<ReplySocket::Address> arena = socket.resolve(host, osc_port);
    if (!arena) return ScanResult::fail(i18n::msg_cannot_resolve(tc::trim_unicode(host)));

    QueryTable table;
    for (const auto& c : clips)
        for (auto& a : query_addresses(c.layer, c.clip)) table.add(std::move(a));
    send_queries(socket, *arena, table);

    // The clock starts after the first send, so limits.total and limits.resend count from there.
    const auto start = Clock::now();
    bool resent = false;
    std::vector<uint8_t> buf(65536);
    while (!table.all_answered()) {
        auto elapsed = Clock::now() - start;
        if (elapsed >= limits.total) break;
        // The unanswered queries are sent once more, the first time the elapsed time passes
        // limits.resend.
        if (!resent && elapsed > limits.resend) {
            send_queries(socket, *arena, table);
            resent = true;
        }
        // Rounding up keeps a fraction of a millisecond left from becoming a wait of 0: 0.4 ms
        // left gives 1 ms.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.total - elapsed);
        // Each receive waits at most limits.wait or the time left, whichever is smaller, so the
        // loop checks the resend and the deadline often.
        std::optional<size_t> n = socket.recv(buf, std::min(limits.wait, left));
        if (!n) continue;
        // One datagram may carry several numbers; each address and number pair goes to the table,
        // and unknown addresses are dropped there.
        for (const auto& [address, value] : osc::decode_numbers(std::span<const uint8_t>(buf.data(), *n)))
            table.answer(address, value);
    }
    // A partial answer is still measured, and its unanswered clips end up in skipped; only total
    // silence fails, naming the reply port.
    if (!table.any_answered()) return ScanResult::fail(i18n::msg_arena_osc_no_answer(reply_port));
    return measure(clips, table, deck);
}

}  // namespace arena
