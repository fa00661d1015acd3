#pragma once
// OSC 1.0 messages: the datagrams sent to Arena, their log text, the operator's typed
// messages, and the numbers read back from Arena's replies.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace osc {

// Tags 'i', 'f' and 's'. Build with an exact type: Arg{int32_t{1}}, Arg{0.5f}, Arg{std::string("?")}.
using Arg = std::variant<int32_t, float, std::string>;

struct Msg {
    std::string addr;
    std::vector<Arg> args;

    // The datagram: padded address, type tags, big-endian arguments.
    std::vector<uint8_t> encode() const;
    // "addr arg arg": floats in their shortest exact decimal form without exponent,
    // texts in double quotes as they stand; NaN and infinities as "NaN", "inf", "-inf".
    std::string describe() const;

    friend bool operator==(const Msg&, const Msg&) = default;
};

// An operator's line "/addr 1 0.5 word \"two words\""; none when empty or not starting with '/'.
std::optional<Msg> parse_line(std::string_view line);

// The first number of each message (only texts may stand before it), bundles read down to
// four nested levels. Never fails; what cannot be read is left out.
std::vector<std::pair<std::string, double>> decode_numbers(std::span<const uint8_t> data);

}  // namespace osc
