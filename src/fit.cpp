/*
 * Computes the window's natural size, the zoom that fits it into the drawing area and the
 * first-frame fit to the monitor, and formats and appends the fit log lines. first_fit scales
 * monitor and content into window-system units and subtracts margin and chrome. Only when the
 * content overflows does it return a size and centred position, converted back to points of the
 * current zoom. The functions share no state.
 */
#include "fit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace fit {

namespace {

// Room kept free around a fitted window, and the band at the top of the screen left out when it
// is centred (panels and bars of the desktop sit there).
constexpr Vec MARGIN{24, 72};
constexpr float TOP_BAND = 48;
// Title bar height assumed when the window system does not tell the frame.
constexpr Vec UNKNOWN_CHROME{0, 40};

Vec mul(Vec v, float k) { return {v.x * k, v.y * k}; }

}  // namespace

Vec natural_size(float natural_width, Panels p, float menu_bar_height) {
    // With the input shown, cue tools hidden and log shown: 640 - 100 = 540, plus the menu bar.
    float h = p.input ? 640 : 540;
    if (!p.cue_tools) h -= 100;
    if (!p.log) h -= 51;
    return {std::max(natural_width, NATURAL_WIDTH), h + menu_bar_height};
}

std::optional<float> zoom_for(Vec screen, float z0, Vec natural) {
    const float zx = screen.x * z0 / natural.x;
    const float zy = screen.y * z0 / natural.y;
    // The smaller ratio lets both axes fit: screen 900x600 at z0 1 against 1160x640 gives zx ≈
    // 0.776 and zy ≈ 0.9375, so z ≈ 0.776.
    float z = zy < zx ? zy : zx;
    // An area that is not a number (nothing measured yet) keeps the zoom as it is.
    if (!std::isfinite(z)) return std::nullopt;
    z = std::clamp(z, ZOOM_MIN, ZOOM_MAX);
    // The step test runs after clamping, so a z0 already at a bound yields none even when the area
    // is smaller still.
    if (std::fabs(z - z0) < ZOOM_STEP) return std::nullopt;
    return z;
}

std::optional<Fit> first_fit(const FitInput& in) {
    // The negated comparisons also reject a NaN size.
    if (!in.monitor || !(in.monitor->x > 0) || !(in.monitor->y > 0)) return std::nullopt;
    Fit f;
    f.mon = mul(*in.monitor, in.zh);
    f.cur = mul(in.content, in.z);
    if (in.inner && in.outer) {
        Vec o = in.outer->size(), i = in.inner->size();
        // Chrome is the outer size minus the inner size, scaled by zh like the monitor.
        f.chrome = mul({o.x - i.x, o.y - i.y}, in.zh);
    } else {
        f.chrome = UNKNOWN_CHROME;
    }
    f.avail = {f.mon.x - MARGIN.x - f.chrome.x, f.mon.y - MARGIN.y - f.chrome.y};
    // When the content fits, inner_size and outer_pos stay empty.
    if (f.cur.x <= f.avail.x && f.cur.y <= f.avail.y) return f;
    // Only an overflowing axis shrinks; the other keeps its current size.
    const Vec size{f.avail.x < f.cur.x ? f.avail.x : f.cur.x, f.avail.y < f.cur.y ? f.avail.y : f.cur.y};
    const float px = (f.mon.x - size.x - f.chrome.x) * 0.5f;
    // A negative offset becomes 0, so an oversized window starts at the work area's corner.
    const float py = (f.mon.y - TOP_BAND - size.y - f.chrome.y) * 0.5f;
    const Vec at = mul(in.origin, in.zh);
    const Vec pos{at.x + (px < 0 ? 0 : px), at.y + (py < 0 ? 0 : py)};
    f.inner_size = mul(size, 1 / in.z);
    f.outer_pos = mul(pos, 1 / in.z);
    return f;
}

Vec min_inner_size(Vec natural, float z) { return mul(natural, MIN_SHARE / z); }

bool min_size_due(bool sent, Vec min, Vec last) {
    // Half a point is measured as the straight-line distance between the two sizes.
    return !sent || std::hypot(min.x - last.x, min.y - last.y) > 0.5f;
}

// ---- The fit log ----

std::string vec_text(Vec v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.1f %.1f]", double(v.x), double(v.y));
    return buf;
}

std::string rect_text(const std::optional<Rect>& r) {
    if (!r) return "None";
    return "Some([" + vec_text(r->min) + " - " + vec_text(r->max) + "])";
}

std::string number_text(float v) {
    char buf[64];
    // With no format given, to_chars writes the shortest text that reads back as the same float.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string fit_line(const Fit& f, const FitInput& in) {
    return "fit mon=" + vec_text(f.mon) + " cur=" + vec_text(f.cur) + " chrome=" + vec_text(f.chrome) +
           " outer=" + rect_text(in.outer) + " inner=" + rect_text(in.inner) + " avail=" + vec_text(f.avail) +
           " z=" + number_text(in.z) + "\n";
}

std::string frame_line(float z, Vec content, const std::optional<Rect>& inner, const std::optional<Rect>& outer) {
    char zoom[32];
    std::snprintf(zoom, sizeof zoom, "%.4f", double(z));
    return std::string("frame z=") + zoom + " content=" + vec_text(content) + " inner=" + rect_text(inner) +
           " outer=" + rect_text(outer) + "\n";
}

void append_line(const char* path, std::string_view line) {
    if (!path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // A short write resumes from `done`; a write returning 0 or an error stops the loop.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

}  // namespace fit
