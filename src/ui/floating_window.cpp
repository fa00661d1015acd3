#include "ui/floating_window.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace ui {

namespace {

constexpr int SHADOW_LAYERS = 16;

// The shadow is drawn by a window of its own placed right under the floating one: drawn in the
// floating window's own list it would cover its fill, and the main view's panel covers ImGui's
// background list.
void draw_shadow(ImGuiWindow* window) {
    // Named by the window's id: its name may hold "###", which would make the names one window.
    char name[32];
    std::snprintf(name, sizeof name, "##shadow-%08x", window->ID);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGuiWindow* shadow = ImGui::GetCurrentWindow();
    ImDrawList* dl = shadow->DrawList;
    // A blur of 32 around the offset rectangle: layers from 16 outside its edge to 16 inside, each
    // adding a little of the colour, so the edge fades from the full alpha to nothing.
    const float a = 1.0f - std::pow(1.0f - SHADOW_ALPHA / 255.0f, 1.0f / SHADOW_LAYERS);
    const ImU32 layer = IM_COL32(0, 0, 0, std::clamp(int(a * 255 + 0.5f), 1, 255));
    const ImVec2 min(window->Pos.x + SHADOW_OFFSET.x, window->Pos.y + SHADOW_OFFSET.y);
    const ImVec2 max(min.x + window->Size.x, min.y + window->Size.y);
    for (int i = 0; i < SHADOW_LAYERS; ++i) {
        float grow = SHADOW_BLUR / 2 - SHADOW_BLUR * float(i) / SHADOW_LAYERS;
        dl->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow), layer,
                          std::max(0.0f, FLOATING_ROUNDING + grow));
    }
    ImGui::End();
    ImGui::BringWindowToDisplayBehind(shadow, window);
}

ImGuiWindow* current_floating = nullptr;
std::optional<Box> current_was;  // its place before this frame, once it has one
int frame_beyond = -1;           // the last frame in which a floating window came out beyond the area

// Within the area, give or take the point that ImGui's rounding of positions may take.
bool inside(Box w, Box area) {
    constexpr float SLACK = 1;
    return w.pos.x >= area.pos.x - SLACK && w.pos.y >= area.pos.y - SLACK &&
           w.pos.x + w.size.x <= area.pos.x + area.size.x + SLACK &&
           w.pos.y + w.size.y <= area.pos.y + area.size.y + SLACK;
}

}  // namespace

Box keep_inside(Box w, Box area) {
    Box out;
    out.size = ImMax(ImMin(w.size, area.size), ImVec2(0, 0));
    const ImVec2 far(area.pos.x + area.size.x - out.size.x, area.pos.y + area.size.y - out.size.y);
    out.pos = ImMax(ImMin(w.pos, far), area.pos);
    return out;
}

Box floating_area() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return {vp->WorkPos, vp->WorkSize};
}

bool begin_floating_window(const FloatingWindow& w, bool* open) {
    theme::note_text(w.title);
    std::string label = std::string(w.title) + "###" + w.id;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

    // Kept inside the drawing area: where it was last frame (or would first be) brought in, and no
    // larger than the room from there to the area's far corner.
    const Box area = floating_area();
    Box place{w.first_pos, w.resizable ? w.first_size : ImVec2(0, 0)};
    const ImGuiWindow* last = ImGui::FindWindowByName(label.c_str());
    if (last) place = {last->Pos, last->SizeFull};
    current_was.reset();
    if (last) current_was = place;
    const Box in = inside(place, area) ? place : keep_inside(place, area);
    if (!last || !(in == place)) {
        ImGui::SetNextWindowPos(in.pos);
        if (w.resizable && in.size.x > 0) ImGui::SetNextWindowSize(in.size);
    }
    // A resizable window grows up to the area's edge from where it stands; one that fits its body
    // may take the whole area and is moved in on the next frame.
    const ImVec2 room = w.resizable ? ImVec2(area.pos.x + area.size.x - in.pos.x, area.pos.y + area.size.y - in.pos.y)
                                    : area.size;
    if (w.resizable) {
        ImGui::SetNextWindowSizeConstraints(ImMin(w.min_size, room), room);
    } else {
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
        // Fitting a narrow body alone would cut the title short.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float title = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * st.FramePadding.x +
                            2 * (ImGui::GetFontSize() + st.ItemInnerSpacing.x);
        ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(title, room.x), 0), room);
    }
    if (w.content_width > 0) ImGui::SetNextWindowContentSize(ImVec2(w.content_width, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, FLOATING_FILL);
    ImGui::PushStyleColor(ImGuiCol_TitleBg, FLOATING_FILL);
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, FLOATING_FILL);
    ImGui::PushStyleColor(ImGuiCol_Border, FLOATING_STROKE);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, FLOATING_ROUNDING);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(FLOATING_MARGIN, FLOATING_MARGIN));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    bool shown = ImGui::Begin(label.c_str(), open, flags);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    current_floating = ImGui::GetCurrentWindow();
    if (shown) {
        // The title row ends in a line of the outline's colour.
        ImRect bar = current_floating->TitleBarRect();
        current_floating->DrawList->AddLine(ImVec2(bar.Min.x, bar.Max.y - 0.5f), ImVec2(bar.Max.x, bar.Max.y - 0.5f),
                                            FLOATING_STROKE);
    }
    return shown;
}

void end_floating_window() {
    ImGuiWindow* window = current_floating;
    current_floating = nullptr;
    ImGui::End();
    if (!window || !window->Active) return;
    draw_shadow(window);
    // Only a window that changed is brought in by another frame: one that cannot fit at all (a
    // drawing area smaller than any window) would otherwise ask for frames without end.
    const Box now{window->Pos, window->Size};
    if (!inside(now, floating_area()) && !(current_was && *current_was == now)) frame_beyond = ImGui::GetFrameCount();
}

bool floating_window_moves() { return frame_beyond == ImGui::GetFrameCount(); }

}  // namespace ui
