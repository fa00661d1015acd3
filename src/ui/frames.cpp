#include "ui/frames.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::array<ShadowLayer, SHADOW_LAYERS> shadow_layers(ImVec2 min, ImVec2 max, float radius) {
    std::array<ShadowLayer, SHADOW_LAYERS> out{};
    const ImVec2 a(min.x + SHADOW_OFFSET.x, min.y + SHADOW_OFFSET.y);
    const ImVec2 b(max.x + SHADOW_OFFSET.x, max.y + SHADOW_OFFSET.y);
    // From half the blur outside the window's outline to half the blur inside it.
    for (int k = 0; k < SHADOW_LAYERS; ++k) {
        const float grow = SHADOW_BLUR / 2 - SHADOW_BLUR * (float(k) + 0.5f) / SHADOW_LAYERS;
        out[size_t(k)] = {ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow), std::max(0.0f, radius + grow)};
    }
    return out;
}

float shadow_layer_alpha() { return 1.0f - std::pow(1.0f - SHADOW_ALPHA / 255.0f, 1.0f / SHADOW_LAYERS); }

void push_frame(const FrameStyle& f) {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, f.fill);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, f.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, f.border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, f.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, f.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, f.border_width);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, f.border_width);
}

void pop_frame() {
    ImGui::PopStyleVar(5);
    ImGui::PopStyleColor(3);
}

void window_shadow(float radius) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImU32 colour = IM_COL32(0, 0, 0, int(std::lround(shadow_layer_alpha() * 255)));

    // Drawn in commands of their own, which then move to the front of the window's list: the
    // shadow lies under the window's fill although the window has already drawn it.
    dl->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
    dl->AddDrawCmd();
    const int first = dl->CmdBuffer.Size - 1;
    for (const ShadowLayer& l : shadow_layers(min, max, radius)) dl->AddRectFilled(l.min, l.max, colour, l.radius);
    for (int n = first, to = 0; n < dl->CmdBuffer.Size; ++n, ++to) {
        ImDrawCmd cmd = dl->CmdBuffer[n];
        dl->CmdBuffer.erase(dl->CmdBuffer.Data + n);
        dl->CmdBuffer.insert(dl->CmdBuffer.Data + to, cmd);
    }
    dl->PopClipRect();
    // Whatever the window draws next starts a command of its own, after the indices just added.
    dl->AddDrawCmd();
}

}  // namespace ui
