/*
 * Turns messages into OSC datagrams and log text, parses an operator's typed line into a message,
 * and pulls numbers out of received datagrams. Encoding pads every string with one to four NULs to
 * a multiple of four and writes arguments big-endian; Reader undoes the same padding when
 * decoding. parse_line splits on the white space trim_unicode knows, keeps double-quoted runs as
 * text and lets word_arg type each bare word. decode_numbers walks bundles recursively through
 * decode_into, which adds at most one number per message to a shared output vector.
 */
#include "osc.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "floats.h"
#include "json.h"
#include "tc.h"

namespace osc {

namespace {

void put_padded(std::vector<uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    // A length that is already a multiple of four still gets four NULs, because the string needs
    // its terminator: "abc" takes one, "abcd" takes four.
    size_t nuls = 4 - s.size() % 4;  // always at least one
    out.insert(out.end(), nuls, 0);
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    // Most significant byte first: 0x01020304 goes out as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Shortest digits that read back to the same float, written out without an exponent.
std::string float_text(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back exactly, with
    // one digit before the point: 1234.5 becomes 1.2345e+03.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::string_view ex = sci.substr(e + 1);
    if (ex.front() == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp);
    // Traces: 1.2345e+03 gives digits 12345 and point 4, so 1234.5; 1e-03 gives point -2, so
    // 0.001; 1e+10 gives point 11, so 1 followed by ten zeros.
    int point = exp + 1;  // digits before the decimal point
    int n = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<size_t>(point - n), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

// Length of the white-space character at s[i], or 0; the set is the one trim_unicode knows.
size_t ws_len_at(std::string_view s, size_t i) {
    // Tries prefixes of one to three bytes; a prefix counts as white space when trim_unicode
    // leaves nothing of it.
    for (size_t k = 1; k <= 3 && i + k <= s.size(); ++k)
        if (tc::trim_unicode(s.substr(i, k)).empty()) return k;
    return 0;
}

size_t find_ws(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (ws_len_at(s, i) > 0) return i;
    return std::string_view::npos;
}

std::string_view trim_start(std::string_view s) {
    size_t k;
    while (!s.empty() && (k = ws_len_at(s, 0)) > 0) s.remove_prefix(k);
    return s;
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Arg word_arg(std::string_view w) {
    // The leading minus is set aside only for the shape tests. from_chars below still reads the
    // whole word, so "-" alone or "-x" stays text.
    std::string_view body = w.substr(!w.empty() && w[0] == '-' ? 1 : 0);
    if (!body.empty() && all_digits(body)) {
        int32_t v = 0;
        // Digits only: 42 and -7 become int32_t, while 3000000000 overflows and comes back as the
        // text it was.
        auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        if (r.ec == std::errc{} && r.ptr == w.data() + w.size()) return v;
        return std::string(w);  // does not fit 32 bits
    }
    size_t dot = body.find('.');
    // A float needs digits after one dot and only digits before it: 0.5 and -1.25 qualify, while
    // 5. and 1e3 stay text.
    if (dot != std::string_view::npos && dot + 1 < body.size() && all_digits(body.substr(0, dot)) &&
        all_digits(body.substr(dot + 1))) {
        float f = 0;
        auto r = floats::from_chars(w.data(), w.data() + w.size(), f);
        if (r.ec == std::errc{} && r.ptr == w.data() + w.size()) return f;
        // Out of range: a value too small to hold reads as zero, one too large stays text.
        bool tiny = body.substr(0, dot).find_first_not_of('0') == std::string_view::npos;
        if (r.ec == std::errc::result_out_of_range && tiny) return w[0] == '-' ? -0.0f : 0.0f;
        return std::string(w);
    }
    return std::string(w);
}

struct Reader {
    std::span<const uint8_t> data;

    // OSC string at `pos`; advances `pos` past its padding. None without a NUL.
    std::optional<std::string_view> string_at(size_t& pos) const {
        if (pos >= data.size()) return std::nullopt;
        const void* nul = std::memchr(data.data() + pos, 0, data.size() - pos);
        if (!nul) return std::nullopt;
        size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data.data() + pos));
        std::string_view s(reinterpret_cast<const char*>(data.data() + pos), len);
        // Skips the string and its one to four NULs: a length of 3 advances 4, a length of 4
        // advances 8.
        pos += len / 4 * 4 + 4;
        return s;
    }

    std::optional<uint64_t> be_at(size_t pos, size_t bytes) const {
        // Checking pos against the size first keeps the subtraction from wrapping when pos is past
        // the end.
        if (pos > data.size() || data.size() - pos < bytes) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v = v << 8 | data[pos + i];
        return v;
    }
};

constexpr int MAX_DEPTH = 4;

void decode_into(std::span<const uint8_t> data, int depth, std::vector<std::pair<std::string, double>>& out) {
    // Bundles nested deeper than this are dropped whole, which bounds the recursion.
    if (depth > MAX_DEPTH) return;
    static constexpr uint8_t BUNDLE[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    Reader r{data};
    if (data.size() >= 8 && std::memcmp(data.data(), BUNDLE, 8) == 0) {
        // Eight bytes of "#bundle" and eight of time tag. After them, each element is a big-endian
        // size followed by that many bytes.
        size_t pos = 16;  // after the ignored time tag
        while (pos <= data.size() && data.size() - pos >= 4) {
            // The loop condition has already shown that four bytes are there, so the optional
            // always holds a value.
            uint64_t size = *r.be_at(pos, 4);
            pos += 4;
            // An element that claims more bytes than remain ends the bundle; the numbers read
            // before it are kept.
            if (size > data.size() - pos) break;
            decode_into(data.subspan(pos, static_cast<size_t>(size)), depth + 1, out);
            pos += static_cast<size_t>(size);
        }
        return;
    }
    size_t pos = 0;
    auto addr = r.string_at(pos);
    if (!addr) return;
    auto tags = r.string_at(pos);
    if (!tags) return;
    // Starts at 1 to pass over the leading comma of the tag string.
    for (size_t t = 1; t < tags->size(); ++t) {
        char tag = (*tags)[t];
        if (tag == 's') {
            // Texts before the number are skipped, but their padding still has to be passed to
            // find the next argument.
            if (!r.string_at(pos)) return;
            continue;
        }
        double value;
        if (tag == 'i' || tag == 'f') {
            auto v = r.be_at(pos, 4);
            if (!v) return;
            auto bits = static_cast<uint32_t>(*v);
            // 'i' and 'f' both take four bytes; the same bits are read as a signed integer or as
            // an IEEE float.
            value = tag == 'i' ? static_cast<double>(static_cast<int32_t>(bits))
                               : static_cast<double>(std::bit_cast<float>(bits));
        } else if (tag == 'h' || tag == 'd') {
            auto v = r.be_at(pos, 8);
            if (!v) return;
            value = tag == 'h' ? static_cast<double>(static_cast<int64_t>(*v)) : std::bit_cast<double>(*v);
        } else {
            // Any other tag ends the message, since its argument size is not known here.
            return;
        }
        // Only the first number is kept, paired with the address turned into valid UTF-8 by
        // to_utf8_lossy.
        out.emplace_back(json::to_utf8_lossy(*addr), value);
        return;
    }
}

}  // namespace

std::vector<uint8_t> Msg::encode() const {
    std::vector<uint8_t> out;
    out.reserve(64);
    put_padded(out, addr);
    std::string tags = ",";
    // Tags follow the variant's order: index 0 is int32_t, 1 is float, 2 is string.
    for (const auto& a : args) tags += a.index() == 0 ? 'i' : a.index() == 1 ? 'f' : 's';
    put_padded(out, tags);
    for (const auto& a : args) {
        if (auto i = std::get_if<int32_t>(&a))
            put_be32(out, static_cast<uint32_t>(*i));
        else if (auto f = std::get_if<float>(&a))
            put_be32(out, std::bit_cast<uint32_t>(*f));
        else
            put_padded(out, std::get<std::string>(a));
    }
    return out;
}

std::string Msg::describe() const {
    std::string out = addr;
    for (const auto& a : args) {
        out += ' ';
        if (auto i = std::get_if<int32_t>(&a))
            out += std::to_string(*i);
        else if (auto f = std::get_if<float>(&a))
            out += float_text(*f);
        else
            out += '"' + std::get<std::string>(a) + '"';
    }
    return out;
}

std::optional<Msg> parse_line(std::string_view line) {
    std::string_view s = tc::trim_unicode(line);
    if (s.empty() || s[0] != '/') return std::nullopt;
    Msg m;
    // The address runs to the first white space; npos means the whole line is the address.
    size_t end = find_ws(s);
    m.addr = std::string(s.substr(0, end));
    std::string_view rest =
        end == std::string_view::npos ? std::string_view{} : tc::trim_unicode(s.substr(end));
    while (!rest.empty()) {
        if (rest[0] == '"') {
            size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) {
                // An unclosed quote takes the rest of the line as one text.
                m.args.emplace_back(std::string(rest.substr(1)));
                break;
            }
            m.args.emplace_back(std::string(rest.substr(1, close - 1)));
            rest = trim_start(rest.substr(close + 1));
            continue;
        }
        size_t w = find_ws(rest);
        // A word ends only at white space, so a quote inside a word stays part of it.
        m.args.push_back(word_arg(rest.substr(0, w)));
        rest = w == std::string_view::npos ? std::string_view{} : trim_start(rest.substr(w));
    }
    return m;
}

std::vector<std::pair<std::string, double>> decode_numbers(std::span<const uint8_t> data) {
    std::vector<std::pair<std::string, double>> out;
    decode_into(data, 0, out);
    return out;
}

}  // namespace osc
