#include "ui/text_fit.h"

namespace ui {

namespace {

// Byte offsets at which a UTF-8 character starts, and the end.
std::vector<size_t> char_bounds(std::string_view s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) out.push_back(i);
    out.push_back(s.size());
    return out;
}

}  // namespace

std::string fit_with_ellipsis(std::string_view text, float room, const Measure& width) {
    if (width(text) <= room) return std::string(text);
    const std::vector<size_t> bounds = char_bounds(text);
    // The longest prefix of whole characters that fits with the ellipsis: widths grow with the
    // prefix, so a binary search over the character count finds it.
    size_t lo = 0, hi = bounds.size() - 1;  // characters kept: lo fits (or is 0), hi + 1 does not
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(0, bounds[mid]));
        candidate += ELLIPSIS;
        if (width(candidate) <= room) lo = mid;
        else hi = mid - 1;
    }
    std::string out(text.substr(0, bounds[lo]));
    out += ELLIPSIS;
    return out;
}

std::vector<Piece> fit_pieces(const std::vector<Piece>& pieces, float room, const Measure& width) {
    std::vector<Piece> out;
    float used = 0;
    for (const Piece& p : pieces) {
        const float w = width(p.text);
        if (used + w <= room) {
            out.push_back(p);
            used += w;
            continue;
        }
        out.push_back({fit_with_ellipsis(p.text, room - used, width), p.colour});
        break;
    }
    return out;
}

}  // namespace ui
