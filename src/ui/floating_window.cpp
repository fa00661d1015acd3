#include "ui/floating_window.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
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

}  // namespace

bool begin_floating_window(const FloatingWindow& w, bool* open) {
    theme::note_text(w.title);
    std::string label = std::string(w.title) + "###" + w.id;
    ImGui::SetNextWindowPos(w.first_pos, ImGuiCond_FirstUseEver);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (w.resizable) {
        if (w.first_size.x > 0) ImGui::SetNextWindowSize(w.first_size, ImGuiCond_FirstUseEver);
        if (w.min_size.x > 0 || w.min_size.y > 0)
            ImGui::SetNextWindowSizeConstraints(w.min_size, ImVec2(FLT_MAX, FLT_MAX));
    } else {
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
        // Fitting a narrow body alone would cut the title short.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float title = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * st.FramePadding.x +
                            2 * (ImGui::GetFontSize() + st.ItemInnerSpacing.x);
        ImGui::SetNextWindowSizeConstraints(ImVec2(title, 0), ImVec2(FLT_MAX, FLT_MAX));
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
    if (window && window->Active) draw_shadow(window);
}

}  // namespace ui
