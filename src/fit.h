#pragma once
// Window fit and zoom, as plain arithmetic: the size the window is designed for, the zoom that
// shrinks the whole interface (0.75 to 1.0) into a smaller drawing area, the first-frame fit of
// the window to its monitor, the minimum window size, and the lines of the fit log.
//
// Sizes are in points: window-system units divided by the zoom they were measured at.
#include <optional>
#include <string>
#include <string_view>

namespace fit {

struct Vec {
    float x = 0, y = 0;
    friend bool operator==(const Vec&, const Vec&) = default;
};
struct Rect {
    Vec min, max;
    Vec size() const { return {max.x - min.x, max.y - min.y}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr float NATURAL_WIDTH = 1160;
inline constexpr float ZOOM_MIN = 0.75f;
inline constexpr float ZOOM_MAX = 1.0f;
// Changes of the zoom smaller than this are ignored.
inline constexpr float ZOOM_STEP = 0.001f;
// The minimum window size is this share of the natural size.
inline constexpr float MIN_SHARE = 0.75f;

struct Panels {
    bool input = true;      // the audio input section
    bool cue_tools = true;  // the cue toolbar and column headers
    bool log = true;
};

// The width of the cue table (at least 1160) by 640 with every panel shown: 100 less without the
// input section, 100 less without the cue tools, 51 less without the log; plus the menu bar.
Vec natural_size(float natural_width, Panels panels, float menu_bar_height);

// The zoom for a drawing area of `screen` points at zoom `z0`: the smaller of the two axis ratios
// to the natural size, within 0.75 to 1.0. None when it stays (a change below 0.001).
std::optional<float> zoom_for(Vec screen, float z0, Vec natural);

// The first-frame fit. Inputs as the frame has them: the size of the monitor's work area, its
// top-left corner and the window's inner and outer rectangles in points of the zoom in force when the
// frame's input was taken (`zh`), the drawing area in points of the current zoom `z`.
struct FitInput {
    std::optional<Vec> monitor;
    Vec content;
    std::optional<Rect> inner, outer;
    float z = 1, zh = 1;
    Vec origin{};  // where the work area starts: below a top panel, or on a monitor right of the first
};
struct Fit {
    Vec mon, cur, chrome, avail;  // window-system units
    // Commands in points of the current zoom, the position in screen coordinates (inside the work
    // area); none when the window fits.
    std::optional<Vec> inner_size;
    std::optional<Vec> outer_pos;
};
// None when the monitor's size is unknown (not above 0): the fit waits for a later frame.
std::optional<Fit> first_fit(const FitInput& in);

// The minimum inner size in points of zoom `z`.
Vec min_inner_size(Vec natural, float z);
// Sent again when never sent or moved by more than half a point.
bool min_size_due(bool sent, Vec min, Vec last);

// ---- The fit log ----

// "[x y]" with one decimal each.
std::string vec_text(Vec v);
// "Some([[x y] - [x y]])" or "None".
std::string rect_text(const std::optional<Rect>& r);
// The shortest decimal that reads back as the same float ("1", "0.9375").
std::string number_text(float v);
std::string fit_line(const Fit& fit, const FitInput& in);
std::string frame_line(float z, Vec content, const std::optional<Rect>& inner, const std::optional<Rect>& outer);
// Appends `line` to the file named by `path` (created when missing); errors are ignored.
void append_line(const char* path, std::string_view line);

}  // namespace fit
