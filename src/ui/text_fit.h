#pragma once
// Cutting texts short with an ellipsis so they fit a width, decided without a window: the caller
// brings the measure of a text.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr std::string_view ELLIPSIS = "…";

using Measure = std::function<float(std::string_view)>;

// `text` when it fits `room`, else its longest prefix (whole characters) followed by "…" that
// fits; "…" alone when not even one character does.
std::string fit_with_ellipsis(std::string_view text, float room, const Measure& width);

// A run of text in one colour.
struct Piece {
    std::string text;
    uint32_t colour = 0;

    friend bool operator==(const Piece&, const Piece&) = default;
};

// The pieces of one line that fit `room`: whole pieces while they fit, then the first piece that
// does not, cut with "…" (in its colour); nothing further.
std::vector<Piece> fit_pieces(const std::vector<Piece>& pieces, float room, const Measure& width);

}  // namespace ui
