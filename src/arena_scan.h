#pragma once
// The live scan: the clips of Arena's selected deck as Arena has them now. The web server names the
// SMPTE-clocked clips; OSC queries ask Arena for each one's offset, in and out points and length.
// Arena answers on its OSC output, which must point at this computer's reply port.
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arena.h"
#include "arena_web.h"
#include "avc.h"
#include "result.h"

namespace arena {

// The clips of the selected deck that could be measured, sorted by (deck, column, layer), the names
// of those that could not, and the deck's number.
struct LiveScan {
    std::vector<avc::SmpteClip> clips;
    std::vector<std::string> skipped;
    uint32_t deck = 0;

    friend bool operator==(const LiveScan&, const LiveScan&) = default;
};
using ScanResult = result::Result<LiveScan, std::string>;

// The four queries of a clip, in sending order: offset, in, out, duration.
std::array<std::string, 4> query_addresses(uint32_t layer, uint32_t clip);

// The queries of one scan, in sending order, each with the last number Arena answered.
class QueryTable {
public:
    struct Entry {
        std::string address;
        bool answered = false;
        double value = 0;
    };

    // A new address, unanswered; an address already there stays as it is.
    void add(std::string address);
    // Notes one decoded reply. A reply to the out or in query may carry one more "out" or "in"
    // component; other addresses and numbers that are not finite are ignored.
    void answer(std::string_view address, double value);
    const Entry* find(std::string_view address) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool all_answered() const;
    bool any_answered() const;

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// Steps after the replies: each clip's start and length from its answers, else its name in
// `skipped`; all clips count as clips of `deck`.
LiveScan measure(const std::vector<LiveSmpte>& clips, const QueryTable& table, uint32_t deck);

// A UDP socket bound to the reply port for one scan. IPv6 with IPv4 mapped where the system has
// IPv6, so Arena is reached whichever family its address has; IPv4 otherwise.
class ReplySocket {
public:
    struct Address {
        sockaddr_storage ss{};
        socklen_t len = 0;
    };

    // The socket, or the last bind error's text.
    static result::Result<ReplySocket, std::string> bind(uint16_t port);
    ReplySocket(ReplySocket&& o) noexcept;
    ReplySocket& operator=(ReplySocket&& o) noexcept;
    ReplySocket(const ReplySocket&) = delete;
    ReplySocket& operator=(const ReplySocket&) = delete;
    ~ReplySocket();

    // The first address of the trimmed host that this socket can reach; none when the lookup fails.
    std::optional<Address> resolve(std::string_view host, uint16_t port) const;
    // False on a send error.
    bool send_to(std::span<const uint8_t> packet, const Address& to) const;
    // One datagram into `buf`, waiting at most `wait`; its size, or none.
    std::optional<size_t> recv(std::span<uint8_t> buf, std::chrono::milliseconds wait) const;
    bool dual_stack() const { return v6_; }

private:
    ReplySocket(int fd, bool v6) : fd_(fd), v6_(v6) {}
    int fd_ = -1;
    bool v6_ = false;
};

// Sends the query of every unanswered entry, in the table's order; single send errors are ignored.
void send_queries(const ReplySocket& socket, const ReplySocket::Address& to, const QueryTable& table);

// How long a scan waits. The defaults are the scan's own; tests may shorten the web limits.
struct ScanLimits {
    std::chrono::milliseconds total{2500};   // for all replies, from the first send
    std::chrono::milliseconds resend{800};   // the unanswered queries go once more after this
    std::chrono::milliseconds wait{40};      // one receive
    Limits web;
};

// The clips of Arena's selected deck, measured now. Blocks for up to `total` plus the web request;
// run it on a thread of its own.
ScanResult scan_live(std::string_view host, uint16_t web_port, uint16_t osc_port, uint16_t reply_port,
                     const ScanLimits& limits = {});

}  // namespace arena
