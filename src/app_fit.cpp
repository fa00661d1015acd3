// Window fit and zoom: the zoom set before each frame, the first-frame fit to the monitor, the
// minimum window size, the fit log, and the window's title.
#include <imgui.h>

#include <cstdlib>

#include "app.h"
#include "ui/menu_bar.h"

namespace app {

namespace {

constexpr const char* TITLE = "BRELLOX";

// The file named by QUILLON_FITLOG, or null.
const char* fit_log() { return std::getenv("QUILLON_FITLOG"); }

// A rectangle of the window system in points of zoom `z`.
std::optional<fit::Rect> in_points(const std::optional<platform::Gui::Rect>& r, float z) {
    if (!r) return std::nullopt;
    return fit::Rect{{r->x0 / z, r->y0 / z}, {r->x1 / z, r->y1 / z}};
}

}  // namespace

fit::Vec App::natural_size() const {
    const auto& s = settings;
    return fit::natural_size(natural_width, {s.showInput, s.showCueTools, s.showLog}, ui::MENU_BAR_HEIGHT);
}

void App::step_fit(platform::Gui& gui) {
    if (fitted) return;
    const ImGuiIO& io = ImGui::GetIO();
    fit::FitInput in;
    in.z = zoom;
    in.zh = hook_zoom;
    if (auto area = gui.monitor_area()) {
        in.monitor = fit::Vec{(area->x1 - area->x0) / in.zh, (area->y1 - area->y0) / in.zh};
        in.origin = fit::Vec{area->x0 / in.zh, area->y0 / in.zh};
    }
    in.content = {io.DisplaySize.x, io.DisplaySize.y};
    in.inner = in_points(gui.inner_rect(), in.zh);
    in.outer = in_points(gui.outer_rect(), in.zh);
    auto f = fit::first_fit(in);
    if (!f) return;  // the monitor is not known yet: the next frame tries again
    fitted = true;
    if (const char* log = fit_log()) fit::append_line(log, fit::fit_line(*f, in));
    if (f->inner_size) gui.set_inner_size(f->inner_size->x * zoom, f->inner_size->y * zoom);
    if (f->outer_pos) gui.set_outer_position(f->outer_pos->x * zoom, f->outer_pos->y * zoom);
}

void App::step_min_size(platform::Gui& gui) {
    const fit::Vec min = fit::min_inner_size(natural_size(), zoom);
    if (fit::min_size_due(min_size_sent, min, {min_size_last[0], min_size_last[1]})) {
        gui.set_min_size(min.x * zoom, min.y * zoom);
        min_size_sent = true;
        min_size_last = {min.x, min.y};
    }
    if (const char* log = fit_log()) {
        const ImVec2 content = ImGui::GetIO().DisplaySize;
        fit::append_line(log, fit::frame_line(zoom, {content.x, content.y}, in_points(gui.inner_rect(), zoom),
                                              in_points(gui.outer_rect(), zoom)));
    }
}

void App::step_title_label() {
    if (!title_centred) title_centred = menu::center_title(TITLE);
}

void App::step_window_title(platform::Gui& gui) {
    if (title_sent == TITLE) return;
    gui.set_title(TITLE);
    title_sent = TITLE;
}

void App::zoom_input(ImGuiIO& io) {
    // The backend hands over the window's size and the pointer in window-system units.
    hook_zoom = zoom;
    const ImVec2 window = io.DisplaySize;
    if (window.x > 0 && window.y > 0) {
        const fit::Vec screen{window.x / zoom, window.y / zoom};
        if (auto z = fit::zoom_for(screen, zoom, natural_size())) zoom = *z;
    }
    io.DisplaySize = ImVec2(window.x / zoom, window.y / zoom);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);
}

}  // namespace app
