#pragma once
// The client for Arena's web server: one plain HTTP/1.1 GET of the composition per TCP connection
// (no TLS, keep-alive, redirects or proxy), read until the server closes, and the reading of the
// clips that play under SMPTE timecode. Every call blocks; callers run it on a thread of their own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"

namespace arena {

// Bytes of a successful call, or the error text, already in the current language, of a failed one.
struct Bytes {
    std::optional<std::string> value;
    std::string error;

    bool ok() const { return value.has_value(); }
    static Bytes success(std::string bytes) { return Bytes{std::move(bytes), {}}; }
    static Bytes failure(std::string text) { return Bytes{std::nullopt, std::move(text)}; }
};

// At most this much of a response is read; the rest is never read and the body is cut there.
inline constexpr size_t MAX_RESPONSE = 64u * 1024 * 1024;

// Time-outs (positive) and size limit of one request. The defaults are the client's; tests shorten them.
struct Limits {
    std::chrono::milliseconds connect{1500};
    std::chrono::milliseconds io{3000};  // each single read or write
    size_t max_response = MAX_RESPONSE;
};

// The body of "GET /api/v1/composition" from host (trimmed) and port, chunked coding undone.
// Errors: the host does not resolve, the connection, the request or the reading fails, the
// response is incomplete, its status is not 200, or its chunked body is broken.
Bytes get_composition(std::string_view host, uint16_t port, const Limits& limits = {});

// The exact request bytes for a host (already trimmed) and port. An IPv6 literal goes into the
// Host header in square brackets.
std::string request_text(std::string_view host, uint16_t port);

// The body of a whole raw response (head, CR LF CR LF, body): the status must be 200; a chunked
// body is decoded. No input or output: every byte sequence gives a body or an error text.
Bytes parse_response(std::string_view raw);

// Undoes chunked transfer coding; extensions and trailers are ignored.
Bytes decode_chunked(std::string_view body);

// A connected clip clocked by SMPTE timecode: 1-based layer and clip positions in the composition
// document, and its timecode input (1 or 2).
struct PlayingClip {
    uint32_t layer = 0;
    uint32_t clip = 0;
    uint8_t input = 0;

    friend bool operator==(const PlayingClip&, const PlayingClip&) = default;
};

// The connected clips whose transport is "SMPTE 1" or "SMPTE 2", layer by layer in document order.
// A body that is not such a document gives none.
std::vector<PlayingClip> parse_playing_smpte(std::string_view body);

// One read of Arena's composition: its name, its decks and its connected SMPTE clips. The web
// client's error texts come back unchanged, then those of the document's readers.
InfoResult fetch_info(std::string_view host, uint16_t port, const Limits& limits = {});

}  // namespace arena
